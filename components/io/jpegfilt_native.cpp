// The native JPEG engine: each codec operation is one call into libjpeg,
// guarded by a jump point so that libjpeg's fatal errors come back as
// EVXJpegException raised from C++ code.
#include "jpegfilt_native.h"

// Arms the error manager's jump point around one libjpeg call. No object with
// a destructor may be created inside the guarded statement.
#define VX_JPEG_GUARDED(statement)                   \
  do {                                               \
    if (setjmp(errors_->jump) != 0) RaiseFromJump(); \
    errors_->armed = true;                           \
    statement;                                       \
    errors_->armed = false;                          \
  } while (0)

namespace {

// vxjcsBGR maps to libjpeg-turbo's JCS_EXT_BGR extension; any other value gives JCS_UNKNOWN.
J_COLOR_SPACE ToLibjpeg(TVXJpegColorSpace space) {
  switch (space) {
    case vxjcsGrayscale: return JCS_GRAYSCALE;
    case vxjcsRGB: return JCS_RGB;
    case vxjcsYCbCr: return JCS_YCbCr;
    case vxjcsCMYK: return JCS_CMYK;
    case vxjcsYCCK: return JCS_YCCK;
    case vxjcsBGR: return JCS_EXT_BGR;
    default: return JCS_UNKNOWN;
  }
}

// Only the six listed spaces round-trip; other extended libjpeg-turbo spaces come back as
// vxjcsUnknown.
TVXJpegColorSpace FromLibjpeg(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return vxjcsGrayscale;
    case JCS_RGB: return vxjcsRGB;
    case JCS_YCbCr: return vxjcsYCbCr;
    case JCS_CMYK: return vxjcsCMYK;
    case JCS_YCCK: return vxjcsYCCK;
    case JCS_EXT_BGR: return vxjcsBGR;
    default: return vxjcsUnknown;
  }
}

}   // namespace

std::unique_ptr<TVXGenericJPEG> CreateNativeJPEGCodec() {
  return std::make_unique<TVXNativeJPEG>();
}

TVXNativeJPEG::~TVXNativeJPEG() { DestroyDecompress(); }

// This is reached when setjmp returns nonzero after ErrorExit's longjmp. The thrown text is the
// message ErrorExit formatted.
void TVXNativeJPEG::RaiseFromJump() {
  errors_->armed = false;
  throw EVXJpegException(errors_->message);
}

// This only allocates a zeroed struct. InitDecompress does the libjpeg set-up, and before that
// errors_ must exist and be attached, because every guarded call arms errors_->jump.
bool TVXNativeJPEG::CreateDecompress() {
  cinfo_ = std::make_unique<jpeg_decompress_struct>();
  return true;
}

void TVXNativeJPEG::FreeDecompress() {
  DestroyDecompress();
  cinfo_.reset();
}

bool TVXNativeJPEG::CreateErrorHandler(std::atomic<bool>* abortFlag) {
  errors_ = std::make_unique<TVXJpegErrorManager>();
  VXJpegInitErrorManager(*errors_, abortFlag);
  return true;
}

void TVXNativeJPEG::FreeErrorHandler() {
  // The pointer is cleared only if it refers to this manager, so a later libjpeg call cannot reach
  // the freed manager.
  if (cinfo_ && errors_ && cinfo_->err == &errors_->pub) cinfo_->err = nullptr;
  errors_.reset();
}

void TVXNativeJPEG::AttachErrorHandler() { cinfo_->err = &errors_->pub; }

void TVXNativeJPEG::DetachErrorHandler() {
  // The manager stays in place, but ErrorExit stops writing into the caller's abort flag.
  if (errors_) errors_->abortFlag = nullptr;
}

int TVXNativeJPEG::WarningCount() const { return errors_ ? errors_->warningCount : 0; }

int TVXNativeJPEG::LastMessageCode() const { return errors_ ? errors_->lastMessageCode : 0; }

std::string TVXNativeJPEG::ErrorText() const { return errors_ ? errors_->errorText : ""; }

std::string TVXNativeJPEG::WarningText() const { return errors_ ? errors_->warningText : ""; }

void TVXNativeJPEG::InitDecompress() {
  VX_JPEG_GUARDED(
      jpeg_CreateDecompress(cinfo_.get(), JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct)));
  // This is set only if the call returned; a fatal error throws first, so DestroyDecompress never
  // touches half-built state.
  initialised_ = true;
}

void TVXNativeJPEG::DestroyDecompress() {
  if (!initialised_) return;
  jpeg_destroy_decompress(cinfo_.get());
  initialised_ = false;
  // The saved marker list lives in libjpeg's memory pools, which are freed here, so the cursor
  // must not keep pointing into it.
  marker_ = nullptr;
}

void TVXNativeJPEG::SetSource(TVXStream& stream, std::atomic<bool>* abortFlag) {
  if (!source_) source_ = std::make_unique<TVXJpegSourceManager>();
  VXJpegInitSource(cinfo_.get(), *source_, stream, abortFlag);
}

void TVXNativeJPEG::FreeSource() {
  if (cinfo_) cinfo_->src = nullptr;
  source_.reset();
}

int TVXNativeJPEG::ReadHeader(bool requireImage) {
  int result = 0;
  // The variable assigned inside the guard is a plain int, in keeping with the macro's rule
  // against objects with destructors. The result is libjpeg's header code.
  VX_JPEG_GUARDED(result = jpeg_read_header(cinfo_.get(), requireImage ? TRUE : FALSE));
  return result;
}

