// TVantorIO: construction, the attached view, the file and stream load
// sequences that choose a reader, work notifications and loader threads.
#include "vantorio.h"

#include <cctype>
#include <exception>

#include "bsvxutils.h"
#include "files.h"
#include "formats.h"
#include "posted_messages.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Each of these texts reaches LastError through RecordFailure, either directly or by way of
// FailNotStarted.
constexpr const char* unknownFormatText = "Unknown file format";
constexpr const char* noReaderText = "No reader for this file format";
constexpr const char* webAddressText = "Web addresses cannot be loaded";

bool IsWebAddress(const std::string& name) {
  std::string prefix = name.substr(0, 8);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefix.rfind("http://", 0) == 0 || prefix.rfind("https://", 0) == 0 ||
         prefix.rfind("ftp://", 0) == 0;
}

// The lowercased extension lets LoadFromFile treat ".AVI" the same as ".avi".
std::string LowerExt(const std::string& name) {
  std::string ext = platform::ExtractFileExt(name);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Restores the asynchronous mode of one call when it ends.
class TAsyncScope {
 public:
  // The previous value is saved before the new one is stored. The destructor puts it back on every
  // return and on exceptions, so the mode never outlives one load call.
  TAsyncScope(std::atomic<bool>& flag, bool value) : flag_(flag), saved_(flag.load()) {
    flag_.store(value);
  }
  ~TAsyncScope() { flag_.store(saved_); }
  TAsyncScope(const TAsyncScope&) = delete;
  TAsyncScope& operator=(const TAsyncScope&) = delete;

 private:
  std::atomic<bool>& flag_;
  bool saved_;
};

}   // namespace

// filePart starts as the whole name, so it stays whole on every false return, and index is left
// untouched. The last "::" is used. For example, "a::b::12" gives "a::b" and 12, while
// "scan.tif::" and "scan.tif::x1" give false.
bool SplitImageIndex(const std::string& fileName, std::string& filePart, int32_t& index) {
  filePart = fileName;
  const size_t at = fileName.rfind("::");
  if (at == std::string::npos || at + 2 >= fileName.size()) return false;
  const std::string digits = fileName.substr(at + 2);
  // Nine digits at most (999999999) always fit an int, so stoi cannot go out of range. The digit
  // check also rejects signs and spaces.
  if (digits.size() > 9) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  filePart = fileName.substr(0, at);
  index = std::stoi(digits);
  return true;
}

// --- construction and the attached view -----------------------------------------

TVantorIO::TVantorIO()
    : ownBitmap_(std::make_unique<TVXBitmap>()),
      bitmap_(ownBitmap_.get()),
      window_(std::make_unique<platform::MessageWindow>(
          [this](uint32_t message, intptr_t wparam, intptr_t lparam) {
            // Messages posted from loader threads arrive here on the thread that owns the window.
            HandleMessage(message, wparam, lparam);
          })) {
  // call_once makes this a no-op after the first component.
  InstallVXBitmapIOHooks();
  params_ = std::make_unique<TIOParams>(this);
}

TVantorIO::~TVantorIO() {
  // Running loader threads are asked to stop and waited for before the window goes. They post
  // through window_ and touch members until their last step.
  WaitThreads(true);
  window_.reset();
}

void TVantorIO::SetBitmap(TVXBitmap* bitmap) {
  // Returning early on the same pointer matters: resetting ownBitmap_ while bitmap_ points into it
  // would leave bitmap_ dangling.
  if (bitmap == bitmap_) return;
  bitmap_ = bitmap;
  // Any other pointer, null included, drops the own bitmap. After SetBitmap(nullptr), loads
  // without a view return false at their !bitmap_ check.
  ownBitmap_.reset();
}

void TVantorIO::PrepareFrameLoad(TVXBitmap* target, TColor background, bool autoAdjustDPI,
                                 int frame) {
  SetBitmap(target);
  SetBackground(background);
  SetAutoAdjustDPI(autoAdjustDPI);
  // The frame number becomes the image index that the reader uses.
  params_->SetImageIndex(frame);
}

