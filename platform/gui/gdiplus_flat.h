// The anti-aliased drawing library behind the canvas, as a table of flat entry
// points: graphics over a drawing surface, pens, brushes, paths, transforms,
// clipping, images and text. The canvas loads the library, resolves the table
// by entry name and draws only through it. Every entry returns a GpStatus.
//
// Coordinates are floats in the graphics' world space; pixel centres lie on
// integer coordinates. Colours are 0xAARRGGBB. Text is UTF-8 (invalid bytes
// become replacement characters); a length of -1 means "up to the NUL".
#ifndef PLATFORM_GUI_GDIPLUS_FLAT_H
#define PLATFORM_GUI_GDIPLUS_FLAT_H

#include <cstddef>
#include <cstdint>

namespace platform {
// Declared only by name: the table takes it by pointer as the surface a graphics object is created
// over, and GdipGetDC hands one back out of a graphics.
class DrawingSurface;
// Only GdipCreateBitmapFromHBITMAP takes it, as the source an image is built from.
class GdiBitmap;
}   // namespace platform

namespace platform::gdiplus {

// The underlying type is int and the numbering has gaps, so a returned status may hold a value
// with no name here; testing against Ok catches every failure.
enum GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  NotImplemented = 6,
  WrongState = 8,
  FontFamilyNotFound = 14,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};

using ARGB = uint32_t;

// Opaque handles that are declared but never defined, so callers hold them only by pointer. Each
// comes out of a Create or Get entry through an out-parameter and goes back through its matching
// Delete or Dispose entry.
struct GpGraphics;
struct GpPen;
struct GpBrush;
struct GpPath;
struct GpMatrix;
struct GpFont;
struct GpFontFamily;
struct GpStringFormat;
struct GpImage;

// Both members default to zero, so a value-initialised point is the world origin; the float
// entries take arrays of these with a separate count.
struct GpPointF {
  float X = 0;
  float Y = 0;
};
// The integer twin of GpPointF, taken by the entries whose names end in I, such as GdipDrawLinesI
// and GdipFillPolygonI.
struct GpPoint {
  int X = 0;
  int Y = 0;
};
// Origin plus size, not two corners: X 10 with Width 5 spans 10 to 15. Layout boxes for text go in
// as this, and measured or path bounds come back as it.
struct GpRectF {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
};

// Read by GdiplusStartup; a default-constructed value asks for version 1 with no debug callback.
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};

