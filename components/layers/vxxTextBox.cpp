// A text layer's box: shape, text placement and the overflow rules.
#include "vxxTextBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "vxlabelpictures.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

constexpr int kUnbounded = 10000;
constexpr int kNoContent = -99999;

// Margins and offsets are fractions of the box; past this many pixels they
// put the text far outside it whatever their value, and the sums made of
// them stay within int.
constexpr int kMaxOffset = 1 << 24;

int Offset(double v) { return std::clamp(RoundHalfEven(v), -kMaxOffset, kMaxOffset); }

// The heights from -7 to 7 are too small to read: shrinking stops there.
constexpr int kSmallestFontHeight = 8;

int Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// Drops the last character, a whole UTF-8 sequence (or one stray byte).
void DropLastCharacter(std::string& s) {
  if (s.empty()) return;
  size_t i = s.size() - 1;
  int back = 0;
  while (i > 0 && (uint8_t(s[i]) & 0xC0) == 0x80 && back < 3) --i, ++back;
  if ((uint8_t(s[i]) & 0xC0) != 0xC0 && back > 0)
    i = s.size() - 1;   // not a lead byte: one byte only
  s.erase(i);
}

void TrimTrailingBlanks(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// The lengths of `text` after dropping its last character once, twice, ...
// down to nothing, shortest first (0 at index 0).
std::vector<size_t> ShorterEnds(std::string text) {
  std::vector<size_t> ends;
  while (!text.empty()) {
    DropLastCharacter(text);
    ends.push_back(text.size());
  }
  std::reverse(ends.begin(), ends.end());
  return ends;
}

// The first of top, top - 1, ..., bottom for which `fits` holds, as a walk
// down one step at a time finds it; bottom - 1 when none does. Text grows
// with its font and its length, so a long walk is narrowed by halving first:
// what fits stays fitting further down. The last few steps are walked, which
// keeps small ranges (a label's few font sizes) measured exactly as walked.
template <typename Fits>
int LastFitting(int top, int bottom, Fits fits) {
  constexpr int kWalkedSteps = 16;
  int fit = bottom - 1, miss = top + 1;   // known to fit, known not to
  while (miss - fit > kWalkedSteps) {
    const int mid = fit + (miss - fit) / 2;
    if (fits(mid))
      fit = mid;
    else
      miss = mid;
  }
  for (int k = miss - 1; k > fit; --k)
    if (fits(k)) return k;
  return fit;
}

// Outline points of the shapes drawn from outlines, over a 1000 × 1000 design
// square centred on the origin.
std::vector<std::pair<double, double>> DesignOutline(TVXShape shape) {
  std::vector<std::pair<double, double>> p;
  switch (shape) {
    case vxsTriangle: p = {{0, -500}, {500, 500}, {-500, 500}}; break;
    case vxsDiamond: p = {{0, -500}, {500, 0}, {0, 500}, {-500, 0}}; break;
    case vxsStar:
      for (int i = 0; i < 10; ++i) {
        const double a = (i * 36 - 90) * std::numbers::pi / 180, r = i % 2 ? 200 : 500;
        p.emplace_back(r * std::cos(a), r * std::sin(a));
      }
      break;
    case vxsEllipse:
      for (int i = 0; i < 36; ++i) {
        const double a = i * 10 * std::numbers::pi / 180;
        p.emplace_back(500 * std::cos(a), 500 * std::sin(a));
      }
      break;
    default: p = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}}; break;
  }
  return p;
}

struct BoxGeometry {
  double scaleX, scaleY;
  int W, H;
  bool outline;
  bool antiAlias;
};

