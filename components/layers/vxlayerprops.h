// The layer property list: every property of a layer as a "key=value" line,
// read by GetProperties and written back by SetProperty, so that layers can
// be described in text (default properties of a view, saved settings).
//
// Value forms: integers in decimal; Booleans "True" / "False"; colours as
// names ("clRed", "clNone") or "$" and eight hexadecimal digits; doubles as
// decimal numbers with a point; GUIDs in registry form
// ("{0A1B2C3D-...}"); point lists as comma-separated integers, x and y of
// each point, with "MoveTo" and "Closed" standing for the polyline markers;
// line breaks inside texts as "/**/".
#ifndef VXLAYERPROPS_H
#define VXLAYERPROPS_H

#include <string>
#include <vector>

#include "vxtypes.h"

#define VXLP_KEY(name) constexpr const char* VXLP_##name = #name;
VXLP_KEY(AlphaEdgeFeathering)
VXLP_KEY(AngleMode)
VXLP_KEY(AnglePoints)
VXLP_KEY(AntiAlias)
VXLP_KEY(AspectRatioLocked)
VXLP_KEY(AutoCurving)
VXLP_KEY(AutoSize)
VXLP_KEY(BorderColor)
VXLP_KEY(BorderRotate)
VXLP_KEY(BorderShape)
VXLP_KEY(BorderWidth)
VXLP_KEY(Cropped)
VXLP_KEY(DecreaseAngle)
VXLP_KEY(DrawOuter)
VXLP_KEY(EnableFormatting)
VXLP_KEY(EndAngle)
VXLP_KEY(FillColor)
VXLP_KEY(FillColor2)
VXLP_KEY(FillGradient)
VXLP_KEY(FillOpacity)
VXLP_KEY(Flip)
VXLP_KEY(FontColor)
VXLP_KEY(FontName)
VXLP_KEY(FontSize)
VXLP_KEY(GroupIndex)
VXLP_KEY(Guid)
VXLP_KEY(Height)
VXLP_KEY(Hint)
VXLP_KEY(HorzMargin)
VXLP_KEY(ImageResampleFilter)
VXLP_KEY(ImageUseResampleFilter)
VXLP_KEY(IncreaseAngle)
VXLP_KEY(InnerGlowColor)
VXLP_KEY(InnerGlowEnabled)
VXLP_KEY(InnerGlowOffsetX)
VXLP_KEY(InnerGlowOffsetY)
VXLP_KEY(InnerGlowRadius)
VXLP_KEY(InvertAngle)
VXLP_KEY(IsMask)
VXLP_KEY(IsRuler)
VXLP_KEY(LAYER_CACHE_CLEAR)
VXLP_KEY(LabelAlignment)
VXLP_KEY(LabelColor)
VXLP_KEY(LabelPosition)
VXLP_KEY(LabelText)
VXLP_KEY(LabelWidth)
VXLP_KEY(LineColor)
VXLP_KEY(LineCurve)
VXLP_KEY(LineEndShape)
VXLP_KEY(LineFillColor)
VXLP_KEY(LineLength)
VXLP_KEY(LinePoints)
VXLP_KEY(LineShapeSize)
VXLP_KEY(LineStartShape)
VXLP_KEY(LineStyle)
VXLP_KEY(LineWidth)
VXLP_KEY(Locked)
VXLP_KEY(MaskInverted)
VXLP_KEY(MaxWidth)
VXLP_KEY(Name)
VXLP_KEY(Opacity)
VXLP_KEY(Operation)
VXLP_KEY(PolylineClosed)
VXLP_KEY(PolylinePoints)
VXLP_KEY(PosX)
VXLP_KEY(PosY)
VXLP_KEY(ReadOnly)
VXLP_KEY(RestoreAspectRatio)
VXLP_KEY(RestorePreferredAspectRatio)
VXLP_KEY(RestoreSize)
VXLP_KEY(RichText)
VXLP_KEY(Rotate)
VXLP_KEY(RotateCenterX)
VXLP_KEY(RotateCenterY)
VXLP_KEY(RulerMode)
VXLP_KEY(RulerUnits)
VXLP_KEY(Selectable)
VXLP_KEY(Selected)
VXLP_KEY(Shape)
VXLP_KEY(ShapeModifier)
VXLP_KEY(SizeToFit)
VXLP_KEY(SoftShadowColor)
VXLP_KEY(SoftShadowEnabled)
VXLP_KEY(SoftShadowIntensity)
VXLP_KEY(SoftShadowOffsetX)
VXLP_KEY(SoftShadowOffsetY)
VXLP_KEY(SoftShadowRadius)
VXLP_KEY(StartAngle)
VXLP_KEY(Tag)
VXLP_KEY(Text)
VXLP_KEY(TextAlignment)
VXLP_KEY(TextBorderColor)
VXLP_KEY(TextBorderLineJoin)
VXLP_KEY(TextBorderWidth)
VXLP_KEY(TextFillColor2)
VXLP_KEY(TextFillGradient)
VXLP_KEY(TextFillTransparency1)
VXLP_KEY(TextFillTransparency2)
VXLP_KEY(TextLayout)
VXLP_KEY(TextOffsetX)
VXLP_KEY(TextOffsetY)
VXLP_KEY(TextOverflow)
VXLP_KEY(Transparency)
VXLP_KEY(URL)
VXLP_KEY(VertMargin)
VXLP_KEY(Visible)
VXLP_KEY(VisibleBox)
VXLP_KEY(Width)
VXLP_KEY(WordWrap)
#undef VXLP_KEY

// The value forms, for whoever writes property lines by hand.
std::string ColorToPropertyValue(TColor colour);
// Names, "$hex" or decimal; raises "'<text>' is not a valid colour value".
TColor PropertyValueToColor(const std::string& text);
// Raises "Not a valid point: " followed by the offending item.
std::vector<TPoint> PropertyValueToPoints(const std::string& text);
std::string PointsToPropertyValue(const std::vector<TPoint>& points);

#endif
