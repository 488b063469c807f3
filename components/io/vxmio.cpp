// The multi-image loader: file type by extension (and by content when
// asked), one entry per frame inserted at the insertion index, each loaded
// through the view (or into the own store), finish work once per load.
#include "vxmio.h"

#include <cctype>

#include "formats.h"
#include "ioparams.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// Matches the same three prefixes over the first eight characters, lowercased.
bool IsInternetAddress(const std::string& name) {
  std::string prefix = name.substr(0, 8);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefix.rfind("http://", 0) == 0 || prefix.rfind("https://", 0) == 0 ||
         prefix.rfind("ftp://", 0) == 0;
}

// Types whose pages or frames need loaders of their own, which this build
// does not carry; every other type holds exactly one frame.
bool HasOwnFrameLoader(int32_t fileType) {
  switch (fileType) {
    case ioTIFF:
    case ioGIF:
    case ioICO:
    case ioCUR:
    case ioAVI:
    case ioPDF:
    case ioDCX:
    case ioDICOM:
    case ioArchive: return true;
    default: return false;
  }
}

// Runs finish work when it leaves scope, whichever way the load ends.
class TFinishOnExit {
 public:
  explicit TFinishOnExit(TVantorMIO& loader) : loader_(loader) {}
  // Finish work runs on every exit from the scope, exceptions included.
  ~TFinishOnExit() { loader_.FinishWork(); }
  TFinishOnExit(const TFinishOnExit&) = delete;
  TFinishOnExit& operator=(const TFinishOnExit&) = delete;

 private:
  TVantorMIO& loader_;
};

}   // namespace

// Only an EVXException whose text starts with "A required library file" counts. LoadIntoOwnStore
// rethrows these and drops every other error.
bool IsPlugInLibraryError(const std::exception& error) {
  return dynamic_cast<const EVXException*>(&error) &&
         std::string(error.what()).rfind("A required library file", 0) == 0;
}

TVXMultiStoreFactory& VXMultiStoreFactory() {
  // An unset factory leaves a loader without a view also without a store, and loads then return
  // false.
  static TVXMultiStoreFactory factory;
  return factory;
}

TVantorMIO::TVantorMIO() {
  if (VXMultiStoreFactory()) ownStore_ = VXMultiStoreFactory()();
}

TVantorMIO::~TVantorMIO() = default;

// Attaching drops the own store with its entries and the own component. Detaching creates a store
// only when none exists.
void TVantorMIO::SetAttachedMView(IVXAttachedMView* view) {
  view_ = view;
  if (view_) {
    ownStore_.reset();
    ownIO_.reset();
  } else if (!ownStore_ && VXMultiStoreFactory()) {
    ownStore_ = VXMultiStoreFactory()();
  }
}

IVXMultiImageStore* TVantorMIO::Store() const {
  return view_ ? &view_->MIOStore() : ownStore_.get();
}

void TVantorMIO::SetBusy(uint8_t kind) {
  busyKind_ = kind;
  // The busy kind is mirrored to the attached view.
  if (view_) view_->SetBusyKind(kind);
}

// Order: progress 100, then OnFinishWork, then idle.
void TVantorMIO::FinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
  SetBusy(0);
}

int TVantorMIO::ImageCount() const {
  IVXMultiImageStore* store = Store();
  return store ? store->ImageCount() : 0;
}

int TVantorMIO::InsertionIndex() const {
  // New entries go right after the selection, or at the end. For example, selection 2 gives 3; no
  // selection (-1) with 5 images gives 5.
  if (view_ && view_->SelectedIndex() >= 0) return view_->SelectedIndex() + 1;
  return ImageCount();
}

// With neither a view nor an own store nothing is inserted; DeleteEntry behaves the same way.
void TVantorMIO::InsertEntry(int index) {
  if (view_)
    view_->MIOInsertEntry(index);
  else if (ownStore_)
    ownStore_->InsertImage(index);
}

void TVantorMIO::DeleteEntry(int index) {
  if (view_)
    view_->MIODeleteEntry(index);
  else if (ownStore_)
    ownStore_->DeleteImage(index);
}

void TVantorMIO::SetEntryImage(int index, TVXBitmap* bitmap) {
  if (IVXMultiImageStore* store = Store()) store->SetImage(index, bitmap, nullptr);
}

TVXBitmap* TVantorMIO::GetEntryBitmap(int index, bool fullSize) {
  IVXMultiImageStore* store = Store();
  return store ? store->GetTVXBitmap(index, fullSize) : nullptr;
}

