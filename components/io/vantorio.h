// TVantorIO, the single-image input component: finds a file's format, runs
// the matching reader into its target bitmap with its TIOParams and a
// progress record, completes the parameters and notifies the view it serves.
// Loads run on the caller's thread, or on loader threads when the view asks
// for background loading; what must run on the GUI thread is posted there.
#ifndef VX_IO_VANTORIO_H
#define VX_IO_VANTORIO_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats.h"
#include "ioparams.h"
#include "progress.h"
#include "thread_services.h"
#include "vxtypes.h"

class TVXBitmap;
class TVXStream;
namespace platform {
class MessageWindow;
}

// The image view as the input component sees it. The view implements it and
// attaches itself; the component borrows its bitmap and tells it about loads.
class IVXAttachedView {
 public:
  virtual ~IVXAttachedView() = default;

  // The bitmap of the current layer, null when that layer holds none.
  virtual TVXBitmap* IOBitmap() = 0;
  virtual int LayersCount() const { return 1; }
  virtual int LayersCurrent() const { return 0; }
  virtual void SetLayersCurrent(int /*index*/) {}
  // A multi-image view cannot be attached; a vector view keeps its
  // resolution in the vector plug-in.
  virtual bool IsMultiView() const { return false; }
  virtual bool IsVectorView() const { return false; }
  // Only a view inside a window receives start and finish notifications.
  virtual bool IsParented() const { return true; }
  virtual bool AsyncLoading() const { return false; }

  // kind 0 raises the view's OnBeforeLoadImage; every kind its OnIONotify.
  virtual void IOStartWork(void* sender, int kind) = 0;
  // kind 1 raises the view's OnImageLoaded; every kind its OnIONotify.
  virtual void IOFinishWork(void* sender, int kind) = 0;
  virtual void SetUpdateReason(int reason) = 0;
  virtual void Update() = 0;
  // The image-change notification (OnImageChange, OnImageChangeEx).
  virtual void ImageChange(int source) = 0;
  virtual void SetModified(bool value) = 0;
};

// Kinds of work StartWork and FinishWork report to the attached view.
enum TVXIOWorkKind : int {
  vxiowLoad = 0,        // StartWork: a load begins (work state 1)
  vxiowLoadEnded = 1,   // FinishWork: a load that ran ended, whatever its result
  vxiowWork2 = 2,       // StartWork: other kinds of work (work states 2, 4 and 3)
  vxiowWork4 = 4,
  vxiowWork6 = 6,
  vxiowNotStarted = 8,   // FinishWork: a load that could not start
};

// The update reason a load's image change gives the attached view.
constexpr int vxIOUpdateReason = 6;

// Message numbers posted from loader threads to the GUI thread.
constexpr uint32_t VXM_IMAGECHANGED = 8024;   // run the view's Update
constexpr uint32_t VXM_UPDATED = 8025;        // posted by the view after each Update
constexpr uint32_t VXM_IONOTIFY = 8026;       // start (lparam 0) or finish (1), kind in wparam
constexpr uint32_t VXM_PROGRESS = 8046;       // percentage in wparam
constexpr uint32_t VXM_FINISHWORK = 8047;     // OnFinishWork

class TVantorIO {
 public:
  using TProgressEvent = std::function<void(TVantorIO* sender, int percent)>;
  using TNotifyEvent = std::function<void(TVantorIO* sender)>;

  // Creates the component with an own, empty bitmap. Create it on the GUI
  // thread: notifications from its loader threads are delivered there.
  TVantorIO();
  virtual ~TVantorIO();
  TVantorIO(const TVantorIO&) = delete;
  TVantorIO& operator=(const TVantorIO&) = delete;

  TIOParams& Params() { return *params_; }
  // The target of every load.
  TVXBitmap* Bitmap() const { return bitmap_; }
  // A caller's bitmap (not owned); null leaves the component without target.
  void SetBitmap(TVXBitmap* bitmap);
  // Readies the component to load frame `frame` of a file into `target`, as
  // one entry of a multi-image store: the entry's background and the store's
  // resolution rule.
  void PrepareFrameLoad(TVXBitmap* target, TColor background, bool autoAdjustDPI, int frame);
  bool OwnsBitmap() const { return ownBitmap_ != nullptr; }

  IVXAttachedView* AttachedVantor() const { return view_; }
  // Borrows the view's bitmap; a multi-image view is refused and leaves
  // everything unchanged; a view without bitmap raises "VXBitmap invalid!".
  // Null detaches and gives the component a new own bitmap.
  void SetAttachedVantor(IVXAttachedView* view);

  bool StreamHeaders() const { return streamHeaders_; }
  void SetStreamHeaders(bool v) { streamHeaders_ = v; }
  bool AutoAdjustDPI() const { return autoAdjustDPI_; }
  void SetAutoAdjustDPI(bool v) { autoAdjustDPI_ = v; }
  bool FilteredAdjustDPI() const { return filteredAdjustDPI_; }
  void SetFilteredAdjustDPI(bool v) { filteredAdjustDPI_ = v; }
  // There is no system imaging component on this platform; the flag is kept
  // for callers and has no effect.
  bool WicFastLoading() const { return wicFastLoading_; }
  void SetWicFastLoading(bool v) { wicFastLoading_ = v; }
  bool NativePixelFormat() const { return params_->NativePixelFormat(); }
  void SetNativePixelFormat(bool v) { params_->SetNativePixelFormat(v); }
  TColor Background() const { return background_; }
  void SetBackground(TColor v) { background_ = v; }

