// Little CMS behind the CMYK transforms.
#include "color_management.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// The lock guards OverridePath, Current, CurrentFor and Searched; each is a function-local static,
// so it exists before its first use whatever the order of static initialisation.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::string& OverridePath() {
  static std::string path;
  return path;
}
std::unique_ptr<CmykTransforms>& Current() {
  static std::unique_ptr<CmykTransforms> current;
  return current;
}
// The path the current transforms were made for; "" with no transforms
// means the search found nothing or the profile failed to open.
std::string& CurrentFor() {
  static std::string path;
  return path;
}
// True once Shared has settled on transforms or null for the present settings; SetCmykProfilePath
// clears it, and until then a failed search is not repeated.
bool& Searched() {
  static bool searched = false;
  return searched;
}

// Bytes go through unsigned char because std::tolower accepts only unsigned char values or EOF.
// Lowercasing lets "CoatedFOGRA27.icc" match "coatedfogra27.icc".
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// An unset or empty variable adds no folder, so with neither set only the two system folders are
// searched.
std::vector<std::filesystem::path> SearchFolders() {
  std::vector<std::filesystem::path> folders;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    folders.emplace_back(std::filesystem::path(xdg) / "icc");
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.emplace_back(std::filesystem::path(home) / ".local/share/icc");
    folders.emplace_back(std::filesystem::path(home) / ".color/icc");
  }
  folders.emplace_back("/usr/local/share/color/icc");
  folders.emplace_back("/usr/share/color/icc");
  return folders;
}

std::string SearchByName() {
  // Coated offset press characterisations, the closest to FOGRA27L first;
  // last Ghostscript's CMYK output profile (Debian's libgs-common, which the
  // install script brings), so a machine set up from the README converts
  // through colour management even without a FOGRA profile.
  static const std::array<const char*, 7> kNames = {
      "coatedfogra27.icc",        "fogra27l.icc",      "isocoated.icc",   "isocoated_v2_eci.icc",
      "isocoated_v2_300_eci.icc", "coatedfogra39.icc", "default_cmyk.icc"};
  // Names are the outer loop, so name order outranks folder order: a fogra27l.icc under
  // /usr/share/color/icc wins over an isocoated.icc in the user's own folder.
  for (const char* wanted : kNames) {
    for (const auto& folder : SearchFolders()) {
      // The error_code overloads turn a missing or unreadable folder into an empty listing instead
      // of an exception.
      std::error_code error;
      std::vector<std::filesystem::path> places{folder};
      for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_directory(error)) places.push_back(entry.path());
      for (const auto& place : places) {
        for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
          if (entry.is_regular_file(error) && Lower(entry.path().filename().string()) == wanted)
            return entry.path().string();
        }
      }
    }
  }
  return {};
}

}   // namespace

std::string FindCmykProfile() {
  {
    std::lock_guard<std::mutex> guard(Lock());
    if (!OverridePath().empty()) return OverridePath();
  }
  if (const char* env = std::getenv("VANTOR_CMYK_PROFILE"); env && *env) return env;
  return SearchByName();
}

void SetCmykProfilePath(const std::string& path) {
  std::lock_guard<std::mutex> guard(Lock());
  OverridePath() = path;
  // Clearing Searched rather than Current lets Shared keep the transforms when the new path names
  // the profile they were made for.
  Searched() = false;
}

// Double-checked: the folder walk runs outside the lock so it blocks no caller, and the second
// check under the lock stops a thread that finished searching second from making the transforms
// again.
const CmykTransforms* CmykTransforms::Shared() {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(Lock());
    if (Searched()) return Current().get();
  }
  path = FindCmykProfile();
  std::lock_guard<std::mutex> guard(Lock());
  if (Searched()) return Current().get();
  Searched() = true;
  // The same path given again to SetCmykProfilePath keeps the existing transforms without
  // reopening the profile.
  if (Current() && CurrentFor() == path) return Current().get();
  // Transforms in use by other threads stay valid: they are only replaced
  // when the profile path was changed, which callers do before converting.
  Current().reset();
  // Recorded even when opening fails below; Searched is already true, so later calls return null
  // at once until the path is set again.
  CurrentFor() = path;
  if (path.empty()) return nullptr;
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(path.c_str(), "r");
  if (!cmyk) return nullptr;
  if (cmsGetColorSpace(cmyk) != cmsSigCmykData) {
    cmsCloseProfile(cmyk);
    return nullptr;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // cmsFLAGS_NOCACHE turns off Little CMS's cache of the last pixel, which lets one transform run
  // on several threads at once; HIGHRESPRECALC asks for a finer precalculated table.
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC;
  cmsHTRANSFORM toCmyk =
      cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, flags);
  cmsHTRANSFORM toRgb =
      cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, flags);
  // A transform keeps what it needs from its profiles, so both are closed whether or not the
  // transforms were made.
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
  if (!toCmyk || !toRgb) {
    if (toCmyk) cmsDeleteTransform(toCmyk);
    if (toRgb) cmsDeleteTransform(toRgb);
    return nullptr;
  }
  std::unique_ptr<CmykTransforms> made(new CmykTransforms());
  made->path_ = path;
  made->toCmyk_ = toCmyk;
  made->toRgb_ = toRgb;
  Current() = std::move(made);
  return Current().get();
}

CmykTransforms::~CmykTransforms() {
  if (toCmyk_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toCmyk_));
  if (toRgb_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toRgb_));
}

void CmykTransforms::RgbToCmyk(const uint16_t* rgb, uint16_t* cmyk, size_t count) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(toCmyk_), rgb, cmyk, cmsUInt32Number(count));
}

void CmykTransforms::CmykToRgb(const uint16_t* cmyk, uint16_t* rgb, size_t count) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(toRgb_), cmyk, rgb, cmsUInt32Number(count));
}

// Only RGB profiles are accepted, because the transform reads and writes three-byte blue, green,
// red pixels on both sides.
std::unique_ptr<ProfileToSrgb> ProfileToSrgb::Create(const void* profile, size_t size) {
  if (profile == nullptr || size == 0) return nullptr;
  cmsHPROFILE input = cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size));
  if (input == nullptr) return nullptr;
  if (cmsGetColorSpace(input) != cmsSigRgbData) {
    cmsCloseProfile(input);
    return nullptr;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(input, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(input);
  if (transform == nullptr) return nullptr;
  std::unique_ptr<ProfileToSrgb> result(new ProfileToSrgb());
  result->transform_ = transform;
  return result;
}

ProfileToSrgb::~ProfileToSrgb() {
  if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ProfileToSrgb::Convert(uint8_t* bgr, size_t count) const {
  // Same pixel layout on both sides: Little CMS converts in place.
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), bgr, bgr,
                 static_cast<cmsUInt32Number>(count));
}

// The lambda runs once under the guarantee for static locals: Little CMS is first asked for the
// size with a null buffer, then writes into a buffer of that size. A failure leaves the bytes
// empty for the rest of the process.
const std::vector<uint8_t>& SrgbProfileBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr) return out;
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
      out.resize(size);
      if (!cmsSaveProfileToMem(srgb, out.data(), &size)) out.clear();
    }
    cmsCloseProfile(srgb);
    return out;
  }();
  return bytes;
}

}   // namespace platform
