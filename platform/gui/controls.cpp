// Controls over QWidget: each control owns one widget that paints its colour
// (and, for panels and labels, their bevel and text) and lays out its aligned
// children whenever its size changes.
#include "controls.h"

#include <cmath>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "colors.h"

namespace platform {

// The value first passes through ResolveColor; the result is unpacked as 0x00BBGGRR, with red in
// the low byte.
QColor ToQColor(uint32_t color) {
  const uint32_t rgb = ResolveColor(color);
  return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

QFont ToQFont(const TFont& font) {
  QFont f(QString::fromStdString(font.Name));
  // A negative height is the character height, a positive one the cell height.
  f.setPixelSize(font.Height < 0 ? -font.Height : std::max(1, font.Height * 4 / 5));
  f.setBold(font.Style & fsBold);
  f.setItalic(font.Style & fsItalic);
  f.setUnderline(font.Style & fsUnderline);
  f.setStrikeOut(font.Style & fsStrikeOut);
  return f;
}

// The default widget of a control created without one. It paints on behalf of its owner and
// reflows the owner's aligned children on every resize.
class ControlWidget : public QWidget {
 public:
  ControlWidget(Control* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

  // Called by ~Control before the widget is deleted, so events arriving during the deletion never
  // reach the destroyed control.
  void Detach() { owner_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (owner_ == nullptr) return;
    QPainter painter(this);
    // Labels are transparent: their parent's colour shows through.
    if (dynamic_cast<Label*>(owner_) == nullptr)
      painter.fillRect(event->rect(), ToQColor(owner_->Color()));
    // Top and left edges take one colour and right and bottom the other; raised and lowered swap
    // the two.
    if (auto* panel = dynamic_cast<Panel*>(owner_);
        panel && panel->BevelOuter() != TBevelCut::bvNone) {
      const bool raised = panel->BevelOuter() == TBevelCut::bvRaised;
      painter.setPen(ToQColor(raised ? 0xFF000014 : 0xFF000010));
      painter.drawLine(0, 0, width() - 1, 0);
      painter.drawLine(0, 0, 0, height() - 1);
      painter.setPen(ToQColor(raised ? 0xFF000010 : 0xFF000014));
      painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
      painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
    if (auto* label = dynamic_cast<Label*>(owner_)) {
      painter.setFont(ToQFont(label->Font()));
      painter.setPen(ToQColor(label->Font().Color));
      // The caption is drawn from the top-left corner with no wrapping, in the font's own colour.
      painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(label->Caption()));
    }
  }

  void resizeEvent(QResizeEvent*) override {
    if (owner_) owner_->Realign();
  }

 private:
  Control* owner_;
};

// ---- Control ----------------------------------------------------------------

Control::Control(Control* parent) : Control(parent, nullptr) {}

// Uses the given widget (spin box, button) or a new ControlWidget under the parent's widget. A
// child joins its parent's list in creation order, which decides stacking in Realign, takes its
// parent's font and is shown. A parentless control stays hidden until Form::Show.
Control::Control(Control* parent, QWidget* widget)
    : parent_(parent),
      widget_(widget ? widget : new ControlWidget(this, parent ? parent->Widget() : nullptr)) {
  if (parent_) {
    parent_->children_.push_back(this);
    font_ = parent_->font_;
    widget_->show();
  }
}

Control::~Control() {
  // Children are orphaned so their own destructors skip this control's list.
  if (parent_) std::erase(parent_->children_, this);
  for (Control* child : children_) child->parent_ = nullptr;
  if (auto* w = dynamic_cast<ControlWidget*>(widget_)) w->Detach();
  // A child's widget belongs to its parent's widget until the control goes.
  delete widget_;
}

QWidget* Control::Widget() const { return widget_; }

void Control::SetBounds(int left, int top, int width, int height) {
  // The parent's Realign runs afterwards, so an aligned control's bounds may be overwritten at
  // once.
  widget_->setGeometry(left, top, width, height);
  if (parent_) parent_->Realign();
}

int Control::Left() const { return widget_->x(); }
int Control::Top() const { return widget_->y(); }
int Control::Width() const { return widget_->width(); }
int Control::Height() const { return widget_->height(); }

void Control::SetAlign(TAlign value) {
  align_ = value;
  if (parent_) parent_->Realign();
}

void Control::SetColor(uint32_t value) {
  color_ = value;
  // update only schedules a repaint; Repaint paints immediately.
  widget_->update();
}

// Returns a default TFont when no application exists. Otherwise it uses the system font's pixel
// size, or converts its point size by the primary screen's logical DPI (96 without a screen): 9 pt
// at 96 dpi gives 12 pixels. That is stored as a negative height, the character height in ToQFont.
// Only bold and italic are taken.
TFont ScreenIconFont() {
  TFont font;
  if (!QGuiApplication::instance()) return font;
  const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (!system.family().isEmpty()) font.Name = system.family().toStdString();
  int pixels = system.pixelSize();
  if (pixels <= 0 && system.pointSizeF() > 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    pixels = int(std::lround(system.pointSizeF() * dpi / 72.0));
  }
  if (pixels > 0) font.Height = -pixels;
  font.Style = uint8_t((system.bold() ? fsBold : 0) | (system.italic() ? fsItalic : 0));
  return font;
}

void Control::SetFont(const TFont& value) {
  font_ = value;
  // font_ is assigned first because AdjustSize measures with Font().
  if (auto* label = dynamic_cast<Label*>(this)) label->AdjustSize();
  widget_->setFont(ToQFont(value));
  // Children keep following their parent's font.
  for (Control* child : children_) child->SetFont(value);
  widget_->update();
}

bool Control::Visible() const { return widget_->isVisible(); }

void Control::Repaint() { widget_->repaint(); }

bool Control::Enabled() const { return widget_->isEnabled(); }

void Control::SetEnabled(bool value) { widget_->setEnabled(value); }

// Five passes: top, bottom, left, right, then client. Each aligned child cuts a strip off the
// remaining area, keeping its own height (top, bottom) or width (left, right). Every client child
// gets the whole remainder; unaligned children are left alone. Example: 100x100, top child 20
// high, bottom child 10 high: (0,0,100,20), then (0,90,100,10), then client (0,20,100,70).
void Control::Realign() {
  QRect rest(0, 0, widget_->width(), widget_->height());
  for (TAlign pass :
       {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (Control* child : children_) {
      if (child->align_ != pass) continue;
      QWidget* w = child->widget_;
      switch (pass) {
        case TAlign::alTop:
          w->setGeometry(rest.left(), rest.top(), rest.width(), w->height());
          rest.setTop(rest.top() + w->height());
          break;
        case TAlign::alBottom:
          // QRect::bottom() is top + height - 1, hence the + 1.
          w->setGeometry(rest.left(), rest.bottom() + 1 - w->height(), rest.width(), w->height());
          rest.setBottom(rest.bottom() - w->height());
          break;
        case TAlign::alLeft:
          w->setGeometry(rest.left(), rest.top(), w->width(), rest.height());
          rest.setLeft(rest.left() + w->width());
          break;
        case TAlign::alRight:
          w->setGeometry(rest.right() + 1 - w->width(), rest.top(), w->width(), rest.height());
          rest.setRight(rest.right() - w->width());
          break;
        default: w->setGeometry(rest); break;
      }
    }
  }
}

// ---- Form -------------------------------------------------------------------

Form::Form() : Control(nullptr) {}

Form::~Form() = default;

void Form::SetCaption(const std::string& value) {
  caption_ = value;
  Widget()->setWindowTitle(QString::fromStdString(value));
}

int Form::ClientWidth() const { return Widget()->width(); }
int Form::ClientHeight() const { return Widget()->height(); }

void Form::SetClientSize(int width, int height) {
  // Lays the children out at once instead of waiting for a resize event.
  Widget()->resize(width, height);
  Realign();
}

void Form::Show() {
  QWidget* w = Widget();
  if (position_ == TPosition::poScreenCenter) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Centred on the primary screen's available area, not on its full geometry.
      w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
  }
  // Offscreen there is no screen to fill: the form keeps its designed size.
  if (windowState_ == TWindowState::wsMaximized && QGuiApplication::platformName() != "offscreen")
    w->showMaximized();
  else
    w->show();
}

bool Form::SaveScreenshot(const std::string& path) const {
  // Renders the widget into a pixmap and saves it as PNG; false when saving fails.
  return Widget()->grab().save(QString::fromStdString(path), "PNG");
}

// ---- Panel and Label ---------------------------------------------------------

Panel::Panel(Control* parent) : Control(parent) {}

void Panel::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  Widget()->update();
}

// Caches the metrics together with the font they were built from.
struct Label::Metrics {
  TFont Font;
  QFontMetrics Of;
};

Label::Label(Control* parent) : Control(parent) {}

Label::~Label() = default;

void Label::SetCaption(const std::string& value) {
  caption_ = value;
  AdjustSize();
  Widget()->update();
}

void Label::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustSize();
}

void Label::AdjustSize() {
  if (!autoSize_) return;
  const TFont& font = Font();
  // Metrics are rebuilt only when name, height or style change; colour does not affect size.
  if (!metrics_ || metrics_->Font.Name != font.Name || metrics_->Font.Height != font.Height ||
      metrics_->Font.Style != font.Style)
    metrics_ = std::make_unique<Metrics>(Metrics{font, QFontMetrics(ToQFont(font))});
  const QFontMetrics& metrics = metrics_->Of;
  QWidget* w = Widget();
  // Width is the caption's advance, height one line. The parent is not reflowed.
  w->resize(metrics.horizontalAdvance(QString::fromStdString(caption_)), metrics.height());
}

namespace {

QDoubleSpinBox* NewSpinBox(Control* parent) {
  auto* box = new QDoubleSpinBox(parent ? parent->Widget() : nullptr);
  // Reading and typing the number must not depend on the user's locale.
  box->setLocale(QLocale::c());
  // valueChanged, and therefore OnChange, fires when typing is finished or the value is stepped,
  // not on each keystroke.
  box->setKeyboardTracking(false);
  return box;
}

// Valid only on a SpinEdit, whose constructor always supplies a QDoubleSpinBox.
QDoubleSpinBox* SpinBoxOf(const Control* control) {
  return static_cast<QDoubleSpinBox*>(control->Widget());
}

}   // namespace

SpinEdit::SpinEdit(Control* parent) : Control(parent, NewSpinBox(parent)) {
  // Bound to the spin box's lifetime. OnChange also fires for SetValue and StepBy whenever the
  // value changes.
  QObject::connect(SpinBoxOf(this), &QDoubleSpinBox::valueChanged, SpinBoxOf(this), [this](double) {
    if (OnChange) OnChange(this);
  });
}

// The field's signals end before the control does.
SpinEdit::~SpinEdit() { SpinBoxOf(this)->disconnect(); }

double SpinEdit::Value() const { return SpinBoxOf(this)->value(); }
// Qt clamps the value into the current range.
void SpinEdit::SetValue(double value) { SpinBoxOf(this)->setValue(value); }
double SpinEdit::MinValue() const { return SpinBoxOf(this)->minimum(); }
double SpinEdit::MaxValue() const { return SpinBoxOf(this)->maximum(); }
void SpinEdit::SetRange(double minValue, double maxValue) {
  SpinBoxOf(this)->setRange(minValue, maxValue);
}
double SpinEdit::Increment() const { return SpinBoxOf(this)->singleStep(); }
void SpinEdit::SetIncrement(double value) { SpinBoxOf(this)->setSingleStep(value); }
int SpinEdit::Decimals() const { return SpinBoxOf(this)->decimals(); }
void SpinEdit::SetDecimals(int value) { SpinBoxOf(this)->setDecimals(value); }
void SpinEdit::StepBy(int steps) { SpinBoxOf(this)->stepBy(steps); }

// ---- Button -------------------------------------------------------------------

namespace {

QPushButton* NewPushButton(Control* parent) {
  auto* button = new QPushButton(parent ? parent->Widget() : nullptr);
  // The designer's buttons take the focus only when tabbed to or clicked.
  button->setFocusPolicy(Qt::StrongFocus);
  // Enter pressed in a dialog does not press this button.
  button->setAutoDefault(false);
  return button;
}

QPushButton* PushButtonOf(const Control* control) {
  return static_cast<QPushButton*>(control->Widget());
}

}   // namespace

Button::Button(Control* parent) : Control(parent, NewPushButton(parent)) {
  // Bound to the button's lifetime; also fires for SendClick.
  QObject::connect(PushButtonOf(this), &QPushButton::clicked, PushButtonOf(this), [this] {
    if (OnClick) OnClick(this);
  });
}

// The button's signals end before the control does.
Button::~Button() { PushButtonOf(this)->disconnect(); }

void Button::SetCaption(const std::string& value) {
  caption_ = value;
  PushButtonOf(this)->setText(QString::fromStdString(value));
}

bool Button::Enabled() const { return PushButtonOf(this)->isEnabled(); }
void Button::SetEnabled(bool value) { PushButtonOf(this)->setEnabled(value); }

// Sends a left press and release at the button's centre synchronously, so a click completed by the
// release runs OnClick before this returns.
void Button::SendClick() {
  QWidget* w = Widget();
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

}   // namespace platform
