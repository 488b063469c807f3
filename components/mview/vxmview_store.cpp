// The thumbnail store: entries, their parameters, setting images (with the
// thumbnails of the vxtThumb store), lending and change notification.
#include "vxmview_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxthumbfit.h"
#include "vxxBitmaps.h"

// --- TIOMultiParams -----------------------------------------------------------------

TIOParams* TIOMultiParams::Item(int index) {
  // A slot stays empty until it is first asked for; for a valid index this creates it, so Item
  // returns null only for a bad index.
  if (index < 0 || index >= Count()) return nullptr;
  auto& item = items_[size_t(index)];
  if (!item) item = std::make_unique<TIOParams>();
  return item.get();
}

// Tests the slot without creating it.
bool TIOMultiParams::HasItem(int index) const {
  return index >= 0 && index < Count() && items_[size_t(index)] != nullptr;
}

void TIOMultiParams::Record(TVXListChangeKind kind, std::vector<int> indexes) {
  lastChange_.Kind = kind;
  lastChange_.Indexes = std::move(indexes);
}

void TIOMultiParams::Insert(int index) {
  // Out-of-range positions are clamped, so −5 inserts at the front and Count + 3 appends; the new
  // slot is empty.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, nullptr);
  Record(vxlcInsert, {index});
}

void TIOMultiParams::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  Record(vxlcDelete, {index});
}

// Bad or equal indexes are ignored and nothing is recorded. The item ends at position `to` of the
// final list: for A B C D, Move(0, 2) gives B C A D.
void TIOMultiParams::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  auto item = std::move(items_[size_t(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Record(vxlcMove, {from, to});
}

void TIOMultiParams::Exchange(int a, int b) {
  if (a < 0 || a >= Count() || b < 0 || b >= Count()) return;
  std::swap(items_[size_t(a)], items_[size_t(b)]);
  Record(vxlcExchange, {a, b});
}

void TIOMultiParams::Clear() {
  items_.clear();
  Record(vxlcClear, {});
}

// Only enlarges; the new slots are empty, and the recorded index is the new count.
void TIOMultiParams::Grow(int count) {
  if (count <= Count()) return;
  items_.resize(size_t(count));
  Record(vxlcGrow, {count});
}

// Resetting to vxlcNone means a later notification without a new structural change reports none.
TVXListChange TIOMultiParams::TakeLastChange() {
  TVXListChange change = std::move(lastChange_);
  lastChange_ = TVXListChange{};
  return change;
}

// --- TVXImageInfo ---------------------------------------------------------------------

bool ExifDateTime(const std::string& text, double& dateTime) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // All six fields must be read; each is limited to its width, and any text after the seconds is
  // ignored.
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) != 6)
    return false;
  // Each field is checked on its own range; the day is not checked against the month's length.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  // Days from 1 March of year 0 (civil calendar), then from 30 December 1899.
  const int y = month <= 2 ? year - 1 : year;
  // Because year is at least 1, y is never negative, so the divisions round down. Trace for
  // 1899:12:30: y = 1899, era 4, yoe 299, mp 9, doy 304, doe 109511, and 4 × 146097 + 109511 −
  // 693899 = 0.
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = long(era) * 146097 + doe - 693899;   // 693899: 30 December 1899
  // The time of day is the fraction: 12:00:00 adds 0.5.
  dateTime = double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

std::string EntryFileOf(const std::string& name, int32_t* frame) {
  std::string file;
  int32_t index = 0;
  // A name that does not split is taken whole, as frame 0.
  if (!SplitImageIndex(name, file, index)) {
    file = name;
    index = 0;
  }
  if (frame) *frame = index;
  return file;
}

// A new name invalidates the identifier. Any "::" marks a frame reference, whether or not the name
// splits.
void TVXImageInfo::SetFileName(const std::string& name) {
  fileName_ = name;
  Identifier = -1;
  frameReference_ = name.find("::") != std::string::npos;
}

