// The store behind a thumbnail view: TVXMultiBitmap with its ordered list
// of TVXImageInfo entries, the per-entry parameters (TIOMultiParams) and the
// paged store ("ILIST") that holds the pixels.
#ifndef VX_MVIEW_VXMVIEW_STORE_H
#define VX_MVIEW_VXMVIEW_STORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ioparams.h"
#include "vxmio.h"
#include "vxtypes.h"
#include "vxvirtuallist.h"

class TVXMultiBitmap;

// Where the view keeps its images: the full image, a thumbnail of it, or a
// thumbnail that is dropped once its display picture exists.
enum TVXStoreType : uint8_t { vxtNormal, vxtThumb, vxtFastThumb };

// How the last load of an entry ended.
enum TVXLoadState : uint8_t {
  vxlsNormal = 0,        // a picture of the file
  vxlsPlaceholder = 1,   // an icon or placeholder instead of a file that failed
  vxlsFolder = 2,
  vxlsDrive = 3,
  vxlsSupplied = 4,   // supplied by the application for a file that failed
};

// The last structural change of the entry list.
enum TVXListChangeKind : int {
  vxlcNone = 0,
  vxlcInsert = 1,
  vxlcDelete = 2,
  vxlcMove = 3,
  vxlcExchange = 4,
  vxlcMoveGroup = 5,
  vxlcClear = 6,
  vxlcGrow = 7,
};

struct TVXListChange {
  TVXListChangeKind Kind = vxlcNone;
  std::vector<int> Indexes;
};

// The parameters of the entries, parallel to them, each created when first
// asked for; it also records the last structural change of the list.
class TIOMultiParams {
 public:
  int Count() const { return int(items_.size()); }
  // Null for a bad index.
  TIOParams* Item(int index);
  bool HasItem(int index) const;
  void Insert(int index);
  void Delete(int index);
  void Move(int from, int to);
  void Exchange(int a, int b);
  void Clear();
  void Grow(int count);

  // The recorded change, handed out once and then cleared.
  TVXListChange TakeLastChange();
  const TVXListChange& LastChange() const { return lastChange_; }

 private:
  void Record(TVXListChangeKind kind, std::vector<int> indexes);

  std::vector<std::unique_ptr<TIOParams>> items_;
  TVXListChange lastChange_;
};

// An EXIF date ("YYYY:MM:DD HH:MM:SS") as a date-time value: days since
// 30 December 1899 with the time of day as the fraction; false when the
// text is no such date.
bool ExifDateTime(const std::string& text, double& dateTime);

// The file an entry's name refers to: the name itself, or for "file::N" the
// file, with N in *frame (0 for a plain name).
std::string EntryFileOf(const std::string& name, int32_t* frame = nullptr);

// One entry of the store.
class TVXImageInfo {
 public:
  explicit TVXImageInfo(TVXMultiBitmap* owner) : Owner(owner) {}

  TVXMultiBitmap* Owner;
  TVXImageRef Image = nullptr;          // in the store's paged store
  TVXImageRef DisplayImage = nullptr;   // in the view's display cache
  int32_t CellLeft = 0;
  int32_t CellTop = 0;
  int32_t Row = -1;
  int32_t Column = -1;
  TColor Background = clWhite;
  const std::string& FileName() const { return fileName_; }
  // Also clears the identifier and notes whether the name refers to a frame.
  void SetFileName(const std::string& name);
  int32_t Identifier = -1;
  double Zoom = 100;
  std::string TopText;
  std::string BottomText;
  std::string InfoText;
  TRect PictureRect{};
  // Named values of the application, created on first use.
  std::map<std::string, std::string>& UserDictionary();
  bool HasUserDictionary() const { return userDictionary_ != nullptr; }
  TVXLoadState LoadState = vxlsNormal;
  bool Checked = false;
  double CreateDate = 0;
  double EditDate = 0;
  int64_t FileSize = -1;
  std::string TextKey;
  bool Hidden = false;
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
  bool FrameReference() const { return frameReference_; }

 private:
  std::string fileName_;
  bool frameReference_ = false;
  std::unique_ptr<std::map<std::string, std::string>> userDictionary_;
};

// What the owning view decides about thumbnails at set-image time.
struct TVXThumbnailing {
  TVXStoreType StoreType = vxtNormal;
  int BoxWidth = 0;   // the picture box
  int BoxHeight = 0;
  int ShadowSize = 0;   // taken off the picture box
  int Clipping = 0;     // ThumbnailClipping, percent
  bool StretchSmallImages = false;
  TResampleFilter ResampleFilter = rfFastLinear;   // ThumbnailResampleFilter

  bool operator==(const TVXThumbnailing&) const = default;
};

class TVXCustomMultiBitmap : public IVXMultiImageStore {
 public:
  // (sender, index); index -1: the list as a whole changed.
  using TChangeEvent = std::function<void(TVXCustomMultiBitmap* sender, int index)>;
  using TListChangeEvent = std::function<void(TVXCustomMultiBitmap* sender, const TVXListChange&)>;