// Passed as a plain int to GdipCreatePen1 and GdipCreateFont.
enum GpUnit : int { UnitWorld = 0, UnitPixel = 2 };
// Alternate fills by the even-odd rule, and winding fills any point the outline circles a nonzero
// number of times. Paths take it when created, and polygons take it on each fill.
enum GpFillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };
// Prepend applies the new step before the transform already set, and Append applies it after. With
// a scale of 2 already set, translating by 10 with Append moves drawing 10 units, while Prepend
// moves it 20.
enum GpMatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// Replace makes the rectangle the whole clip; Intersect narrows whatever clip is already set.
enum GpCombineMode : int { CombineModeReplace = 0, CombineModeIntersect = 1 };
// The values are implicit, so Solid is 0 and Custom is 5. Inserting a name here would shift every
// later value the library receives through GdipSetPenDashStyle.
enum GpDashStyle : int {
  DashStyleSolid,
  DashStyleDash,
  DashStyleDot,
  DashStyleDashDot,
  DashStyleDashDotDot,
  DashStyleCustom
};
enum GpLineJoin : int {
  LineJoinMiter = 0,
  LineJoinBevel = 1,
  LineJoinRound = 2,
  LineJoinMiterClipped = 3
};
// Start and end caps are set separately through GdipSetPenStartCap and GdipSetPenEndCap.
enum GpLineCap : int { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
// Smoothing: 0 default, 1 high speed, 2 high quality, 3 none, 4 anti-alias.
enum GpSmoothingMode : int {
  // The values are implicit and must keep the order the comment above lists, since the int passed
  // to GdipSetSmoothingMode is read by position.
  SmoothingModeDefault,
  SmoothingModeHighSpeed,
  SmoothingModeHighQuality,
  SmoothingModeNone,
  SmoothingModeAntiAlias
};
// Text hints: 0 system default, 1 bit per pixel grid fit, 2 bit per pixel,
// 3 anti-alias grid fit, 4 anti-alias, 5 ClearType (drawn as 4).
enum GpCompositingMode : int { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
// Passed as the wrap argument of GdipCreateLineBrush. It decides how the gradient repeats outside
// the span from p1 to p2; Clamp does not repeat it.
enum GpWrapMode : int {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4
};
// Set on a string format through GdipSetStringFormatAlign and applied within the layout rectangle
// given to the text entries.
enum GpStringAlignment : int {
  StringAlignmentNear = 0,
  StringAlignmentCenter = 1,
  StringAlignmentFar = 2
};
// Bit flags combined with OR, so bold italic is 3, and 0 with no bits set is the regular face.
// Passed as int to GdipCreateFont and GdipAddPathString.
enum GpFontStyle : int {
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8
};
// Hatch styles 0..5: horizontal, vertical, forward diagonal, backward
// diagonal, cross, diagonal cross.

// The entry points, by the names the canvas resolves.
struct GdiPlusApi {
  // Writes a token into its first argument, and GdiplusShutdown later takes that same token by
  // value.
  GpStatus (*GdiplusStartup)(uintptr_t* token, const GdiplusStartupInput* input, void* output);
  void (*GdiplusShutdown)(uintptr_t token);
  GpStatus (*GdipCreateFromHDC)(DrawingSurface* dc, GpGraphics** graphics);
  GpStatus (*GdipCreateFromHDC2)(DrawingSurface* dc, void* device, GpGraphics** graphics);
  GpStatus (*GdipDeleteGraphics)(GpGraphics* graphics);
  GpStatus (*GdipCreatePen1)(ARGB color, float width, int unit, GpPen** pen);
  GpStatus (*GdipDeletePen)(GpPen* pen);
  GpStatus (*GdipSetPenWidth)(GpPen* pen, float width);
  GpStatus (*GdipSetPenColor)(GpPen* pen, ARGB color);
  GpStatus (*GdipSetPenDashStyle)(GpPen* pen, int style);
  // Count is the number of floats in the dashes array.
  GpStatus (*GdipSetPenDashArray)(GpPen* pen, const float* dashes, int count);
  GpStatus (*GdipSetPenLineJoin)(GpPen* pen, int join);
  GpStatus (*GdipSetPenStartCap)(GpPen* pen, int cap);
  GpStatus (*GdipSetPenEndCap)(GpPen* pen, int cap);
  GpStatus (*GdipDrawLine)(GpGraphics* g, GpPen* pen, float x1, float y1, float x2, float y2);
  GpStatus (*GdipDrawLines)(GpGraphics* g, GpPen* pen, const GpPointF* points, int count);
  GpStatus (*GdipDrawLinesI)(GpGraphics* g, GpPen* pen, const GpPoint* points, int count);
  GpStatus (*GdipSetSmoothingMode)(GpGraphics* g, int mode);
  GpStatus (*GdipSetInterpolationMode)(GpGraphics* g, int mode);
  GpStatus (*GdipSetTextRenderingHint)(GpGraphics* g, int hint);
  GpStatus (*GdipSetCompositingMode)(GpGraphics* g, int mode);
  GpStatus (*GdipSetCompositingQuality)(GpGraphics* g, int quality);
  GpStatus (*GdipDeleteBrush)(GpBrush* brush);
  GpStatus (*GdipCreateSolidFill)(ARGB color, GpBrush** brush);
  GpStatus (*GdipCreateHatchBrush)(int style, ARGB fore, ARGB back, GpBrush** brush);
  // The gradient runs from c1 at p1 to c2 at p2; the wrap argument takes a GpWrapMode.
  GpStatus (*GdipCreateLineBrush)(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2,
                                  int wrap, GpBrush** brush);
  GpStatus (*GdipFillRectangle)(GpGraphics* g, GpBrush* brush, float x, float y, float w, float h);
  GpStatus (*GdipDrawRectangle)(GpGraphics* g, GpPen* pen, float x, float y, float w, float h);
  GpStatus (*GdipDrawEllipse)(GpGraphics* g, GpPen* pen, float x, float y, float w, float h);
  GpStatus (*GdipFillEllipse)(GpGraphics* g, GpBrush* brush, float x, float y, float w, float h);
  // Start and sweep are angles in degrees on the ellipse bounded by x, y, w and h; the same holds
  // for the arc and pie entries below.
  GpStatus (*GdipDrawPie)(GpGraphics* g, GpPen* pen, float x, float y, float w, float h,
                          float start, float sweep);
  GpStatus (*GdipFillPie)(GpGraphics* g, GpBrush* brush, float x, float y, float w, float h,
                          float start, float sweep);
  GpStatus (*GdipDrawArc)(GpGraphics* g, GpPen* pen, float x, float y, float w, float h,
                          float start, float sweep);
  GpStatus (*GdipDrawCurveI)(GpGraphics* g, GpPen* pen, const GpPoint* points, int count);
  GpStatus (*GdipDrawPolygon)(GpGraphics* g, GpPen* pen, const GpPointF* points, int count);
  GpStatus (*GdipDrawPolygonI)(GpGraphics* g, GpPen* pen, const GpPoint* points, int count);
  // fillMode takes a GpFillMode and applies to this fill alone.
  GpStatus (*GdipFillPolygon)(GpGraphics* g, GpBrush* brush, const GpPointF* points, int count,
                              int fillMode);
  GpStatus (*GdipFillPolygonI)(GpGraphics* g, GpBrush* brush, const GpPoint* points, int count,
                               int fillMode);
  GpStatus (*GdipCreatePath)(int fillMode, GpPath** path);
  GpStatus (*GdipResetPath)(GpPath* path);
  GpStatus (*GdipDeletePath)(GpPath* path);
  GpStatus (*GdipAddPathArc)(GpPath* path, float x, float y, float w, float h, float start,
                             float sweep);
  GpStatus (*GdipAddPathLine)(GpPath* path, float x1, float y1, float x2, float y2);
  GpStatus (*GdipAddPathBezier)(GpPath* path, float x1, float y1, float x2, float y2, float x3,
                                float y3, float x4, float y4);
  // Adds the outline of the text to the path rather than drawing it, so it can then be filled or
  // stroked like any other shape.
  GpStatus (*GdipAddPathString)(GpPath* path, const char* text, int length,
                                const GpFontFamily* family, int style, float emSize,
                                const GpRectF* layout, const GpStringFormat* format);
  // StartPathFigure begins a new figure without joining it to the previous one, and
  // ClosePathFigure joins the current figure's end back to its start.
  GpStatus (*GdipStartPathFigure)(GpPath* path);
  GpStatus (*GdipClosePathFigure)(GpPath* path);
  GpStatus (*GdipDrawPath)(GpGraphics* g, GpPen* pen, GpPath* path);
  GpStatus (*GdipFillPath)(GpGraphics* g, GpBrush* brush, GpPath* path);
  // The matrix and pen, when given, are taken into the result, so the bounds can cover a
  // transformed or stroked outline.
  GpStatus (*GdipGetPathWorldBounds)(GpPath* path, GpRectF* bounds, const GpMatrix* matrix,
                                     const GpPen* pen);
  GpStatus (*GdipResetWorldTransform)(GpGraphics* g);
  // The order argument takes a GpMatrixOrder; the same goes for translate and scale.
  GpStatus (*GdipRotateWorldTransform)(GpGraphics* g, float angle, int order);
  GpStatus (*GdipTranslateWorldTransform)(GpGraphics* g, float dx, float dy, int order);
  GpStatus (*GdipScaleWorldTransform)(GpGraphics* g, float sx, float sy, int order);
  GpStatus (*GdipSetWorldTransform)(GpGraphics* g, GpMatrix* matrix);
  // Writes into a matrix the caller already holds, so one must first be made with
  // GdipCreateMatrix.
  GpStatus (*GdipGetWorldTransform)(GpGraphics* g, GpMatrix* matrix);
  GpStatus (*GdipCreateMatrix)(GpMatrix** matrix);
  // A point (x, y) maps to (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy); with 2, 0, 0, 2, 10, 0, the
  // point (1, 1) becomes (12, 2).
  GpStatus (*GdipCreateMatrix2)(float m11, float m12, float m21, float m22, float dx, float dy,
                                GpMatrix** matrix);
  GpStatus (*GdipDeleteMatrix)(GpMatrix* matrix);
  // combineMode takes a GpCombineMode; GdipResetClip removes the clip altogether.
  GpStatus (*GdipSetClipRect)(GpGraphics* g, float x, float y, float w, float h, int combineMode);
  GpStatus (*GdipResetClip)(GpGraphics* g);
  // A surface taken here goes back through GdipReleaseDC on the same graphics.
  GpStatus (*GdipGetDC)(GpGraphics* g, DrawingSurface** dc);
  GpStatus (*GdipReleaseDC)(GpGraphics* g, DrawingSurface* dc);
  GpStatus (*GdipFlush)(GpGraphics* g, int intention);
  // Returns an untyped pointer rather than a status, so its result cannot be read through
  // GpStatus.
  void* (*GdipCreateHalftonePalette)();
  GpStatus (*GdipDrawString)(GpGraphics* g, const char* text, int length, const GpFont* font,
                             const GpRectF* layout, const GpStringFormat* format,
                             const GpBrush* brush);
  // Fills bounds with the measured box and, through the two int pointers, reports how many code
  // points fitted and how many lines they filled.
  GpStatus (*GdipMeasureString)(GpGraphics* g, const char* text, int length, const GpFont* font,
                                const GpRectF* layout, const GpStringFormat* format,
                                GpRectF* bounds, int* codepointsFitted, int* linesFilled);
  GpStatus (*GdipCreateFontFromDC)(DrawingSurface* dc, GpFont** font);
  GpStatus (*GdipCreateFont)(const GpFontFamily* family, float emSize, int style, int unit,
                             GpFont** font);
  GpStatus (*GdipDeleteFont)(GpFont* font);
  // Looks a family up by name in the given collection; GdipGetGenericFontFamilySansSerif supplies
  // a family without a name.
  GpStatus (*GdipCreateFontFamilyFromName)(const char* name, void* collection,
                                           GpFontFamily** family);
  GpStatus (*GdipGetGenericFontFamilySansSerif)(GpFontFamily** family);
  GpStatus (*GdipDeleteFontFamily)(GpFontFamily* family);
  GpStatus (*GdipCreateStringFormat)(int flags, int language, GpStringFormat** format);
  GpStatus (*GdipStringFormatGetGenericTypographic)(GpStringFormat** format);
  GpStatus (*GdipSetStringFormatAlign)(GpStringFormat* format, int align);
  GpStatus (*GdipDeleteStringFormat)(GpStringFormat* format);
  GpStatus (*GdipCreateBitmapFromHBITMAP)(GdiBitmap* bitmap, void* palette, GpImage** image);
  GpStatus (*GdipCreateBitmapFromFile)(const char* fileName, GpImage** image);
  // Decodes from size bytes in memory; the metafile stream entry takes its data the same way.
  GpStatus (*GdipCreateBitmapFromStream)(const void* data, size_t size, GpImage** image);
  // Draws at the image's own size from x, y, while GdipDrawImageRect scales it into the given box.
  GpStatus (*GdipDrawImage)(GpGraphics* g, GpImage* image, float x, float y);
  GpStatus (*GdipDrawImageRect)(GpGraphics* g, GpImage* image, float x, float y, float w, float h);
  // Bitmaps and metafiles both arrive as GpImage, and this is the one entry that releases a
  // GpImage, so it frees either kind.
  GpStatus (*GdipDisposeImage)(GpImage* image);
  GpStatus (*GdipCreateMetafileFromFile)(const char* fileName, GpImage** metafile);
  GpStatus (*GdipCreateMetafileFromStream)(const void* data, size_t size, GpImage** metafile);
  // Fills a header buffer that the caller supplies.
  GpStatus (*GdipGetMetafileHeaderFromMetafile)(GpImage* metafile, void* header);
};

// The library as a loadable module. Loading counts handles; freeing the
// last one forgets the library. Text entries answer WrongState while no
// window-system application exists (fonts need one); shapes work without.
struct GdiPlusLibrary;
// Each load adds a handle that one FreeGdiPlusLibrary call gives back. The table resolved from the
// library points into it, so the last handle is kept until the table is no longer used.
GdiPlusLibrary* LoadGdiPlusLibrary();
void FreeGdiPlusLibrary(GdiPlusLibrary* library);
// Fills the table with the library's entry points; false for no library.
bool ResolveGdiPlusApi(GdiPlusLibrary* library, GdiPlusApi* table);

}   // namespace platform::gdiplus

#endif
