// The settings singleton, its proxies, the diagnostic log and plug-in
// registration.
#include "vxsettings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "date_format.h"
#include "dynamic_library.h"
#include "files.h"
#include "kestrel.h"
#include "vxexception.h"

namespace {

// Every settings instance of the process; created with the first one.
std::vector<TVXGlobalSettings*>* instances = nullptr;
TVXGlobalSettings* singleton = nullptr;

// The log's own lock, so that lines can be added from any thread.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

// Engine resolution runs on loader threads too.
std::mutex& EngineLock() {
  static std::mutex lock;
  return lock;
}

// The one-time initialisation's lock and its count under "STATICINIT".
std::mutex& StaticInitLock() {
  static std::mutex lock;
  return lock;
}
int staticInitCount = 0;

constexpr TVXPlugIns kLoadOrder[] = {vxpKestrel,     vxpVXLib,   vxpLanguage, vxpPDF,
                                     vxpImageMagick, vxpArchive, vxpWebP};

// The failure message of a plug-in whose loader this build leaves out.
std::string MissingLoaderMessage(TVXPlugIns bit) {
  switch (bit) {
    case vxpLanguage:
      return FormatVX("A library file (%s) required for language support was not found",
                      std::string("vxlang32.dll"));
    case vxpPDF:
      return FormatVX("A required library file (%s) was not found", std::string("vxpdf32.dll"));
    case vxpImageMagick: return "The ImageMagick library could not be found on this system";
    case vxpArchive:
      return FormatVX("A required library file (%s) was not found", std::string("vx7zip32.dll"));
    default:
      return FormatVX("A library file (%s) required for WebP support was not found",
                      std::string("vxwebp32.dll"));
  }
}

}   // namespace

std::string TVXVersion::DateStr() const { return platform::FormatShortDate(2025, 4, 16); }

TVXGlobalSettings::TVXGlobalSettings(bool designMode)
    : TVXGlobalSettings(designMode, platform::QuerySystemVersion()) {}

TVXGlobalSettings::TVXGlobalSettings(bool designMode, platform::SystemVersion system) {
  if (instances == nullptr) {
    instances = new std::vector<TVXGlobalSettings*>();
    master_ = true;
  }
  master_ = master_ || designMode;
  nt5Family_ = system.IsNT5Family();
  instances->push_back(this);
}

TVXGlobalSettings::~TVXGlobalSettings() {
  if (instances)
    instances->erase(std::remove(instances->begin(), instances->end(), this), instances->end());
  if (singleton == this) singleton = nullptr;
}

TVXGlobalSettings& TVXGlobalSettings::Target() {
  return master_ || singleton == nullptr ? *this : *singleton;
}

const TVXGlobalSettings& TVXGlobalSettings::Target() const {
  return master_ || singleton == nullptr ? *this : *singleton;
}

// ---- Diagnostic log -------------------------------------------------------

bool TVXGlobalSettings::DebugLogEnabled() const {
  std::lock_guard<std::mutex> guard(LogLock());
  return Target().debugLogEnabled_;
}

void TVXGlobalSettings::SetDebugLogEnabled(bool value) {
  std::lock_guard<std::mutex> guard(LogLock());
  Target().debugLogEnabled_ = value;
}

std::string TVXGlobalSettings::DebugLog() const {
  std::lock_guard<std::mutex> guard(LogLock());
  return Target().debugLog_;
}

void TVXGlobalSettings::SetDebugLog(const std::string& value) {
  std::lock_guard<std::mutex> guard(LogLock());
  Target().debugLog_ = value;
}

void TVXGlobalSettings::AddDebugLog(const std::string& line) {
  std::lock_guard<std::mutex> guard(LogLock());
  TVXGlobalSettings& target = Target();
  // The log is never trimmed: once past 10000 characters it stops growing.
  if (!target.debugLogEnabled_ || target.debugLog_.size() > 10000) return;
  target.debugLog_ += line;
  target.debugLog_ += "\r\n";
}

// ---- Plug-ins -------------------------------------------------------------

TVXPlugIns TVXGlobalSettings::RegisterPlugIns(const std::string& folder, TVXPlugIns plugIns) {
  if (!master_ && singleton) return singleton->RegisterPlugIns(folder, plugIns);
  if (plugIns == 0) plugIns = vxpAll;
  for (TVXPlugIns bit : kLoadOrder) {
    if (!(plugIns & bit)) continue;
    if (bit == vxpVXLib && (activePlugIns_ & vxpVXLib)) continue;
    LoadPlugIn(bit, folder, false, false, true);
  }
  attemptedPlugIns_ |= plugIns;
  return activePlugIns_;
}

TVXPlugIns TVXGlobalSettings::RegisterPlugIns(TVXPlugIns plugIns, bool useExeFolder) {
  const bool exeFolder = useExeFolder && !platform::RunningInLibrary();
  return RegisterPlugIns(exeFolder ? platform::ExecutableFolder() : std::string(), plugIns);
}

