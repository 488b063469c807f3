// Reading and writing the instance list that ties each template to its places in the scene.
#include "instance_manifest.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "image_decode.h"

namespace demo_images {

// Entries keep the order in which their file first appears. Later lines for the same file append
// to that entry, so a repeated rectangle is kept twice.
std::vector<TemplateInstances> ParseManifest(const std::string& text) {
  std::vector<TemplateInstances> templates;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Everything from the first '#' onward is dropped, so blank lines and comment-only lines have
    // no file field and are skipped below.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string file;
    if (!(fields >> file)) continue;
    Match rect;
    std::string extra;
    // A sixth field that reads successfully counts as malformed, and so do a negative corner or an
    // empty size. For example, "a.png 3 4 0 5" throws and names its line number.
    if (!(fields >> rect.x >> rect.y >> rect.width >> rect.height) || (fields >> extra) ||
        rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0)
      throw std::runtime_error("instance list line " + std::to_string(number) +
                               ": expected \"<file> <x> <y> <width> <height>\"");
    // Finds the entry for this file with a linear search over the entries made so far.
    auto entry = std::find_if(templates.begin(), templates.end(),
                              [&](const TemplateInstances& t) { return t.file == file; });
    if (entry == templates.end())
      entry = templates.insert(templates.end(), TemplateInstances{file, {}});
    entry->rects.push_back(rect);
  }
  return templates;
}

std::vector<TemplateInstances> ReadManifest(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return ParseManifest(std::string(bytes.begin(), bytes.end()));
}

std::string FormatManifest(const std::vector<TemplateInstances>& templates) {
  std::ostringstream out;
  // The header starts with '#', so ParseManifest skips it when the file is read back.
  out << "# Intended template instances in test.jpeg: template x y width height\n";
  for (const TemplateInstances& t : templates)
    for (const Match& r : t.rects)
      out << t.file << ' ' << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << '\n';
  return out.str();
}

}   // namespace demo_images