void TVantorIO::SetAttachedVantor(IVXAttachedView* view) {
  if (view == view_) return;
  // Detaching always gives a fresh own bitmap; the borrowed pointer is dropped.
  if (!view) {
    view_ = nullptr;
    ownBitmap_ = std::make_unique<TVXBitmap>();
    bitmap_ = ownBitmap_.get();
    return;
  }
  // A multi-image view is ignored without an error, and nothing changes.
  if (view->IsMultiView()) return;
  TVXBitmap* bitmap = view->IOBitmap();
  // The throw comes before any member changes, so the old attachment stays in place.
  if (!bitmap) throw EVXException("VXBitmap invalid!");
  view_ = view;
  bitmap_ = bitmap;
  ownBitmap_.reset();
}

// --- load sequences --------------------------------------------------------------

bool TVantorIO::FailNotStarted(const std::string& reason) {
  // aborting_ marks the load as not done. FinishWork still reports progress 100 and OnFinishWork,
  // and returning false lets callers write return FailNotStarted(...).
  aborting_ = true;
  RecordFailure(reason);
  FinishWork(vxiowNotStarted);
  return false;
}

void TVantorIO::BeginLoad() {
  // loadFailure_ is the text a reader writes through its progress record. It and a cancel from an
  // earlier load must not colour this one.
  loadFailure_.clear();
  cancelRequested_ = false;
}

// Precedence: success clears the text; then the reader's own text; then a caller's cancel; and
// only then the generic read error. For example, a reader that stops without text after
// SetAborting(true) gives "Load cancelled" and LastLoadCancelled true.
void TVantorIO::EndLoad(bool succeeded) {
  std::lock_guard<std::mutex> lock(outcomeMutex_);
  lastCancelled_ = false;
  if (succeeded) {
    lastError_.clear();
  } else if (!loadFailure_.empty()) {
    lastError_ = loadFailure_;
  } else if (cancelRequested_) {
    lastError_ = "Load cancelled";
    lastCancelled_ = true;
  } else {
    lastError_ = GetError(vxekReadError);
  }
}

void TVantorIO::RecordFailure(const std::string& reason) {
  std::lock_guard<std::mutex> lock(outcomeMutex_);
  // This bypasses EndLoad, so an exception or a not-started load sets the text directly.
  lastError_ = reason;
  lastCancelled_ = false;
}

std::string TVantorIO::LastError() const {
  std::lock_guard<std::mutex> lock(outcomeMutex_);
  return lastError_;
}

bool TVantorIO::LastLoadCancelled() const {
  std::lock_guard<std::mutex> lock(outcomeMutex_);
  return lastCancelled_;
}

void TVantorIO::SettleThreads() {
  if (IsLoaderThread() || ThreadCount() == 0) return;
  // A new background load replaces the running ones; a synchronous one waits
  // for them. Either way before this call touches the parameters or the
  // bitmap that the running load writes.
  const bool background = view_ && view_->AsyncLoading() && view_->LayersCurrent() == 0;
  // background passes abort=true, which also sets cancelRequested_, so the replaced load ends with
  // "Load cancelled".
  WaitThreads(background);
}

