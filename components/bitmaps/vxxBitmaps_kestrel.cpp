// The bridge between TVXBitmap and the vision library's images: copies and
// wrapped views of a bitmap's pixels, and the mappings of formats and
// rectangles.
#include <cstring>
#include <new>
#include <vector>

#include "kestrel.h"
#include "vxexception.h"
#include "vxkestrelbridge.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// The function Root asks for the library root object. It starts as KestrelRoot and is replaced
// through SetKestrelRootSource.
TKestrelRootSource rootSource = &KestrelRoot;

// Throws unless the global settings list the Kestrel plug-in as active. GetKestrelImage calls it
// before it touches the image it was passed, so a refusal leaves that image alone.
void RequireKestrel() {
  if (!(VXGlobalSettings()->ActivePlugIns() & vxpKestrel))
    throw EVXException(
        FormatVX("A required library file (kestrel.dll) has not been initialized or is outdated "
                 "(Version expected: %s)",
                 std::string(KestrelExpectedVersion)));
}

// Builds a reference from the source's result and throws with the same message as RequireKestrel
// when there is no source or it yields null.
TKestrelRef<TKestrelLibrary> Root() {
  TKestrelRef<TKestrelLibrary> root(rootSource ? rootSource() : nullptr);
  if (!root)
    throw EVXException(
        FormatVX("A required library file (kestrel.dll) has not been initialized or is outdated "
                 "(Version expected: %s)",
                 std::string(KestrelExpectedVersion)));
  return root;
}

// A 3000000000-byte row throws here instead of wrapping to a negative int32_t. Zero and negative
// lengths throw as well.
int32_t RowLengthArgument(int64_t rowLen) {
  if (rowLen <= 0 || rowLen > INT32_MAX)
    throw EVXException("The image's rows are too long for the vision library");
  return int32_t(rowLen);
}

}   // namespace

// A null source restores KestrelRoot, so this setter never leaves rootSource null.
void SetKestrelRootSource(TKestrelRootSource source) {
  rootSource = source ? source : &KestrelRoot;
}

// Depth starts at 8U, so the cases that set only channels get 8-bit samples. vx8p maps like vx8g,
// vxCIELab like vx24RGB, and vxCMYK like vx32RGB. Unknown formats get channels 0, which the copy
// path of GetKestrelImage treats as nothing to pass.
void KestrelDepthOf(TVXPixelFormat format, uint32_t& depth, int32_t& channels) {
  depth = kstDepth8U;
  switch (format) {
    case vx1g:
      depth = kstDepth1;
      channels = 1;
      break;
    case vx8p:
    case vx8g: channels = 1; break;
    case vx16g:
      depth = kstDepth16U;
      channels = 1;
      break;
    case vx24RGB:
    case vxCIELab: channels = 3; break;
    case vx32f:
      depth = kstDepth32F;
      channels = 1;
      break;
    case vxCMYK:
    case vx32RGB: channels = 4; break;
    case vxRGB48:
      depth = kstDepth16U;
      channels = 3;
      break;
    default: channels = 0; break;
  }
}

// Maps back only the listed combinations; everything else, such as 32F with 3 channels, gives
// vxNull. 8U with 3 or 4 channels reads as vx24RGB or vx32RGB, never as Lab, CMYK or palette.
TVXPixelFormat PixelFormatOfKestrel(uint32_t depth, int32_t channels) {
  if (depth == kstDepth1 && channels == 1) return vx1g;
  if (depth == kstDepth8U) {
    if (channels == 1) return vx8g;
    if (channels == 3) return vx24RGB;
    if (channels == 4) return vx32RGB;
  }
  if (depth == kstDepth16U) {
    if (channels == 1) return vx16g;
    if (channels == 3) return vxRGB48;
  }
  if (depth == kstDepth32F && channels == 1) return vx32f;
  return vxNull;
}

// The library rectangle is origin plus size, while TRect's Right and Bottom are inclusive: x 10
// with width 5 gives Left 10 and Right 14.
TRect KestrelRectToRect(const TKestrelRectValue& rect) {
  return TRect{rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1};
}

