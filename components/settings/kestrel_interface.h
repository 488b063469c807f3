// The boundary between the component set and the vision library (kestrel.dll).
//
// Both sides include this header and nothing else of each other. Everything
// that crosses it is a plain type: abstract classes with virtual operations,
// fixed-width integers, doubles, null-terminated 8-bit texts and raw pointers.
// No standard-library type and no exception crosses it, so a library built
// separately, by another compiler run, keeps working.
//
// Every object is reference counted: a new object is handed out with one
// reference that the receiver owns and gives back with Release(). Every other
// operation returns a TKestrelStatus; on failure the object on which the call
// failed describes the failure through LastError() until its next call.
#ifndef KESTREL_INTERFACE_H
#define KESTREL_INTERFACE_H

#include <cstdint>

typedef int32_t TKestrelStatus;

enum : TKestrelStatus {
  kstOk = 0,
  kstInvalidArgument = 1,   // null or empty image, bad size, depth or channel count
  kstIndexOutOfRange = 2,
  kstOutOfMemory = 3,
  kstUnsupported = 4,
  kstInternalError = 5,
};

// Pixel depth codes.
enum : uint32_t {
  kstDepth8U = 0,
  kstDepth16U = 2,
  kstDepth32F = 5,
  kstDepth1 = 0xA0000001u,
};

// Row order argument of AttachPixels: a 32-bit Boolean, all bits set for true.
enum : int32_t {
  kstRowZeroFirst = -1,   // row 0 at the lowest address
  kstRowZeroLast = 0,     // the last row at the lowest address (bottom-up block)
};

// The information object asked for with this code reports the library version.
enum : int32_t { kstInfoVersion = 1 };

struct TKestrelRectValue {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

class TKestrelBase {
 public:
  virtual int32_t AddRef() = 0;    // returns the new count
  virtual int32_t Release() = 0;   // returns the new count; frees at zero
  // Text of the last failure on this object; never null, empty after success.
  virtual const char* LastError() = 0;

 protected:
  ~TKestrelBase() = default;   // objects are freed by Release only
};

class TKestrelVersionInfo : public TKestrelBase {
 public:
  // The library's version as "major.minor.release.build". The text stays
  // valid while the object lives.
  virtual TKestrelStatus Version(const char** text) = 0;

 protected:
  ~TKestrelVersionInfo() = default;
};

class TKestrelVectorRect : public TKestrelBase {
 public:
  virtual TKestrelStatus Count(int32_t* count) = 0;
  virtual TKestrelStatus ValueAt(int32_t index, TKestrelRectValue* value) = 0;

 protected:
  ~TKestrelVectorRect() = default;
};

class TKestrelVectorDouble : public TKestrelBase {
 public:
  virtual TKestrelStatus Count(int32_t* count) = 0;
  virtual TKestrelStatus ValueAt(int32_t index, double* value) = 0;

 protected:
  ~TKestrelVectorDouble() = default;
};

class TKestrelImage : public TKestrelBase {
 public:
  virtual TKestrelStatus Width(int32_t* width) = 0;
  virtual TKestrelStatus Height(int32_t* height) = 0;
  virtual TKestrelStatus Depth(uint32_t* depth) = 0;
  virtual TKestrelStatus Channels(int32_t* channels) = 0;

  // Uses the caller's memory without copying; the caller keeps it valid while
  // the image is in use. `lowest` is the lowest byte of the pixel block;
  // `rowOrder` is kstRowZeroFirst or kstRowZeroLast.
  virtual TKestrelStatus AttachPixels(uint32_t depth, int32_t channels, int32_t rowLength,
                                      void* lowest, int32_t rowOrder) = 0;
  virtual TKestrelStatus SetResolution(double dpi) = 0;

  // Called on the scene. `mask` may be null. On success *rects and *scores
  // receive new vectors (one reference each) and *count their length; entry i
  // of both describes the same match.
  virtual TKestrelStatus MatchTemplate(TKestrelImage* templ, TKestrelImage* mask, double minScore,
                                       TKestrelVectorRect** rects, TKestrelVectorDouble** scores,
                                       int32_t* count) = 0;

  // Read access for copying an image back: the bytes of one row, and the
  // address of row `row` (valid while the image lives and its pixels stay).
  // An image without pixels fails.
  virtual TKestrelStatus RowLength(int32_t* bytes) = 0;
  virtual TKestrelStatus Row(int32_t row, const void** address) = 0;
  // The image's alpha image as a new reference, or null when it has none.
  virtual TKestrelStatus AlphaImage(TKestrelImage** alpha) = 0;

 protected:
  ~TKestrelImage() = default;
};

class TKestrelLibrary : public TKestrelBase {
 public:
  virtual TKestrelStatus Information(int32_t what, TKestrelVersionInfo** info) = 0;
  // An image of the given size without pixel data (attach them afterwards).
  virtual TKestrelStatus CreateImage(int32_t width, int32_t height, uint32_t depth,
                                     int32_t channels, TKestrelImage** image) = 0;
  // An image holding a copy of the pixels; row 0 is at `row0`, the following
  // rows at increasing addresses, `rowLength` bytes apart.
  virtual TKestrelStatus CreateImageFromPixels(int32_t width, int32_t height, uint32_t depth,
                                               int32_t channels, int32_t rowLength,
                                               const void* row0, TKestrelImage** image) = 0;

 protected:
  ~TKestrelLibrary() = default;
};

// Root of the general imaging library ("kst_VXLib_create"), which a plug-in
// file may provide beside the vision library. The system only asks it for its
// version here.
class TVXLibLibrary : public TKestrelBase {
 public:
  virtual TKestrelStatus Information(int32_t what, TKestrelVersionInfo** info) = 0;

 protected:
  ~TVXLibLibrary() = default;
};

extern "C" typedef void (*TVXLibCreate)(TVXLibLibrary** root);

#define VXLIB_CREATE_ENTRY "kst_VXLib_create"

// Exported creation entry "kst_Library_create". The two texts are passed as
// empty strings, never null; the entry fills *root with a new reference.
extern "C" typedef void (*TKestrelLibraryCreate)(const char* text1, const char* text2,
                                                 TKestrelLibrary** root);

#define KESTREL_CREATE_ENTRY "kst_Library_create"

#endif