void DrawShape(TVXCanvas& c, const TVXTextBoxStyle& s, const BoxGeometry& g) {
  if (s.FillColor == clNone && !g.outline) return;
  const double sMin = std::min(g.scaleX, g.scaleY);
  const int outlineWidth = g.outline && !(s.SizeFlags & vxsfFixedOutline)
                               ? std::max(1, RoundHalfEven(sMin * s.BorderWidth))
                               : s.BorderWidth;
  const bool simple = (s.BorderShape == vxsEllipse || s.BorderShape == vxsRectangle ||
                       s.BorderShape == vxsRoundRect) &&
                      RoundHalfEven(s.BorderRotate) % 180 == 0;
  if (simple) {
    DrawBoxShape(c, 0, 0, g.antiAlias, RoundHalfEven(20 * sMin), s.BorderShape, s.FillOpacity,
                 s.FillGradient, s.FillColor2, s.FillColor, s.FillOpacity, outlineWidth,
                 s.BorderColor, g.H, g.W);
    return;
  }
  // Other shapes and turned boxes: the design outline scaled into the box
  // (inside the outline's half width), turned about the box centre.
  if (g.W <= 0 || g.H <= 0) return;
  const int bw = s.BorderColor == clNone ? 0 : outlineWidth;
  const double a = s.BorderRotate * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  const double cx = g.W / 2.0, cy = g.H / 2.0;
  const double fx = std::max(0.0, g.W - 1.0 - bw) / 1000.0,
               fy = std::max(0.0, g.H - 1.0 - bw) / 1000.0;
  std::vector<TPoint> points;
  for (const auto& [x, y] : DesignOutline(s.BorderShape)) {
    const double px = x * fx, py = y * fy;
    points.push_back(
        TPoint{int(std::lround(cx + px * ca - py * sa)), int(std::lround(cy + px * sa + py * ca))});
  }
  const uint8_t oldSmoothing = c.SmoothingMode();
  c.SetSmoothingMode(g.antiAlias ? 3 : 2);
  c.Pen().SetStyle(bw > 0 ? platform::psSolid : platform::psClear);
  c.Pen().SetColor(s.BorderColor);
  c.Pen().SetWidth(float(bw));
  c.Pen().SetTransparency(OpacityToAlpha(s.FillOpacity));
  c.Brush().SetGradientSize(gpgNone, 0, 0);
  c.Brush().SetStyle(s.FillColor == clNone ? platform::bsClear : platform::bsSolid);
  c.Brush().SetColor(s.FillColor);
  c.Brush().SetTransparency(OpacityToAlpha(s.FillOpacity));
  c.Polygon(points, int(points.size()));
  c.SetSmoothingMode(oldSmoothing);
}

}   // namespace

bool SameTextBoxStyle(const TVXTextBoxStyle& a, const TVXTextBoxStyle& b) {
  const TVXCanvasTextStyling &x = a.TextStyling, &y = b.TextStyling;
  return a.Text == b.Text && a.Font.Name == b.Font.Name && a.Font.Height == b.Font.Height &&
         a.Font.Color == b.Font.Color && a.Font.Style == b.Font.Style &&
         x.BorderWidth() == y.BorderWidth() && x.BorderColor == y.BorderColor &&
         x.BorderLineJoin == y.BorderLineJoin && x.FillTransparency1 == y.FillTransparency1 &&
         x.FillTransparency2 == y.FillTransparency2 && x.FillColor2 == y.FillColor2 &&
         x.FillGradient == y.FillGradient && a.BorderColor == b.BorderColor &&
         a.BorderWidth == b.BorderWidth && a.FillColor == b.FillColor &&
         a.FillColor2 == b.FillColor2 && a.FillGradient == b.FillGradient &&
         a.FillOpacity == b.FillOpacity && a.BorderShape == b.BorderShape &&
         a.TextAlignment == b.TextAlignment && a.TextLayout == b.TextLayout &&
         a.TextOverflow == b.TextOverflow && a.WordWrap == b.WordWrap &&
         a.HorzMargin == b.HorzMargin && a.VertMargin == b.VertMargin && a.Rotate == b.Rotate &&
         a.BorderRotate == b.BorderRotate && a.TextOffsetX == b.TextOffsetX &&
         a.TextOffsetY == b.TextOffsetY && a.SizeFlags == b.SizeFlags;
}