std::map<std::string, std::string>& TVXImageInfo::UserDictionary() {
  if (!userDictionary_) userDictionary_ = std::make_unique<std::map<std::string, std::string>>();
  return *userDictionary_;
}

// --- TVXCustomMultiBitmap -------------------------------------------------------------

void InstallVXMultiStoreFactory() {
  // call_once installs the factory a single time, even when several stores are built at once from
  // different threads.
  static std::once_flag once;
  std::call_once(once,
                 [] { VXMultiStoreFactory() = [] { return std::make_unique<TVXMultiBitmap>(); }; });
}

TVXCustomMultiBitmap::TVXCustomMultiBitmap(void* owner, bool useTemporaryFile)
    : useTemporaryFile_(useTemporaryFile), owner_(owner) {
  InstallVXMultiStoreFactory();
  // Lent bitmaps carry parameters, which come from the input/output unit.
  InstallVXBitmapIOHooks();
  // Runs after the member initialisers because it reads useTemporaryFile_ and imageCacheSize_.
  RecreateImageList();
}

TVXCustomMultiBitmap::~TVXCustomMultiBitmap() = default;

void TVXCustomMultiBitmap::RecreateImageList() {
  // Replacing the list frees every image the old one held.
  imageList_ = std::make_unique<TVXVirtualImageList>("ILIST", useTemporaryFile_);
  imageList_->SetLimit(imageCacheSize_);
}

void TVXCustomMultiBitmap::SetImageCacheSize(int value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The limit is at least 1 image.
  imageCacheSize_ = std::max(value, 1);
  imageList_->SetLimit(imageCacheSize_);
}

void TVXCustomMultiBitmap::SetUseTemporaryFile(bool value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value == useTemporaryFile_) return;
  // The store is emptied while the old list still exists, so display images are dropped and the
  // old images are freed. Clear takes the recursive lock a second time.
  Clear();
  useTemporaryFile_ = value;
  RecreateImageList();
}

int TVXCustomMultiBitmap::ImageCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return int(entries_.size());
}

TVXImageInfo* TVXCustomMultiBitmap::Entry(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ValidIndex(index) ? entries_[size_t(index)].get() : nullptr;
}

void TVXCustomMultiBitmap::NotifyChange(int index) {
  // The pending structural change is taken under the lock. The handlers run after the lock is
  // released.
  TVXListChange change;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    changed_ = true;
    if (ValidIndex(index)) entries_[size_t(index)]->TextKey.clear();
    change = params_.TakeLastChange();
  }
  if (OnChange) OnChange(this, index);
  if (change.Kind != vxlcNone && OnChangedEx) OnChangedEx(this, change);
}

void TVXCustomMultiBitmap::InsertImage(int index) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Clamped like TIOMultiParams::Insert, so the entries and the parameters stay parallel.
    index = std::clamp(index, 0, int(entries_.size()));
    auto entry = std::make_unique<TVXImageInfo>(static_cast<TVXMultiBitmap*>(this));
    entry->Background = defaultBackground_;
    entries_.insert(entries_.begin() + index, std::move(entry));
    params_.Insert(index);
  }
  NotifyChange(-1);
}

void TVXCustomMultiBitmap::DeleteStoredImage(TVXImageInfo& entry) {
  // The view owns the display cache, so the store only asks it to drop the entry's picture; then
  // it frees the paged image.
  if (entry.DisplayImage && OnDropDisplayImage) OnDropDisplayImage(entry);
  if (entry.Image) imageList_->Delete(entry.Image);
  entry.Image = nullptr;
}

void TVXCustomMultiBitmap::DeleteImage(int index) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ValidIndex(index)) return;
    DeleteStoredImage(*entries_[size_t(index)]);
    entries_.erase(entries_.begin() + index);
    // Erased at the same index as the entry, to keep the two lists parallel.
    params_.Delete(index);
  }
  NotifyChange(-1);
}

void TVXCustomMultiBitmap::UnloadImage(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index)) return;
  TVXImageInfo& entry = *entries_[size_t(index)];
  // An image that is lent out is left alone, with its display image too.
  if (!entry.Image || imageList_->BorrowCount(entry.Image) > 0) return;
  DeleteStoredImage(entry);
}

