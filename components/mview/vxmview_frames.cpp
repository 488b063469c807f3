// Rounded frames through TVXCanvas.
#include "vxmview_frames.h"

#include "vxgdiplus.h"
#include "vxxBitmaps.h"

namespace {

TVXCanvas* CanvasOf(TVXBitmap& target) {
  InstallVXBitmapCanvasHooks();
  return target.VXCanvas();
}

}   // namespace

void FillRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, TColor fill) {
  TVXCanvas* canvas = CanvasOf(target);
  if (!canvas) return;
  canvas->Pen().SetStyle(platform::psClear);
  canvas->Brush().SetStyle(platform::bsSolid);
  canvas->Brush().SetColor(fill);
  canvas->RoundRect(left, top, right, bottom, 4, 4);
}

void OutlineRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, int width,
                       TColor colour) {
  TVXCanvas* canvas = CanvasOf(target);
  if (!canvas) return;
  canvas->Pen().SetStyle(platform::psSolid);
  canvas->Pen().SetColor(colour);
  canvas->Pen().SetWidth(float(width));
  canvas->Brush().SetStyle(platform::bsClear);
  canvas->RoundRect(left, top, right, bottom, 4, 4);
}