bool TVantorIO::LoadFromFile(const std::string& fileName, bool checkUnknown) {
  SettleThreads();
  // Set early so that any return before a reader runs reads as aborted.
  aborting_ = true;
  bool result = false;
  std::string filePart;
  int32_t index = 0;
  // The suffix-free part is used for detection. The full name goes on, and LoadFromFileFormat
  // splits it again.
  if (SplitImageIndex(fileName, filePart, index)) params_->SetImageIndex(index);
  // Web addresses need a web loader, which this build does not carry.
  if (IsWebAddress(filePart)) return FailNotStarted(webAddressText);

  // ".avi" is mapped to ioAVI whatever FileTypeFromExtension says about it.
  const int32_t t = LowerExt(filePart) == ".avi" ? ioAVI : FileTypeFromExtension(filePart);
  if (t != ioUnknown) result = LoadFromFileFormat(fileName, t);
  int32_t d = ioUnknown;
  if (!result && checkUnknown) {
    d = FindFileFormat(filePart, 0);
    // Content detection is tried only after the extension failed, and only when it finds another
    // type. When d is ioUnknown and t is known, the call with ioUnknown detects again inside and
    // ends through FailNotStarted.
    if (d != t) result = LoadFromFileFormat(fileName, d);
  }
  // This report is only for the case where no type was found at all. For example, an unknown
  // extension without checkUnknown gives "Unknown file format" here, while a type found by content
  // reports through LoadFromFileFormat.
  if (t == ioUnknown && (!checkUnknown || d == ioUnknown)) {
    RecordFailure(unknownFormatText);
    FinishWork(vxiowNotStarted);
  }
  return result;
}

bool TVantorIO::LoadFromFileFormat(const std::string& fileName, int32_t fileType) {
  SettleThreads();
  // Without a target there is no notification at all.
  if (!bitmap_) return false;
  std::string filePart;
  int32_t index = 0;
  if (SplitImageIndex(fileName, filePart, index)) params_->SetImageIndex(index);
  if (filePart.empty()) return FailNotStarted("No file name");
  if (IsWebAddress(filePart)) return FailNotStarted(webAddressText);

  int32_t t = fileType;
  if (t == ioUnknown) {
    t = FindFileFormat(filePart, 0);
    if (t == ioUnknown) return FailNotStarted(unknownFormatText);
  }
  // The current view layer's bitmap is fetched again for every type but ioVXN.
  if (t != ioVXN) CheckBitmap();
  // Video files need the media readers, which this build does not carry.
  if (t == ioAVI || t == ioWMV || t == ioMPEG) return FailNotStarted(noReaderText);

  const TVXFileFormatRef r = FileFormatInfo(t);
  // Background loading happens only for an attached view that asks for it, on layer 0, and not
  // from inside a loader thread.
  const bool background =
      view_ && view_->AsyncLoading() && view_->LayersCurrent() == 0 && !IsLoaderThread();
  // A running background load is cancelled before the new one starts.
  if (background) WaitThreads(true);
  // LoadFileWith and LoadWithPlugIn read this mode to decide whether to start a loader thread. It
  // is restored when this call returns.
  TAsyncScope async(asynchronous_, background ? true : asynchronous_.load());

  if (!r) return FailNotStarted(noReaderText);
  if (r->Internal) {
    // This path throws instead of FailNotStarted, so the caller gets an exception and no finish
    // notification.
    if (t == ioVXV || t == ioALL) throw EVXException(GetError(vxekVectorUnavailable));
    // The readers of the other built-in formats are not part of this build.
    if (!r->ReadFunction || r->ReadFunction == VXInternalRead) return FailNotStarted(noReaderText);
    // The image index is already in the parameters, so the reader gets the name without its
    // suffix.
    return LoadFileWith(filePart, r);
  }
  return LoadWithPlugIn(filePart, t, nullptr);
}

bool TVantorIO::LoadFromFileAuto(const std::string& fileName) {
  std::string filePart;
  int32_t index = 0;
  SplitImageIndex(fileName, filePart, index);
  // The suffix is stripped for detection only; the full name still carries the index.
  return LoadFromFileFormat(fileName, FindFileFormat(filePart, 2));
}

bool TVantorIO::LoadFromStream(TVXStream& stream, int32_t fileType) {
  return LoadFromStreamFormat(stream, fileType);
}