void TVXCustomMultiBitmap::ReleaseFullImage(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index)) return;
  TVXImageInfo& entry = *entries_[size_t(index)];
  if (!entry.Image || imageList_->BorrowCount(entry.Image) > 0) return;
  imageList_->Delete(entry.Image);
  entry.Image = nullptr;
}

void TVXCustomMultiBitmap::Clear() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Display images are dropped one by one through the view; the paged store is then emptied in
    // one call.
    for (auto& entry : entries_)
      if (entry->DisplayImage && OnDropDisplayImage) OnDropDisplayImage(*entry);
    entries_.clear();
    imageList_->Clear();
    params_.Clear();
  }
  NotifyChange(-1);
}

void TVXCustomMultiBitmap::SetImage(int index, TVXBitmap* bitmap, TIOParams* params) {
  SetImageEx(index, bitmap, params, false);
}

void TVXCustomMultiBitmap::SetImageEx(int index, TVXBitmap* bitmap, TIOParams* params,
                                      bool raiseLoaded, bool thumbnailMade) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A missing bitmap, a bad index or an empty bitmap is ignored, with no notification.
    if (!bitmap || !ValidIndex(index) || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    TVXImageInfo& entry = *entries_[size_t(index)];
    // Copying is skipped when the caller passes the entry's own parameter object. PNG and GIF
    // backgrounds become the entry's background.
    if (params && params != params_.Item(index)) {
      params_.Item(index)->Assign(*params);
      if (params->FileType() == ioPNG || params->FileType() == ioGIF) {
        const TRGB c =
            params->FileType() == ioPNG ? params->PNG_Background : params->GIF_Background;
        // The colour is packed red in the low byte, so TRGB{255, 0, 0} becomes 0x0000FF.
        entry.Background = TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16;
      }
    }
    DeleteStoredImage(entry);
    if (thumbnailing_.StoreType == vxtThumb) {
      std::unique_ptr<TVXBitmap> thumbnail;
      // The shadow is taken off the box. For a 120 × 90 box with a 4-pixel shadow the limit is 116
      // × 86, so a 100 × 80 image is kept as it is unless small images are stretched.
      const int boxWidth = thumbnailing_.BoxWidth - thumbnailing_.ShadowSize;
      const int boxHeight = thumbnailing_.BoxHeight - thumbnailing_.ShadowSize;
      if (!thumbnailMade && (thumbnailing_.StretchSmallImages || bitmap->Width() > boxWidth ||
                             bitmap->Height() > boxHeight))
        thumbnail = MakeStoreThumbnail(*bitmap, thumbnailing_);
      entry.Image = imageList_->AddImageKept(thumbnail ? *thumbnail : *bitmap);
    } else {
      entry.Image = imageList_->AddImageWritten(*bitmap);
    }
    // The source size prefers the original size in the parameters, then their size, then the
    // passed bitmap's size (never the thumbnail's). For example, 1600 × 1200 parameters with no
    // original size give 1600 × 1200.
    const bool sized = params && params->Width() > 0 && params->Height() > 0;
    entry.SourceWidth =
        sized ? (params->OriginalWidth() > 0 ? params->OriginalWidth() : params->Width())
              : bitmap->Width();
    entry.SourceHeight =
        sized ? (params->OriginalHeight() > 0 ? params->OriginalHeight() : params->Height())
              : bitmap->Height();
    // CreateDate changes only when the setting is on and the EXIF text parses.
    double taken = 0;
    if (params && VXGlobalSettings()->UseEXIFDateTime() &&
        ExifDateTime(params->EXIF_DateTime, taken))
      entry.CreateDate = taken;
  }
  // OnImageLoaded follows the change notification, and both run outside the lock.
  NotifyChange(index);
  if (raiseLoaded && OnImageLoaded) OnImageLoaded(this, index);
}

