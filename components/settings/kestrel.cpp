// The loaders of the vision library and the general imaging library.
//
// Both libraries are found, loaded and checked the same way; they differ in
// their creation entry, their log word, their plug-in bit, their error text and
// in whether the bare names get a second pass. One loader template serves both.
#include "kestrel.h"

#include <mutex>

#include "dynamic_library.h"
#include "file_version.h"
#include "files.h"
#include "vxsettings.h"

const std::array<const char*, 4> PlugInLibraryNames = {"kestrel.dll", "kestrel32.dll", "vxlib.dll",
                                                       "vxlib32.dll"};
const char* const KestrelExpectedVersion = "8.1.5.0";

namespace {

// One lock serialises the initialisation of both libraries.
std::recursive_mutex& LoaderLock() {
  // A function-local static, so the lock is built on first use whatever the order in which static
  // objects start up; being recursive, a thread that already holds it may take it again.
  static std::recursive_mutex lock;
  return lock;
}

void Log(const std::string& line) { VXGlobalSettings()->AddDebugLog(line); }

// ExtractFileExt's result must be exactly four characters, and only A to Z are lowered:
// "Kestrel.DLL" gives ".DLL", then ".dll", so true; "kestrel.dl" fails on length.
bool EndsWithDllIgnoringCase(const std::string& path) {
  const std::string ext = platform::ExtractFileExt(path);
  if (ext.size() != 4) return false;
  std::string lower;
  for (char c : ext) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == ".dll";
}

struct TKestrelTraits {
  using Root = TKestrelLibrary;
  static constexpr const char* Word = "Kestrel";
  static constexpr const char* Banner = "KESTREL INITIALIZATION...";
  static constexpr const char* Entry = KESTREL_CREATE_ENTRY;
  static constexpr TVXPlugIns Bit = vxpKestrel;
  // True for the vision library: after the given folder, the bare names are tried so the system
  // search order can find them. When the folder is empty, the first pass already used bare names,
  // and the repeat does nothing once a handle is held.
  static constexpr bool BareNamesSecondPass = true;
  static constexpr const char* Message =
      "A required library file (kestrel.dll) has not been initialized or is outdated "
      "(Version expected: %s)";
  // The creation entry takes two texts that must be empty strings, never null, and fills root with
  // a new reference.
  static void Create(void* entry, Root** root) {
    reinterpret_cast<TKestrelLibraryCreate>(entry)("", "", root);
  }
};

struct TVXLibTraits {
  using Root = TVXLibLibrary;
  static constexpr const char* Word = "VXLib";
  static constexpr const char* Banner = "VXLIB INITIALIZATION...";
  static constexpr const char* Entry = VXLIB_CREATE_ENTRY;
  static constexpr TVXPlugIns Bit = vxpVXLib;
  static constexpr bool BareNamesSecondPass = false;
  static constexpr const char* Message =
      "A required library file (kestrel.dll, kestrel32.dll, vxlib.dll or vxlib32.dll) was not "
      "found, or is outdated (Version expected: %s)";
  static void Create(void* entry, Root** root) { reinterpret_cast<TVXLibCreate>(entry)(root); }
};

template <class Traits>
class TPlugInLibrary {
 public:
  using Root = typename Traits::Root;

  // The first file that both loads and exports the entry wins, because a held handle ends every
  // later attempt. Inside a library, the module's own folder is tried before the name as given.
  void TryFile(const std::string& name) {
    if (handle_) return;
    std::string attempted = name;
    if (platform::RunningInLibrary()) {
      attempted = platform::CurrentModuleFolder() + name;
      handle_ = platform::LoadLibrary(attempted);
      Log(attempted + ": " + std::to_string(handle_));
    }
    if (!handle_) {
      attempted = name;
      handle_ = platform::LoadLibrary(attempted);
      Log(attempted + ": " + std::to_string(handle_));
    }
    if (!handle_) return;

    // A bare name was resolved by the search order: read the file it found.
    const std::string loadedFile = platform::ModuleFileName(handle_);
    // When the module cannot report its file name, the version is read from the path that was
    // attempted.
    fileVersion_ = FileVersionText(loadedFile.empty() ? attempted : loadedFile);
    Log(std::string(Traits::Word) + " Version: " + fileVersion_);
    entry_ = platform::FindEntry(handle_, Traits::Entry);
    if (entry_) {
      // Any root reference from an earlier load is given back before the entry overwrites root_.
      ReleaseRoot();
      Traits::Create(entry_, &root_);
      Log(std::string(Traits::Word) + " Create: ok");
    } else {
      // A file without the creation entry is freed and the handle cleared, so the next name in the
      // list still gets its turn.
      platform::FreeLibrary(handle_);
      handle_ = 0;
      Log(std::string(Traits::Word) + " Create: FAILED");
    }
  }

  void TryFolder(const std::string& folder) {
    for (const char* name : PlugInLibraryNames)
      TryFile(folder.empty() ? std::string(name)
                             : platform::IncludeTrailingPathDelimiter(folder) + name);
  }