void TVXNativeJPEG::SaveMarkers(int code, unsigned lengthLimit) {
  // Markers are kept only if this is called before ReadHeader.
  VX_JPEG_GUARDED(jpeg_save_markers(cinfo_.get(), code, lengthLimit));
}

bool TVXNativeJPEG::StartDecompress() {
  boolean started = FALSE;
  // This returns false only when libjpeg suspends.
  VX_JPEG_GUARDED(started = jpeg_start_decompress(cinfo_.get()));
  return started != FALSE;
}

int TVXNativeJPEG::OutputWidth() const { return static_cast<int>(cinfo_->output_width); }
int TVXNativeJPEG::OutputHeight() const { return static_cast<int>(cinfo_->output_height); }
int TVXNativeJPEG::OutputComponents() const { return cinfo_->output_components; }
int TVXNativeJPEG::OutputScanline() const { return static_cast<int>(cinfo_->output_scanline); }

int TVXNativeJPEG::ReadScanlines(uint8_t** rows, int count) {
  JDIMENSION read = 0;
  // The count read may be less than the rows requested.
  VX_JPEG_GUARDED(read = jpeg_read_scanlines(cinfo_.get(), rows, static_cast<JDIMENSION>(count)));
  return static_cast<int>(read);
}

void TVXNativeJPEG::FinishDecompress() { VX_JPEG_GUARDED(jpeg_finish_decompress(cinfo_.get())); }

void TVXNativeJPEG::AbortDecompress() {
  // This is left unguarded and does nothing before a successful InitDecompress.
  if (initialised_) jpeg_abort_decompress(cinfo_.get());
}

void TVXNativeJPEG::SetOutColorSpace(TVXJpegColorSpace space) {
  cinfo_->out_color_space = ToLibjpeg(space);
}

TVXJpegColorSpace TVXNativeJPEG::OutColorSpace() const {
  return FromLibjpeg(cinfo_->out_color_space);
}

TVXJpegColorSpace TVXNativeJPEG::JpegColorSpace() const {
  return FromLibjpeg(cinfo_->jpeg_color_space);
}

void TVXNativeJPEG::SetDCTMethod(TVXJpegDCTMethod method) {
  switch (method) {
    case vxjdctIntFast: cinfo_->dct_method = JDCT_IFAST; break;
    case vxjdctFloat: cinfo_->dct_method = JDCT_FLOAT; break;
    default: cinfo_->dct_method = JDCT_ISLOW; break;
  }
}

int TVXNativeJPEG::DensityUnit() const { return cinfo_->density_unit; }
int TVXNativeJPEG::XDensity() const { return cinfo_->X_density; }
int TVXNativeJPEG::YDensity() const { return cinfo_->Y_density; }
bool TVXNativeJPEG::ProgressiveMode() const { return cinfo_->progressive_mode != FALSE; }
bool TVXNativeJPEG::ArithmeticCoded() const { return cinfo_->arith_code != FALSE; }

int64_t TVXNativeJPEG::CoefficientBlocks() const {
  int64_t blocks = 0;
  // The sum uses 64 bits: three components of 1000 by 1000 blocks already give 3,000,000, and
  // large images can overflow int.
  for (int c = 0; c < cinfo_->num_components; ++c)
    blocks += int64_t(cinfo_->comp_info[c].width_in_blocks) * cinfo_->comp_info[c].height_in_blocks;
  return blocks;
}
int TVXNativeJPEG::ImageWidth() const { return static_cast<int>(cinfo_->image_width); }
int TVXNativeJPEG::ImageHeight() const { return static_cast<int>(cinfo_->image_height); }

// The scale must be set before StartDecompress to affect the output size.
void TVXNativeJPEG::SetScale(int numerator, int denominator) {
  cinfo_->scale_num = static_cast<unsigned>(numerator);
  cinfo_->scale_denom = static_cast<unsigned>(denominator);
}

// There is one cursor shared by every marker walk; calling FirstMarker restarts it.
void TVXNativeJPEG::FirstMarker() { marker_ = cinfo_->marker_list; }
int TVXNativeJPEG::MarkerCode() const { return marker_ ? marker_->marker : 0; }
const uint8_t* TVXNativeJPEG::MarkerData() const { return marker_ ? marker_->data : nullptr; }
int TVXNativeJPEG::MarkerLength() const {
  return marker_ ? static_cast<int>(marker_->data_length) : 0;
}
void TVXNativeJPEG::NextMarker() {
  if (marker_) marker_ = marker_->next;
}
bool TVXNativeJPEG::MarkerValid() const { return marker_ != nullptr; }

bool TVXNativeJPEG::SourceHitEnd() const { return source_ && source_->hitEnd; }

bool TVXNativeJPEG::DataMissing() const {
  // A warning about a cut scan settles the question at once. Otherwise the coefficients are
  // inspected only for a progressive image whose source ran out. A coefficient still at -1, or
  // with refinement bits left, means a scan is missing.
  if (errors_ && errors_->scanCut) return true;
  if (!SourceHitEnd() || !initialised_ || !cinfo_->progressive_mode || cinfo_->coef_bits == nullptr)
    return false;
  // A progressive image cut between two scans raises no warning: its
  // coefficients tell. Each keeps the bit position its last refinement
  // reached, -1 when no scan carried it, 0 once complete.
  for (int c = 0; c < cinfo_->num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo_->coef_bits[c][k] != 0) return true;
  return false;
}