bool TVantorIO::LoadFromStreamFormat(TVXStream& stream, int32_t fileType) {
  SettleThreads();
  if (!bitmap_) return false;
  aborting_ = true;
  const int32_t t = fileType == ioUnknown ? FindStreamFormat(stream) : fileType;
  if (t == ioUnknown) return FailNotStarted(unknownFormatText);
  const TVXFileFormatRef r = FileFormatInfo(t);
  // A record without its own read function cannot be run through the frame.
  if (!r || !r->ReadFunction || r->ReadFunction == VXInternalRead)
    return FailNotStarted(noReaderText);
  // Internal readers run directly with streamHeaders_; LoadStreamFrame does the bitmap check
  // itself.
  if (r->Internal) return LoadStreamFrame(stream, std::string(), *r, streamHeaders_);
  CheckBitmap();
  // A stream is never handed to a loader thread, so stream loads always run on the caller's
  // thread.
  return LoadWithPlugIn(std::string(), t, &stream);
}

// --- work notifications -------------------------------------------------------------

bool TVantorIO::PostFromLoaderThread(uint32_t message, intptr_t wparam, intptr_t lparam) {
  // The false return tells callers to do the work themselves on the current thread.
  if (!IsLoaderThread()) return false;
  window_->Post(message, wparam, lparam);
  return true;
}

// The kinds map to states: vxiowLoad 1, vxiowWork2 2, vxiowWork4 4, vxiowWork6 3. Finish-only
// kinds such as vxiowLoadEnded throw.
void TVantorIO::StartWork(int kind) {
  uint8_t state = 0;
  switch (kind) {
    case vxiowLoad: state = 1; break;
    case vxiowWork2: state = 2; break;
    case vxiowWork4: state = 4; break;
    case vxiowWork6: state = 3; break;
    default: throw EVXException(FormatVX("Unexpected Error (#%d)", 11021));
  }
  // The state is set even without a view, so WorkState reflects every load.
  workState_ = state;
  if (!view_ || !view_->IsParented()) return;
  // lparam 0 marks a start for HandleMessage.
  if (!PostFromLoaderThread(VXM_IONOTIFY, kind, 0)) view_->IOStartWork(this, kind);
}

void TVantorIO::FinishWork(int kind) {
  // lparam 1 marks a finish; the view is notified before progress and OnFinishWork.
  if (view_ && view_->IsParented() && !PostFromLoaderThread(VXM_IONOTIFY, kind, 1))
    view_->IOFinishWork(this, kind);
  // Progress 100 is reported even for loads that never started.
  ReportProgress(100);
  if (!PostFromLoaderThread(VXM_FINISHWORK, 0, 0) && OnFinishWork) OnFinishWork(this);
  // The state is cleared last, after all notifications.
  workState_ = 0;
}

void TVantorIO::UpdateAttached() {
  if (!view_) return;
  // A loader thread must not touch the view: the GUI thread does it later.
  if (PostFromLoaderThread(VXM_IMAGECHANGED, 0, 0)) return;
  // Unlike the posted path, this does not clear the view's modified flag; ResetModified does that
  // for direct loads.
  view_->SetUpdateReason(vxIOUpdateReason);
  view_->Update();
  view_->ImageChange(0);
}

void TVantorIO::ReportProgress(int percent) {
  // As in a reader's progress report, a failing handler does not fail the load.
  try {
    DoProgress(percent);
  } catch (...) {
  }
}

void TVantorIO::DoProgress(int percent) {
  // On a loader thread the value is posted. HandleMessage then calls ReportProgress on the GUI
  // thread, where this call reaches OnProgress.
  if (PostFromLoaderThread(VXM_PROGRESS, percent, 0)) return;
  if (OnProgress) OnProgress(this, percent);
}

