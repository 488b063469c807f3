// The load frame of TVantorIO: the target check, the common sequence around
// a format record's reader with the record's own steps before and after it,
// the per-format entries of JPEG and PNG, the resolution adjustment and
// loads through plug-in readers.
#include <cmath>
#include <cstring>
#include <exception>

#include "buffered_stream.h"
#include "colors.h"
#include "formats.h"
#include "readers.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

// With a view, the target is re-read from the view's current layer on every load; if that layer
// holds no bitmap, layer 0 is made current and tried. Without a view, only a non-null bitmap_ is
// required. Failures throw rather than return.
void TVantorIO::CheckBitmap() {
  if (view_) {
    // A synchronous load waits for the view's background load to end.
    if (!IsLoaderThread() && ThreadCount() > 0) WaitThreads(false);
    TVXBitmap* bitmap = view_->IOBitmap();
    if (!bitmap) {
      view_->SetLayersCurrent(0);
      bitmap = view_->IOBitmap();
    }
    if (!bitmap) throw EVXException("Active layer does not contain a bitmap");
    bitmap_ = bitmap;
  } else if (!bitmap_) {
    throw EVXException("Bitmap is not valid");
  }
}

bool TVantorIO::PrepareBitmap() {
  CheckBitmap();
  return bitmap_ != nullptr;
}

TProgressRec TVantorIO::MakeProgress() {
  TProgressRec progress;
  // Progress goes through DoProgress, so a reader on a loader thread has its reports posted to the
  // GUI thread.
  progress.Callback = [this](void*, int percent) { DoProgress(percent); };
  progress.Sender = this;
  progress.Counter = 0;
  progress.Step = 0;
  // The reader gets pointers to these members: SetAborting stops it through aborting_, and its
  // failure text reaches EndLoad through loadFailure_. The record must not outlive the component.
  progress.Aborting = &aborting_;
  progress.FailureReason = &loadFailure_;
  return progress;
}

void TVantorIO::ResetModified() {
  // The target bitmap is always marked unmodified; the view is handled only on the GUI thread.
  if (bitmap_) bitmap_->SetModified(false);
  // On a loader thread the posted image-change message clears the view's flag.
  if (view_ && !IsLoaderThread() && view_->LayersCount() == 1) {
    view_->SetModified(false);
    if (TVXBitmap* b = view_->IOBitmap()) b->SetModified(false);
  }
}

// The image is stretched along one side so that both resolutions become equal. For example, dpiX
// 300, dpiY 150, 1000x500 gives h<w, so the height becomes trunc(500/150*300)=1000. Another: dpiX
// 72, dpiY 96, 400x600 gives a width of trunc(400/72*96)=533.
void TVantorIO::AdjustDPI() {
  const int32_t dpiX = params_->DpiX();
  const int32_t dpiY = params_->DpiY();
  const int64_t w = params_->Width();
  const int64_t h = params_->Height();
  // There is nothing to do for equal or non-positive resolutions, an empty bitmap or a zero size.
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || !bitmap_ || bitmap_->IsEmpty() || w == 0 || h == 0)
    return;
  int64_t newWidth = w;
  int64_t newHeight = h;
  // The shorter side is the one rescaled; a square image takes the width branch.
  if (h < w)
    newHeight = static_cast<int64_t>(std::trunc(static_cast<double>(h) / dpiY * dpiX));
  else
    newWidth = static_cast<int64_t>(std::trunc(static_cast<double>(w) / dpiX * dpiY));
  // A file may claim any pair of resolutions; an adjustment that would empty
  // the image or blow it up beyond 16 times its side is not made.
  if (newWidth < 1 || newHeight < 1 || newWidth > 16 * w || newHeight > 16 * h) return;
  if (h < w) {
    params_->SetDpi(-1, dpiX);
    params_->SetHeight(static_cast<int32_t>(newHeight));
  } else {
    params_->SetDpi(dpiY, -1);
    params_->SetWidth(static_cast<int32_t>(newWidth));
  }
  // The bitmap is converted to 24-bit RGB before resampling.
  if (bitmap_->PixelFormat() != vx24RGB) bitmap_->SetPixelFormat(vx24RGB);
  const TResampleFilter filter =
      filteredAdjustDPI_ ? VXGlobalSettings()->DefaultResampleFilter() : rfNone;
  // The parameters already hold the new size, so the bitmap is resampled to them.
  bitmap_->Resample(params_->Width(), params_->Height(), false, false, filter);
}

