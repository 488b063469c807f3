// The peer of the demo's start-up: a bare Qt program that reads the same
// scene and templates from its own folder, shows the scene shrunk to fit
// (smoothly) beside a column of the templates, and ends once the window has
// painted, saving it to the file named by its argument as the demo's
// --screenshot does.
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString folder = QCoreApplication::applicationDirPath() + "/";
  QWidget window;
  window.resize(1036, 810);
  auto* grid = new QGridLayout(&window);
  const char* names[] = {"mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"};
  for (int k = 0; k < 5; ++k) {
    auto* label = new QLabel(&window);
    label->setPixmap(QPixmap::fromImage(
        QImage(folder + names[k]).scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    grid->addWidget(label, k, 0);
  }
  auto* scene = new QLabel(&window);
  scene->setPixmap(
      QPixmap::fromImage(QImage(folder + "test.jpeg")
                             .scaled(877, 767, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  grid->addWidget(scene, 0, 1, 5, 1);
  window.show();
  QTimer::singleShot(0, [&] {
    window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    app.quit();
  });
  return app.exec();
}