// Gives the caller a new image in `image`, releasing any image passed in first. With wrap, the
// image reads the bitmap's own pixel memory. Without wrap, the pixels are handed over by row. On
// the copy path, a format with no mapping or an empty bitmap leaves `image` null without throwing.
void TVXBitmap::GetKestrelImage(bool wrap, TKestrelImage*& image) {
  RequireKestrel();
  // From here on the caller's old image is gone, even if a later step throws; `image` stays null
  // until a new one is ready.
  if (image) image->Release();
  image = nullptr;

  if (wrap) {
    // A wrapped image reads the bitmap's own memory through one base address
    // and a row length, so the rows must lie in one block.
    if (IsEmpty()) RaiseVXError(vxekBitmapUnavailable);
    if (!RowsInOneBlock())
      throw EVXException(
          "The image's rows are not in one memory block and cannot be shared with the vision "
          "library");
    uint32_t depth = 0;
    int32_t channels = 0;
    KestrelDepthOf(PixelFormat(), depth, channels);
    // RowLen includes the alignment padding, so the library steps from row to row by the bitmap's
    // real stride and not by width times pixel size.
    const int32_t rowLength = RowLengthArgument(RowLen());
    TKestrelRef<TKestrelLibrary> root = Root();
    TKestrelRef<TKestrelImage> created;
    KestrelCheck(root.Get(), root->CreateImage(Width(), Height(), depth, channels, created.Out()));
    // From here the caller holds the image, also when attaching fails.
    image = created.Detach();
    // The image is already in the caller's hands here, so a failed attach leaves the caller
    // holding an image without pixels, which the caller must release. The bitmap's row-order flag
    // decides which end of the block the library treats as row zero.
    KestrelCheck(image,
                 image->AttachPixels(depth, channels, rowLength, MemoryBlock(),
                                     storage_.rowOrderReversed ? kstRowZeroFirst : kstRowZeroLast));
    return;
  }

  // Palette images are converted to vx24RGB in place, so this call changes the bitmap itself.
  // Otherwise KestrelDepthOf would pass palette indices as one gray channel.
  if (PixelFormat() == vx8p) SetPixelFormat(vx24RGB);
  uint32_t depth = 0;
  int32_t channels = 0;
  KestrelDepthOf(PixelFormat(), depth, channels);
  if (channels == 0 || IsEmpty()) return;
  // This also changes the bitmap. For memory storage with the order reversed, Scanline(row) lies
  // at memory + row * rowLen, so Scanline(0) is the start of the block. The rows then follow at
  // rowLength strides in the order CreateImageFromPixels reads them.
  SetRowOrderReversed(true);
  const int width = Width(), height = Height();
  const int32_t rowLength = RowLengthArgument(RowLen());

  // Rows in several blocks or in a file are gathered into one block first.
  std::vector<uint8_t> gathered;
  const void* row0 = nullptr;
  if (RowsInOneBlock()) {
    row0 = Scanline(0);
  } else {
    try {
      // The gathered buffer is rowLength * height bytes. A failed allocation is turned into an
      // EVXException, so callers see the library's usual error type.
      gathered.resize(size_t(rowLength) * size_t(height));
    } catch (const std::bad_alloc&) {
      throw EVXException("Not enough memory to pass the image to the vision library");
    }
    // Read access makes file-stored rows come back with their contents. Rows that return null stay
    // zeroed in the value-initialised buffer.
    const TVXAccess saved = access_;
    access_ = vxaRead;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = Scanline(y);
      if (row) std::memcpy(gathered.data() + size_t(y) * size_t(rowLength), row, size_t(rowLength));
    }
    access_ = saved;
    row0 = gathered.data();
  }

  TKestrelRef<TKestrelLibrary> root = Root();
  TKestrelRef<TKestrelImage> created;
  // row0 may point into `gathered`, a local buffer that is freed when this method returns.
  KestrelCheck(root.Get(), root->CreateImageFromPixels(width, height, depth, channels, rowLength,
                                                       row0, created.Out()));
  const auto& hooks = VXBitmapIOHooks();
  // Resolution comes from the I/O parameters through the hook if both exist, otherwise from the
  // attached view. With neither, no resolution is set.
  if (params_ && hooks.ParamsDpiX)
    KestrelCheck(created.Get(), created->SetResolution(hooks.ParamsDpiX(*params_)));
  else if (attachedView_)
    KestrelCheck(created.Get(), created->SetResolution(attachedView_->DpiX()));
  // Detached only after every check has passed, so a failure releases `created` and leaves `image`
  // null.
  image = created.Detach();
}

// Replaces the bitmap's pixels, format and alpha with a copy of `image`. Geometry and format are
// all read before anything of the bitmap is freed.
void TVXBitmap::AssignKestrelImage(TKestrelImage* image) {
  if (!image) RaiseVXError(vxekInvalidSource);
  int32_t width = 0, height = 0, channels = 0, rowLength = 0;
  uint32_t depth = 0;
  KestrelCheck(image, image->Width(&width));
  KestrelCheck(image, image->Height(&height));
  KestrelCheck(image, image->Depth(&depth));
  KestrelCheck(image, image->Channels(&channels));
  const TVXPixelFormat format = PixelFormatOfKestrel(depth, channels);
  // Refused before anything is freed, so that the bitmap stays as it was.
  if (format == vxNull) RaiseVXError(vxekUnsupportedPixelFormat);
  // An image with no pixels skips RowLength and the row copy. Allocate then decides whether the
  // zero size is accepted; normally it is refused and vxekBitmapUnavailable is raised.
  const bool hasPixels = width > 0 && height > 0;
  if (hasPixels) KestrelCheck(image, image->RowLength(&rowLength));

  // An external graphic keeps its GDI object so that Allocate can reuse it; only the alpha channel
  // goes.
  if (!ExternalGraphic())
    FreeImage(true);
  else
    RemoveAlphaChannel(false);
  SetFull(false);
  // A 32-bit alignment pads each row to a multiple of four bytes; SetRowAlign repacks only memory
  // storage.
  SetRowAlign(32);
  if (!Allocate(width, height, format)) RaiseVXError(vxekBitmapUnavailable);

  if (hasPixels) {
    const TVXAccess saved = access_;
    access_ = vxaWrite;
    // Each row copies the smaller of the two row lengths, so neither row is overrun when the
    // alignments differ. For example, a 30-byte library row into a 32-byte bitmap row copies 30
    // bytes.
    const size_t bytes = size_t(std::min<int64_t>(rowLength, RowLen()));
    try {
      for (int32_t r = 0; r < height; ++r) {
        const void* source = nullptr;
        KestrelCheck(image, image->Row(r, &source));
        std::memcpy(Scanline(r), source, bytes);
      }
    } catch (...) {
      access_ = saved;
      throw;
    }
    access_ = saved;
  }

  // An alpha-channel bitmap does not look for an alpha of its own. Otherwise the image's alpha is
  // assigned recursively into AlphaChannel(), and an image without one removes the existing alpha.
  if (!IsAlphaChannel()) {
    TKestrelRef<TKestrelImage> alpha;
    KestrelCheck(image, image->AlphaImage(alpha.Out()));
    if (alpha)
      AlphaChannel()->AssignKestrelImage(alpha.Get());
    else
      RemoveAlphaChannel(false);
  }
  NotifyChanged();
  if (attachedView_) attachedView_->BitmapRefresh();
}
