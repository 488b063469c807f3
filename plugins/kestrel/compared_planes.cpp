// Conversion of scene, template and mask pixels into compared samples.
#include "compared_planes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parallel_for.h"

namespace kestrel {

namespace {

// Luma weights for samples stored blue, green, red.
constexpr float kLumaBlue = 0.114f;
constexpr float kLumaGreen = 0.587f;
constexpr float kLumaRed = 0.299f;

void RequireFinite(const float* values, int32_t count, const char* what) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i]))
      throw KestrelError(kstInvalidArgument,
                         std::string(what) + " holds a sample that is not a finite number");
}

// Band of rows handed to one piece of parallel work.
constexpr int32_t kRowBand = 32;

// The shift only has to be near the mean to keep the transforms precise:
// every eighth row gives it. A whole number keeps integer samples exact.
void MeasureOffsets(const PixelView& view, int32_t compared, ComparedPlanes* planes) {
  // This fast path takes the same condition as StoresPixelsAlone, so each compared channel is one
  // byte of the pixel. Only rows 0, 8, 16 and so on are summed, each into the sum of its band and
  // channel, so no two threads write the same slot.
  if (view.depth == kstDepth8U && (compared == 3 || view.channels == 1)) {
    // Bytes add up exactly as whole numbers, to the sum the floats give, in
    // any order: bands of rows on all cores (a scene of 30000 x 20000 pixels
    // took a fifth of a second on one).
    const int32_t step = view.channels;
    // This is the number of sampled rows, rounded up so that the last sampled row still lies
    // inside the image: a height of 20 samples rows 0, 8 and 16.
    const int32_t sampled = (view.height + 7) / 8;
    const int32_t bands = (sampled + kRowBand - 1) / kRowBand;
    std::vector<uint64_t> sums(size_t(bands) * compared, 0);
    ParallelFor(bands, [&](int64_t band) {
      const int32_t end = std::min(sampled, int32_t(band + 1) * kRowBand);
      for (int32_t i = int32_t(band) * kRowBand; i < end; ++i)
        for (int32_t c = 0; c < compared; ++c) {
          const unsigned char* p = view.Row(8 * i) + c;
          uint64_t rowSum = 0;
          // A row sum is at most width times 255, far inside uint64_t, so byte sums add exactly in
          // any order.
          for (int32_t x = 0; x < view.width; ++x) rowSum += p[ptrdiff_t(x) * step];
          sums[size_t(band) * compared + c] += rowSum;
        }
    });
    // The mean over the sampled pixels is rounded to a whole number: a sum of 1000 over 8 samples
    // gives an offset of 125.
    const double count = double(sampled) * view.width;
    for (int32_t c = 0; c < compared; ++c) {
      uint64_t sum = 0;
      for (int32_t b = 0; b < bands; ++b) sum += sums[size_t(b) * compared + c];
      planes->offset[c] = std::round(double(sum) / count);
    }
    return;
  }
  // In the general path, gray (luma) or float samples are read through ReadCompared. Values that
  // are not finite are left out of the sum, so the offset stays finite even before
  // BuildScenePlanes rejects such a scene.
  std::vector<float> row(size_t(view.width));
  for (int32_t c = 0; c < compared; ++c) {
    double sum = 0, count = 0;
    for (int32_t y = 0; y < view.height; y += 8) {
      ReadCompared(view, compared, c, y, 0, view.width, row.data());
      for (float v : row)
        if (std::isfinite(v)) sum += v;
      count += view.width;
    }
    planes->offset[c] = std::round(sum / count);
  }
}

// 8-bit samples need no measuring: bounds from their range stand in for the
// measured values that the error estimates need.
void ByteBounds(ComparedPlanes* planes) {
  // A byte shifted by its offset lies within the larger of its distances to 0 and to 255. An
  // offset of 100 gives maxAbs 155. No root mean square can exceed that value, so it serves for
  // rms too.
  for (int32_t c = 0; c < planes->channels; ++c) {
    planes->maxAbs[c] = std::max(planes->offset[c], 255.0 - planes->offset[c]);
    planes->rms[c] = planes->maxAbs[c];
  }
}

}   // namespace

