// Installation folders and the copy of plug-in files beside the executable.
#include "uKestrelPath.h"

#include "files.h"

namespace {

// Both installation paths are read from values under this key in the current user's part of the
// registry.
const char* const kInstallationKey = "SOFTWARE\\Brevlo\\Vantor";

// An empty path stays empty instead of gaining a separator, so callers can still test it with
// empty().
std::string WithTrailingSeparator(const std::string& folder) {
  return folder.empty() ? folder : platform::IncludeTrailingPathDelimiter(folder);
}

// The fallback base for both installation folders.
std::string CommonAppDataVantor() {
  return WithTrailingSeparator(platform::CommonAppDataFolder()) + "Vantor/";
}

}   // namespace

std::string ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                               platform::RegistryRoot root) {
  return platform::ReadRegistryValue(root, keyPath, valueName);
}

// A path in the settings counts only when it names an existing folder; otherwise the common
// application-data folder is used, which is not itself checked.
std::string GetVantorPath() {
  std::string s = WithTrailingSeparator(
      ReadRegistryString(kInstallationKey, "VantorPath", platform::RegistryRoot::CurrentUser));
  if (s.empty() || !platform::DirectoryExists(s)) s = CommonAppDataVantor();
  return s;
}

// Falls back in three steps: the stored path, then Kestrel/ under the common application-data
// folder, then Kestrel/ under GetVantorPath(). The last choice is returned without a check that it
// exists.
std::string GetKestrelPath() {
  std::string s = WithTrailingSeparator(
      ReadRegistryString(kInstallationKey, "KestrelPath", platform::RegistryRoot::CurrentUser));
  if (s.empty() || !platform::DirectoryExists(s)) s = CommonAppDataVantor() + "Kestrel/";
  if (!platform::DirectoryExists(s)) s = GetVantorPath() + "Kestrel/";
  return s;
}

// The exe folder is expected to end in a separator; the path contributes only its file name.
std::string ExeFolderFile(const std::string& exeFolder, const std::string& path) {
  return exeFolder + platform::ExtractFileName(path);
}

// A file of that name already present counts as success and is never overwritten, even when it
// differs from the source.
bool CopyToExeFolder(const std::string& exeFolder, const std::string& path) {
  if (platform::FileExists(ExeFolderFile(exeFolder, path))) return true;
  if (!platform::FileExists(path)) return false;
  return platform::CopyFileToFolder(path, exeFolder);
}

// Each requested bit must be satisfied for a true result. A file already in the folder satisfies
// its bit, or else the file is copied from the installation folders.
bool CheckPlugInFiles(const std::string& exeFolder, TVXPlugIns plugIns) {
  bool result = true;
  const bool kestrelHere = platform::FileExists(exeFolder + "kestrel.dll");
  if (plugIns & vxpKestrel) {
    const bool satisfied =
        kestrelHere || CopyToExeFolder(exeFolder, GetKestrelPath() + "Binaries/kestrel.dll");
    // The vision plug-in file provides the general imaging library too.
    if (satisfied) plugIns &= TVXPlugIns(~vxpVXLib);
    result = satisfied;
  }
  // A vision plug-in file present in the folder also satisfies the imaging library, even when the
  // vision plug-in itself was not requested.
  if ((plugIns & vxpVXLib) && !platform::FileExists(exeFolder + "kestrel.dll") &&
      !CopyToExeFolder(exeFolder, GetVantorPath() + "DLL/vxlib32.dll"))
    result = false;
  // Each remaining plug-in bit maps to its file under the installation folder and is checked the
  // same way.
  static const struct {
    TVXPlugIns bit;
    const char* file;
  } kOthers[] = {{vxpLanguage, "DLL/Languages/vxlang32.dll"},
                 {vxpPDF, "DLL/PDF/vxpdf32.dll"},
                 {vxpWebP, "DLL/WebP/vxwebp32.dll"},
                 {vxpArchive, "DLL/Zip/vx7zip32.dll"}};
  for (const auto& other : kOthers) {
    if ((plugIns & other.bit) && !CopyToExeFolder(exeFolder, GetVantorPath() + other.file))
      result = false;
  }
  return result;
}

// The single-argument forms use the running program's folder; the rest is as in the forms above.
std::string ExeFolderFile(const std::string& path) {
  return ExeFolderFile(platform::ExecutableFolder(), path);
}

bool CopyToExeFolder(const std::string& path) {
  return CopyToExeFolder(platform::ExecutableFolder(), path);
}

bool CheckPlugInFiles(TVXPlugIns plugIns) {
  return CheckPlugInFiles(platform::ExecutableFolder(), plugIns);
}