  explicit TVXCustomMultiBitmap(void* owner = nullptr, bool useTemporaryFile = true);
  ~TVXCustomMultiBitmap() override;
  TVXCustomMultiBitmap(const TVXCustomMultiBitmap&) = delete;
  TVXCustomMultiBitmap& operator=(const TVXCustomMultiBitmap&) = delete;

  // The lock the view takes before the paged store's own lock.
  std::recursive_mutex& Lock() { return lock_; }

  int ImageCacheSize() const { return imageCacheSize_; }
  void SetImageCacheSize(int value);
  bool UseTemporaryFile() const { return useTemporaryFile_; }
  // Empties the store when it changes.
  void SetUseTemporaryFile(bool value);
  bool KeepParamsWithBitmaps() const { return keepParams_; }
  void SetKeepParamsWithBitmaps(bool v) { keepParams_ = v; }
  TColor DefaultBackground() const { return defaultBackground_; }
  void SetDefaultBackground(TColor v) { defaultBackground_ = v; }
  bool Changed() const { return changed_; }
  void SetChanged(bool value) override { changed_ = value; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) override { fileName_ = v; }
  void* Owner() const { return owner_; }
  TIOMultiParams& MultiParams() { return params_; }
  TVXVirtualImageList& ImageList() { return *imageList_; }
  const TVXThumbnailing& Thumbnailing() const { return thumbnailing_; }
  void SetThumbnailing(const TVXThumbnailing& v) { thumbnailing_ = v; }

  TChangeEvent OnChange;
  // The structural change record, handed once to the owning view.
  TListChangeEvent OnChangedEx;
  // Raised by the set-image step when asked to (the view's OnImageLoaded).
  std::function<void(TVXCustomMultiBitmap* sender, int index)> OnImageLoaded;
  // Called when an entry's display image must go (the view owns the cache).
  std::function<void(TVXImageInfo& entry)> OnDropDisplayImage;

  // --- entries ----------------------------------------------------------------
  int ImageCount() const override;
  TVXImageInfo* Entry(int index);
  void InsertImage(int index) override;
  void DeleteImage(int index) override;
  void Clear();
  void SetImage(int index, TVXBitmap* bitmap, TIOParams* params) override;
  // Like SetImage, raising OnImageLoaded when asked to. With thumbnailMade
  // the bitmap already is MakeStoreThumbnail's result for the current
  // thumbnailing (made by a loader thread) and is kept as it is.
  void SetImageEx(int index, TVXBitmap* bitmap, TIOParams* params, bool raiseLoaded,
                  bool thumbnailMade = false);
  // Frees the entry's stored pixels (and its display image) so that they
  // are loaded again when needed; an image that is lent out stays.
  void UnloadImage(int index);
  // The same for the stored pixels only: the display image stays.
  void ReleaseFullImage(int index);
  // Raises "Index out of bounds (%d)" or "Bitmap is unavailable".
  void CopyToBitmap(int index, TVXBitmap& target);
  std::string ImageFileName(int index) const override;
  void SetImageFileName(int index, const std::string& fileName) override;
  TIOParams* ImageParams(int index) override;
  TColor ImageBackground(int index) const override;
  void SetImageBackground(int index, TColor colour);
  // From the descriptor, or from the lent bitmap while one is out.
  int ImageWidth(int index);
  int ImageHeight(int index);
  bool HasImage(int index);

  // --- lending ----------------------------------------------------------------
  // The store's own borrow: no loading; the entry's parameters are copied
  // into the bitmap's when KeepParamsWithBitmaps is on.
  TVXBitmap* GetBitmap(int index);
  // Borrows from the paged store without copying parameters (the view's
  // GetTVXBitmap ends here once the entry holds an image).
  TVXBitmap* GetTVXBitmap(int index, bool fullSize) override;
  void ReleaseBitmap(int index, bool saveChanges) override;

  // Raises OnChange, sets the changed flag, clears the entry's text key, and
  // hands a pending structural change to OnChangedEx.
  void NotifyChange(int index);

 private:
  void RecreateImageList();
  void DeleteStoredImage(TVXImageInfo& entry);
  bool ValidIndex(int index) const { return index >= 0 && index < int(entries_.size()); }

  mutable std::recursive_mutex lock_;
  int imageCacheSize_ = 100;
  bool useTemporaryFile_;
  TIOMultiParams params_;
  bool keepParams_ = true;
  bool changed_ = false;
  std::string fileName_;
  TColor defaultBackground_ = clWindow;
  void* owner_;
  std::unique_ptr<TVXVirtualImageList> imageList_;
  std::vector<std::unique_ptr<TVXImageInfo>> entries_;
  TVXThumbnailing thumbnailing_;
};

class TVXMultiBitmap : public TVXCustomMultiBitmap {
 public:
  using TVXCustomMultiBitmap::TVXCustomMultiBitmap;
};

// Lets a free TVantorMIO keep its images in a TVXMultiBitmap. Run once;
// every TVXMultiBitmap constructor runs it as well.
void InstallVXMultiStoreFactory();

// Makes the thumbnail of the vxtThumb store: null when the bitmap is stored
// unchanged (see the rules of the thumbnail box).
std::unique_ptr<TVXBitmap> MakeStoreThumbnail(TVXBitmap& source, const TVXThumbnailing& how);

#endif