void ReadCompared(const PixelView& view, int32_t compared, int32_t channel, int32_t y, int32_t x,
                  int32_t count, float* out) {
  // Without a colour conversion, the channel is read directly. Otherwise the gray value is formed
  // from channels 0, 1 and 2 with the luma weights.
  if (compared == 3 || view.channels == 1) {
    ReadChannel(view, y, x, count, channel, out);
    return;
  }
  // Small pieces on the stack: exact scores read one window row at a time.
  constexpr int32_t kPiece = 256;
  // `out` itself holds the blue samples, so it must have room for `count` floats. A count of 600
  // is done in pieces of 256, 256 and 88.
  float green[kPiece], red[kPiece];
  for (int32_t start = 0; start < count; start += kPiece) {
    const int32_t n = std::min(kPiece, count - start);
    float* o = out + start;
    ReadChannel(view, y, x + start, n, 0, o);
    ReadChannel(view, y, x + start, n, 1, green);
    ReadChannel(view, y, x + start, n, 2, red);
    for (int32_t i = 0; i < n; ++i)
      o[i] = kLumaBlue * o[i] + kLumaGreen * green[i] + kLumaRed * red[i];
  }
}

int32_t ComparedChannels(const PixelView& scene, const PixelView& templ) {
  return scene.channels >= 3 && templ.channels >= 3 ? 3 : 1;
}

