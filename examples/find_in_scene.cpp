// A window built from the components: a thumbnail column of templates beside
// an image view of the scene. Clicking a template asks the vision plug-in for
// every place where it scores at least 96 and boxes each one; every match is
// also printed as "template number x y width height score".
//
//   find-in-scene SCENE TEMPLATE... [--quit]
//
// With --quit the first template is searched once the window is up, and the
// program ends.
#include <cstdio>
#include <string>
#include <vector>

#include "application.h"
#include "controls.h"
#include "kestrel.h"
#include "vantorio.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "vxexception.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

namespace {

// Finds `templ` in the view's scene, weighting its pixels by its alpha
// channel when it has one, prints every match and puts a labelled box over
// it; returns how many there were.
int MarkMatches(TVantorView& view, TVXBitmap& templ, const std::string& name) {
  TKestrelRef<TKestrelImage> scene, pattern, mask;
  view.VXBitmap()->GetKestrelImage(false, *scene.Out());
  templ.GetKestrelImage(false, *pattern.Out());
  if (templ.HasAlphaChannel(false)) templ.AlphaChannel()->GetKestrelImage(true, *mask.Out());
  TKestrelRef<TKestrelVectorRect> rects;
  TKestrelRef<TKestrelVectorDouble> scores;
  int32_t count = 0;
  KestrelCheck(scene.Get(), scene->MatchTemplate(pattern.Get(), mask.Get(), 96.0, rects.Out(),
                                                 scores.Out(), &count));
  for (int32_t i = 0; i < count; ++i) {
    TKestrelRectValue r{};
    double score = 0;
    KestrelCheck(rects.Get(), rects->ValueAt(i, &r));
    KestrelCheck(scores.Get(), scores->ValueAt(i, &score));
    std::printf("%s %d %d %d %d %d %.2f\n", name.c_str(), i + 1, r.x, r.y, r.width, r.height,
                score);
    view.LayersAdd(vxlkText, TRect{r.x, r.y, r.x + r.width - 1, r.y + r.height - 1});
    auto* box = static_cast<TVXTextLayer*>(view.CurrentLayer());
    box->SetBorderColor(clRed);
    box->SetBorderWidth(2);
    box->SetFontColor(clRed);
    box->SetText("#" + std::to_string(i + 1) + " " + std::to_string(int(score)) + "%");
  }
  std::fflush(stdout);
  return count;
}

int Run(int argc, char** argv) {
  int exitCode = 0;
  platform::Application application(argc, argv);
  std::vector<std::string> files(argv + 1, argv + argc);
  const bool quit = !files.empty() && files.back() == "--quit";
  if (quit) files.pop_back();
  if (files.size() < 2) {
    std::fprintf(stderr, "usage: %s SCENE TEMPLATE... [--quit]\n", argv[0]);
    return 2;
  }
  if (!(VXGlobalSettings()->RegisterPlugIns(KESTREL_PLUGIN, vxpKestrel) & vxpKestrel)) {
    std::fprintf(stderr, "the vision plug-in %s did not load\n", KESTREL_PLUGIN);
    return 1;
  }

  platform::Form form;
  form.SetCaption("Find in scene");
  form.SetClientSize(1000, 700);
  TVantorMView thumbnails(&form);
  thumbnails.SetBounds(0, 0, 157, 700);
  thumbnails.SetAlign(platform::TAlign::alLeft);
  TVantorView view(&form);
  view.SetAutoShrink(true);
  view.SetAlign(platform::TAlign::alClient);
  application.SetMainForm(&form);

  if (!view.IO().LoadFromFile(files[0])) {
    std::fprintf(stderr, "cannot read the scene %s\n", files[0].c_str());
    return 1;
  }
  view.Proc().SaveUndo(vxuImage, false);
  for (size_t i = 1; i < files.size(); ++i) thumbnails.MIO().LoadFromFile(files[i]);

  // A template's search: the scene as loaded, then one box per match; the
  // number of matches, or -1 when the template or the plug-in failed.
  auto search = [&](int index) {
    view.LayersClear(false);
    view.Proc().Undo(false);
    TVXBitmap* templ = thumbnails.GetTVXBitmap(index);
    if (templ == nullptr) return -1;
    int found = -1;
    try {
      found = MarkMatches(view, *templ, files[index + 1]);
    } catch (const EVXException& e) {
      std::fprintf(stderr, "%s: %s\n", files[index + 1].c_str(), e.what());
    }
    thumbnails.ReleaseBitmap(index, false);
    return found;
  };
  thumbnails.OnImageSelect = [&](TVXCustomMView*, int index) { search(index); };
  if (quit)
    application.AfterStartup([&] {
      exitCode = search(0) > 0 ? 0 : 1;
      application.Terminate();
    });
  application.Run();
  return exitCode;
}

}   // namespace

int main(int argc, char** argv) {
  VXStaticInitialize();
  // Bitmaps reach their file parameters through the I/O layer.
  InstallVXBitmapIOHooks();
  const int exitCode = Run(argc, argv);
  VXStaticFinalize();
  return exitCode;
}
