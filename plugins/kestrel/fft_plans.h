// Reusable FFTW plans for the two-dimensional transforms of one padded size.
//
// A 2-D transform is done as batches of 1-D row and column transforms, so that
// the rows of a template that are all zero can be skipped, only the rows of the
// result that are needed are formed, and the batches can run on all cores.
// FFTW's planner is not thread-safe: plans are made under one lock and kept;
// executing a plan on other, equally aligned arrays is safe from any thread.
#ifndef KESTREL_FFT_PLANS_H
#define KESTREL_FFT_PLANS_H

#include <fftw3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestrel {

struct FftChunk {
  int32_t start;
  int32_t count;
};

class FftPlanSet {
 public:
  static constexpr int32_t kRowChunk = 64;
  static constexpr int32_t kColumnChunk = 128;

  // For a real size of `width` x `height` (both even-friendly sizes from PaddedSize).
  FftPlanSet(int32_t width, int32_t height);
  ~FftPlanSet();
  FftPlanSet(const FftPlanSet&) = delete;
  FftPlanSet& operator=(const FftPlanSet&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t SpectrumWidth() const { return width_ / 2 + 1; }
  // Distance between rows: complex values in a spectrum, floats in a real plane.
  ptrdiff_t ComplexStride() const { return complexStride_; }
  ptrdiff_t RealStride() const { return 2 * complexStride_; }
  size_t PlaneBytes() const { return size_t(complexStride_) * height_ * sizeof(fftwf_complex); }

  // Chunks covering rows [0, rows) (the last may reach beyond, never past the height).
  std::vector<FftChunk> RowChunks(int32_t rows) const;
  std::vector<FftChunk> ColumnChunks() const;

  // A whole real plane to its spectrum, out of place, in one 2-D transform.
  void PlaneForward(float* in, fftwf_complex* out) const;
  // Real rows to spectrum rows in place.
  void RowsForward(fftwf_complex* data, FftChunk rows) const;
  void ColumnsForward(fftwf_complex* data, FftChunk columns) const;
  void ColumnsBackward(fftwf_complex* data, FftChunk columns) const;
  // Spectrum rows back to real rows in place (unnormalised).
  void RowsBackward(fftwf_complex* data, FftChunk rows) const;

 private:
  void DestroyPlans() noexcept;
  struct Plans {
    fftwf_plan rowsIn = nullptr;
    fftwf_plan rowsBack = nullptr;
  };
  struct ColumnPlans {
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
  };
  const Plans& RowPlans(int32_t count) const;
  const ColumnPlans& ColPlans(int32_t count) const;

  int32_t width_, height_;
  ptrdiff_t complexStride_;
  Plans rowPlans_[2];   // full chunk, remainder
  ColumnPlans columnPlans_[2];
  fftwf_plan plane_ = nullptr;
};

// In-place two-dimensional transforms of one square tile: a real plane of
// `size` rows, RealStride() floats apart, to its spectrum and back.
class TilePlans {
 public:
  explicit TilePlans(int32_t size);
  ~TilePlans();
  TilePlans(const TilePlans&) = delete;
  TilePlans& operator=(const TilePlans&) = delete;

  int32_t Size() const { return size_; }
  int32_t SpectrumWidth() const { return size_ / 2 + 1; }
  ptrdiff_t ComplexStride() const { return size_ / 2 + 1; }
  ptrdiff_t RealStride() const { return 2 * ComplexStride(); }
  size_t PlaneBytes() const { return size_t(ComplexStride()) * size_ * sizeof(fftwf_complex); }

  // Each on a buffer of PlaneBytes() from AlignedBuffer (the plans expect its alignment).
  void Forward(float* plane) const;
  void Backward(float* plane) const;   // unnormalised

 private:
  int32_t size_;
  fftwf_plan forward_ = nullptr;
  fftwf_plan backward_ = nullptr;
};

// The shared tile plans for a size; made on first use. Throws on failure.
std::shared_ptr<const TilePlans> TilePlansFor(int32_t size);

// Whether the tile plans for a size are made already, or in the making on
// the planning thread (TilePlansFor then waits for them).
bool TilePlansMade(int32_t size);

// A match in progress, for as long as the object lives. The planning thread
// makes nothing while a match runs, nor until the matcher has been idle for
// a moment (it would take a core from the match), unless a plan has waited
// a quarter second through matches that follow each other without a pause.
class MatchActivity {
 public:
  MatchActivity();
  ~MatchActivity();
  MatchActivity(const MatchActivity&) = delete;
  MatchActivity& operator=(const MatchActivity&) = delete;
};

// Makes plans for these sizes on the planning thread, in this order, so that
// the first match that needs them finds them ready (and the FFT library's
// planner already set up).
void PlanTilesAhead(std::initializer_list<int32_t> sizes);

// Returns once the plans asked for on that thread are made.
void WaitForBackgroundPlans();

// Smallest size >= n made of the factors 2, 3, 5 and 7 (fast for FFTW), even.
int32_t PaddedSize(int32_t n);

// The shared plan set for a padded size; made on first use. Throws on failure.
std::shared_ptr<const FftPlanSet> PlansFor(int32_t width, int32_t height);

// The plan set for a padded size if it is made; if not, null, and the set is
// made on the planning thread for the matches to come.
std::shared_ptr<const FftPlanSet> PlansReadyFor(int32_t width, int32_t height);

}   // namespace kestrel

#endif