void TVXCustomMultiBitmap::CopyToBitmap(int index, TVXBitmap& target) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A bad index raises an error that carries the index; a missing image or a failed copy raises a
  // different one.
  if (!ValidIndex(index)) RaiseVXError(4, index);
  TVXImageInfo& entry = *entries_[size_t(index)];
  if (!entry.Image || !imageList_->CopyToBitmap(entry.Image, target)) RaiseVXError(5);
}

std::string TVXCustomMultiBitmap::ImageFileName(int index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ValidIndex(index) ? entries_[size_t(index)]->FileName() : std::string();
}

void TVXCustomMultiBitmap::SetImageFileName(int index, const std::string& fileName) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ValidIndex(index)) return;
    entries_[size_t(index)]->SetFileName(fileName);
  }
  NotifyChange(index);
}

TIOParams* TVXCustomMultiBitmap::ImageParams(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return params_.Item(index);
}

TColor TVXCustomMultiBitmap::ImageBackground(int index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ValidIndex(index) ? entries_[size_t(index)]->Background : clNone;
}

void TVXCustomMultiBitmap::SetImageBackground(int index, TColor colour) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ValidIndex(index)) return;
    entries_[size_t(index)]->Background = colour;
  }
  NotifyChange(index);
}

int TVXCustomMultiBitmap::ImageWidth(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index) || !entries_[size_t(index)]->Image) return 0;
  TVXImageRef image = entries_[size_t(index)]->Image;
  if (TVXBitmap* lent = imageList_->BorrowedBitmap(image)) return lent->Width();
  return imageList_->Width(image);
}

int TVXCustomMultiBitmap::ImageHeight(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index) || !entries_[size_t(index)]->Image) return 0;
  TVXImageRef image = entries_[size_t(index)]->Image;
  if (TVXBitmap* lent = imageList_->BorrowedBitmap(image)) return lent->Height();
  return imageList_->Height(image);
}

bool TVXCustomMultiBitmap::HasImage(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ValidIndex(index) && entries_[size_t(index)]->Image != nullptr;
}

TVXBitmap* TVXCustomMultiBitmap::GetBitmap(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index) || !entries_[size_t(index)]->Image) return nullptr;
  TVXBitmap* bitmap = imageList_->Borrow(entries_[size_t(index)]->Image);
  // The entry's parameters are created if needed and copied only when the lent bitmap has a
  // parameter object of its own.
  if (bitmap && keepParams_) {
    if (TIOParams* target = bitmap->Params()) target->Assign(*params_.Item(index));
  }
  return bitmap;
}

// fullSize is not used here.
TVXBitmap* TVXCustomMultiBitmap::GetTVXBitmap(int index, bool /*fullSize*/) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!ValidIndex(index) || !entries_[size_t(index)]->Image) return nullptr;
  return imageList_->Borrow(entries_[size_t(index)]->Image);
}

void TVXCustomMultiBitmap::ReleaseBitmap(int index, bool saveChanges) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ValidIndex(index) || !entries_[size_t(index)]->Image) return;
    TVXImageInfo& entry = *entries_[size_t(index)];
    imageList_->Return(entry.Image, saveChanges);
    // Returning without saving leaves the display image and sends no notification. A save drops
    // the display image so the view draws it again from the changed pixels.
    if (!saveChanges) return;
    if (entry.DisplayImage && OnDropDisplayImage) OnDropDisplayImage(entry);
  }
  NotifyChange(index);
}

// --- thumbnails of the vxtThumb store ----------------------------------------------------

