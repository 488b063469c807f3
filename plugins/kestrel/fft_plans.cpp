// Planning and execution of batched 1-D transforms.
#include "fft_plans.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "match_types.h"

namespace kestrel {

namespace {

// The planner's lock, made before any plan and so gone after the last cached
// plan. Then the FFT library's own planner memory is given back too: once the
// plug-in is unloaded nothing could reach it any more.
struct Planner {
  std::mutex mutex;
  ~Planner() { fftwf_cleanup(); }
};

std::mutex& PlannerMutex() {
  static Planner planner;
  return planner.mutex;
}

// Matches waiting for the planner or planning: plans made ahead give way to
// them, so that a match waits for one plan ahead at most.
std::atomic<int> matchesPlanning{0};
thread_local bool planningAhead = false;

class PlanningLock {
 public:
  PlanningLock() {
    if (planningAhead) {
      while (matchesPlanning.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      ++matchesPlanning;
    }
    lock_ = std::unique_lock<std::mutex>(PlannerMutex());
  }
  ~PlanningLock() {
    lock_.unlock();
    if (!planningAhead) --matchesPlanning;
  }
  PlanningLock(const PlanningLock&) = delete;
  PlanningLock& operator=(const PlanningLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Estimated plans: measuring takes 0.4 to 1.5 s of a core for one tile side
// of 256 to 768 (most of a second for a whole scene's size), more than most
// matches; measuring bounded to a twentieth of a second found plans no
// faster than the estimate.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

// Plans for the matches to come are made once no match has run for this
// long: planning beside a match took one of the two cores from it (a whole
// 640 x 480 scene's plan set is 35 ms of planning, more than the match), and
// a process that exits right after its last match has nothing to wait for.
constexpr std::chrono::milliseconds kIdleBeforePlanning(50);
// Matches that follow each other without a pause (a batch of scenes) get
// their plans made beside them once a plan has waited this long (planning a
// whole scene's set takes 15 to 35 ms): by then it costs them a few per cent
// of their time, and the plans pay it back in the matches after.
constexpr std::chrono::milliseconds kLongestPlanWait(250);

// Tile sides come from a short list; very large templates add their own.
constexpr size_t kMaxTileSizes = 24;

void RequirePlan(fftwf_plan plan) {
  if (plan == nullptr)
    throw KestrelError(kstInternalError, "the FFT library could not plan a transform");
}

struct Scratch {
  explicit Scratch(size_t bytes)
      : a(static_cast<fftwf_complex*>(fftwf_malloc(bytes))),
        b(static_cast<fftwf_complex*>(fftwf_malloc(bytes))) {
    if (a == nullptr || b == nullptr) {
      fftwf_free(a);
      fftwf_free(b);
      throw std::bad_alloc();
    }
  }
  ~Scratch() {
    fftwf_free(a);
    fftwf_free(b);
  }
  fftwf_complex* a;
  fftwf_complex* b;
};

}   // namespace

int32_t PaddedSize(int32_t n) {
  for (int32_t m = std::max<int32_t>(n, 2);; ++m) {
    if (m % 2 != 0) continue;
    int32_t r = m;
    for (int32_t f : {2, 3, 5, 7})
      while (r % f == 0) r /= f;
    if (r == 1) return m;
  }
}

FftPlanSet::FftPlanSet(int32_t width, int32_t height)
    : width_(width), height_(height), complexStride_((ptrdiff_t(width / 2 + 1) + 7) / 8 * 8) {
  PlanningLock lock;
  Scratch scratch(PlaneBytes());
  const int n[1] = {width_};
  const int m[1] = {height_};
  const int rowCounts[2] = {std::min(kRowChunk, height_), height_ % kRowChunk};
  const int cw = SpectrumWidth();
  const int colCounts[2] = {std::min(kColumnChunk, cw), cw % kColumnChunk};
  const int cs = int(complexStride_), rs = int(RealStride());
  float* real = reinterpret_cast<float*>(scratch.b);
  try {
    for (int k = 0; k < 2; ++k) {
      if (rowCounts[k] == 0 || (k == 1 && rowCounts[1] == rowCounts[0])) continue;
      Plans& p = rowPlans_[k];
      p.rowsIn = fftwf_plan_many_dft_r2c(1, n, rowCounts[k], real, nullptr, 1, rs, scratch.b,
                                         nullptr, 1, cs, kPlanFlags);
      RequirePlan(p.rowsIn);
      p.rowsBack = fftwf_plan_many_dft_c2r(1, n, rowCounts[k], scratch.b, nullptr, 1, cs, real,
                                           nullptr, 1, rs, kPlanFlags);
      RequirePlan(p.rowsBack);
    }
    for (int k = 0; k < 2; ++k) {
      if (colCounts[k] == 0 || (k == 1 && colCounts[1] == colCounts[0])) continue;
      ColumnPlans& p = columnPlans_[k];
      p.forward = fftwf_plan_many_dft(1, m, colCounts[k], scratch.a, nullptr, cs, 1, scratch.a,
                                      nullptr, cs, 1, FFTW_FORWARD, kPlanFlags);
      RequirePlan(p.forward);
      p.backward = fftwf_plan_many_dft(1, m, colCounts[k], scratch.a, nullptr, cs, 1, scratch.a,
                                       nullptr, cs, 1, FFTW_BACKWARD, kPlanFlags);
      RequirePlan(p.backward);
    }
    const int both[2] = {height_, width_};
    const int realEmbed[2] = {height_, rs};
    const int complexEmbed[2] = {height_, cs};
    plane_ = fftwf_plan_many_dft_r2c(2, both, 1, real, realEmbed, 1, 0, scratch.a, complexEmbed, 1,
                                     0, kPlanFlags);
    RequirePlan(plane_);
  } catch (...) {
    DestroyPlans();
    throw;
  }
}

FftPlanSet::~FftPlanSet() {
  std::lock_guard<std::mutex> lock(PlannerMutex());
  DestroyPlans();
}

// Every plan made so far; the caller holds the planner's lock.
void FftPlanSet::DestroyPlans() noexcept {
  if (plane_ != nullptr) fftwf_destroy_plan(plane_);
  for (Plans& p : rowPlans_)
    for (fftwf_plan q : {p.rowsIn, p.rowsBack})
      if (q != nullptr) fftwf_destroy_plan(q);
  for (ColumnPlans& p : columnPlans_)
    for (fftwf_plan q : {p.forward, p.backward})
      if (q != nullptr) fftwf_destroy_plan(q);
}

std::vector<FftChunk> FftPlanSet::RowChunks(int32_t rows) const {
  std::vector<FftChunk> chunks;
  for (int32_t s = 0; s < rows && s < height_; s += kRowChunk)
    chunks.push_back({s, std::min(kRowChunk, height_ - s)});
  return chunks;
}

std::vector<FftChunk> FftPlanSet::ColumnChunks() const {
  std::vector<FftChunk> chunks;
  const int32_t cw = SpectrumWidth();
  for (int32_t s = 0; s < cw; s += kColumnChunk)
    chunks.push_back({s, std::min(kColumnChunk, cw - s)});
  return chunks;
}

const FftPlanSet::Plans& FftPlanSet::RowPlans(int32_t count) const {
  return count == std::min(kRowChunk, height_) ? rowPlans_[0] : rowPlans_[1];
}

const FftPlanSet::ColumnPlans& FftPlanSet::ColPlans(int32_t count) const {
  return count == std::min(kColumnChunk, SpectrumWidth()) ? columnPlans_[0] : columnPlans_[1];
}

void FftPlanSet::PlaneForward(float* in, fftwf_complex* out) const {
  fftwf_execute_dft_r2c(plane_, in, out);
}

void FftPlanSet::RowsForward(fftwf_complex* data, FftChunk rows) const {
  fftwf_complex* at = data + ComplexStride() * rows.start;
  fftwf_execute_dft_r2c(RowPlans(rows.count).rowsIn, reinterpret_cast<float*>(at), at);
}

void FftPlanSet::ColumnsForward(fftwf_complex* data, FftChunk columns) const {
  fftwf_execute_dft(ColPlans(columns.count).forward, data + columns.start, data + columns.start);
}

void FftPlanSet::ColumnsBackward(fftwf_complex* data, FftChunk columns) const {
  fftwf_execute_dft(ColPlans(columns.count).backward, data + columns.start, data + columns.start);
}

void FftPlanSet::RowsBackward(fftwf_complex* data, FftChunk rows) const {
  fftwf_complex* src = data + ComplexStride() * rows.start;
  fftwf_execute_dft_c2r(RowPlans(rows.count).rowsBack, src, reinterpret_cast<float*>(src));
}

TilePlans::TilePlans(int32_t size) : size_(size) {
  PlanningLock lock;
  Scratch scratch(PlaneBytes());
  const int n[2] = {size_, size_};
  const int realEmbed[2] = {size_, int(RealStride())};
  const int complexEmbed[2] = {size_, int(ComplexStride())};
  float* real = reinterpret_cast<float*>(scratch.a);
  forward_ = fftwf_plan_many_dft_r2c(2, n, 1, real, realEmbed, 1, 0, scratch.a, complexEmbed, 1, 0,
                                     kPlanFlags);
  backward_ = fftwf_plan_many_dft_c2r(2, n, 1, scratch.a, complexEmbed, 1, 0, real, realEmbed, 1, 0,
                                      kPlanFlags);
  if (forward_ == nullptr || backward_ == nullptr) {
    if (forward_ != nullptr) fftwf_destroy_plan(forward_);
    if (backward_ != nullptr) fftwf_destroy_plan(backward_);
    RequirePlan(nullptr);
  }
}

TilePlans::~TilePlans() {
  std::lock_guard<std::mutex> lock(PlannerMutex());
  fftwf_destroy_plan(forward_);
  fftwf_destroy_plan(backward_);
}

void TilePlans::Forward(float* plane) const {
  fftwf_execute_dft_r2c(forward_, plane, reinterpret_cast<fftwf_complex*>(plane));
}

void TilePlans::Backward(float* plane) const {
  fftwf_execute_dft_c2r(backward_, reinterpret_cast<fftwf_complex*>(plane), plane);
}

namespace {

struct TileCache {
  std::mutex mutex;
  std::map<int32_t, std::shared_ptr<const TilePlans>> entries;
};

TileCache& Tiles() {
  static TileCache cache;
  return cache;
}

struct SceneCache {
  std::mutex mutex;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<const FftPlanSet>> sets;
};

SceneCache& Scenes() {
  // The planner's lock must outlive the cache, whose plan sets take it when destroyed.
  PlannerMutex();
  static SceneCache cache;
  return cache;
}

// The plan set kept for a scene size, or none.
std::shared_ptr<const FftPlanSet> KeptPlanSet(int32_t width, int32_t height) {
  SceneCache& cache = Scenes();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.sets.find({width, height});
  return found != cache.sets.end() ? found->second : nullptr;
}

const std::shared_ptr<const FftPlanSet>& StorePlanSet(SceneCache& cache,
                                                      std::shared_ptr<const FftPlanSet> plans) {
  constexpr size_t kMaxSizes = 16;
  const std::pair<int32_t, int32_t> size{plans->Width(), plans->Height()};
  auto found = cache.sets.find(size);
  if (found != cache.sets.end()) return found->second;
  if (cache.sets.size() >= kMaxSizes) cache.sets.erase(cache.sets.begin());
  return cache.sets.emplace(size, std::move(plans)).first->second;
}

// Keeps newly made plans, unless plans of that size were kept meanwhile.
// The caller holds the cache's lock.
const std::shared_ptr<const TilePlans>& StorePlans(TileCache& cache, int32_t size,
                                                   std::shared_ptr<const TilePlans> plans) {
  std::shared_ptr<const TilePlans>& kept = cache.entries[size];
  if (!kept) kept = std::move(plans);
  if (cache.entries.size() > kMaxTileSizes) {
    auto smallest = cache.entries.begin();
    if (smallest->first == size) ++smallest;
    cache.entries.erase(smallest);
  }
  return cache.entries[size];
}

// Plans made away from the matches, one at a time, on a thread started on
// the first request and joined when the library is unloaded. Each waits
// until the matcher has been idle for a moment, or at most a quarter second.
class BackgroundPlanner {
 public:
  BackgroundPlanner() {
    // Made before this object, so gone after it and its thread.
    PlannerMutex();
    Tiles();
    Scenes();
  }
  ~BackgroundPlanner() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Square tile plans of `width` when `height` is 0, else a whole scene's
  // plan set. False when no thread could be started; the request is then
  // dropped.
  bool Request(int32_t width, int32_t height) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
          return false;
        }
      }
      for (const Job& queued : queue_)
        if (queued.width == width && queued.height == height) return true;
      queue_.push_back({width, height, std::chrono::steady_clock::now()});
    }
    wake_.notify_all();
    return true;
  }