namespace {

// The bitmap under the canvas, made white once, before the first drawing on it.
struct BoxSurface {
  TVXBitmap* bitmap = nullptr;
  bool alpha = false;   // 32-bit, the fourth bytes become the alpha channel
  bool ready = false;   // made white
  bool failed = false;
  void Whiten() {
    if (ready) return;
    ready = true;
    // White, with fourth bytes of 0 when the drawing is to leave its alpha there.
    const int w = bitmap->Width(), h = bitmap->Height();
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bitmap->Scanline(y);
      if (!row) {
        failed = true;
        return;
      }
      if (alpha)
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, "\xFF\xFF\xFF\x00", 4);
      else
        std::memset(row, 0xFF, size_t(w) * 3);
    }
  }
};

// The box shape, on the surface made white first when there is one.
void DrawShapeOn(TVXCanvas& c, const TVXTextBoxStyle& s, const BoxGeometry& g,
                 BoxSurface* surface) {
  if (surface) surface->Whiten();
  if (!surface || s.FillColor != clNone || g.outline) DrawShape(c, s, g);
}

TVXTextBoxResult DrawTextBoxOn(TVXCanvas& c, const TVXTextBoxStyle& s, int W, int H, double scaleX,
                               double scaleY, int wrapLimit, TVXTextDrawType drawType,
                               bool antiAlias, BoxSurface* surface) {
  TVXTextBoxResult result;
  const bool measuring = drawType == vxtdMeasure;
  const bool drawing = drawType == vxtdDraw || drawType == vxtdRender;
  const uint8_t oldHint = c.TextRenderingHint();
  const double sMin = std::min(scaleX, scaleY);
  const double fs = s.SizeFlags & vxsfFixedFont ? 1.0 : sMin;
  const double ms = s.SizeFlags & vxsfFixedOutline ? 1.0 : sMin;

  c.TextStyling().Assign(s.TextStyling);
  c.TextStyling().SetBorderWidth(RoundHalfEven(s.TextStyling.BorderWidth() * fs));
  c.SetTextRenderingHint(antiAlias ? 4 : 2);

  const bool outline = s.BorderColor != clNone && s.BorderWidth >= 1;
  const int q = outline ? RoundHalfEven((s.BorderWidth + 3) * ms) : 0;
  int d;
  if (drawing && s.TextAlignment == 2)
    d = 0;
  else if (measuring)
    d = RoundHalfEven(2 * fs);
  else
    d = RoundHalfEven(2 - s.TextStyling.BorderWidth() * fs);

  int a = RoundHalfEven(s.Rotate) % 360;
  if (a < 0) a += 360;

  platform::TFont font = s.Font;
  const double scaledHeight = s.Font.Height * fs;
  font.Height = drawing ? Trunc(scaledHeight) : RoundHalfEven(scaledHeight);
  c.SetFont(font);

  const bool boxed = outline || s.FillColor != clNone;
  int o = !measuring && boxed ? Offset(W * s.HorzMargin) : 0;
  int t = !measuring && boxed ? Offset(H * s.VertMargin) : 0;

  std::string text = s.Text;
  TVXSize m;
  if (measuring || !s.WordWrap) {
    const int right = s.WordWrap && wrapLimit > 0 ? wrapLimit : kUnbounded;
    m = c.MeasureText(text, TRect{0, 0, right, kUnbounded}, -a);
  } else {
    m = c.MeasureText(text, TRect{0, 0, W, H}, -a);
    // Only text taller than the box measures nothing; an empty text keeps
    // its box (its height must not become the empty text's 0).
    if (m == TVXSize{} && !text.empty()) {
      m = c.MeasureText(text, TRect{0, 0, W, kUnbounded}, -a);
      H = m.cy;
    }
  }
  int v = m.cx + 2 * d, u = m.cy;

  if (!measuring && !s.WordWrap) {
    double room = W;
    if (a % 180 != 0) {
      const double turn = (a - s.BorderRotate) * std::numbers::pi / 180;
      room = std::abs(W * std::cos(turn)) + std::abs(H * std::sin(turn));
    }
    const double A = room - (2 * q + o);
    const TRect unbounded{0, 0, kUnbounded, kUnbounded};
    const int measureAngle = RoundHalfEven(s.BorderRotate) - a;
    auto remeasure = [&](const std::string& what) {
      m = c.MeasureText(what, unbounded, measureAngle);
      v = m.cx + 2 * d;
      u = m.cy;
    };
    if (s.TextOverflow == 0) {
      if (v > A && !text.empty()) {
        // The longest shortened text that fits with its dots; a blank left
        // before the dots goes.
        const std::vector<size_t> ends = ShorterEnds(text);
        auto shortened = [&](int k) {
          std::string t = text.substr(0, ends[size_t(k)]);
          TrimTrailingBlanks(t);
          return t;
        };
        const int k = LastFitting(int(ends.size()) - 1, 0, [&](int k) {
          const std::string t = shortened(k);
          if (t.empty()) return true;   // nothing left to shorten
          remeasure(t + "...");
          return v <= A;
        });
        text = shortened(k);
        remeasure(text + "...");
        // Text that fits keeps its own ending; only shortened text gets dots.
        if (!text.empty()) text += "...";
      }
    } else if (s.TextOverflow == 1) {
      if (v > A || u > H) {
        const int sign = font.Height < 0 ? -1 : 1;
        // No font taller than the box can fit it: start at that height.
        const int64_t height = std::min(std::abs(int64_t(font.Height)), int64_t(H) + 1);
        auto measureAt = [&](int64_t h) {
          font.Height = sign * int(h);
          c.SetFont(font);
          remeasure(text);
          return v <= A && u <= H;
        };
        // The tallest font from there down to the smallest readable one.
        if (height == std::abs(int64_t(font.Height)) || !measureAt(height)) {
          const int fitting = LastFitting(int(height) - 1, kSmallestFontHeight - 1,
                                          [&](int h) { return measureAt(h); });
          if (fitting >= kSmallestFontHeight - 1) {
            measureAt(fitting);
          } else {
            // Hidden, at the smallest height tried.
            if (height > kSmallestFontHeight - 1) measureAt(kSmallestFontHeight - 1);
            text.clear();
          }
        }
      }
    } else if (v > A || u > H) {
      text.clear();
    }
  }

  const double theta = -a * std::numbers::pi / 180;
  const double cs = std::abs(std::cos(theta)), sn = std::abs(std::sin(theta));
  const double rw = cs * v + sn * u, rh = sn * v + cs * u;

  int R = W, B = H;
  if (measuring) {
    o = Offset(v * s.HorzMargin);
    t = Offset(u * s.VertMargin);
    R = Trunc(rw) + 3 * q + 2 * o;
    B = Trunc(rh) + 2 * q + 2 * t;
  }
  int left;
  switch (s.TextAlignment) {
    case 0: left = q + o; break;
    case 1:
      left = 0;
      if (!measuring) R = W - q - o;
      break;
    default: left = Trunc(R - rw) / 2; break;
  }
  int top;
  switch (s.TextLayout) {
    case 1: top = Trunc(B - rh) - q - t; break;
    case 2: top = Trunc(B - rh) / 2; break;
    default: top = q + t; break;
  }

  TVXSize extra;
  if (measuring) {
    if (s.BorderShape != vxsRectangle && s.BorderShape != vxsRoundRect)
      extra = c.TextExtentRotated("W", 0);
    if (boxed) {
      extra.cx += Offset(2 * s.HorzMargin * (R + 1 + extra.cx) * fs);
      extra.cy += Offset(2 * s.VertMargin * (B + 1 + extra.cy) * fs);
    }
  } else if (s.TextAlignment == 1) {
    R -= q + o;
  }
  result.Size = TVXSize{R + 1 + extra.cx, B + 1 + extra.cy};

  TRect T{left, top, R, B};
  if (s.TextAlignment == 2 || s.TextAlignment == 3) T.Right = R - left;
  if (s.TextLayout == 2) T.Bottom = B - top;
  if (a == 0) T.Bottom += m.cy;
  auto toLayer = [](int v, double scale) { return scale > 0 ? RoundHalfEven(v / scale) : v; };
  result.TextRect =
      TRect{toLayer(left, scaleX), toLayer(top, scaleY), toLayer(R, scaleX), toLayer(B, scaleY)};

  if (drawing) {
    DrawShapeOn(c, s, BoxGeometry{scaleX, scaleY, W, H, outline, antiAlias}, surface);
    if (!text.empty()) {
      c.Brush().SetGradientSize(gpgNone, 0, 0);
      c.Brush().SetStyle(platform::bsSolid);
      c.Brush().SetColor(font.Color);
      c.Brush().SetTransparency(255);
      const int ox = Offset(W * s.TextOffsetX), oy = Offset(H * s.TextOffsetY);
      c.DrawText(text, TRect{T.Left + ox, T.Top + oy, T.Right + ox, T.Bottom + oy}, s.TextAlignment,
                 -a);
    }
  }

  if (boxed)
    result.ContentRect = TRect{0, 0, W + 1, H + 1};
  else if (!text.empty())
    result.ContentRect = T;
  else
    result.ContentRect = TRect{kNoContent, kNoContent, kNoContent, kNoContent};
  result.FontHeight = c.Font().Height;
  result.DrawnText = text;

  c.SetTextRenderingHint(oldHint);
  c.TextStyling().SetBorderWidth(0);
  return result;
}