void BuildScenePlanes(const PixelView& view, int32_t compared, ptrdiff_t stride, int32_t rows,
                      ComparedPlanes* planes) {
  planes->width = view.width;
  planes->height = view.height;
  planes->channels = compared;
  planes->stride = stride;
  planes->rows = rows;
  planes->planeStride = stride * rows;
  planes->storage = AlignedBuffer(size_t(planes->planeStride) * compared * sizeof(float));
  const bool isFloat = view.depth == kstDepth32F;
  const bool gray = compared == 1 && view.channels > 1;
  // Luma weights and float depths give fractional samples. Only channels read straight from
  // integer depths stay whole numbers.
  planes->integral = !isFloat && !gray;
  // The offsets must be known before conversion, because each stored sample has its channel's
  // offset subtracted.
  MeasureOffsets(view, compared, planes);

  const int32_t bands = (view.height + kRowBand - 1) / kRowBand;
  // Per band and channel: sum of squares, largest stored magnitude, largest sample magnitude.
  std::vector<double> stats(size_t(bands) * compared * 3, 0.0);
  const int32_t step = view.channels;
  // 8-bit samples need no measuring: their range bounds everything the
  // error estimates need, so one pass converts and shifts all channels.
  const bool bytes = view.depth == kstDepth8U && !gray;
  ParallelFor(bands, [&](int64_t band) {
    const int32_t y0 = int32_t(band) * kRowBand;
    const int32_t y1 = std::min(view.height, y0 + kRowBand);
    if (bytes) {
      for (int32_t y = y0; y < y1; ++y) {
        const unsigned char* __restrict p = view.Row(y);
        if (compared == 3 && step == 3) {
          // The common case, blue green red: one pass over the row feeds all three planes.
          float* __restrict o0 = planes->Row(0, y);
          float* __restrict o1 = planes->Row(1, y);
          float* __restrict o2 = planes->Row(2, y);
          const float s0 = float(planes->offset[0]), s1 = float(planes->offset[1]),
                      s2 = float(planes->offset[2]);
          for (int32_t x = 0; x < view.width; ++x) {
            o0[x] = float(p[3 * x]) - s0;
            o1[x] = float(p[3 * x + 1]) - s1;
            o2[x] = float(p[3 * x + 2]) - s2;
          }
        } else {
          for (int32_t c = 0; c < compared; ++c) {
            float* __restrict out = planes->Row(c, y);
            const float shift = float(planes->offset[c]);
            const unsigned char* q = p + c;
            for (int32_t x = 0; x < view.width; ++x) out[x] = float(q[x * step]) - shift;
          }
        }
        // Columns from width up to stride are zeroed so that the transforms see zero padding. This
        // needs stride to be at least the width.
        for (int32_t c = 0; c < compared; ++c)
          std::memset(planes->Row(c, y) + view.width, 0,
                      sizeof(float) * size_t(stride - view.width));
      }
      return;
    }
    // Each band writes only its own slice of `stats`: the sum of squares, the largest stored
    // magnitude and the largest raw magnitude.
    for (int32_t c = 0; c < compared; ++c) {
      double* s = &stats[(size_t(band) * compared + c) * 3];
      const float shift = float(planes->offset[c]);
      for (int32_t y = y0; y < y1; ++y) {
        float* out = planes->Row(c, y);
        ReadCompared(view, compared, c, y, 0, view.width, out);
        if (isFloat) RequireFinite(out, view.width, "the scene");
        // Eight independent lanes let the compiler use vector instructions.
        float rawMax[8] = {}, storedMax[8] = {};
        double sq[8] = {};
        int32_t x = 0;
        for (; x + 8 <= view.width; x += 8)
          for (int32_t k = 0; k < 8; ++k) {
            const float v = out[x + k];
            rawMax[k] = std::max(rawMax[k], std::fabs(v));
            const float q = v - shift;
            out[x + k] = q;
            storedMax[k] = std::max(storedMax[k], std::fabs(q));
            sq[k] += double(q) * q;
          }
        for (; x < view.width; ++x) {
          rawMax[0] = std::max(rawMax[0], std::fabs(out[x]));
          const float q = out[x] - shift;
          out[x] = q;
          storedMax[0] = std::max(storedMax[0], std::fabs(q));
          sq[0] += double(q) * q;
        }
        for (int32_t k = 0; k < 8; ++k) {
          s[0] += sq[k];
          s[1] = std::max(s[1], double(storedMax[k]));
          s[2] = std::max(s[2], double(rawMax[k]));
        }
        std::memset(out + view.width, 0, sizeof(float) * size_t(stride - view.width));
      }
    }
  });
  // Rows from height up to `rows` are cleared for every plane after the parallel part.
  for (int32_t c = 0; c < compared; ++c) {
    std::memset(planes->Row(c, view.height), 0,
                sizeof(float) * size_t(stride) * size_t(rows - view.height));
  }

  const double count = double(view.width) * view.height;
  double range = 0;
  for (int32_t c = 0; c < compared; ++c) {
    double sq = 0, mx = 0;
    for (int32_t b = 0; b < bands; ++b) {
      const double* s = &stats[(size_t(b) * compared + c) * 3];
      sq += s[0];
      mx = std::max(mx, s[1]);
      range = std::max(range, s[2]);
    }
    // rms and maxAbs describe the shifted samples that the transforms actually see.
    planes->rms[c] = std::sqrt(sq / count);
    planes->maxAbs[c] = mx;
  }
  if (bytes) ByteBounds(planes);
  // A float scene's range is its largest raw magnitude, or 1 if every sample is zero. Integer
  // depths use their nominal range.
  planes->range = isFloat ? (range > 0 ? range : 1.0) : NominalRange(view.depth);
}

bool StoresPixelsAlone(const PixelView& view, int32_t compared) {
  return view.depth == kstDepth8U && (compared == 3 || view.channels == 1);
}

// An empty storage and a stride of 0 mark the planes as described only. ReadStored tests
// storage.Data() to choose between the stored planes and the pixels.
void DescribeBytePlanes(const PixelView& view, int32_t compared, ComparedPlanes* planes) {
  planes->width = view.width;
  planes->height = view.height;
  planes->channels = compared;
  planes->stride = 0;
  planes->rows = view.height;
  planes->planeStride = 0;
  planes->storage = AlignedBuffer();
  planes->integral = true;
  MeasureOffsets(view, compared, planes);
  ByteBounds(planes);
  planes->range = NominalRange(view.depth);
}

