// The layer property list: one table of keys with the kinds that list each
// and how its value is read and written.
#include "vxlayerprops.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bsvxdefs.h"
#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxCanvasUtils.h"
#include "vxxLayers.h"
#include "vxxTextLayer.h"

namespace {

// ---- value forms ---------------------------------------------------------------------

std::string BoolValue(bool v) { return v ? "True" : "False"; }

// Matching is case-insensitive and accepts only "true", "false", "1" or "0". Anything else, such
// as "yes", throws EVXException.
bool ParseBool(const std::string& t) {
  std::string l = t;
  std::transform(l.begin(), l.end(), l.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (l == "true" || l == "1") return true;
  if (l == "false" || l == "0") return false;
  throw EVXException("'" + t + "' is not a valid boolean value");
}

int ParseInt(const std::string& t) {
  int v = 0;
  const char* end = t.data() + t.size();
  const auto [p, ec] = std::from_chars(t.data(), end, v);
  // from_chars must use up the whole text, so leading spaces, a '+' sign, empty text and
  // out-of-range values such as 2147483648 all throw.
  if (ec != std::errc() || p != end || t.empty())
    throw EVXException("'" + t + "' is not a valid integer value");
  return v;
}

// Out-of-range integers clamp instead of throwing: "300" gives 255 and "-5" gives 0. Text that is
// not an integer still throws.
uint8_t ParseByte(const std::string& t) { return uint8_t(std::clamp(ParseInt(t), 0, 255)); }

double ParseDouble(const std::string& t) {
  double v = 0;
  const char* end = t.data() + t.size();
  const auto [p, ec] = std::from_chars(t.data(), end, v);
  // from_chars accepts "inf" and "nan", so the isfinite test rejects them along with malformed
  // text.
  if (ec != std::errc() || p != end || t.empty() || !std::isfinite(v))
    throw EVXException("'" + t + "' is not a valid floating point value");
  return v;
}

std::string DoubleValue(double v) {
  char buffer[32];
  // to_chars writes the shortest text that reads back as the same double. "0" is returned only if
  // it fails.
  const auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, p) : "0";
}

std::string IntValue(long long v) { return std::to_string(v); }

struct ColorName {
  TColor colour;
  const char* name;
};
// Lookups scan this table in order and compare names case-sensitively.
constexpr ColorName kColorNames[] = {{0x000000, "clBlack"},  {0x000080, "clMaroon"},
                                     {0x008000, "clGreen"},  {0x008080, "clOlive"},
                                     {0x800000, "clNavy"},   {0x800080, "clPurple"},
                                     {0x808000, "clTeal"},   {0x808080, "clGray"},
                                     {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},
                                     {0x00FF00, "clLime"},   {0x00FFFF, "clYellow"},
                                     {0xFF0000, "clBlue"},   {0xFF00FF, "clFuchsia"},
                                     {0xFFFF00, "clAqua"},   {0xFFFFFF, "clWhite"},
                                     {clNone, "clNone"},     {clBtnFace, "clBtnFace"},
                                     {clWindow, "clWindow"}, {clWindowText, "clWindowText"}};

// Line breaks of a text as the list writes them.
constexpr const char* kLineBreak = "/**/";

std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r')
      out += kLineBreak;
    else
      out += text[i];
  }
  return out;
}

std::string UnescapeLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Each marker becomes a single LF, so reading back turns every break into LF. Near the end of
    // the text, fewer than 4 characters are compared, so nothing matches there.
    if (text.compare(i, 4, kLineBreak) == 0) {
      out += '\n';
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Registry form: the first three fields little-endian, as the system keeps them.
std::string GuidValue(const std::array<uint8_t, 16>& g) {
  char buffer[40];
  // The result is 38 characters (braces, 32 hex digits and 4 dashes), which fits the 40-byte
  // buffer with its terminator.
  std::snprintf(buffer, sizeof buffer,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return buffer;
}

std::array<uint8_t, 16> ParseGuid(const std::string& t) {
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::array<uint8_t, 16> g{};
  std::string hex;
  // Accepts the 38-character braced form or the 36-character bare form. In the body, dashes must
  // be at 8, 13, 18 and 23 and every other character must be a hex digit.
  const bool braced = t.size() == 38 && t.front() == '{' && t.back() == '}';
  const std::string body = braced ? t.substr(1, 36) : t;
  bool valid = body.size() == 36;
  for (size_t i = 0; valid && i < body.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash)
      valid = body[i] == '-';
    else if (std::isxdigit(uint8_t(body[i])))
      hex += body[i];
    else
      valid = false;
  }
  if (!valid) throw EVXException("'" + t + "' is not a valid GUID value");
  // kOrder puts each byte back in the position GuidValue printed it from, so
  // ParseGuid(GuidValue(g)) returns g. The stoi calls see only the validated hex pairs.
  for (int i = 0; i < 16; ++i)
    g[size_t(kOrder[i])] = uint8_t(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16));
  return g;
}

