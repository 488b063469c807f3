// TVantorMIO, the input component of a multi-image view: it turns files into
// entries of the view's store, one entry per frame, each loaded through the
// view's single-image component. Without a view it fills a store of its own.
//
// The store and the view live above this unit; the loader sees them through
// IVXMultiImageStore and IVXAttachedMView, which they implement.
#ifndef VX_IO_VXMIO_H
#define VX_IO_VXMIO_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "vxtypes.h"

class TIOParams;
class TVXBitmap;
class TVantorIO;
class TVantorMIO;

// What the loader needs of an image store.
class IVXMultiImageStore {
 public:
  virtual ~IVXMultiImageStore() = default;
  virtual int ImageCount() const = 0;
  // A new empty entry at index (at the end when index is the count or more).
  virtual void InsertImage(int index) = 0;
  virtual void DeleteImage(int index) = 0;
  // Stores a freshly loaded bitmap (and its parameters) into the entry.
  virtual void SetImage(int index, TVXBitmap* bitmap, TIOParams* params) = 0;
  // Lends the entry's bitmap; given back with ReleaseBitmap.
  virtual TVXBitmap* GetTVXBitmap(int index, bool fullSize) = 0;
  virtual void ReleaseBitmap(int index, bool saveChanges) = 0;
  // Created on first request; null for a bad index.
  virtual TIOParams* ImageParams(int index) = 0;
  virtual std::string ImageFileName(int index) const = 0;
  virtual void SetImageFileName(int index, const std::string& fileName) = 0;
  virtual TColor ImageBackground(int index) const = 0;
  virtual void SetChanged(bool value) = 0;
  virtual void SetFileName(const std::string& fileName) = 0;
};

// A multi-image view as the loader sees it.
class IVXAttachedMView {
 public:
  virtual ~IVXAttachedMView() = default;
  virtual IVXMultiImageStore& MIOStore() = 0;
  virtual int SelectedIndex() const = 0;
  // Inserts an entry, selects it as the view's options say, raises
  // OnCreateImage, updates the layout and, when it selected the entry,
  // raises OnSelectionChanged (never OnImageSelect).
  virtual void MIOInsertEntry(int index) = 0;
  virtual void MIODeleteEntry(int index) = 0;
  // Loads frame `frame` of the file into an existing entry through the
  // view's single-image component; false when nothing usable was loaded.
  virtual bool MIOLoadEntry(int index, const std::string& fileName, int32_t fileType, int frame,
                            TVantorMIO& loader) = 0;
  virtual void SetBusyKind(uint8_t kind) = 0;
};

// Creates the store a loader uses while no view is attached. The store's
// unit installs it (InstallVXMultiStoreFactory); unset, a free loader has
// no store and its loads answer false.
using TVXMultiStoreFactory = std::function<std::unique_ptr<IVXMultiImageStore>()>;
TVXMultiStoreFactory& VXMultiStoreFactory();

// The one error a load passes on to its caller: a plug-in library that is
// required but missing or outdated. Every other failure of an entry's load
// only makes that load fail.
bool IsPlugInLibraryError(const std::exception& error);

class TVantorMIO {
 public:
  using TProgressEvent = std::function<void(TVantorMIO* sender, int percent)>;
  using TNotifyEvent = std::function<void(TVantorMIO* sender)>;

  TVantorMIO();
  ~TVantorMIO();
  TVantorMIO(const TVantorMIO&) = delete;
  TVantorMIO& operator=(const TVantorMIO&) = delete;

  IVXAttachedMView* AttachedMView() const { return view_; }
  // Attaching frees the own store; detaching (null) makes a new one.
  void SetAttachedMView(IVXAttachedMView* view);

  TProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  bool Aborting() const { return aborting_; }
  void SetAborting(bool v) { aborting_ = v; }
  bool AutoAdjustDPI() const { return autoAdjustDPI_; }
  void SetAutoAdjustDPI(bool v) { autoAdjustDPI_ = v; }
  bool NativePixelFormat() const { return nativePixelFormat_; }
  void SetNativePixelFormat(bool v) { nativePixelFormat_ = v; }
  uint8_t BusyKind() const { return busyKind_; }

  // True when every frame of the file loaded. The type comes from the
  // extension; with checkUnknown a failed or unknown file is tried once
  // more by its content.
  bool LoadFromFile(const std::string& fileName, bool checkUnknown = false);
  // The second step of LoadFromFile; type 0 detects it from the content.
  bool LoadFromFileFormat(const std::string& fileName, int32_t fileType);

  // Where the next loaded image goes: after the selected entry, else at the end.
  int InsertionIndex() const;
  int ImageCount() const;
  void InsertEntry(int index);
  void DeleteEntry(int index);
  void SetEntryImage(int index, TVXBitmap* bitmap);
  TVXBitmap* GetEntryBitmap(int index, bool fullSize);
  void ReleaseEntryBitmap(int index, bool saveChanges);
  TIOParams* EntryParams(int index);

  // The store loads go to: the view's, or the own one (null without factory).
  IVXMultiImageStore* Store() const;

  // Raises OnProgress with 100, then OnFinishWork, then goes idle.
  void FinishWork();

 private:
  void SetBusy(uint8_t kind);
  bool LoadIntoOwnStore(int index, const std::string& fileName, int32_t fileType, int frame);

  IVXAttachedMView* view_ = nullptr;
  std::unique_ptr<IVXMultiImageStore> ownStore_;
  std::unique_ptr<TVantorIO> ownIO_;
  bool aborting_ = false;
  bool autoAdjustDPI_ = false;
  uint8_t busyKind_ = 0;
  bool nativePixelFormat_ = false;
};

#endif