void DescribeColumns(const ComparedPlanes& whole, const PixelView& pixels, int32_t x,
                     int32_t width, ComparedPlanes* part, PixelView* partPixels) {
  *partPixels = pixels;
  // The pixel pointer moves by x pixels counted in bytes, which fits the 8-bit scenes that
  // only-described planes come from.
  partPixels->row0 = pixels.row0 + ptrdiff_t(x) * pixels.channels;
  partPixels->width = width;
  part->width = width;
  part->height = whole.height;
  part->channels = whole.channels;
  part->stride = 0;
  part->rows = whole.rows;
  part->planeStride = 0;
  part->storage = AlignedBuffer();
  part->range = whole.range;
  part->integral = whole.integral;
  part->firstRow = whole.firstRow;
  // All three slots are copied whatever the channel count, so the part's shifts and bounds equal
  // the whole scene's.
  for (int32_t c = 0; c < 3; ++c) {
    part->offset[c] = whole.offset[c];
    part->rms[c] = whole.rms[c];
    part->maxAbs[c] = whole.maxAbs[c];
  }
}

void ReadStored(const ComparedPlanes& planes, const PixelView* pixels, int32_t channel, int32_t y,
                int32_t x, int32_t count, float* out) {
  if (planes.storage.Data() != nullptr) {
    std::memcpy(out, planes.Row(channel, y) + x, sizeof(float) * size_t(count));
    return;
  }
  // As BuildScenePlanes converts bytes, to the same bits.
  const int32_t step = pixels->channels;
  // `step` is the pixel's channel count. The converted samples match BuildScenePlanes bit for bit
  // because the same float subtraction is done.
  const unsigned char* __restrict p = pixels->Row(y) + ptrdiff_t(x) * step + channel;
  const float shift = float(planes.offset[channel]);
  // The common layouts with their step known, so that the loops become vector code.
  if (step == 1)
    for (int32_t i = 0; i < count; ++i) out[i] = float(p[i]) - shift;
  else if (step == 3)
    for (int32_t i = 0; i < count; ++i) out[i] = float(p[3 * ptrdiff_t(i)]) - shift;
  else
    for (int32_t i = 0; i < count; ++i) out[i] = float(p[ptrdiff_t(i) * step]) - shift;
}