// Only the low 24 bits of the colour are kept before conversion.
TRGB ToRgb(TColor c) { return TColorToTRGB(c & 0xFFFFFF); }

// ---- kinds ---------------------------------------------------------------------------

constexpr unsigned kImage = 1u << vxlkImage, kShape = 1u << vxlkShape, kLine = 1u << vxlkLine,
                   kPolyline = 1u << vxlkPolyline, kText = 1u << vxlkText, kAngle = 1u << vxlkAngle;
constexpr unsigned kAll = kImage | kShape | kLine | kPolyline | kText | kAngle;
constexpr unsigned kPoints = kLine | kPolyline | kAngle;
// These are the kinds that have a font. FontOf and SetFontOf treat every non-text kind in this set
// as a points layer.
constexpr unsigned kFonts = kLine | kText | kAngle;

// These casts are unchecked. Get and SetProperty only call an entry for a kind in its mask, which
// keeps each cast correct.
TVXTextLayer& AsText(TVXLayer& l) { return static_cast<TVXTextLayer&>(l); }
TVXImageLayer& AsImage(TVXLayer& l) { return static_cast<TVXImageLayer&>(l); }
TVXShapeLayer& AsShape(TVXLayer& l) { return static_cast<TVXShapeLayer&>(l); }
TVXPointsLayer& AsPoints(TVXLayer& l) { return static_cast<TVXPointsLayer&>(l); }
TVXLineLayer& AsLine(TVXLayer& l) { return static_cast<TVXLineLayer&>(l); }
TVXPolylineLayer& AsPolyline(TVXLayer& l) { return static_cast<TVXPolylineLayer&>(l); }
TVXAngleLayer& AsAngle(TVXLayer& l) { return static_cast<TVXAngleLayer&>(l); }

platform::TFont FontOf(TVXLayer& l) {
  return l.Kind() == vxlkText ? AsText(l).Font() : AsPoints(l).Font();
}
void SetFontOf(TVXLayer& l, const platform::TFont& f) {
  if (l.Kind() == vxlkText)
    AsText(l).SetFont(f);
  else
    AsPoints(l).SetFont(f);
}

// Font sizes are points at 96 pixels per inch; a negative height is the
// character height in pixels.
int FontSize(const platform::TFont& f) { return RoundHalfEven(std::abs(f.Height) * 72.0 / 96); }

// This is the inverse of FontSize, so size 12 gives height -16.
int FontHeightOfSize(int size) { return -RoundHalfEven(size * 96.0 / 72); }

// SetAngle keeps the end arm on its side, so a positive `by` widens the angle and a negative one
// narrows it.
void TurnAngle(TVXLayer& l, double by) { AsAngle(l).SetAngle(AsAngle(l).Angle() + by); }

// An image layer back at its bitmap's size, or at its width with the
// bitmap's proportions.
void RestoreImageSize(TVXLayer& l, bool keepWidth) {
  if (l.Kind() != vxlkImage) return;
  TVXBitmap* b = AsImage(l).Bitmap();
  if (!b || b->Width() < 1 || b->Height() < 1) return;
  if (keepWidth) {
    // The width stays and the height follows the bitmap's proportions. For example, width 300 with
    // a 400 × 200 bitmap gives height 150.
    l.SetHeight(double(l.Width()) * b->Height() / b->Width());
  } else {
    l.SetWidth(0);
    l.SetHeight(0);
  }
}

using Getter = std::string (*)(TVXLayer&);
using Setter = void (*)(TVXLayer&, const std::string&);

struct Entry {
  const char* key;
  unsigned kinds;   // the kinds that have the property
  // Entries with a null getter are never written by GetProperties. Every entry has a setter, since
  // SetProperty calls it without a check.
  Getter get;       // null: accepted by SetProperty only
  Setter set;
};

