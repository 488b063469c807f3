// Cast, placement and composition of the demo scene. The instances stand at fixed
// points chosen so that no two overlap and every opaque crop sees a similar backdrop:
// the aircraft fly in open sky, the taxis all keep to the
// upper lane, the bicycles ride on the smooth paint of the cycle lane.
#include "demo_scene.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace demo_images {
namespace {

// From a pedestrian's face down to the ground: torso and legs.
constexpr int kBodyHeight = 88;

QString Emoji(char32_t codePoint, bool presentationSelector) {
  QString text = QString::fromUcs4(&codePoint, 1);
  if (presentationSelector) text += QChar(0xFE0F);   // these two default to text style
  return text;
}

// A soft elliptic contact shadow on the ground.
void DrawShadow(QPainter& painter, double cx, double cy, double rx, double ry, int strength) {
  painter.save();
  painter.translate(cx, cy);
  painter.scale(rx, ry);
  QRadialGradient gradient(0, 0, 1);
  gradient.setColorAt(0.0, QColor(10, 10, 14, strength));
  gradient.setColorAt(0.6, QColor(10, 10, 14, strength * 2 / 3));
  gradient.setColorAt(1.0, QColor(10, 10, 14, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(QRectF(-1, -1, 2, 2));
  painter.restore();
}

// Shirt, arms and trousers under a face, so the boys stand on the sidewalk.
void DrawBody(QPainter& painter, const QRect& face, int ground, const QColor& shirt) {
  const double cx = face.center().x() + 0.5;
  const double torsoTop = face.bottom() - 12;
  const double torsoBottom = torsoTop + 58;
  DrawShadow(painter, cx, ground - 1, 34, 5, 120);
  painter.setPen(Qt::NoPen);
  // Legs and shoes.
  painter.setBrush(QColor(48, 60, 98));
  painter.drawRoundedRect(QRectF(cx - 19, torsoBottom - 6, 17, ground - torsoBottom + 2), 5, 5);
  painter.drawRoundedRect(QRectF(cx + 2, torsoBottom - 6, 17, ground - torsoBottom + 2), 5, 5);
  painter.setBrush(QColor(38, 32, 30));
  painter.drawRoundedRect(QRectF(cx - 22, ground - 8, 21, 8), 4, 4);
  painter.drawRoundedRect(QRectF(cx + 1, ground - 8, 21, 8), 4, 4);
  // Arms and hands.
  QLinearGradient light(cx - 30, 0, cx + 30, 0);
  light.setColorAt(0.0, shirt.darker(135));
  light.setColorAt(1.0, shirt.lighter(112));
  painter.setBrush(light);
  painter.drawRoundedRect(QRectF(cx - 36, torsoTop + 6, 14, 44), 7, 7);
  painter.drawRoundedRect(QRectF(cx + 22, torsoTop + 6, 14, 44), 7, 7);
  painter.setBrush(QColor(246, 196, 80));
  painter.drawEllipse(QRectF(cx - 36, torsoTop + 44, 13, 13));
  painter.drawEllipse(QRectF(cx + 23, torsoTop + 44, 13, 13));
  // Torso.
  painter.setBrush(light);
  painter.drawRoundedRect(QRectF(cx - 27, torsoTop, 54, torsoBottom - torsoTop), 12, 12);
}

}   // namespace

StreetGeometry DemoStreet() {
  StreetGeometry street;
  street.treeX = {52, 352, 505, 795};
  return street;
}

std::vector<DemoObject> DemoObjects() {
  std::vector<DemoObject> objects(5);
  objects[0] = {"mbike.png",
                Emoji(0x1F3CD, true),
                114,
                true,
                Role::Vehicle,
                {{262, 572}, {60, 686}, {800, 686}},
                {},
                {}};
  objects[1] = {"bike.png",    Emoji(0x1F6B2, false),    116, false,
                Role::Vehicle, {{300, 686}, {560, 686}}, {},  {}};
  objects[2] = {"taxi.png",
                Emoji(0x1F695, false),
                124,
                false,
                Role::Vehicle,
                {{40, 572}, {655, 572}, {850, 572}},
                {},
                {}};
  objects[3] = {"boy.png",
                Emoji(0x1F466, false),
                80,
                true,
                Role::Pedestrian,
                {{170, 462}, {590, 462}, {880, 462}},
                {},
                {}};
  objects[4] = {"plane.png",
                Emoji(0x2708, true),
                108,
                false,
                Role::Aircraft,
                {{70, 125}, {360, 150}, {610, 118}},
                {},
                {}};
  return objects;
}

void PlaceInstances(std::vector<DemoObject>& objects) {
  for (DemoObject& object : objects) {
    object.places.clear();
    const int lift = object.role == Role::Pedestrian ? kBodyHeight : 0;
    for (const QPoint& foot : object.feet)
      object.places.push_back({foot.x(), foot.y() - lift - object.sprite.height()});
  }
}

QImage ComposeScene(const FloatImage& backdrop, const std::vector<DemoObject>& objects) {
  QImage scene = ToQImage(backdrop);
  QPainter painter(&scene);
  painter.setRenderHint(QPainter::Antialiasing);
  static const QColor shirts[] = {QColor(46, 120, 190), QColor(222, 90, 60), QColor(70, 150, 90)};
  for (const DemoObject& object : objects)
    for (std::size_t i = 0; i < object.places.size(); ++i) {
      const QRect box(object.places[i], object.sprite.size());
      if (object.role == Role::Vehicle)
        DrawShadow(painter, box.center().x() + 0.5, box.bottom() - 1, box.width() * 0.47, 7, 150);
      if (object.role == Role::Pedestrian)
        DrawBody(painter, box, object.feet[i].y(), shirts[i % 3]);
    }
  for (const DemoObject& object : objects)
    for (const QPoint& place : object.places) painter.drawImage(place, object.sprite);
  return scene;
}

}   // namespace demo_images