void TVantorMIO::ReleaseEntryBitmap(int index, bool saveChanges) {
  if (IVXMultiImageStore* store = Store()) store->ReleaseBitmap(index, saveChanges);
}

TIOParams* TVantorMIO::EntryParams(int index) {
  IVXMultiImageStore* store = Store();
  return store ? store->ImageParams(index) : nullptr;
}

bool TVantorMIO::LoadFromFile(const std::string& fileName, bool checkUnknown) {
  aborting_ = true;
  // Neither an empty or web name nor an unknown extension without checkUnknown reaches
  // LoadFromFileFormat, so no finish work runs for them.
  if (fileName.empty()) return false;
  // Downloading needs a web loader, which this build does not carry.
  if (IsInternetAddress(fileName)) return false;
  const int32_t byExtension = FileTypeFromExtension(fileName);
  bool result = byExtension != ioUnknown && LoadFromFileFormat(fileName, byExtension);
  if (!result && checkUnknown) {
    // Content detection is used only when it finds a type other than the extension's.
    const int32_t byContent = FindFileFormat(fileName, 0);
    if (byContent != ioUnknown && byContent != byExtension)
      result = LoadFromFileFormat(fileName, byContent);
  }
  return result;
}

bool TVantorMIO::LoadFromFileFormat(const std::string& fileName, int32_t fileType) {
  int32_t type = fileType;
  // An empty name is not sent to detection.
  if (type == ioUnknown) type = fileName.empty() ? ioUnknown : FindFileFormat(fileName, 0);
  if (type == ioUnknown) {
    aborting_ = true;
    FinishWork();
    return false;
  }
  aborting_ = true;
  SetBusy(1);
  // The guard comes after SetBusy(1), so every later return or exception runs FinishWork exactly
  // once.
  TFinishOnExit finish(*this);
  // These early returns leave aborting_ true and the store unchanged.
  if (HasOwnFrameLoader(type) || IsInternetAddress(fileName) || !Store()) return false;

  // Every type that gets past HasOwnFrameLoader holds exactly one frame.
  const int frames = 1;
  int index = InsertionIndex();
  for (int frame = 0; frame < frames; ++frame) {
    // The entry exists before its load, and the loader fills it at this index.
    InsertEntry(index);
    bool loaded = false;
    try {
      loaded = view_ ? view_->MIOLoadEntry(index, fileName, type, frame, *this)
                     : LoadIntoOwnStore(index, fileName, type, frame);
    } catch (...) {
      // Only the plug-in error reaches the caller; the entry goes first so
      // that a failed file leaves nothing behind.
      DeleteEntry(index);
      throw;
    }
    // A failed frame marks the load aborted; its empty entry is removed and later frames are not
    // tried.
    aborting_ = !loaded;
    if (!loaded) {
      DeleteEntry(index);
      break;
    }
    ++index;
  }
  // The store is marked unchanged and named after the file even when the load failed.
  if (IVXMultiImageStore* store = Store()) {
    store->SetChanged(false);
    store->SetFileName(fileName);
  }
  return !aborting_;
}

bool TVantorMIO::LoadIntoOwnStore(int index, const std::string& fileName, int32_t fileType,
                                  int frame) {
  // The entry must already exist, which InsertEntry ensures just before this call.
  if (!ownStore_ || index < 0 || index >= ownStore_->ImageCount()) return false;
  // The component is created on first use and reused for later loads.
  if (!ownIO_) ownIO_ = std::make_unique<TVantorIO>();
  TVXBitmap bitmap;
  // The local bitmap becomes the target; the component has no view, so the load runs synchronously
  // on this thread.
  ownIO_->PrepareFrameLoad(&bitmap, ownStore_->ImageBackground(index), autoAdjustDPI_, frame);
  bool loaded = false;
  try {
    loaded = ownIO_->LoadFromFileFormat(fileName, fileType);
  } catch (const std::exception& error) {
    // Any other error is dropped, so loaded stays false and the entry is removed by the caller.
    ownIO_->SetAborting(true);
    if (IsPlugInLibraryError(error)) {
      // The target is cleared before the rethrow, so the component never keeps a pointer to the
      // local bitmap after it ends.
      ownIO_->SetBitmap(nullptr);
      throw;
    }
  }
  ownIO_->SetBitmap(nullptr);
  if (!loaded) return false;
  // An entry that already has a file name keeps it.
  if (ownStore_->ImageFileName(index).empty()) ownStore_->SetImageFileName(index, fileName);
  ownStore_->SetImage(index, &bitmap, &ownIO_->Params());
  return true;
}