void BuildTemplateModel(const PixelView& templ, const PixelView* mask, int32_t compared,
                        TemplateModel* model) {
  const int32_t w = templ.width, h = templ.height;
  const size_t n = size_t(w) * h;
  model->width = w;
  model->height = h;
  model->channels = compared;
  model->masked = mask != nullptr;

  std::vector<float> row(static_cast<size_t>(w));
  // Without a mask every weight is 1. Mask values are clamped at zero, so negative weights count
  // as 0.
  model->weight.assign(n, 1.0);
  if (mask != nullptr) {
    for (int32_t y = 0; y < h; ++y) {
      ReadChannel(*mask, y, 0, w, 0, row.data());
      if (mask->depth == kstDepth32F) RequireFinite(row.data(), w, "the mask");
      for (int32_t x = 0; x < w; ++x) model->weight[size_t(y) * w + x] = std::max(0.0f, row[x]);
    }
  }
  model->weightSum = 0;
  model->weightMax = 0;
  double weightSq = 0;
  // For a 10 x 10 template without a mask, this gives weightSum 100, weightMax 1 and weightNorm2
  // 10.
  for (double v : model->weight) {
    model->weightSum += v;
    model->weightMax = std::max(model->weightMax, v);
    weightSq += v * v;
  }
  model->weightNorm2 = std::sqrt(weightSq);

  double range = NominalRange(templ.depth);
  double measured = 0;
  for (int32_t c = 0; c < compared; ++c) {
    model->samples[c].resize(n);
    for (int32_t y = 0; y < h; ++y) {
      ReadCompared(templ, compared, c, y, 0, templ.width, row.data());
      if (templ.depth == kstDepth32F) RequireFinite(row.data(), w, "the template");
      for (int32_t x = 0; x < w; ++x) {
        model->samples[c][size_t(y) * w + x] = row[x];
        measured = std::max(measured, double(std::fabs(row[x])));
      }
    }
  }
  // A float template's range is its largest magnitude, or 1 if every sample is zero.
  if (templ.depth == kstDepth32F) range = measured > 0 ? measured : 1.0;

  model->varianceSum = 0;
  for (int32_t c = 0; c < compared; ++c) {
    double mean = 0;
    // If every weight is zero, the mean stays 0 rather than dividing by zero.
    if (model->weightSum > 0) {
      for (size_t i = 0; i < n; ++i) mean += model->weight[i] * model->samples[c][i];
      mean /= model->weightSum;
    }
    model->mean[c] = mean;
    model->centred[c].resize(n);
    double norm = 0;
    // centred holds the weight times the deviation, and varianceSum adds the weight times the
    // squared deviation. With weights 1 and samples 2 and 4, the mean is 3, centred is −1 and 1,
    // varianceSum is 2 and centredNorm2 is √2.
    for (size_t i = 0; i < n; ++i) {
      const double d = model->samples[c][i] - mean;
      const double v = model->weight[i] * d;
      model->centred[c][i] = v;
      norm += v * v;
      model->varianceSum += v * d;
    }
    model->centredNorm2[c] = std::sqrt(norm);
  }
  model->sampleMax = measured;

  // Whole numbers in every sample and weight: scores may then come from exact
  // integer sums (WholeSumsFit checks that they stay in range).
  model->whole = true;
  // Every weight and sample must be a whole number no larger than 65535. Negative whole samples
  // pass this test.
  for (double v : model->weight) model->whole = model->whole && v == std::floor(v) && v <= 65535;
  for (int32_t c = 0; c < compared && model->whole; ++c)
    for (double v : model->samples[c])
      model->whole = model->whole && v == std::floor(v) && v <= 65535;
  model->wholeRuns.clear();
  if (model->whole) {
    model->wholeWeight.assign(model->weight.begin(), model->weight.end());
    for (int32_t y = 0; y < h; ++y) {
      const int32_t* row = &model->wholeWeight[size_t(y) * w];
      // Each row is split into runs of equal weight, and zero-weight runs are dropped. A row of
      // weights 1 1 0 2 gives the runs (y, 0, 2, 1) and (y, 3, 4, 2).
      for (int32_t x = 0; x < w;) {
        int32_t end = x + 1;
        while (end < w && row[end] == row[x]) ++end;
        if (row[x] > 0) model->wholeRuns.push_back({y, x, end, row[x]});
        x = end;
      }
    }
    // Within this block, `w` is the integer weight sum and hides the template width of the same
    // name.
    __int128 w = 0;
    for (int32_t v : model->wholeWeight) w += v;
    model->wholeWeightSum = w;
    model->wholeVariance = 0;
    for (int32_t c = 0; c < compared; ++c) {
      model->wholeSamples[c].assign(model->samples[c].begin(), model->samples[c].end());
      __int128 sum = 0, squares = 0;
      for (size_t i = 0; i < n; ++i) {
        const int64_t ws = int64_t(model->wholeWeight[i]) * model->wholeSamples[c][i];
        sum += ws;
        squares += __int128(ws) * model->wholeSamples[c][i];
      }
      model->wholeSum[c] = sum;
      // W·Σws² − (Σws)² equals W times the weighted variance, exactly in integers. With weights 1
      // and samples 2 and 4, this is 2·20 − 6² = 4, twice varianceSum.
      model->wholeVariance += w * squares - sum * sum;
    }
  }

  // A template is flat when it has no weight, or when its variance per channel and unit of weight
  // stays under the square of kFlatRelative times the range.
  const double limit = kFlatRelative * range;
  model->flat =
      !(model->weightSum > 0) || model->varianceSum <= limit * limit * compared * model->weightSum;
}

}   // namespace kestrel
