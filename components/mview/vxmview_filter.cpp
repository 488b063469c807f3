// Which entries the thumbnail view shows (the filter) and jumping to an
// entry by the first letter of its text.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "vxmview.h"
#include "warning_sound.h"

namespace {

// Casts through unsigned char because std::tolower takes only unsigned char values or EOF, and a
// byte above 127 held in a signed char would be negative.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Wildcard match, any case: * any run of characters, ? one character.
bool WildcardMatch(const std::string& text, const std::string& pattern) {
  // Greedy match with one step of backtracking: star remembers the last '*' seen in the pattern
  // and mark the text position it began absorbing from. On a mismatch the star takes one more
  // character and matching resumes just after it. For text "ab.jpg" and pattern "*.jpg", '.' fails
  // against 'a' and 'b', so mark moves to 2 and the rest matches.
  size_t t = 0, p = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(text[t]))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match nothing, so "*" accepts empty text; any other unused pattern character
  // means no match.
  return p == pattern.size();
}

// Keeps the part after the last '/' or '\', or the whole name when it has neither; a name ending
// in a separator gives an empty string.
std::string BaseName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}   // namespace

void TVXCustomMView::SetFilter(const std::string& v) {
  if (filter_ == v) return;
  filter_ = v;
  ApplyFilter();
}

void TVXCustomMView::SetFilterField(TVXSortBy v) {
  if (filterField_ == v) return;
  filterField_ = v;
  ApplyFilter();
}

bool TVXCustomMView::IsShown(int index) const {
  if (index < 0) return false;
  // Before the first layout every entry counts as shown.
  if (index >= int(shownPosition_.size())) return index < store_->ImageCount();
  // Holds -1 for a hidden entry, otherwise the entry's position in shown_.
  return shownPosition_[size_t(index)] >= 0;
}

int TVXCustomMView::ShownPosition(int index) const {
  if (index < 0 || index >= int(shownPosition_.size())) return -1;
  return shownPosition_[size_t(index)];
}

void TVXCustomMView::EntryInsertedShown(int index) {
  // The new entry is marked shown with position 0, keeping the table aligned with store indices;
  // an index past the end leaves the table unchanged.
  if (index <= int(shownPosition_.size())) shownPosition_.insert(shownPosition_.begin() + index, 0);
}

bool TVXCustomMView::FiltersByPattern() const {
  // An empty filter, a lone "*" or the field vxsbNone disables the pattern test, and every entry
  // starts out as passing.
  return !filter_.empty() && filter_ != "*" && filterField_ != vxsbNone;
}

bool TVXCustomMView::PassesFilter(int index) {
  bool show = true;
  if (FiltersByPattern()) {
    TVXImageInfo* entry = store_->Entry(index);
    std::string text;
    switch (filterField_) {
      case vxsbFileName: text = BaseName(entry->FileName()); break;
      case vxsbFilePath: text = entry->FileName(); break;
      case vxsbTopText: text = entry->TopText; break;
      case vxsbBottomText: text = entry->BottomText; break;
      case vxsbInfoText: text = entry->InfoText; break;
      case vxsbNone: break;
    }
    show = false;
    // The filter is split at ';' and the entry passes if any piece matches; empty pieces, as in
    // "a;;b" or a trailing ';', are skipped. For "*.jpg;*.png" the pieces are "*.jpg" and then
    // "*.png", after which start reaches 12, past the size of 11, and the loop ends.
    size_t start = 0;
    while (start <= filter_.size() && !show) {
      const size_t end = std::min(filter_.find(';', start), filter_.size());
      const std::string pattern = filter_.substr(start, end - start);
      show = !pattern.empty() && WildcardMatch(text, pattern);
      start = end + 1;
    }
  }
  // OnFilter is called for every entry, pattern or not, and may overturn the decision.
  if (OnFilter) OnFilter(this, index, show);
  return show;
}

void TVXCustomMView::ApplyFilter() {
  const int before = selectedIndex_;
  // The first pass rebuilds the shown list, so IsShown below already answers for the new filter.
  UpdateLayout(false);
  if (before < 0 || IsShown(before)) {
    UpdateLayout(true);
    return;
  }
  // The selected entry went out of sight: the nearest shown one takes over.
  int nearest = -1;
  // The nearest entry is found by distance in store index; on a tie the one earlier in shown_
  // wins.
  for (int i : shown_)
    if (nearest < 0 || std::abs(i - before) < std::abs(nearest - before)) nearest = i;
  // Clearing first stops hidden entries from staying in the multi-selection after SelectIndex.
  multiSelection_.clear();
  selectedIndex_ = -1;
  if (nearest >= 0) SelectIndex(nearest);
  UpdateLayout(true);
  if (OnSelectionChanged) OnSelectionChanged(this);
}

bool TVXCustomMView::LetterNavigation(uint16_t key) {
  const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
  // Only 'A'..'Z' and '0'..'9' count; any other key returns false and is left to the caller.
  if (!letter) return false;
  const int count = ShownCount();
  // With nothing shown the key is still consumed, with a warning sound.
  if (count == 0) {
    platform::PlayWarningSound();
    return true;
  }
  // An entry's text: the first text it shows, else its file name.
  auto textOf = [this](int index) {
    for (TVXTextPlace place : {vxtpBottom, vxtpTop, vxtpInfo}) {
      const std::string text = ThumbnailText(index, place);
      if (!text.empty()) return text;
    }
    return BaseName(store_->ImageFileName(index));
  };
  const char wanted = Lower(char(key));
  // The search starts at the entry after the selection and wraps around. With count 5 and from 3
  // it visits positions 4, 0, 1, 2, 3; with nothing selected, from is -1 and it starts at 0.
  // Adding count keeps the modulo non-negative.
  const int from = ShownPosition(selectedIndex_);
  for (int step = 1; step <= count; ++step) {
    const int index = shown_[size_t((from + step + count) % count)];
    const std::string text = textOf(index);
    if (text.empty() || Lower(text[0]) != wanted) continue;
    // A match that is already selected, or one vetoed by OnSelectionChanging, still consumes the
    // key without a change.
    if (index != selectedIndex_ && AllowSelection(index)) {
      hoverIndex_ = -1;
      hoverReferenceSet_ = false;
      SelectIndex(index);
      if (OnSelectionChanged) OnSelectionChanged(this);
      ScrollToReveal(index);
    }
    return true;
  }
  // No entry starts with the letter: the key is consumed with a warning sound.
  platform::PlayWarningSound();
  return true;
}