void TVantorIO::HandleMessage(uint32_t message, intptr_t wparam, intptr_t lparam) {
  switch (message) {
    case VXM_IMAGECHANGED:
      if (view_) {
        view_->SetUpdateReason(vxIOUpdateReason);
        view_->Update();
        view_->ImageChange(0);
        // Loader-thread loads clear the modified flag here, because ResetModified skips the view
        // on those threads.
        if (view_->LayersCount() == 1) view_->SetModified(false);
      }
      break;
    case VXM_IONOTIFY:
      if (view_ && view_->IsParented()) {
        if (lparam == 0)
          view_->IOStartWork(this, static_cast<int>(wparam));
        else
          view_->IOFinishWork(this, static_cast<int>(wparam));
      }
      break;
    case VXM_PROGRESS: ReportProgress(static_cast<int>(wparam)); break;
    case VXM_FINISHWORK:
      if (OnFinishWork) OnFinishWork(this);
      break;
    default: break;
  }
}

// --- loader threads -------------------------------------------------------------------

void TVantorIO::StartLoaderThread(std::function<void()> call) {
  // The entry is registered and the event reset before the thread exists, so ThreadCount and
  // WaitThreads count it at once. Its Id stays 0 until the thread records it.
  auto entry = std::make_shared<TLoaderThread>();
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads_.push_back(entry);
    allThreadsDone_.Reset();
  }
  // The event is set only when the list empties, which is the condition WaitThreads waits for.
  auto finish = [this, entry] {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    std::erase(threads_, entry);
    if (threads_.empty()) allThreadsDone_.Set();
  };
  try {
    platform::StartThread([this, entry, call = std::move(call), finish] {
      {
        std::lock_guard<std::mutex> lock(threadsMutex_);
        // The Id is recorded before the load runs, so IsLoaderThread is true throughout call().
        entry->Id = platform::CurrentThreadId();
      }
      // A failing load ends as an aborted one; the thread itself ends normally.
      try {
        call();
      } catch (...) {
        SetAborting(true);
      }
      // The last access to this component: after it WaitThreads may return.
      finish();
    });
  } catch (...) {
    // If the thread cannot start, the entry is removed so that WaitThreads cannot block forever;
    // then the error goes on.
    finish();
    throw;
  }
}

void TVantorIO::WaitThreads(bool abort) {
  // The list is checked again after every wake-up, because a new thread may have registered after
  // the event was set. The abort flags are set again on each pass.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      if (abort) {
        aborting_ = true;
        cancelRequested_ = true;
      }
      if (threads_.empty()) return;
    }
    allThreadsDone_.Wait();
  }
}

int TVantorIO::ThreadCount() const {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  return static_cast<int>(threads_.size());
}

bool TVantorIO::IsLoaderThread() const {
  const platform::ThreadId self = platform::CurrentThreadId();
  std::lock_guard<std::mutex> lock(threadsMutex_);
  // This compares the caller's thread id with each recorded Id.
  for (const auto& t : threads_)
    if (t->Id == self) return true;
  return false;
}

// --- bitmap hooks ---------------------------------------------------------------------

void InstallVXBitmapIOHooks() {
  static std::once_flag once;
  // The hooks are installed only once per process, however many components are created.
  std::call_once(once, [] {
    TVXBitmapIOHooks& hooks = VXBitmapIOHooks();
    hooks.CreateParams = [](TVXBitmap* owner) { return std::make_shared<TIOParams>(owner); };
    hooks.CopyParams = [](TIOParams& target, const TIOParams& source) { target.Assign(source); };
    hooks.ParamsDpiX = [](const TIOParams& p) { return p.PreciseDpiX(); };
    hooks.ParamsNativePixelFormat = [](const TIOParams& p) { return p.NativePixelFormat(); };
    // A temporary component loads into the caller's bitmap, with the parameters copied in and back
    // out, and flag passed as checkUnknown. It has no view, so the load runs synchronously, and
    // its destructor waits for any threads.
    hooks.Read = [](TVXBitmap& bitmap, const std::string& fileName, TIOParams* params, bool flag) {
      TVantorIO io;
      io.SetBitmap(&bitmap);
      if (params) io.Params().Assign(*params);
      const bool ok = io.LoadFromFile(fileName, flag);
      if (params) params->Assign(io.Params());
      return ok;
    };
  });
}