bool TVXGlobalSettings::PlugInAvailable(TVXPlugIns plugIns, bool force) {
  if (!master_ && singleton) return singleton->PlugInAvailable(plugIns, force);
  bool result = plugIns != 0;
  for (TVXPlugIns bit : kLoadOrder) {
    if (!(plugIns & bit)) continue;
    if (force || !(attemptedPlugIns_ & bit)) {
      if (bit != vxpImageMagick || !(activePlugIns_ & vxpImageMagick))
        LoadPlugIn(bit, std::string(), !force, force, false);
    }
    result = result && (activePlugIns_ & bit);
  }
  attemptedPlugIns_ |= plugIns;
  return result;
}

void TVXGlobalSettings::LoadPlugIn(TVXPlugIns bit, const std::string& folder, bool useExeFolder,
                                   bool raise, bool viaFolder) {
  switch (bit) {
    case vxpKestrel:
      viaFolder ? LoadKestrel(folder, raise) : LoadKestrelDefault(useExeFolder, raise);
      return;
    case vxpVXLib:
      viaFolder ? LoadVXLib(folder, raise) : LoadVXLibDefault(useExeFolder, raise);
      return;
    default:
      // This build carries no loaders for the language, PDF, ImageMagick,
      // archive and WebP libraries: their bits never become active.
      if (raise) throw EVXException(MissingLoaderMessage(bit));
      return;
  }
}

// ---- Imaging engines ------------------------------------------------------

TVXImagingEngine TVXGlobalSettings::Engine(TVXEngineFamily family) const {
  std::lock_guard<std::mutex> guard(EngineLock());
  return Target().engines_[family];
}

void TVXGlobalSettings::SetEngine(TVXEngineFamily family, TVXImagingEngine value) {
  std::lock_guard<std::mutex> guard(EngineLock());
  TVXGlobalSettings& target = Target();
  target.engines_[family] = value;
  target.resolvedEngines_[family] = TVXImagingEngine(0);
}

TVXImagingEngine TVXGlobalSettings::ResolvedEngine(int family, bool resolveAgain, bool ownRule) {
  if (!master_ && singleton) return singleton->ResolvedEngine(family, resolveAgain, ownRule);
  if (family < 0 || family >= vxEngineFamilyCount) RaiseVXError(vxekIndexOutOfBounds, family);
  std::lock_guard<std::mutex> guard(EngineLock());

  TVXImagingEngine value = resolvedEngines_[family];
  if (resolveAgain || value == 0) value = engines_[family];

  if (family == vxefPDF || family == vxefWebP) {
    // These formats' own engines are not part of this build: a configured
    // choice stands, the automatic one finds no engine.
    if (value == vxenAuto) value = vxenNone;
    resolvedEngines_[family] = value;
    return value;
  }

  auto allowed = [family](TVXImagingEngine e) {
    if (e == vxenDLL || e == vxenNone) return true;
    switch (family) {
      case vxefJPEG:
      case vxefPNG: return e == vxenNative || e == vxenWIC;
      case vxefJPEG2000: return e == vxenNative;
      default: return e == vxenWIC || e == vxenLegacy;
    }
  };
  if (!allowed(value)) value = vxenAuto;
  if (value == vxenAuto) {
    if (!nt5Family_ && PlugInAvailable(vxpVXLib, false))
      value = vxenDLL;
    else if (allowed(vxenNative))
      value = vxenNative;
    else if (allowed(vxenWIC))
      value = vxenWIC;
    else
      value = vxenDLL;
  }
  resolvedEngines_[family] = value;
  return value;
}

// ---- The singleton and the one-time initialisation ------------------------

void VXStaticInitialize() {
  std::lock_guard<std::mutex> guard(StaticInitLock());
  if (staticInitCount++ > 0) return;
  if (singleton == nullptr) {
    singleton = new TVXGlobalSettings();
    // An instance made earlier in design mode holds its own values; the
    // process-wide values live in this one.
    singleton->master_ = true;
  }
}

void VXStaticFinalize() {
  std::lock_guard<std::mutex> guard(StaticInitLock());
  if (staticInitCount == 0 || --staticInitCount > 0) return;
  UnloadVXLib();
  UnloadKestrel();
  delete singleton;
  singleton = nullptr;
  if (instances && instances->empty()) {
    delete instances;
    instances = nullptr;
  }
}

TVXGlobalSettings* VXGlobalSettings() {
  if (singleton == nullptr) {
    static const bool once = [] {
      VXStaticInitialize();
      std::atexit(VXStaticFinalize);
      return true;
    }();
    (void)once;
  }
  if (singleton != nullptr) return singleton;
  // After the last finalisation code that still runs (a loader's log line,
  // a destructor at exit) gets settings with the defaults that hold no
  // plug-in and keep no log, rather than nothing. It is never freed: calls
  // may come until the process ends.
  static TVXGlobalSettings* const late = new TVXGlobalSettings(true);
  return late;
}
