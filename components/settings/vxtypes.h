// Small value types shared by the whole component set: colours, rectangles,
// the plug-in flag set, imaging engines and resampling filters.
#ifndef VXTYPES_H
#define VXTYPES_H

#include <cstdint>

// A colour of the window system: red in bits 0-7, green 8-15, blue 16-23.
// A top byte of 0xFF marks a system colour that is resolved before drawing.
using TColor = uint32_t;

constexpr TColor clNone = 0x1FFFFFFF;   // "none": no border, no fill, no override
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;

constexpr bool IsSystemColor(TColor c) { return (c & 0xFF000000u) == 0xFF000000u; }

// Right and Bottom are exclusive unless a routine says otherwise.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Plug-in flag set, one byte.
using TVXPlugIns = uint8_t;
constexpr TVXPlugIns vxpVXLib = 1;     // general imaging library
constexpr TVXPlugIns vxpKestrel = 2;   // vision library
constexpr TVXPlugIns vxpLanguage = 4;
constexpr TVXPlugIns vxpPDF = 8;
constexpr TVXPlugIns vxpImageMagick = 16;
constexpr TVXPlugIns vxpArchive = 32;
constexpr TVXPlugIns vxpWebP = 64;
constexpr TVXPlugIns vxpAll = 127;

// Which engine decodes a format family.
enum TVXImagingEngine : uint8_t { vxenAuto, vxenNative, vxenDLL, vxenWIC, vxenLegacy, vxenNone };

// Format families whose engine is configurable, in index order.
enum TVXEngineFamily : int { vxefJPEG, vxefPNG, vxefJPEG2000, vxefCameraRaw, vxefPDF, vxefWebP };
constexpr int vxEngineFamilyCount = 6;

enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
  rfWICCubicHQ,
};

#endif
