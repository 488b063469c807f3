// The list of intended template instances in the demo scene ("instances.txt"): one
// line per instance, "<template file> <x> <y> <width> <height>", '#' starts a comment.
#pragma once

#include <string>
#include <vector>

#include "template_match.h"

namespace demo_images {

struct TemplateInstances {
  std::string file;
  std::vector<Match> rects;   // score unused
};

// Templates in order of first appearance. Throws std::runtime_error with the line
// number on a malformed line.
std::vector<TemplateInstances> ParseManifest(const std::string& text);
std::vector<TemplateInstances> ReadManifest(const std::string& path);
std::string FormatManifest(const std::vector<TemplateInstances>& templates);

}   // namespace demo_images