  void MatchStarted() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++matching_;
  }

  void MatchEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --matching_;
      lastMatchEnd_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }

  // Whether the thread is making the tile plans of this side right now.
  bool MakingTile(int32_t side) {
    std::lock_guard<std::mutex> lock(mutex_);
    return makingTile_ == side;
  }

  // Returns once the thread is not making the tile plans of this side.
  void WaitForTile(int32_t side) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return makingTile_ != side; });
  }

 private:
  struct Job {
    int32_t width;
    int32_t height;
    std::chrono::steady_clock::time_point asked;
  };

  void Serve() {
    planningAhead = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const auto longest = queue_.front().asked + kLongestPlanWait;
      const auto due =
          matching_ > 0 ? longest : std::min(lastMatchEnd_ + kIdleBeforePlanning, longest);
      if (std::chrono::steady_clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      const Job job = queue_.front();
      queue_.pop_front();
      busy_ = true;
      makingTile_ = job.height == 0 ? job.width : 0;
      lock.unlock();
      Make(job);
      lock.lock();
      busy_ = false;
      makingTile_ = 0;
      idle_.notify_all();
    }
  }

  static void Make(const Job& job) {
    // Plans made ahead are only a saving: a match that needs plans that
    // could not be made here makes them itself.
    if (job.height != 0) {
      if (KeptPlanSet(job.width, job.height)) return;
      std::shared_ptr<const FftPlanSet> set;
      try {
        set = std::make_shared<const FftPlanSet>(job.width, job.height);
      } catch (...) {
        return;
      }
      SceneCache& cache = Scenes();
      std::lock_guard<std::mutex> lock(cache.mutex);
      StorePlanSet(cache, std::move(set));
      return;
    }
    {
      TileCache& cache = Tiles();
      std::lock_guard<std::mutex> lock(cache.mutex);
      if (cache.entries.count(job.width) != 0) return;
    }
    std::shared_ptr<const TilePlans> plans;
    try {
      plans = std::make_shared<const TilePlans>(job.width);
    } catch (...) {
      return;
    }
    TileCache& cache = Tiles();
    std::lock_guard<std::mutex> lock(cache.mutex);
    StorePlans(cache, job.width, std::move(plans));
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  int matching_ = 0;
  std::chrono::steady_clock::time_point lastMatchEnd_;
  bool busy_ = false;
  int32_t makingTile_ = 0;   // the tile side in the making, or 0
  bool stopping_ = false;
  std::thread thread_;
};