// In the order the list is written: the common keys, then each kind's own.
const Entry kEntries[] = {
    {VXLP_Width, kAll, [](TVXLayer& l) { return DoubleValue(l.WidthD()); },
     [](TVXLayer& l, const std::string& v) { l.SetWidth(ParseDouble(v)); }},
    {VXLP_Height, kAll, [](TVXLayer& l) { return DoubleValue(l.HeightD()); },
     [](TVXLayer& l, const std::string& v) { l.SetHeight(ParseDouble(v)); }},
    {VXLP_PosX, kAll, [](TVXLayer& l) { return DoubleValue(l.PosXD()); },
     [](TVXLayer& l, const std::string& v) { l.SetPosX(ParseDouble(v)); }},
    {VXLP_PosY, kAll, [](TVXLayer& l) { return DoubleValue(l.PosYD()); },
     [](TVXLayer& l, const std::string& v) { l.SetPosY(ParseDouble(v)); }},
    // visibility
    {VXLP_Visible, kAll, [](TVXLayer& l) { return BoolValue(l.Visible()); },
     [](TVXLayer& l, const std::string& v) { l.SetVisible(ParseBool(v)); }},
    {VXLP_VisibleBox, kAll, [](TVXLayer& l) { return BoolValue(l.VisibleBox()); },
     [](TVXLayer& l, const std::string& v) { l.SetVisibleBox(ParseBool(v)); }},
    {VXLP_Selectable, kAll, [](TVXLayer& l) { return BoolValue(l.Selectable()); },
     [](TVXLayer& l, const std::string& v) { l.SetSelectable(ParseBool(v)); }},
    {VXLP_Selected, kAll, [](TVXLayer& l) { return BoolValue(l.Selected()); },
     [](TVXLayer& l, const std::string& v) { l.SetSelected(ParseBool(v)); }},
    {VXLP_Locked, kAll, [](TVXLayer& l) { return BoolValue(l.Locked()); },
     [](TVXLayer& l, const std::string& v) { l.SetLocked(ParseBool(v)); }},
    // opacity
    {VXLP_Opacity, kAll, [](TVXLayer& l) { return DoubleValue(l.Opacity()); },
     [](TVXLayer& l, const std::string& v) { l.SetOpacity(ParseDouble(v)); }},
    {VXLP_Transparency, kAll, [](TVXLayer& l) { return IntValue(l.Transparency()); },
     [](TVXLayer& l, const std::string& v) { l.SetTransparency(ParseInt(v)); }},
    // names
    {VXLP_Name, kAll, [](TVXLayer& l) { return EscapeLineBreaks(l.Name()); },
     [](TVXLayer& l, const std::string& v) { l.SetName(UnescapeLineBreaks(v)); }},
    {VXLP_Hint, kAll, [](TVXLayer& l) { return EscapeLineBreaks(l.Hint()); },
     [](TVXLayer& l, const std::string& v) { l.SetHint(UnescapeLineBreaks(v)); }},
    {VXLP_URL, kAll, [](TVXLayer& l) { return l.URL(); },
     [](TVXLayer& l, const std::string& v) { l.SetURL(v); }},
    {VXLP_Tag, kAll, [](TVXLayer& l) { return IntValue(l.Tag()); },
     [](TVXLayer& l, const std::string& v) { l.SetTag(ParseInt(v)); }},
    {VXLP_Guid, kAll, [](TVXLayer& l) { return GuidValue(l.Guid()); },
     [](TVXLayer& l, const std::string& v) { l.SetGuid(ParseGuid(v)); }},
    {VXLP_GroupIndex, kAll, [](TVXLayer& l) { return IntValue(l.GroupIndex()); },
     [](TVXLayer& l, const std::string& v) { l.SetGroupIndex(ParseInt(v)); }},
    // flags
    {VXLP_Cropped, kAll, [](TVXLayer& l) { return BoolValue(l.Cropped()); },
     [](TVXLayer& l, const std::string& v) { l.SetCropped(ParseBool(v)); }},
    {VXLP_DrawOuter, kAll, [](TVXLayer& l) { return BoolValue(l.DrawOuter()); },
     [](TVXLayer& l, const std::string& v) { l.SetDrawOuter(ParseBool(v)); }},
    {VXLP_IsMask, kAll, [](TVXLayer& l) { return BoolValue(l.IsMask()); },
     [](TVXLayer& l, const std::string& v) { l.SetIsMask(ParseBool(v)); }},
    {VXLP_MaskInverted, kAll, [](TVXLayer& l) { return BoolValue(l.MaskInverted()); },
     [](TVXLayer& l, const std::string& v) { l.SetMaskInverted(ParseBool(v)); }},
    {VXLP_AspectRatioLocked, kAll, [](TVXLayer& l) { return BoolValue(l.AspectRatioLocked()); },
     [](TVXLayer& l, const std::string& v) { l.SetAspectRatioLocked(ParseBool(v)); }},
    {VXLP_AntiAlias, kAll, [](TVXLayer& l) { return BoolValue(l.AntiAlias()); },
     [](TVXLayer& l, const std::string& v) { l.SetAntiAlias(ParseBool(v)); }},
    {VXLP_AlphaEdgeFeathering, kAll, [](TVXLayer& l) { return IntValue(l.AlphaEdgeFeathering()); },
     [](TVXLayer& l, const std::string& v) { l.SetAlphaEdgeFeathering(ParseInt(v)); }},
    {VXLP_Operation, kAll, [](TVXLayer& l) { return IntValue(l.Operation()); },
     [](TVXLayer& l, const std::string& v) { l.SetOperation(ParseInt(v)); }},
    {VXLP_RulerMode, kAll, [](TVXLayer& l) { return IntValue(l.RulerMode()); },
     [](TVXLayer& l, const std::string& v) { l.SetRulerMode(ParseByte(v)); }},
    {VXLP_RulerUnits, kAll, [](TVXLayer& l) { return IntValue(l.RulerUnits()); },
     [](TVXLayer& l, const std::string& v) { l.SetRulerUnits(ParseByte(v)); }},
    // border and fill
    {VXLP_BorderColor, kAll, [](TVXLayer& l) { return ColorToPropertyValue(l.BorderColor()); },
     [](TVXLayer& l, const std::string& v) { l.SetBorderColor(PropertyValueToColor(v)); }},
    {VXLP_BorderWidth, kAll, [](TVXLayer& l) { return IntValue(l.BorderWidth()); },
     [](TVXLayer& l, const std::string& v) { l.SetBorderWidth(ParseInt(v)); }},
    {VXLP_FillColor, kAll, [](TVXLayer& l) { return ColorToPropertyValue(l.FillColor()); },
     [](TVXLayer& l, const std::string& v) { l.SetFillColor(PropertyValueToColor(v)); }},
    {VXLP_FillColor2, kAll, [](TVXLayer& l) { return ColorToPropertyValue(l.FillColor2()); },
     [](TVXLayer& l, const std::string& v) { l.SetFillColor2(PropertyValueToColor(v)); }},
    {VXLP_FillGradient, kAll, [](TVXLayer& l) { return IntValue(l.FillGradient()); },
     [](TVXLayer& l, const std::string& v) { l.SetFillGradient(ParseByte(v)); }},
    {VXLP_FillOpacity, kAll, [](TVXLayer& l) { return DoubleValue(l.FillOpacity()); },
     [](TVXLayer& l, const std::string& v) { l.SetFillOpacity(ParseDouble(v)); }},
    // rotation and flip
    {VXLP_Rotate, kAll, [](TVXLayer& l) { return DoubleValue(l.Rotate()); },
     [](TVXLayer& l, const std::string& v) { l.SetRotate(ParseDouble(v)); }},
    {VXLP_RotateCenterX, kAll, [](TVXLayer& l) { return DoubleValue(l.RotateCenterX()); },
     [](TVXLayer& l, const std::string& v) { l.SetRotateCenterX(ParseDouble(v)); }},
    {VXLP_RotateCenterY, kAll, [](TVXLayer& l) { return DoubleValue(l.RotateCenterY()); },
     [](TVXLayer& l, const std::string& v) { l.SetRotateCenterY(ParseDouble(v)); }},
    {VXLP_Flip, kAll, [](TVXLayer& l) { return IntValue(l.Flip()); },
     [](TVXLayer& l, const std::string& v) { l.SetFlip(ParseByte(v)); }},
    // shadow
    {VXLP_SoftShadowEnabled, kAll, [](TVXLayer& l) { return BoolValue(l.SoftShadow().Enabled()); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetEnabled(ParseBool(v)); }},
    {VXLP_SoftShadowRadius, kAll, [](TVXLayer& l) { return DoubleValue(l.SoftShadow().Radius()); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetRadius(ParseDouble(v)); }},
    {VXLP_SoftShadowOffsetX, kAll,
     [](TVXLayer& l) { return DoubleValue(l.SoftShadow().OffsetX()); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetOffsetX(ParseDouble(v)); }},
    {VXLP_SoftShadowOffsetY, kAll,
     [](TVXLayer& l) { return DoubleValue(l.SoftShadow().OffsetY()); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetOffsetY(ParseDouble(v)); }},
    {VXLP_SoftShadowIntensity, kAll,
     [](TVXLayer& l) { return IntValue(l.SoftShadow().Intensity()); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetIntensity(ParseInt(v)); }},
    {VXLP_SoftShadowColor, kAll,
     [](TVXLayer& l) { return ColorToPropertyValue(TRGBToTColor(l.SoftShadow().Color())); },
     [](TVXLayer& l, const std::string& v) { l.SoftShadow().SetColor(ToRgb(PropertyValueToColor(v))); }},
    // glow
    {VXLP_InnerGlowEnabled, kAll, [](TVXLayer& l) { return BoolValue(l.InnerGlow().Enabled()); },
     [](TVXLayer& l, const std::string& v) { l.InnerGlow().SetEnabled(ParseBool(v)); }},
    {VXLP_InnerGlowRadius, kAll, [](TVXLayer& l) { return DoubleValue(l.InnerGlow().Radius()); },
     [](TVXLayer& l, const std::string& v) { l.InnerGlow().SetRadius(ParseDouble(v)); }},
    {VXLP_InnerGlowOffsetX, kAll, [](TVXLayer& l) { return DoubleValue(l.InnerGlow().OffsetX()); },
     [](TVXLayer& l, const std::string& v) { l.InnerGlow().SetOffsetX(ParseDouble(v)); }},
    {VXLP_InnerGlowOffsetY, kAll, [](TVXLayer& l) { return DoubleValue(l.InnerGlow().OffsetY()); },
     [](TVXLayer& l, const std::string& v) { l.InnerGlow().SetOffsetY(ParseDouble(v)); }},
    {VXLP_InnerGlowColor, kAll,
     [](TVXLayer& l) { return ColorToPropertyValue(TRGBToTColor(l.InnerGlow().Color())); },
     [](TVXLayer& l, const std::string& v) { l.InnerGlow().SetColor(ToRgb(PropertyValueToColor(v))); }},
    // font
    {VXLP_FontName, kFonts, [](TVXLayer& l) { return FontOf(l).Name; },
     [](TVXLayer& l, const std::string& v) {
       // Each font entry copies the whole font, changes one field and sets it back.
       platform::TFont f = FontOf(l);
       f.Name = v;
       SetFontOf(l, f);
     }},
    {VXLP_FontSize, kFonts, [](TVXLayer& l) { return IntValue(FontSize(FontOf(l))); },
     [](TVXLayer& l, const std::string& v) {
       platform::TFont f = FontOf(l);
       // Clamping before conversion keeps size × 96 / 72 within int. For example, 100000 becomes
       // -133333.
       f.Height = FontHeightOfSize(std::clamp(ParseInt(v), -100000, 100000));
       SetFontOf(l, f);
     }},
    {VXLP_FontColor, kFonts, [](TVXLayer& l) { return ColorToPropertyValue(FontOf(l).Color); },
     [](TVXLayer& l, const std::string& v) {
       platform::TFont f = FontOf(l);
       f.Color = PropertyValueToColor(v);
       SetFontOf(l, f);
     }},
    // text styling
    {VXLP_TextBorderWidth, kText,
     [](TVXLayer& l) { return IntValue(AsText(l).TextStyling().BorderWidth()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).TextStyling().SetBorderWidth(ParseInt(v)); }},
    {VXLP_TextBorderColor, kText,
     [](TVXLayer& l) { return ColorToPropertyValue(AsText(l).TextStyling().BorderColor); },
     [](TVXLayer& l, const std::string& v) {
       // These entries write TextStyling fields directly, with no setter, so each one then calls
       // LayerChanged(true, true) itself.
       AsText(l).TextStyling().BorderColor = PropertyValueToColor(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_TextBorderLineJoin, kText,
     [](TVXLayer& l) { return IntValue(AsText(l).TextStyling().BorderLineJoin); },
     [](TVXLayer& l, const std::string& v) {
       AsText(l).TextStyling().BorderLineJoin = ParseByte(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_TextFillTransparency1, kText,
     [](TVXLayer& l) { return IntValue(AsText(l).TextStyling().FillTransparency1); },
     [](TVXLayer& l, const std::string& v) {
       AsText(l).TextStyling().FillTransparency1 = ParseInt(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_TextFillTransparency2, kText,
     [](TVXLayer& l) { return IntValue(AsText(l).TextStyling().FillTransparency2); },
     [](TVXLayer& l, const std::string& v) {
       AsText(l).TextStyling().FillTransparency2 = ParseInt(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_TextFillColor2, kText,
     [](TVXLayer& l) { return ColorToPropertyValue(AsText(l).TextStyling().FillColor2); },
     [](TVXLayer& l, const std::string& v) {
       AsText(l).TextStyling().FillColor2 = PropertyValueToColor(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_TextFillGradient, kText,
     [](TVXLayer& l) { return IntValue(AsText(l).TextStyling().FillGradient); },
     [](TVXLayer& l, const std::string& v) {
       // Gradient values above 16 are stored as 16.
       AsText(l).TextStyling().FillGradient = TVXGDIPlusGradient(std::min<uint8_t>(ParseByte(v), 16));
       l.LayerChanged(true, true);
     }},
    // image
    {VXLP_ImageResampleFilter, kImage,
     [](TVXLayer& l) { return IntValue(AsImage(l).ResampleFilter()); },
     [](TVXLayer& l, const std::string& v) {
       // The filter is capped at rfWICCubicHQ, so any byte gives a TResampleFilter value.
       AsImage(l).SetResampleFilter(TResampleFilter(std::min<uint8_t>(ParseByte(v), rfWICCubicHQ)));
     }},
    {VXLP_ImageUseResampleFilter, kImage,
     [](TVXLayer& l) { return BoolValue(AsImage(l).UseResampleFilter()); },
     [](TVXLayer& l, const std::string& v) { AsImage(l).SetUseResampleFilter(ParseBool(v)); }},
    // shape
    {VXLP_Shape, kShape, [](TVXLayer& l) { return IntValue(AsShape(l).Shape()); },
     [](TVXLayer& l, const std::string& v) {
       // The shape is capped at vxsStar; BorderShape is capped the same way for text layers.
       AsShape(l).SetShape(TVXLayerShape(std::min<uint8_t>(ParseByte(v), vxsStar)));
     }},
    {VXLP_ShapeModifier, kShape, [](TVXLayer& l) { return IntValue(AsShape(l).ShapeModifier()); },
     [](TVXLayer& l, const std::string& v) { AsShape(l).SetShapeModifier(ParseInt(v)); }},
    // line
    {VXLP_LineColor, kLine, [](TVXLayer& l) { return ColorToPropertyValue(l.BorderColor()); },
     [](TVXLayer& l, const std::string& v) { l.SetBorderColor(PropertyValueToColor(v)); }},
    {VXLP_LineWidth, kLine, [](TVXLayer& l) { return IntValue(l.BorderWidth()); },
     [](TVXLayer& l, const std::string& v) { l.SetBorderWidth(ParseInt(v)); }},
    {VXLP_LineStyle, kLine, [](TVXLayer& l) { return IntValue(AsPoints(l).LineStyle()); },
     [](TVXLayer& l, const std::string& v) { AsPoints(l).SetLineStyle(ParseByte(v)); }},
    {VXLP_LineFillColor, kLine, [](TVXLayer& l) { return ColorToPropertyValue(l.FillColor()); },
     [](TVXLayer& l, const std::string& v) { l.SetFillColor(PropertyValueToColor(v)); }},
    {VXLP_LineStartShape, kLine,
     [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().StartShape); },
     [](TVXLayer& l, const std::string& v) {
       // Line-shape fields are also written directly, so each one is followed by
       // LayerChanged(true, true).
       AsLine(l).LineShape().StartShape = ParseByte(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LineEndShape, kLine, [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().EndShape); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().EndShape = ParseByte(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LineShapeSize, kLine,
     [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().ShapeSize); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().ShapeSize = ParseInt(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LineCurve, kLine, [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().Curve); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().Curve = ParseInt(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_AutoCurving, kLine,
     [](TVXLayer& l) { return BoolValue(AsLine(l).LineShape().AutoCurving); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().AutoCurving = ParseBool(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LinePoints, kLine, [](TVXLayer& l) { return PointsToPropertyValue(AsPoints(l).Points()); },
     [](TVXLayer& l, const std::string& v) { AsPoints(l).SetPoints(PropertyValueToPoints(v)); }},
    {VXLP_LabelText, kLine | kAngle,
     [](TVXLayer& l) {
       // This key is listed for both lines and angles, so the kind picks which label text is read
       // or written.
       return EscapeLineBreaks(l.Kind() == vxlkLine ? AsLine(l).LabelText() : AsAngle(l).LabelText());
     },
     [](TVXLayer& l, const std::string& v) {
       if (l.Kind() == vxlkLine)
         AsLine(l).SetLabelText(UnescapeLineBreaks(v));
       else
         AsAngle(l).SetLabelText(UnescapeLineBreaks(v));
     }},
    {VXLP_LabelAlignment, kLine,
     [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().LabelAlignment); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().LabelAlignment = ParseByte(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LabelPosition, kLine,
     [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().LabelPosition); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().LabelPosition = ParseByte(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LabelColor, kLine,
     [](TVXLayer& l) { return ColorToPropertyValue(AsLine(l).LineShape().LabelColor); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().LabelColor = PropertyValueToColor(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LabelWidth, kLine, [](TVXLayer& l) { return IntValue(AsLine(l).LineShape().LabelWidth); },
     [](TVXLayer& l, const std::string& v) {
       AsLine(l).LineShape().LabelWidth = ParseInt(v);
       l.LayerChanged(true, true);
     }},
    {VXLP_LineLength, kLine, nullptr,
     [](TVXLayer& l, const std::string& v) { AsLine(l).SetLineLength(ParseDouble(v)); }},
    {VXLP_IsRuler, kLine, nullptr,
     [](TVXLayer& l, const std::string& v) { l.SetRulerMode(ParseBool(v) ? 1 : 0); }},
    // polyline
    {VXLP_PolylinePoints, kPolyline,
     [](TVXLayer& l) { return PointsToPropertyValue(AsPoints(l).Points()); },
     [](TVXLayer& l, const std::string& v) { AsPoints(l).SetPoints(PropertyValueToPoints(v)); }},
    {VXLP_PolylineClosed, kPolyline, [](TVXLayer& l) { return BoolValue(AsPolyline(l).Closed()); },
     [](TVXLayer& l, const std::string& v) { AsPolyline(l).SetClosed(ParseBool(v)); }},
    // angle
    {VXLP_AngleMode, kAngle, [](TVXLayer& l) { return IntValue(AsAngle(l).AngleMode()); },
     [](TVXLayer& l, const std::string& v) { AsAngle(l).SetAngleMode(ParseByte(v)); }},
    {VXLP_AnglePoints, kAngle, [](TVXLayer& l) { return PointsToPropertyValue(AsPoints(l).Points()); },
     [](TVXLayer& l, const std::string& v) { AsPoints(l).SetPoints(PropertyValueToPoints(v)); }},
    {VXLP_StartAngle, kAngle, nullptr,
     [](TVXLayer& l, const std::string& v) { AsAngle(l).SetArmDirection(true, ParseDouble(v)); }},
    {VXLP_EndAngle, kAngle, nullptr,
     [](TVXLayer& l, const std::string& v) { AsAngle(l).SetArmDirection(false, ParseDouble(v)); }},
    {VXLP_IncreaseAngle, kAngle, nullptr,
     [](TVXLayer& l, const std::string& v) { TurnAngle(l, ParseDouble(v)); }},
    {VXLP_DecreaseAngle, kAngle, nullptr,
     [](TVXLayer& l, const std::string& v) { TurnAngle(l, -ParseDouble(v)); }},
    {VXLP_InvertAngle, kAngle, nullptr,
     [](TVXLayer& l, const std::string& v) {
       // Only "True" (or "1") inverts; "False" is accepted and does nothing.
       if (ParseBool(v)) AsAngle(l).InvertAngle();
     }},
    // text
    {VXLP_BorderShape, kText, [](TVXLayer& l) { return IntValue(AsText(l).BorderShape()); },
     [](TVXLayer& l, const std::string& v) {
       AsText(l).SetBorderShape(TVXLayerShape(std::min<uint8_t>(ParseByte(v), vxsStar)));
     }},
    {VXLP_Text, kText, [](TVXLayer& l) { return EscapeLineBreaks(AsText(l).Text()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetText(UnescapeLineBreaks(v)); }},
    {VXLP_RichText, kText, [](TVXLayer& l) { return EscapeLineBreaks(AsText(l).RichText()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetRichText(UnescapeLineBreaks(v)); }},
    {VXLP_EnableFormatting, kText, [](TVXLayer& l) { return BoolValue(AsText(l).EnableFormatting()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetEnableFormatting(ParseBool(v)); }},
    {VXLP_AutoSize, kText | kPolyline,
     [](TVXLayer& l) {
       // AutoSize is shared by text and polyline layers, and the kind picks the getter and setter.
       return BoolValue(l.Kind() == vxlkText ? AsText(l).AutoSize() : AsPolyline(l).AutoSize());
     },
     [](TVXLayer& l, const std::string& v) {
       if (l.Kind() == vxlkText)
         AsText(l).SetAutoSize(ParseBool(v));
       else
         AsPolyline(l).SetAutoSize(ParseBool(v));
     }},
    {VXLP_ReadOnly, kText, [](TVXLayer& l) { return BoolValue(AsText(l).ReadOnly()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetReadOnly(ParseBool(v)); }},
    {VXLP_TextOverflow, kText, [](TVXLayer& l) { return IntValue(AsText(l).TextOverflow()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetTextOverflow(ParseByte(v)); }},
    {VXLP_TextAlignment, kText, [](TVXLayer& l) { return IntValue(AsText(l).TextAlignment()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetTextAlignment(ParseByte(v)); }},
    {VXLP_TextLayout, kText, [](TVXLayer& l) { return IntValue(AsText(l).TextLayout()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetTextLayout(ParseByte(v)); }},
    {VXLP_WordWrap, kText, [](TVXLayer& l) { return BoolValue(AsText(l).WordWrap()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetWordWrap(ParseBool(v)); }},
    {VXLP_HorzMargin, kText, [](TVXLayer& l) { return DoubleValue(AsText(l).HorzMargin()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetHorzMargin(ParseDouble(v)); }},
    {VXLP_VertMargin, kText, [](TVXLayer& l) { return DoubleValue(AsText(l).VertMargin()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetVertMargin(ParseDouble(v)); }},
    {VXLP_BorderRotate, kText, [](TVXLayer& l) { return DoubleValue(AsText(l).BorderRotate()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetBorderRotate(ParseDouble(v)); }},
    {VXLP_TextOffsetX, kText, [](TVXLayer& l) { return DoubleValue(AsText(l).TextOffsetX()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetTextOffsetX(ParseDouble(v)); }},
    {VXLP_TextOffsetY, kText, [](TVXLayer& l) { return DoubleValue(AsText(l).TextOffsetY()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetTextOffsetY(ParseDouble(v)); }},
    {VXLP_MaxWidth, kText, [](TVXLayer& l) { return IntValue(AsText(l).MaxWidth()); },
     [](TVXLayer& l, const std::string& v) { AsText(l).SetMaxWidth(ParseInt(v)); }},
    {VXLP_SizeToFit, kText, nullptr,
     [](TVXLayer& l, const std::string& v) {
       // Only a true value sizes the text to fit; a false one is parsed and ignored.
       if (ParseBool(v)) AsText(l).SizeToFit(false, false);
     }},
    // set only, every kind
    {VXLP_LAYER_CACHE_CLEAR, kAll, nullptr,
     [](TVXLayer& l, const std::string&) { l.LayerChanged(true, false); }},
    {VXLP_RestoreSize, kAll, nullptr,
     [](TVXLayer& l, const std::string& v) {
       // Listed for every kind, but RestoreImageSize acts only on image layers with a non-empty
       // bitmap.
       if (ParseBool(v)) RestoreImageSize(l, false);
     }},
    {VXLP_RestoreAspectRatio, kAll, nullptr,
     [](TVXLayer& l, const std::string& v) {
       if (ParseBool(v)) RestoreImageSize(l, true);
     }},
    {VXLP_RestorePreferredAspectRatio, kAll, nullptr,
     [](TVXLayer& l, const std::string& v) {
       // This does the same as RestoreAspectRatio: it keeps the width and takes the bitmap's
       // proportions.
       if (ParseBool(v)) RestoreImageSize(l, true);
     }},
};

}   // namespace

std::string ColorToPropertyValue(TColor colour) {
  // Named colours are written by name. Any other colour is written as "$" and 8 hex digits; for
  // example, 0x123456 becomes "$00123456".
  for (const ColorName& n : kColorNames)
    if (n.colour == colour) return n.name;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$%08X", unsigned(colour));
  return buffer;
}

TColor PropertyValueToColor(const std::string& text) {
  for (const ColorName& n : kColorNames)
    if (text == n.name) return n.colour;
  const bool hex = !text.empty() && text[0] == '$';
  const char* begin = text.data() + (hex ? 1 : 0);
  const char* end = text.data() + text.size();
  long long v = 0;
  const auto [p, ec] = std::from_chars(begin, end, v, hex ? 16 : 10);
  // Hex after "$", otherwise decimal. Values from INT32_MIN to UINT32_MAX are accepted and kept as
  // 32 bits, so "-1" and "$FFFFFFFF" give the same colour.
  if (ec != std::errc() || p != end || begin == end || v < INT32_MIN || v > UINT32_MAX)
    throw EVXException("'" + text + "' is not a valid colour value");
  return TColor(uint32_t(v));
}

// Everything is one flat comma list: markers as words, points as x then y. For example, (1,2),
// MoveTo, (3,4) gives "1,2,MoveTo,3,4".
std::string PointsToPropertyValue(const std::vector<TPoint>& points) {
  std::string out;
  for (const TPoint& p : points) {
    if (!out.empty()) out += ',';
    if (p == kPolylineMoveTo)
      out += "MoveTo";
    else if (p == kPolylineClosed)
      out += "Closed";
    else
      out += std::to_string(p.X) + ',' + std::to_string(p.Y);
  }
  return out;
}

std::vector<TPoint> PropertyValueToPoints(const std::string& text) {
  std::vector<TPoint> points;
  std::vector<int> pending;   // an x waiting for its y
  size_t start = 0;
  // The <= lets the piece after the last comma be read, even when it is empty.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    start = comma + 1;
    // Empty or all-space text gives an empty list. Any other empty piece, such as one after a
    // trailing comma, throws below.
    if (item.empty() && comma == text.size() && points.empty() && pending.empty()) break;
    if (item == "MoveTo" || item == "Closed") {
      // A marker between an x and its y throws.
      if (!pending.empty()) throw EVXException("Not a valid point: " + item);
      points.push_back(item == "MoveTo" ? kPolylineMoveTo : kPolylineClosed);
      continue;
    }
    int v = 0;
    const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || p != item.data() + item.size())
      throw EVXException("Not a valid point: " + item);
    pending.push_back(v);
    if (pending.size() == 2) {
      points.push_back(TPoint{pending[0], pending[1]});
      pending.clear();
    }
  }
  // An odd count of numbers leaves an x without its y, which throws.
  if (!pending.empty()) throw EVXException("Not a valid point: " + std::to_string(pending[0]));
  return points;
}

void TVXLayer::GetProperties(std::vector<std::string>& list) {
  // Each kind is tested as one bit against an entry's kinds mask.
  const unsigned kind = 1u << kind_;
  for (const Entry& e : kEntries)
    if (e.get && (e.kinds & kind)) list.push_back(std::string(e.key) + "=" + e.get(*this));
}

void TVXLayer::SetProperty(const std::string& key, const std::string& value) {
  const unsigned kind = 1u << kind_;
  // Keys are compared exactly and case-sensitively. An unknown key, or a key this kind lacks, is
  // ignored without error. Values the setter cannot parse throw EVXException.
  for (const Entry& e : kEntries)
    if (key == e.key) {
      if (e.kinds & kind) e.set(*this, value);
      return;
    }
}