// Moves a canvas so that the point `at` of the whole drawing lands on the
// bitmap's corner, for the time of one drawing.
class TWindowOrigin {
 public:
  TWindowOrigin(TVXCanvas& c, int x, int y)
      : c_(c),
        originX_(c.Handle()->OriginX()),
        originY_(c.Handle()->OriginY()),
        moved_(x != 0 || y != 0) {
    if (moved_) c_.TranslateTransform(-x, -y);
  }
  ~TWindowOrigin() {
    // A bitmap's canvas lives on: it must not keep the move.
    if (!moved_) return;
    if (c_.UseGDIPlus()) c_.ResetTransform();
    c_.Handle()->SetViewportOrigin(originX_, originY_);
  }
  TWindowOrigin(const TWindowOrigin&) = delete;
  TWindowOrigin& operator=(const TWindowOrigin&) = delete;

 private:
  TVXCanvas& c_;
  int originX_, originY_;
  bool moved_;
};

}   // namespace

TVXTextBoxResult DrawTextBox(TVXCanvas& c, const TVXTextBoxStyle& s, int W, int H, double scaleX,
                             double scaleY, int wrapLimit, TVXTextDrawType drawType,
                             bool antiAlias) {
  return DrawTextBoxOn(c, s, W, H, scaleX, scaleY, wrapLimit, drawType, antiAlias, nullptr);
}

