// The demo scene's cast: which emoji stand for which template, at what size, whether
// the template is cut out along the emoji's alpha or cropped opaque from the scene,
// and where each instance stands; and the composition of all of it onto the street.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <string>
#include <vector>

#include "float_image.h"
#include "street_backdrop.h"

namespace demo_images {

enum class Role { Vehicle, Pedestrian, Aircraft };

struct DemoObject {
  std::string file;      // template file name
  QString text;          // the emoji, with a presentation selector where needed
  int pixelSize = 100;   // font pixel size it is drawn at
  bool cutOut = false;   // template keeps the emoji's alpha; else an opaque crop
  Role role = Role::Vehicle;
  std::vector<QPoint> feet;     // per instance: left edge and the row it stands on
  QImage sprite;                // premultiplied, tight; filled by the generator
  std::vector<QPoint> places;   // per instance: top-left corner of the sprite
};

// The street with its trees placed between the pedestrians.
StreetGeometry DemoStreet();

// The five templates in the order the program loads them.
std::vector<DemoObject> DemoObjects();

// Top-left corners from the sprites' sizes and the instances' standing points.
void PlaceInstances(std::vector<DemoObject>& objects);

// The backdrop with shadows, bodies under the pedestrians' faces and every sprite.
QImage ComposeScene(const FloatImage& backdrop, const std::vector<DemoObject>& objects);

}   // namespace demo_images
