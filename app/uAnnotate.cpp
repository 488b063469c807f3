/*
 * Writes a bitmap to a PNG file through libpng, and draws a scene with its matches boxed into a
 * second bitmap by building an offscreen form and view. In WritePngFile, PngWriteState carries the
 * open file, the libpng objects and the error text between its steps. PngError stores the text and
 * jumps back into WriteRows, which then returns false. WritePngFile releases the libpng objects
 * and the file on every path, and deletes the file on failure. DrawAnnotatedScene starts an
 * offscreen application only when none exists, adds one label per match, and renders the view's
 * layers into the target.
 */
#include "uAnnotate.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "application.h"
#include "controls.h"
#include "files.h"
#include "umain.h"
#include "vantorview.h"
#include "vxxBitmaps.h"

namespace {

// Shared by WritePngFile and the libpng callbacks, which reach it through the error pointer given
// when the write struct is created.
struct PngWriteState {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Zero-initialised, so an empty message after a failure means libpng never reported one: only
  // creating the write or info struct failed.
  char message[256] = {};
};

// Copies libpng's text, or a fixed one when it is null, truncated to the buffer, then jumps back
// to the setjmp in WriteRows; it never returns normally.
void PngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "PNG write error");
  png_longjmp(png, 1);
}

// Warnings are dropped, so they neither print nor stop the write.
void PngWarning(png_structp, png_const_charp) {}

// The rows go out one at a time: a bitmap on file storage hands out one
// row address at a time. Nothing here may need destroying when libpng
// jumps back.
bool WriteRows(PngWriteState& state, TVXBitmap& bitmap) {
  // The jump target for PngError: a libpng failure anywhere below comes back here with a nonzero
  // value, and the function returns false.
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_init_io(state.png, state.file);
  // Eight bits per channel, RGB, not interlaced, which matches the vx24RGB bitmap that
  // WritePngFile ensures before calling.
  png_set_IHDR(state.png, state.info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state.png, state.info);
  // Rows hold blue, green, red.
  png_set_bgr(state.png);
  // Each Scanline(y) is handed over while it is current and is not kept past the next row.
  for (int y = 0; y < bitmap.Height(); ++y)
    png_write_row(state.png, static_cast<png_bytep>(bitmap.Scanline(y)));
  png_write_end(state.png, state.info);
  return true;
}

}   // namespace

bool WritePngFile(TVXBitmap& bitmap, const std::string& fileName, std::string& reason) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    reason = "there is no image to write";
    return false;
  }
  // Converts the caller's bitmap in place, so the caller's bitmap stays 24-bit afterwards.
  if (bitmap.PixelFormat() != vx24RGB) bitmap.SetPixelFormat(vx24RGB);
  PngWriteState state;
  state.file = std::fopen(fileName.c_str(), "wb");
  if (state.file == nullptr) {
    reason = "cannot create " + fileName;
    return false;
  }
  // The state's address is the error pointer PngError reads; warnings go to the silent handler.
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  state.info = state.png ? png_create_info_struct(state.png) : nullptr;
  bool written = state.info != nullptr && WriteRows(state, bitmap);
  // A libpng failure reports libpng's own text; without one, only the failed creation of a struct
  // is left, hence the memory message.
  if (!written) reason = state.message[0] ? state.message : "out of memory";
  // Null is passed for an object that was never created, so this call also works when creation
  // failed partway.
  png_destroy_write_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr);
  // A failed close can lose buffered bytes, so a write that succeeded until now still counts as
  // failed.
  if (std::fclose(state.file) != 0 && written) {
    written = false;
    reason = "cannot finish writing " + fileName;
  }
  // On any failure, including a failed close, the file already created is removed.
  if (!written) platform::DeleteFile(fileName);
  return written;
}

void DrawAnnotatedScene(TVXBitmap& scene, const std::vector<TMatchOutcome>& outcomes,
                        TVXBitmap& target) {
  // The view and its layers need the window system, offscreen here.
  std::unique_ptr<platform::Application> application;
  // A window-program caller already has an application, so a second one is made only for the
  // command line, and it ends with this function.
  if (platform::Application::Instance() == nullptr) {
    // Static storage keeps these arguments valid for the whole life of the application built from
    // them; argv ends with the null entry the count excludes.
    static int argc = 3;
    static char name[] = "pattern-matching-demo", option[] = "-platform", value[] = "offscreen";
    static char* argv[] = {name, option, value, nullptr};
    application = std::make_unique<platform::Application>(argc, argv);
  }
  platform::Form form;
  form.SetClientSize(scene.Width(), scene.Height());
  TVantorView view(&form);
  view.SetBounds(0, 0, scene.Width(), scene.Height());
  view.VXBitmap()->Assign(&scene);
  view.Update();
  // Numbering restarts at 1 for each outcome, so two templates can both have a label 1.
  for (const TMatchOutcome& outcome : outcomes)
    for (size_t i = 0; i < outcome.Matches.size(); ++i)
      AddMatchLabel(view, outcome.Matches[i].LabelRect(), int(i) + 1, outcome.Matches[i].Score);
  // The target gets the scene's size and 24-bit format before the layers are drawn into it.
  target.Allocate(scene.Width(), scene.Height(), vx24RGB);
  view.DrawLayers(&target, TRect{0, 0, scene.Width(), scene.Height()}, true, false);
}