namespace {

// Each target pixel is the share of set bits in its source area.
void ReduceBilevel(TVXBitmap& source, TVXBitmap& target) {
  const int sw = source.Width();
  const int sh = source.Height();
  const int tw = target.Width();
  const int th = target.Height();
  for (int ty = 0; ty < th; ++ty) {
    // Each target row covers source rows [y0, y1). y1 is at least y0 + 1, so enlarging still reads
    // one source pixel.
    const int y0 = int(int64_t(ty) * sh / th);
    const int y1 = std::max(y0 + 1, int(int64_t(ty + 1) * sh / th));
    uint8_t* out = target.Scanline(ty);
    for (int tx = 0; tx < tw; ++tx) {
      // The source columns are split by proportion: 10 source columns over 4 targets give widths
      // 2, 3, 2, 3.
      const int x0 = int(int64_t(tx) * sw / tw);
      const int x1 = std::max(x0 + 1, int(int64_t(tx + 1) * sw / tw));
      int64_t set = 0;
      for (int y = y0; y < y1 && y < sh; ++y)
        for (int x = x0; x < x1 && x < sw; ++x) set += source.Pixels1(x, y) ? 1 : 0;
      const int64_t area = int64_t(std::min(y1, sh) - y0) * (std::min(x1, sw) - x0);
      // The value is the rounded share of set pixels: 3 of 6 gives (765 + 3) / 6 = 128.
      const uint8_t v = uint8_t(area > 0 ? (255 * set + area / 2) / area : 0);
      out[3 * tx] = out[3 * tx + 1] = out[3 * tx + 2] = v;
    }
  }
}

}   // namespace

std::unique_ptr<TVXBitmap> MakeStoreThumbnail(TVXBitmap& source, const TVXThumbnailing& how) {
  const int w = source.Width();
  const int h = source.Height();
  const TVXThumbFit fit =
      FitThumbnail(w, h, how.BoxWidth, how.BoxHeight, how.ShadowSize, how.Clipping);
  if (fit.Width <= 0 || fit.Height <= 0) return nullptr;
  // With stretching, only an unchanged size keeps the source. Without it, an image that fits the
  // box less the shadow, or a fit no smaller than the image, keeps it.
  if (how.StretchSmallImages) {
    if (fit.Width == w && fit.Height == h) return nullptr;
  } else {
    const bool small = w <= how.BoxWidth - how.ShadowSize && h <= how.BoxHeight - how.ShadowSize;
    if (small || (fit.Width >= w && fit.Height >= h)) return nullptr;
  }

  // Fully transparent pixels would otherwise bleed their arbitrary colour
  // into the scaled edges.
  TVXBitmap* sourceAlpha = source.AlphaChannelOrNull();
  // This writes into the caller's bitmap; fully transparent pixels become gray in place.
  if (sourceAlpha) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = sourceAlpha->Scanline(y);
      for (int x = 0; x < w; ++x)
        if (a[x] == 0) source.SetPixel(x, y, 0x808080);
    }
  }

  auto thumbnail = std::make_unique<TVXBitmap>();
  // One-bit images are averaged into 24-bit gray instead of being resampled.
  if (source.PixelFormat() == vx1g) {
    thumbnail->Allocate(fit.Width, fit.Height, vx24RGB);
    ReduceBilevel(source, *thumbnail);
  } else {
    TVXBitmap* from = &source;
    std::unique_ptr<TVXBitmap> converted;
    // Other formats are filtered from a 24-bit copy unless the filter is rfNone. In that case the
    // format is kept, and an 8-bit paletted image keeps its palette.
    if (source.PixelFormat() != vx24RGB && how.ResampleFilter != rfNone) {
      converted = std::make_unique<TVXBitmap>(&source);
      converted->SetPixelFormat(vx24RGB);
      from = converted.get();
    }
    thumbnail->Allocate(fit.Width, fit.Height, from->PixelFormat());
    if (from->PixelFormat() == vx8p) thumbnail->SetPalette(from->Palette());
    ResampleBitmap(from, thumbnail.get(), how.ResampleFilter);
  }
  if (sourceAlpha) {
    TVXBitmap* alpha = thumbnail->AlphaChannel();
    // The alpha plane is always filtered; rfNone is replaced with rfFastLinear.
    ResampleBitmap(sourceAlpha, alpha,
                   how.ResampleFilter == rfNone ? rfFastLinear : how.ResampleFilter);
    alpha->SetFull(false);
  }
  return thumbnail;
}