  bool Aborting() const { return aborting_.load(); }
  // Setting it stops a running load, which then counts as cancelled.
  void SetAborting(bool v) {
    if (v) cancelRequested_.store(true);
    aborting_.store(v);
  }

  // Why the last load failed: the reader's own text ("Premature end of JPEG
  // file"), the pipeline's ("Unknown file format"), "Load cancelled" for a
  // load stopped by its caller; empty after a load that succeeded.
  std::string LastError() const;
  // True when the last load was stopped by its caller rather than failing.
  bool LastLoadCancelled() const;
  // 0 idle, 1 loading, 2, 3 and 4 other kinds of work.
  uint8_t WorkState() const { return workState_.load(); }

  TProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // Loads a file, its type from the extension; with checkUnknown, a file
  // whose extension is unknown or whose reader fails is tried by content.
  // A name may end in "::" and a page number.
  virtual bool LoadFromFile(const std::string& fileName, bool checkUnknown = false);
  // Loads a file as the given type; 0 detects the type from the content.
  virtual bool LoadFromFileFormat(const std::string& fileName, int32_t fileType);
  // The type from the content, falling back to the extension.
  bool LoadFromFileAuto(const std::string& fileName);
  // The same for streams read from their current position; 0 detects.
  bool LoadFromStream(TVXStream& stream, int32_t fileType = 0);
  bool LoadFromStreamFormat(TVXStream& stream, int32_t fileType);

  // Per-format loaders.
  bool LoadFromFileJpeg(const std::string& fileName);
  bool LoadFromFilePNG(const std::string& fileName);
  bool LoadFromStreamJpeg(TVXStream& stream);
  bool LoadFromStreamPNG(TVXStream& stream);

  // Waits until every loader thread of this component has ended; with abort,
  // asks them to stop first.
  void WaitThreads(bool abort);
  int ThreadCount() const;
  // True when the calling thread is one of this component's loader threads.
  bool IsLoaderThread() const;

  // Work state and notifications of the attached view (TVXIOWorkKind).
  void StartWork(int kind);
  void FinishWork(int kind);
  void UpdateAttached();

 private:
  struct TLoaderThread {
    platform::ThreadId Id = 0;
  };

  void SettleThreads();
  void CheckBitmap();
  bool PrepareBitmap();
  // The frame around a format record's reader: its steps before and after,
  // parameters, resolution and notifications.
  bool LoadStreamFrame(TVXStream& stream, const std::string& fileName,
                       const TVXFileFormatInfo& record, bool headers);
  bool LoadFileWith(const std::string& fileName, const TVXFileFormatRef& record);
  bool LoadWithPlugIn(const std::string& fileName, int32_t fileType, TVXStream* stream);
  bool FailNotStarted(const std::string& reason);
  // The outcome of a load, kept for LastError: BeginLoad clears what the
  // readers write, EndLoad publishes it.
  void BeginLoad();
  void EndLoad(bool succeeded);
  void RecordFailure(const std::string& reason);
  void ResetModified();
  void AdjustDPI();
  TProgressRec MakeProgress();
  void DoProgress(int percent);
  void ReportProgress(int percent);
  void StartLoaderThread(std::function<void()> call);
  void HandleMessage(uint32_t message, intptr_t wparam, intptr_t lparam);
  bool PostFromLoaderThread(uint32_t message, intptr_t wparam, intptr_t lparam);
  bool Asynchronous() const { return asynchronous_.load(); }

  std::unique_ptr<TVXBitmap> ownBitmap_;
  TVXBitmap* bitmap_ = nullptr;
  std::unique_ptr<TIOParams> params_;
  IVXAttachedView* view_ = nullptr;
  bool streamHeaders_ = false;
  bool autoAdjustDPI_ = false;
  bool filteredAdjustDPI_ = false;
  bool wicFastLoading_ = false;
  TColor background_ = clWhite;
  std::atomic<bool> aborting_{false};
  std::atomic<bool> cancelRequested_{false};
  std::string loadFailure_;   // written by the reader of the running load
  mutable std::mutex outcomeMutex_;
  std::string lastError_;
  bool lastCancelled_ = false;
  std::atomic<uint8_t> workState_{0};
  std::atomic<bool> asynchronous_{false};

  mutable std::mutex threadsMutex_;
  std::vector<std::shared_ptr<TLoaderThread>> threads_;
  platform::AutoResetEvent allThreadsDone_;
  std::unique_ptr<platform::MessageWindow> window_;
};

// Splits "name::N" into the name and N; false (name unchanged) without a
// numeric suffix.
bool SplitImageIndex(const std::string& fileName, std::string& filePart, int32_t& index);

// Lets bitmaps create, copy and read parameters through this unit. Run once
// at start-up (TVantorIO's constructor runs it as well).
void InstallVXBitmapIOHooks();

#endif
