// The scene with its matches marked, drawn without a window by the same view
// layers as on screen, and saved as a PNG file.
#ifndef UANNOTATE_H
#define UANNOTATE_H

#include <string>
#include <vector>

#include "uMatch.h"

class TVXBitmap;

// Writes a 24-bit bitmap as an 8-bit RGB PNG file; on failure returns false
// with the reason, and no partial file is left behind.
bool WritePngFile(TVXBitmap& bitmap, const std::string& fileName, std::string& reason);

// The scene at full size with one labelled box per match, the labels
// numbered within each outcome as the window numbers them.
void DrawAnnotatedScene(TVXBitmap& scene, const std::vector<TMatchOutcome>& outcomes,
                        TVXBitmap& target);

#endif
