// Loading of the vision library (kestrel.dll) and the general imaging library,
// their version check, and the handing out of their root interfaces.
#ifndef KESTREL_H
#define KESTREL_H

#include <array>
#include <string>
#include <utility>

#include "kestrel_interface.h"
#include "vxexception.h"

// The file names both loaders try, in order.
extern const std::array<const char*, 4> PlugInLibraryNames;

// The version text both libraries must report.
extern const char* const KestrelExpectedVersion;

// Vision library.
bool LoadKestrel(const std::string& folderOrPath, bool raise);
bool LoadKestrelDefault(bool useExeFolder, bool raise);
void InitKestrel(const std::string& path, bool unloadFirst);
void TryKestrelFolder(const std::string& folder);
void TryKestrelFile(const std::string& name);
TKestrelLibrary* KestrelRoot();   // a new reference, or null
void UnloadKestrel();

// General imaging library.
bool LoadVXLib(const std::string& folderOrPath, bool raise);
bool LoadVXLibDefault(bool useExeFolder, bool raise);
void InitVXLib(const std::string& path, bool unloadFirst);
void TryVXLibFile(const std::string& name);
TVXLibLibrary* VXLibRoot();   // a new reference, or null
void UnloadVXLib();

// The four-part version a library file carries, or empty.
std::string FileVersionText(const std::string& fileName);

// Holds one reference to a library object and gives it back when it goes.
template <class T>
class TKestrelRef {
 public:
  TKestrelRef() = default;
  explicit TKestrelRef(T* adopted) : p_(adopted) {}
  TKestrelRef(const TKestrelRef&) = delete;
  TKestrelRef& operator=(const TKestrelRef&) = delete;
  TKestrelRef(TKestrelRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  TKestrelRef& operator=(TKestrelRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~TKestrelRef() { Reset(); }

  void Reset(T* adopted = nullptr) {
    if (p_) p_->Release();
    p_ = adopted;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-arguments: drops the current reference and lends the slot.
  T** Out() {
    Reset();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Turns a failure status of a library call into EVXException carrying the
// library's own message.
inline void KestrelCheck(TKestrelBase* object, TKestrelStatus status) {
  if (status == kstOk) return;
  const char* text = object ? object->LastError() : nullptr;
  throw EVXException(text && *text
                         ? std::string(text)
                         : "Vision library call failed (status " + std::to_string(status) + ")");
}

#endif