TVXTextBoxResult PaintTextBoxToBitmap(TVXBitmap& target, const TVXTextBoxStyle& style,
                                      double layerWidth, double layerHeight, int w, int h,
                                      TVXTextDrawType drawType, bool useAlpha, bool antiAlias,
                                      int wrapLimit, const TRect* window) {
  const int W0 = std::max(1, RoundHalfEven(layerWidth)),
            H0 = std::max(1, RoundHalfEven(layerHeight));
  if (w < 1) w = W0;
  if (h < 1) h = H0;
  const double scaleX = double(w) / W0, scaleY = double(h) / H0;
  // The bitmap holds the whole drawing, or the window's part of it.
  TRect part{0, 0, w, h};
  if (window) {
    part = TRect{std::clamp(window->Left, 0, w), std::clamp(window->Top, 0, h),
                 std::clamp(window->Right, 0, w), std::clamp(window->Bottom, 0, h)};
    if (part.Right <= part.Left || part.Bottom <= part.Top) return {};
  }
  const bool whole = part == TRect{0, 0, w, h};
  const int bw = part.Right - part.Left, bh = part.Bottom - part.Top;

  const TVXPixelFormat format = useAlpha ? vx32RGB : vx24RGB;
  const bool drawing = drawType == vxtdDraw || drawType == vxtdRender;
  // A drawing with alpha ends as 24 bits with an alpha channel; the one the
  // target holds from its last drawing at this size takes the next split,
  // instead of allocating (and clearing) a new pair for every label.
  TVXBitmap split;
  if (useAlpha && drawing && target.Location() == vxTBitmap && target.Width() == bw &&
      target.Height() == bh && target.PixelFormat() == vx24RGB) {
    const TVXBitmap* alpha = target.AlphaChannelOrNull();
    if (alpha && alpha->Width() == bw && alpha->Height() == bh && alpha->PixelFormat() == vx8g)
      target.MoveStorageTo(&split);
  }
  // Only a bitmap allocated anew has its canvas in the default state: there
  // the picture depends on the key alone, while a canvas drawn on before may
  // hold any pen, mode or smoothing its last user left.
  const bool fresh = target.Location() != vxTBitmap || target.Width() != bw ||
                     target.Height() != bh || target.PixelFormat() != format;
  TVXLabelPictureKey pictureKey{style,       layerWidth,
                                layerHeight, w,
                                h,           drawType,
                                useAlpha,    antiAlias,
                                wrapLimit,   VXGlobalSettings()->UseGDIPlus() && GDIPlusLoaded()};
  const bool keeps = whole && fresh && KeepsLabelPicture(pictureKey);
  TVXTextBoxResult result;
  if (keeps && RestoreLabelPicture(pictureKey, split, target, result)) return result;
  if (fresh) {
    target.FreeImage(true);
    target.SetLocation(vxTBitmap);
    if (!target.Allocate(bw, bh, format)) return {};
  }
  target.RemoveAlphaChannel();
  BoxSurface surface{&target, useAlpha};
  TVXCanvas* canvas = VXCanvasOf(target);
  if (!canvas) return {};
  if (useAlpha) canvas->SetCompositing(0, 0);
  {
    TWindowOrigin origin(*canvas, part.Left, part.Top);
    result = DrawTextBoxOn(*canvas, style, w, h, scaleX, scaleY, wrapLimit, drawType, antiAlias,
                           &surface);
  }
  surface.Whiten();
  if (surface.failed) return {};
  pictureKey.GDIPlus = canvas->UseGDIPlus();

  if (drawing) {
    if (useAlpha) {
      // The fourth bytes become the alpha channel of a 24-bit image on the
      // same kind of storage, split in one pass over the drawing.
      TVXBitmap* alpha = split.AlphaChannelOrNull();
      if (!alpha) {
        split.SetLocation(target.Location());
        alpha = split.Allocate(bw, bh, vx24RGB) ? split.AlphaChannel() : nullptr;
      }
      if (alpha && alpha->Width() == bw && alpha->Height() == bh) {
        for (int y = 0; y < bh; ++y) {
          const uint8_t* row = target.Scanline(y);
          uint8_t* rgb = split.Scanline(y);
          uint8_t* a = alpha->Scanline(y);
          for (int x = 0; x < bw; ++x) {
            std::memcpy(rgb + 3 * x, row + 4 * x, 3);
            a[x] = row[4 * x + 3];
          }
        }
        alpha->SetFull(false);
        split.MoveStorageTo(&target);
      } else {
        target.SetPixelFormat(vx24RGB);
      }
    } else {
      target.RemoveAlphaChannel();
    }
  }
  if (keeps) KeepLabelPicture(pictureKey, target, result);
  return result;
}
