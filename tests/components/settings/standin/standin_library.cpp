// A stand-in vision library for the loader's tests. The build makes several
// files from it, each with one thing different: its file version, the version
// it reports, whether it exports the creation entry, whether it fills the root.
#include <atomic>

#include "file_version_block.h"
#include "kestrel_interface.h"

#ifndef STANDIN_FILE_VERSION
#define STANDIN_FILE_VERSION 8, 1, 5, 0
#endif
#ifndef STANDIN_REPORTED_VERSION
#define STANDIN_REPORTED_VERSION "8.1.5.0"
#endif

#define STANDIN_VERSION_BLOCK(...) VX_FILE_VERSION_BLOCK(__VA_ARGS__)
STANDIN_VERSION_BLOCK(STANDIN_FILE_VERSION)

namespace {

std::atomic<int> liveObjects{0};

template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  virtual ~Counted() { --liveObjects; }
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    const int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  const char* LastError() override { return error_; }

 protected:
  const char* error_ = "";

 private:
  std::atomic<int32_t> count_{1};
};

class VersionInfo : public Counted<TKestrelVersionInfo> {
 public:
  TKestrelStatus Version(const char** text) override {
    *text = STANDIN_REPORTED_VERSION;
    return kstOk;
  }
};

class Library : public Counted<TKestrelLibrary> {
 public:
  TKestrelStatus Information(int32_t what, TKestrelVersionInfo** info) override {
    if (what != kstInfoVersion) {
      error_ = "unknown information code";
      return kstInvalidArgument;
    }
    *info = new VersionInfo;
    return kstOk;
  }
  TKestrelStatus CreateImage(int32_t, int32_t, uint32_t, int32_t, TKestrelImage**) override {
    error_ = "the stand-in library makes no images";
    return kstUnsupported;
  }
  TKestrelStatus CreateImageFromPixels(int32_t, int32_t, uint32_t, int32_t, int32_t, const void*,
                                       TKestrelImage**) override {
    error_ = "the stand-in library makes no images";
    return kstUnsupported;
  }
};

}   // namespace

#ifndef STANDIN_NO_ENTRY
extern "C" __attribute__((visibility("default"))) void kst_Library_create(const char*, const char*,
                                                                          TKestrelLibrary** root) {
#ifdef STANDIN_NO_ROOT
  *root = nullptr;
#else
  *root = new Library;
#endif
}
#endif

// How many library objects are alive, so that tests can see every reference given back.
extern "C" __attribute__((visibility("default"))) int standin_live_objects() { return liveObjects; }
