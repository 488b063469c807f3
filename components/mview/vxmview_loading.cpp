// How the thumbnail view gets pictures for entries that have only a file
// name: at once on the GUI thread, or through the loader threads while it
// paints, with look-ahead requests and the unloading of far entries.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "vantorio.h"
#include "vxmview.h"
#include "vxmview_placeholders.h"
#include "vxpixelblend.h"
#include "vxxBitmaps.h"

namespace {

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}   // namespace

int TVXCustomMView::ThreadPoolSize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return loader_ ? loader_->ThreadPoolSize() : 0;
}

void TVXCustomMView::SetThreadPoolSize(int v) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (loader_) loader_->SetThreadPoolSize(v);
}

bool TVXCustomMView::LoaderBusy() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return loader_ && loader_->Busy();
}

std::vector<int> TVXCustomMView::LoadRequests() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return loader_ ? loader_->Requests().Indexes() : std::vector<int>{};
}

bool TVXCustomMView::QueueLoad(int index, int position, bool lookAhead) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!loader_ || loader_->ThreadPoolSize() == 0 || destroying_) return false;
  TVXImageInfo* entry = store_->Entry(index);
  if (!entry) return false;
  const std::string& name = entry->FileName();
  // Frames of multi-frame files, folders and drives, and metafiles load on
  // the GUI thread.
  if (name.empty() || entry->FrameReference() || name.find("::") != std::string::npos) return false;
  if (entry->LoadState == vxlsFolder || entry->LoadState == vxlsDrive) return false;
  const std::string ext = LowerExtension(name);
  if (ext == ".emf" || ext == ".wmf") return false;
  SyncThumbnailing();
  queuedThumbnailing_ = store_->Thumbnailing();
  loader_->Queue(index, position, lookAhead);
  loader_->Signal();
  return true;
}

bool TVXCustomMView::LoadWhilePainting(int index) {
  // The selected entry is wanted at once (an attached view or the
  // application reads it next); so is every entry without loader threads.
  const bool now =
      (index == selectedIndex_ && storeType_ != vxtFastThumb) || !QueueLoad(index, queuePosition_);
  if (!now) {
    ++queuePosition_;
    return false;
  }
  const TVXLoadState before = store_->Entry(index)->LoadState;
  if (LoadEntryNow(index, storeType_)) return false;
  // A file that cannot be read leaves the list when asked to, unless the
  // application supplied a picture for it.
  if (!(ioOptionsEx_ & vxixRemoveCorrupted) || before != vxlsNormal ||
      store_->Entry(index)->LoadState == vxlsSupplied)
    return false;
  DeleteImage(index);
  return true;
}

void TVXCustomMView::QueueLookAhead() {
  if (!loader_ || lookAhead_ <= 0 || loader_->ThreadPoolSize() == 0) return;
  const TVXLoadRequests& requests = loader_->Requests();
  if (requests.Last() < requests.First()) return;
  const int end = std::min(ImageCount() - 1, requests.Last() + lookAhead_);
  for (int j = requests.Last() + 1; j <= end; ++j) {
    TVXImageInfo* entry = store_->Entry(j);
    if (!entry->Image && !entry->DisplayImage && !entry->FileName().empty()) QueueLoad(j, -1, true);
  }
}

void TVXCustomMView::UnloadFarEntries() {
  if (keepDistance_ < 0 || !loader_) return;
  const TVXLoadRequests& requests = loader_->Requests();
  if (requests.Last() < requests.First()) return;
  const int distance = std::max(lookAhead_, keepDistance_);
  for (int i = 0; i < ImageCount(); ++i) {
    if (i >= requests.First() - distance && i <= requests.Last() + distance) continue;
    TVXImageInfo* entry = store_->Entry(i);
    // Only entries that can be read again: frames of a file.
    if (entry->Image && entry->FrameReference()) store_->UnloadImage(i);
  }
}

bool TVXCustomMView::PrepareWorker(TVXLoadWorker& worker) {
  const int index = worker.Index;
  TVXImageInfo* entry = store_->Entry(index);
  if (!entry || entry->Image) return false;
  std::string name = entry->FileName();
  if (OnGetLoadFilename) OnGetLoadFilename(this, index, name);
  if (name.empty()) return false;
  int32_t frame = 0;
  const std::string filePart = EntryFileOf(name, &frame);
  worker.Entry = entry;
  worker.FileName = filePart;
  worker.FileType = FileTypeFromExtension(filePart);
  worker.Bitmap = std::make_unique<TVXBitmap>();
  worker.IO = std::make_unique<TVantorIO>();
  PrepareLoad(*worker.IO, worker.Bitmap.get(), index, frame, mio_ && mio_->AutoAdjustDPI());
  if (queuedThumbnailing_.StoreType == vxtThumb)
    worker.ThumbnailFor = std::make_unique<TVXThumbnailing>(queuedThumbnailing_);
  return true;
}

void TVXCustomMView::WorkerDone(TVXLoadWorker& worker) {
  const int index = worker.Index;
  TVXImageInfo* entry = store_->Entry(index);
  // The entry changed under the load (replaced, or loaded meanwhile on the
  // GUI thread and perhaps lent out): its own image wins.
  if (!entry || entry != worker.Entry || entry->Image || !worker.Bitmap || destroying_) return;
  TVXLoadState state = worker.Loaded ? vxlsNormal : entry->LoadState;
  if (!worker.Loaded) FailedImage(*worker.Bitmap, index, state);
  entry->LoadState = state;
  SyncThumbnailing();
  // The thread's thumbnail serves only when the view's thumbnail settings
  // are still those it was made for.
  const bool made = worker.Loaded && worker.Thumbnail && worker.ThumbnailFor &&
                    *worker.ThumbnailFor == store_->Thumbnailing();
  store_->SetImageEx(index, made ? worker.Thumbnail.get() : worker.Bitmap.get(),
                     &worker.IO->Params(), true, made);
  if (entry->DisplayImage) DropDisplayImage(*entry);
  InvalidateEntry(index);
}

void TVXCustomMView::DrawLoadingIcon(platform::GdiBitmap& target, int boxLeft, int boxTop,
                                     int boxWidth, int boxHeight) {
  if (!loadingIcon_ || loadingIconBox_.X != boxWidth || loadingIconBox_.Y != boxHeight) {
    auto icon = std::make_unique<TVXBitmap>();
    const TResampleFilter filter = displayFilter_ == rfNone ? rfFastLinear : displayFilter_;
    if (!FittedInternalIcon("VXMVRES_1000", boxWidth, boxHeight, filter, *icon)) return;
    if (icon->PixelFormat() != vx24RGB) icon->SetPixelFormat(vx24RGB);
    loadingIcon_ = std::move(icon);
    loadingIconBox_ = TPoint{boxWidth, boxHeight};
  }
  TVXBitmap& icon = *loadingIcon_;
  const int left = boxLeft + (boxWidth - icon.Width()) / 2;
  const int top = boxTop + (boxHeight - icon.Height()) / 2;
  TVXBitmap* alpha = icon.AlphaChannelOrNull();
  const int bytesPerPixel = target.BitsPerPixel() / 8;
  const int x0 = std::max(0, -left);
  const int x1 = std::min(icon.Width(), target.Width() - left);
  const int y0 = std::max(0, -top);
  const int y1 = std::min(icon.Height(), target.Height() - top);
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y)
    BlendPixels24(target.Row(top + y) + int64_t(left + x0) * bytesPerPixel, bytesPerPixel,
                  icon.Scanline(y) + x0 * 3, alpha ? alpha->Scanline(y) + x0 : nullptr, x1 - x0);
}