BackgroundPlanner& Background() {
  static BackgroundPlanner planner;
  return planner;
}

}   // namespace

MatchActivity::MatchActivity() { Background().MatchStarted(); }

MatchActivity::~MatchActivity() { Background().MatchEnded(); }

std::shared_ptr<const TilePlans> TilePlansFor(int32_t size) {
  BackgroundPlanner& background = Background();
  TileCache& cache = Tiles();
  const auto kept = [&]() -> std::shared_ptr<const TilePlans> {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.entries.find(size);
    return found != cache.entries.end() ? found->second : nullptr;
  };
  if (auto plans = kept()) return plans;
  // Plans the planning thread is making are ready sooner than new ones.
  background.WaitForTile(size);
  if (auto plans = kept()) return plans;
  // Planning takes its own lock; two threads may plan the same size, one set is kept.
  auto plans = std::make_shared<const TilePlans>(size);
  std::lock_guard<std::mutex> lock(cache.mutex);
  return StorePlans(cache, size, std::move(plans));
}

bool TilePlansMade(int32_t size) {
  {
    TileCache& cache = Tiles();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.entries.count(size) != 0) return true;
  }
  return Background().MakingTile(size);
}

void PlanTilesAhead(std::initializer_list<int32_t> sizes) {
  BackgroundPlanner& background = Background();
  TileCache& cache = Tiles();
  for (int32_t size : sizes) {
    {
      std::lock_guard<std::mutex> lock(cache.mutex);
      if (cache.entries.count(size) != 0) continue;
    }
    background.Request(size, 0);
  }
}

void WaitForBackgroundPlans() { Background().Wait(); }

std::shared_ptr<const FftPlanSet> PlansFor(int32_t width, int32_t height) {
  Background();
  if (auto kept = KeptPlanSet(width, height)) return kept;
  // Planning takes its own lock; two threads may plan the same size, one set is kept.
  auto plans = std::make_shared<const FftPlanSet>(width, height);
  SceneCache& cache = Scenes();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return StorePlanSet(cache, std::move(plans));
}

std::shared_ptr<const FftPlanSet> PlansReadyFor(int32_t width, int32_t height) {
  if (auto kept = KeptPlanSet(width, height)) return kept;
  Background().Request(width, height);
  return nullptr;
}

}   // namespace kestrel
