// Colour management for CMYK conversions through Little CMS: one transform
// from sRGB to a CMYK press profile and one back, made on first use and kept
// for the life of the process.
//
// Where the CMYK profile comes from, first match wins:
//   1. the path given to SetCmykProfilePath (empty clears it);
//   2. the environment variable VANTOR_CMYK_PROFILE (a file path);
//   3. a coated press profile found by name ("CoatedFOGRA27.icc",
//      "FOGRA27L.icc", "ISOcoated.icc", "ISOcoated_v2_eci.icc",
//      "ISOcoated_v2_300_eci.icc", "CoatedFOGRA39.icc", any letter case),
//      else Ghostscript's "default_cmyk.icc" (Debian's libgs-common), in
//      $XDG_DATA_HOME/icc, ~/.local/share/icc, ~/.color/icc,
//      /usr/local/share/color/icc and /usr/share/color/icc, each with its
//      immediate subfolders.
// A file that is missing, unreadable or not a CMYK profile counts as none;
// callers then use their direct formulas. The sRGB side is Little CMS's own
// built-in sRGB profile.
#ifndef PLATFORM_COLOR_MANAGEMENT_H
#define PLATFORM_COLOR_MANAGEMENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class CmykTransforms {
 public:
  ~CmykTransforms();
  CmykTransforms(const CmykTransforms&) = delete;
  CmykTransforms& operator=(const CmykTransforms&) = delete;

  // The process-wide transforms, or null when no CMYK profile can be opened.
  // Safe to call from several threads; the transforms themselves may be used
  // from several threads at once.
  static const CmykTransforms* Shared();

  // rgb: red, green, blue words per pixel; cmyk: cyan, magenta, yellow, black
  // ink amounts per pixel (0 = no ink, 65535 = full ink). Perceptual intent.
  void RgbToCmyk(const uint16_t* rgb, uint16_t* cmyk, size_t count) const;
  void CmykToRgb(const uint16_t* cmyk, uint16_t* rgb, size_t count) const;

  const std::string& ProfilePath() const { return path_; }

 private:
  CmykTransforms() = default;
  std::string path_;
  void* toCmyk_ = nullptr;
  void* toRgb_ = nullptr;
};

// A transform of 8-bit blue, green, red pixels from an RGB colour profile
// embedded in a file to sRGB (Little CMS's built-in sRGB), perceptual intent.
class ProfileToSrgb {
 public:
  // Null when the profile cannot be opened or does not describe RGB.
  static std::unique_ptr<ProfileToSrgb> Create(const void* profile, size_t size);
  ~ProfileToSrgb();
  ProfileToSrgb(const ProfileToSrgb&) = delete;
  ProfileToSrgb& operator=(const ProfileToSrgb&) = delete;

  // Converts `count` pixels in place; may be used from several threads.
  void Convert(uint8_t* bgr, size_t count) const;

 private:
  ProfileToSrgb() = default;
  void* transform_ = nullptr;
};

// The standard sRGB colour space profile (Little CMS's built-in one) as an
// ICC file's bytes, made once; the default display and image profile.
// Empty only when Little CMS cannot write it.
const std::vector<uint8_t>& SrgbProfileBytes();

// Overrides the search for the CMYK profile; takes effect at the next
// Shared() (the transforms are made again for the new profile).
void SetCmykProfilePath(const std::string& path);

// The profile file the search would use now; empty when none is found.
std::string FindCmykProfile();

}   // namespace platform

#endif
