// make-demo-images: renders the demo's scene photograph "test.jpeg", its five templates
// and the instance list "instances.txt" into a folder, then checks that each template
// matches exactly its intended instances. Run by hand; the output is committed.
//
//   make-demo-images <output folder> [--preview <file.png>] [--font <emoji font file>]
#include <QGuiApplication>
#include <QPainter>

#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "demo_scene.h"
#include "emoji_sprites.h"
#include "image_decode.h"
#include "image_encode.h"
#include "instance_manifest.h"
#include "match_report.h"
#include "photo_finish.h"
#include "street_backdrop.h"

namespace {

using namespace demo_images;

// The quality that libjpeg receives for test.jpeg.
constexpr int kJpegQuality = 92;
// A fixed seed gives the same grain on every run, so regenerated files repeat.
constexpr std::uint32_t kGrainSeed = 7001;

// The sprite's own pixels and alpha, straight (not premultiplied).
MatchImage CutOut(const QImage& sprite) {
  // ARGB32 holds non-premultiplied pixels, so a translucent pixel keeps its full colour and its
  // alpha separately.
  const QImage straight = sprite.convertToFormat(QImage::Format_ARGB32);
  MatchImage out;
  out.width = straight.width();
  out.height = straight.height();
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  out.alpha.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Pixels are read in row-major order, three colour bytes and then one alpha byte, which is
      // the layout MatchImage expects.
      const QRgb p = straight.pixel(x, y);
      out.rgb.insert(out.rgb.end(),
                     {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                      static_cast<std::uint8_t>(qBlue(p))});
      out.alpha.push_back(static_cast<std::uint8_t>(qAlpha(p)));
    }
  return out;
}

void WritePreview(const std::string& folder, const std::vector<TemplateInstances>& manifest,
                  const std::string& previewFile) {
  // The boxes are drawn over the decoded JPEG, so the preview shows the same grain and compression
  // that the check sees.
  const MatchImage decoded = DecodeJpeg(folder + "/test.jpeg");
  QImage preview(decoded.rgb.data(), decoded.width, decoded.height, decoded.width * 3,
                 QImage::Format_RGB888);
  // The QImage only wraps decoded's buffer, so it is copied into its own storage before painting.
  preview = preview.copy();
  QPainter painter(&preview);
  painter.setPen(QPen(Qt::red, 2));
  QFont font = painter.font();
  font.setPixelSize(13);
  font.setBold(true);
  painter.setFont(font);
  for (const TemplateInstances& t : manifest)
    for (const Match& r : t.rects) {
      // With the pen, drawRect covers width + 1 pixels, so taking off 1 keeps the outline on the
      // instance's last column and row.
      painter.drawRect(r.x, r.y, r.width - 1, r.height - 1);
      painter.drawText(r.x + 3, r.y + 14, QString::fromStdString(t.file));
    }
  painter.end();
  if (!preview.save(QString::fromStdString(previewFile)))
    throw std::runtime_error(previewFile + ": cannot write the preview");
}

// The steps run in this order: render sprites, place them, paint and compose the street, light it,
// cut the templates from the lit scene before any grain, write the grainy JPEG, write the list,
// draw the preview, then verify. A glyph without colour returns 1 before any file is written.
int Run(const std::string& folder, const std::string& previewFile, const QString& fontFile) {
  const QString family = LoadEmojiFont(fontFile);
  std::vector<DemoObject> objects = DemoObjects();
  for (DemoObject& object : objects) {
    object.sprite = RenderEmoji(family, object.text, object.pixelSize);
    if (!IsColourGlyph(object.sprite)) {
      std::cerr << "FAILED: the emoji for " << object.file << " does not render in colour\n";
      return 1;
    }
  }
  PlaceInstances(objects);

  const StreetGeometry street = DemoStreet();
  FloatImage scene = FromQImage(ComposeScene(PaintStreetBackdrop(street), objects));
  ApplyDaylight(scene, street);

  std::vector<TemplateInstances> manifest;
  for (const DemoObject& object : objects) {
    // A template without a cut-out is cropped from the lit scene at its first place, before grain.
    // Every instance therefore differs from it only by grain and JPEG loss.
    const QPoint first = object.places.front();
    const MatchImage templ = object.cutOut ? CutOut(object.sprite)
                                           : CropRgb(scene, first.x(), first.y(),
                                                     object.sprite.width(), object.sprite.height());
    WritePng(folder + "/" + object.file, templ);
    TemplateInstances entry{object.file, {}};
    for (const QPoint& place : object.places)
      entry.rects.push_back(
          {place.x(), place.y(), object.sprite.width(), object.sprite.height(), 0.0});
    manifest.push_back(entry);
  }
  // Grain (luma sigma 2, chroma sigma 1.2) goes only into the scene written to disk, never into
  // the templates.
  WriteBaselineJpeg(folder + "/test.jpeg", AddGrain(scene, 2.0, 1.2, kGrainSeed), kJpegQuality);
  std::ofstream manifestFile(folder + "/instances.txt");
  // The flush makes a failed write show up here, before verification reads the file.
  if (!(manifestFile << FormatManifest(manifest)).flush())
    throw std::runtime_error(folder + "/instances.txt: write failed");
  // The preview must come after the JPEG is written, because it decodes that file.
  if (!previewFile.empty()) WritePreview(folder, manifest, previewFile);

  // Checked from the files as written, decoded the way the program decodes them.
  return VerifyDemoImages(folder, std::cout) ? 0 : 1;
}

}   // namespace

int main(int argc, char** argv) {
  // Defaults to the offscreen platform so the tool runs without a display. A platform already set
  // in the environment is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::string folder, previewFile;
  QString fontFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  bool usable = true;
  // The first argument that is not an option is the folder. A second positional argument, an
  // unknown option, or an option with no value stops the loop. For example, "out --preview" prints
  // the usage and exits with 2.
  for (int i = 1; i < argc && usable; ++i) {
    const std::string arg = argv[i];
    if (arg == "--preview" && i + 1 < argc)
      previewFile = argv[++i];
    else if (arg == "--font" && i + 1 < argc)
      fontFile = QString::fromLocal8Bit(argv[++i]);
    else if (folder.empty() && arg.rfind("--", 0) != 0)
      folder = arg;
    else
      usable = false;
  }
  if (!usable || folder.empty()) {
    std::cerr << "usage: make-demo-images <output folder> [--preview <file.png>] [--font <emoji "
                 "font file>]\n";
    return 2;
  }
  // Failures thrown by the writers and decoders become "FAILED" and exit code 1.
  try {
    return Run(folder, previewFile, fontFile);
  } catch (const std::exception& e) {
    std::cerr << "FAILED: " << e.what() << '\n';
    return 1;
  }
}