  void Init(const std::string& path, bool unloadFirst) {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    if (unloadFirst) Unload();
    Log(Traits::Banner);
    // A path ending in .dll, in any case, is tried alone: "C:\lib\kestrel32.DLL" goes to TryFile.
    // Anything else is a folder: "C:\lib" tries the four names there, and an empty path tries them
    // bare.
    if (!path.empty() && EndsWithDllIgnoringCase(path)) {
      TryFile(path);
    } else {
      TryFolder(path);
      if (Traits::BareNamesSecondPass) TryFolder(std::string());
    }
  }

  bool Load(const std::string& folderOrPath, bool raise) {
    // An already loaded library is reused, and folderOrPath is then ignored. On a version mismatch
    // the library stays loaded, but the plug-in bit is not set.
    if (!handle_ || !root_) Init(folderOrPath, false);
    const bool loaded = handle_ && root_;
    if (loaded && VersionMatches()) {
      TVXGlobalSettings* settings = VXGlobalSettings();
      // The bit is added to the active plug-ins and the other bits are kept.
      settings->SetActivePlugIns(settings->ActivePlugIns() | Traits::Bit);
      return true;
    }
    if (raise) throw EVXException(FormatVX(Traits::Message, std::string(KestrelExpectedVersion)));
    return false;
  }

  bool LoadDefault(bool useExeFolder, bool raise) {
    // Inside a library the executable's folder is skipped and the bare names are tried instead.
    const bool exeFolder = useExeFolder && !platform::RunningInLibrary();
    return Load(exeFolder ? platform::ExecutableFolder() : std::string(), raise);
  }

  Root* NewRootReference() {
    if (!handle_ || !root_) Init(std::string(), false);
    // The caller receives its own reference and must Release it; the loader keeps the one it got
    // from the creation entry.
    if (root_) root_->AddRef();
    return root_;
  }

  void Unload() {
    if (!handle_) return;
    // The root is released before the library is freed, because Release runs code inside the
    // library.
    ReleaseRoot();
    platform::FreeLibrary(handle_);
    handle_ = 0;
    entry_ = nullptr;
  }

 private:
  // The library's own version text; throws EVXException when it cannot say.
  std::string ReportedVersion() {
    TKestrelRef<TKestrelVersionInfo> info;
    // The root is passed so that a failure carries the root's own error text; Out drops any
    // earlier reference before lending the slot.
    KestrelCheck(root_, root_->Information(kstInfoVersion, info.Out()));
    if (!info) throw EVXException(std::string(Traits::Word) + " reported no version information");
    const char* text = nullptr;
    KestrelCheck(info.Get(), info->Version(&text));
    return text ? std::string(text) : std::string();
  }

  bool VersionMatches() {
    bool matches = fileVersion_ == KestrelExpectedVersion;
    if (matches) {
      // A library that cannot tell its version is not the one expected.
      try {
        matches = ReportedVersion() == KestrelExpectedVersion;
      } catch (const EVXException&) {
        matches = false;
      }
    }
    if (matches) return true;
    const std::string word = Traits::Word;
    Log("Version MISMATCH");
    Log(word + " Expected Version: " + KestrelExpectedVersion);
    Log(word + " File Version: " + fileVersion_);
    try {
      const std::string reported = ReportedVersion();
      // The reported version is logged only when it differs from the file version, to keep the log
      // short.
      if (reported != fileVersion_) Log(word + " DLL Version: " + reported);
    } catch (const EVXException&) {
      // Only diagnostics are lost: the check has failed already.
    }
    return false;
  }

  void ReleaseRoot() {
    if (root_) root_->Release();
    root_ = nullptr;
  }

  platform::ModuleHandle handle_ = 0;
  Root* root_ = nullptr;
  void* entry_ = nullptr;
  std::string fileVersion_;
};

// Each loader is a single process-wide object that holds its handle and root until Unload.
TPlugInLibrary<TKestrelTraits>& Kestrel() {
  static TPlugInLibrary<TKestrelTraits> library;
  return library;
}

TPlugInLibrary<TVXLibTraits>& VXLib() {
  static TPlugInLibrary<TVXLibTraits> library;
  return library;
}

}   // namespace

bool LoadKestrel(const std::string& folderOrPath, bool raise) {
  return Kestrel().Load(folderOrPath, raise);
}
bool LoadKestrelDefault(bool useExeFolder, bool raise) {
  return Kestrel().LoadDefault(useExeFolder, raise);
}
void InitKestrel(const std::string& path, bool unloadFirst) { Kestrel().Init(path, unloadFirst); }
void TryKestrelFolder(const std::string& folder) { Kestrel().TryFolder(folder); }
void TryKestrelFile(const std::string& name) { Kestrel().TryFile(name); }
TKestrelLibrary* KestrelRoot() { return Kestrel().NewRootReference(); }
void UnloadKestrel() { Kestrel().Unload(); }

bool LoadVXLib(const std::string& folderOrPath, bool raise) {
  return VXLib().Load(folderOrPath, raise);
}
bool LoadVXLibDefault(bool useExeFolder, bool raise) {
  return VXLib().LoadDefault(useExeFolder, raise);
}
void InitVXLib(const std::string& path, bool unloadFirst) { VXLib().Init(path, unloadFirst); }
void TryVXLibFile(const std::string& name) { VXLib().TryFile(name); }
TVXLibLibrary* VXLibRoot() { return VXLib().NewRootReference(); }
void UnloadVXLib() { VXLib().Unload(); }

std::string FileVersionText(const std::string& fileName) {
  return platform::ReadFileVersion(fileName);
}