bool TVantorIO::LoadStreamFrame(TVXStream& stream, const std::string& fileName,
                                const TVXFileFormatInfo& record, bool headers) {
  // aborting_ is cleared only once the frame begins, so only the reader or a caller can set it
  // during reading.
  aborting_ = false;
  BeginLoad();
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      const bool result = !aborting_;
      EndLoad(result);
      FinishWork(vxiowLoadEnded);
      return result;
    }
    // StartWork follows the bitmap check, so a failed check never reports a start.
    StartWork(vxiowLoad);
    params_->ResetInfo(0);

    TVXLoadFrame frame;
    frame.Stream = &stream;
    frame.Params = params_.get();
    frame.Background = &background_;
    frame.StreamHeaders = headers;
    // The record's steps before and after reading share the frame, so they see the same stream,
    // parameters, background and header flag.
    if (record.BeforeRead) record.BeforeRead(frame);
    bitmap_->RemoveAlphaChannel(false);
    record.ReadFunction(stream, *bitmap_, *params_, false, progress);
    params_->SetDpi(-1, -1);
    // AdjustDPI runs after the reader has filled in the resolution and size.
    if (autoAdjustDPI_) AdjustDPI();
    // The file name and type are written after reading, so they are the values the parameters end
    // with.
    params_->SetFileName(fileName);
    params_->SetFileType(record.FileType);
    if (record.AfterRead) record.AfterRead(frame);
    UpdateAttached();
    ResetModified();
  } catch (const std::exception& e) {
    RecordFailure(e.what());
    FinishWork(vxiowLoadEnded);
    throw;
  } catch (...) {
    RecordFailure(GetError(vxekReadError));
    FinishWork(vxiowLoadEnded);
    throw;
  }
  // For example, a reader that sets aborting_ makes the result false, and EndLoad then picks its
  // text, a cancel or the generic error.
  const bool result = !aborting_;
  EndLoad(result);
  FinishWork(vxiowLoadEnded);
  return result;
}

bool TVantorIO::LoadFileWith(const std::string& fileName, const TVXFileFormatRef& record) {
  CheckBitmap();
  // A thread is started only for a borrowed target, in asynchronous mode, and not from inside a
  // loader thread.
  if (!OwnsBitmap() && Asynchronous() && !IsLoaderThread()) {
    // Inside the thread IsLoaderThread is true, so the same call takes the synchronous path. true
    // means only that the load started; its outcome comes through LastError and OnFinishWork.
    StartLoaderThread([this, fileName, record] { LoadFileWith(fileName, record); });
    return true;
  }
  // A failure before the frame begins, such as opening the file, leaves the load counted as
  // aborted.
  aborting_ = true;
  TVXFileStream file(fileName, fmOpenRead);
  // A positive buffer size from the record wraps the file in a buffered reader of that size.
  if (record->FileBufferSize > 0) {
    TVXBufferedReadStream buffered(file, record->FileBufferSize);
    return LoadStreamFrame(buffered, fileName, *record, false);
  }
  return LoadStreamFrame(file, fileName, *record, false);
}

bool TVantorIO::LoadFromFileJpeg(const std::string& fileName) {
  return LoadFileWith(fileName, FileFormatInfo(ioJPEG));
}

bool TVantorIO::LoadFromFilePNG(const std::string& fileName) {
  return LoadFileWith(fileName, FileFormatInfo(ioPNG));
}

bool TVantorIO::LoadFromStreamJpeg(TVXStream& stream) {
  // Stream entries use streamHeaders_, while file loads always pass false.
  return LoadStreamFrame(stream, std::string(), *FileFormatInfo(ioJPEG), streamHeaders_);
}

bool TVantorIO::LoadFromStreamPNG(TVXStream& stream) {
  return LoadStreamFrame(stream, std::string(), *FileFormatInfo(ioPNG), streamHeaders_);
}

bool TVantorIO::LoadWithPlugIn(const std::string& fileName, int32_t fileType, TVXStream* stream) {
  const TVXFileFormatRef r = FileFormatInfo(fileType);
  // The parameters are cleared first, so a failure leaves no name or type from a previous load.
  aborting_ = true;
  params_->ResetInfo(0);
  params_->SetFileName(std::string());
  params_->SetFileType(0);
  if (!r || !r->ReadFunction) {
    RecordFailure("No reader for this file format");
    FinishWork(vxiowNotStarted);
    return false;
  }
  // Only file loads go to a loader thread. Here false is returned although the load goes on.
  if (!stream && !OwnsBitmap() && Asynchronous() && !IsLoaderThread()) {
    // The thread runs the whole LoadFromFileFormat sequence; there IsLoaderThread makes it
    // synchronous.
    StartLoaderThread([this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); });
    return false;
  }
  BeginLoad();
  TProgressRec progress = MakeProgress();
  if (!PrepareBitmap()) return false;
  StartWork(vxiowLoad);
  try {
    // A file opened here lives until the reader is done; a caller's stream is used as given.
    std::unique_ptr<TVXFileStream> file;
    if (!stream) {
      file = std::make_unique<TVXFileStream>(fileName, fmOpenRead);
      stream = file.get();
    }
    aborting_ = false;
    // Here the name and type are set before the reader runs, unlike in LoadStreamFrame.
    params_->SetFileName(fileName);
    params_->SetFileType(fileType);
    r->ReadFunction(*stream, *bitmap_, *params_, false, progress);
    if (autoAdjustDPI_) AdjustDPI();
    UpdateAttached();
    ResetModified();
  } catch (const std::exception& e) {
    RecordFailure(e.what());
    FinishWork(vxiowLoadEnded);
    throw;
  } catch (...) {
    RecordFailure(GetError(vxekReadError));
    FinishWork(vxiowLoadEnded);
    throw;
  }
  const bool result = !aborting_;
  EndLoad(result);
  FinishWork(vxiowLoadEnded);
  return result;
}
