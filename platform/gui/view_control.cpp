// The view control over Qt: a frame widget draws the border and holds the
// client widget and two scroll bars, laid out by hand so that a shown bar
// takes its system size from the client area as a window scroll bar does.
// Qt's input events become the classic handlers with client coordinates.
#include "view_control.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "application.h"
#include "colors.h"
#include "posted_messages.h"
#include "system_metrics.h"

namespace platform {

// Widen24Row copies four bytes into a uint32_t. On a little-endian machine the first byte, blue,
// becomes the lowest, which is where QImage's 32-bit formats keep blue.
static_assert(std::endian::native == std::endian::little,
              "the blit reads 24-bit pixels as little-endian words");

namespace {

// The resolved value is 0x00BBGGRR, so red is taken from the low byte.
QColor SystemQColor(uint32_t color) {
  const uint32_t rgb = ResolveColor(color);
  return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

// One row of 24-bit pixels (blue, green, red) as opaque 32-bit ones. Four
// bytes read at a pixel are its blue, green, red and the next pixel's blue,
// which the opaque alpha overwrites; the last pixel of the span may end the
// row and is read byte by byte.
void Widen24RowScalar(const uint8_t* in, uint32_t* out, int from, int count) {
  in += size_t(from) * 3;
  // With from 8 and count 10, pixel 8 is read as a word (bytes 24 to 27 of a 30-byte span) and
  // pixel 9, the last, byte by byte, so nothing past byte 29 is read. The pixel at from is always
  // written, so callers pass from below count.
  int x = from;
  for (; x + 1 < count; ++x, in += 3) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    out[x] = v | 0xFF000000u;
  }
  out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: sixteen bytes are read for the twelve used, so the
// steps stop where fewer than sixteen bytes of the row remain.
__attribute__((target("ssse3"))) void Widen24RowSsse3(const uint8_t* in, uint32_t* out, int count) {
  // Each group of three source bytes moves into the low three bytes of a 32-bit lane, and -1
  // zeroes the fourth byte, which the opaque mask then sets to 0xFF.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  int x = 0;
  // For count 10, steps run at pixel 0 (bytes 0 to 15 of 30) and at pixel 4 (bytes 12 to 27). At
  // pixel 8 the read would end at byte 40, so pixels 8 and 9 go to the scalar tail. The loop
  // always leaves at least one pixel for the tail.
  for (; size_t(x) * 3 + 16 <= size_t(count) * 3; x += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(x) * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque));
  }
  Widen24RowScalar(in, out, x, count);
}

// The processor is asked once, when the file's statics are initialised.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void Widen24Row(const uint8_t* in, uint32_t* out, int count) {
  // An empty span must return here, because the scalar tail always writes one pixel.
  if (count <= 0) return;
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3) return Widen24RowSsse3(in, out, count);
#endif
  Widen24RowScalar(in, out, 0, count);
}

// When the painter draws into an image of opaque-capable 32-bit pixels (the
// window's backing store, or a picture the widget is rendered into) with
// only a whole-pixel offset, the widened rows go straight into that image:
// drawing an opaque copy there is the same bytes, without the intermediate
// image and its second pass over the whole area. Only the parts the
// painter may touch (its device, the paint event's region, its own clip)
// are written. Anything else takes the painter's way.
bool BlitIntoImage(QPainter& painter, const GdiBitmap& bitmap, const GdiRect& r) {
  // A 32-bit bitmap's fourth byte is whatever its drawing left there, not
  // an opacity: only widened 24-bit rows are known to be opaque.
  if (bitmap.BitsPerPixel() != 24) return false;
  // Only a painter whose device is a QImage can be written directly. A pixmap or any other device
  // takes the painter's way.
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->paintDevice() == nullptr ||
      engine->paintDevice()->devType() != QInternal::Image)
    return false;
  auto* image = static_cast<QImage*>(engine->paintDevice());
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  // A device pixel ratio of 1 makes one logical pixel one image pixel, and full opacity keeps the
  // copy free of blending.
  if (image->devicePixelRatio() != 1.0 || painter.opacity() != 1.0) return false;
  const QPainter::CompositionMode mode = painter.compositionMode();
  // Opaque source pixels give the same bytes under SourceOver as under Source, so either mode
  // allows a plain copy.
  if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
    return false;
  const QTransform& t = painter.deviceTransform();
  // Scaling, rotation or a fractional offset would resample the pixels. Only a whole-pixel
  // translation passes.
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
      t.dy() != std::floor(t.dy()))
    return false;
  const int dx = int(t.dx()), dy = int(t.dy());
  // The target area is in image pixels, cut to the image's bounds.
  QRegion area = QRegion(QRect(r.left + dx, r.top + dy, r.Width(), r.Height())) &
                 QRegion(QRect(0, 0, image->width(), image->height()));
  // The system clip is the region the paint event allows. An empty one is taken as no limit.
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) area &= system;
  // The painter's clip is in its logical coordinates, hence the shift by the device offset.
  if (painter.hasClipping()) area &= painter.clipRegion().translated(dx, dy);
  for (const QRect& part : area) {
    for (int y = part.top(); y <= part.bottom(); ++y) {
      // Image row y takes bitmap row y - dy, starting at the column under the part's left edge.
      const uint8_t* in = bitmap.Row(y - dy) + size_t(part.left() - dx) * 3;
      Widen24Row(in, reinterpret_cast<uint32_t*>(image->scanLine(y)) + part.left(), part.width());
    }
  }
  // The result is true even when nothing intersects, since there was then nothing to draw.
  return true;
}

// Merges keys and held buttons into one shift state. ssDouble is never set here.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Buttons other than left, right and middle give false, and the press and release handlers then
// drop the event.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

// Qt's keys and the classic virtual-key codes, both ways.
struct KeyPair {
  int qt;
  uint16_t vk;
};
// Return and Enter both map to VK_RETURN. QtKeyOf stops at the first match, so VK_RETURN turns
// back into Qt::Key_Return: the entry order decides the reverse mapping.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
};

// Letters and digits have the same code in both.
bool LetterOrDigit(int key) {
  return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

// A key that is neither in the table nor a letter or digit maps to 0, which keyPressEvent hands to
// QWidget.
uint16_t VirtualKeyOf(int key) {
  for (const KeyPair& k : kKeys)
    if (k.qt == key) return k.vk;
  return LetterOrDigit(key) ? uint16_t(key) : 0;
}

// 0 means there is no Qt key, and SendKey then sends nothing.
int QtKeyOf(uint16_t vk) {
  for (const KeyPair& k : kKeys)
    if (k.vk == vk) return k.qt;
  return LetterOrDigit(vk) ? int(vk) : 0;
}

// Button bits in the shift state are dropped. Only the three modifier keys carry over.
Qt::KeyboardModifiers ModifiersOf(TShiftState shift) {
  Qt::KeyboardModifiers m = Qt::NoModifier;
  if (shift & ssShift) m |= Qt::ShiftModifier;
  if (shift & ssAlt) m |= Qt::AltModifier;
  if (shift & ssCtrl) m |= Qt::ControlModifier;
  return m;
}

// mbLeft, and any value not matched, become the left button.
Qt::MouseButton QtButtonOf(TMouseButton b) {
  switch (b) {
    case mbRight: return Qt::RightButton;
    case mbMiddle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
  }
}

// The local files a drag carries; none when it carries anything else.
std::vector<std::string> LocalFilesOf(const QMimeData* data) {
  // One URL that is not a local file makes the whole drag carry none, so a mixed drag is refused
  // rather than half accepted.
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

}   // namespace

// The client area: paints through the owner and turns input into handlers.
class ViewClientWidget : public QWidget {
 public:
  ViewClientWidget(ViewControl* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    // With WA_OpaquePaintEvent Qt does not erase the region first, so Paint must cover every pixel
    // of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking delivers moves with no button held, so MouseMove sees hovering too.
    setMouseTracking(true);
  }
  // Once owner_ is cleared, every event handler below returns without touching the view.
  void Detach() { owner_ = nullptr; }
  // Non-null only while Paint runs, so Blit can draw only from inside a paint.
  QPainter* ActivePainter() const { return painter_; }

  // Runs an input handler; an error it raises goes to the application's
  // handling instead of through Qt's event loop, which cannot carry it.
  template <typename Handler>
  static void Handle(Handler&& handler) {
    try {
      handler();
    } catch (...) {
      ReportHandlerError();
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (owner_ == nullptr) return;
    QPainter painter(this);
    // painter_ is set for the length of Paint and cleared before the rubber band is drawn.
    painter_ = &painter;
    const QRect r = event->rect();
    // An exception must not travel through the window system's event loop;
    // the views swallow their own paint failures before they get here.
    try {
      // Qt's rectangle has an inclusive right and bottom, and adding 1 makes them exclusive: a
      // 10-pixel-wide update at 0 has right() 9 and becomes right 10.
      owner_->Paint(GdiRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    } catch (...) {
    }
    painter_ = nullptr;
    if (owner_->RubberBandShown()) {
      // Black dashes on white show on any picture.
      const GdiRect band = owner_->RubberBand();
      // With a one-pixel pen, Qt's drawRect covers its width plus one, so one is taken off. A band
      // from 5 to 10, exclusive, is drawn over columns 5 to 9.
      const QRect frame(band.left, band.top, band.Width() - 1, band.Height() - 1);
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(QPen(Qt::white, 1));
      painter.drawRect(frame);
      // Solid white goes down first and black dashes over it, so the gaps between the dashes show
      // white.
      painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
      painter.drawRect(frame);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (owner_ && ButtonOf(e->button(), b))
      Handle([&] {
        // On a press, the held buttons already include the pressed one, so it appears in the shift
        // state.
        const TShiftState shift = ShiftOf(e->modifiers(), e->buttons());
        const int x = int(e->position().x()), y = int(e->position().y());
        owner_->MouseDown(b, shift, x, y);
        // owner_ is tested again because MouseDown may have destroyed the view, whose destructor
        // detaches this widget.
        if (owner_ && owner_->OnMouseDown) owner_->OnMouseDown(owner_, b, shift, x, y);
      });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (owner_ && ButtonOf(e->button(), b))
      Handle([&] {
        const TShiftState shift = ShiftOf(e->modifiers(), e->buttons());
        const int x = int(e->position().x()), y = int(e->position().y());
        // On release, the released button is no longer among the held ones.
        owner_->MouseUp(b, shift, x, y);
        if (owner_ && owner_->OnMouseUp) owner_->OnMouseUp(owner_, b, shift, x, y);
      });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (owner_)
      Handle([&] {
        const TShiftState shift = ShiftOf(e->modifiers(), e->buttons());
        const int x = int(e->position().x()), y = int(e->position().y());
        owner_->MouseMove(shift, x, y);
        if (owner_ && owner_->OnMouseMove) owner_->OnMouseMove(owner_, shift, x, y);
      });
  }
  void leaveEvent(QEvent*) override {
    if (owner_) Handle([&] { owner_->MouseLeave(); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (owner_)
      Handle([&] {
        // Double clicks reach only DblClick, with ssDouble added to the shift state. No event
        // property is called for them.
        owner_->DblClick(ShiftOf(e->modifiers(), e->buttons()) | ssDouble, int(e->position().x()),
                         int(e->position().y()));
      });
  }
  void wheelEvent(QWheelEvent* e) override {
    if (owner_ == nullptr) return;
    // Vertical movement wins. A purely horizontal movement uses its x delta.
    const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    // handled starts true, so if MouseWheel throws, the event stays accepted.
    bool handled = true;
    Handle([&] {
      handled = owner_->MouseWheel(delta, ShiftOf(e->modifiers(), e->buttons()),
                                   int(e->position().x()), int(e->position().y()));
    });
    // An unhandled wheel event is ignored so that Qt offers it to the parent widgets.
    if (!handled) e->ignore();
  }
  void keyPressEvent(QKeyEvent* e) override {
    uint16_t key = VirtualKeyOf(e->key());
    // Keys without a virtual code go to QWidget's own handling.
    if (owner_ == nullptr || key == 0) return QWidget::keyPressEvent(e);
    const TShiftState shift = ShiftOf(e->modifiers(), Qt::NoButton);
    Handle([&] {
      if (owner_->OnKeyDown) owner_->OnKeyDown(owner_, key, shift);
      // OnKeyDown runs before the virtual KeyDown. Both owner_ and the key are tested again
      // between the two calls, so a zero key skips KeyDown.
      if (owner_ && key != 0) owner_->KeyDown(key, shift);
    });
  }
  // Enter and move must both accept the proposed action, or Qt treats the client as no drop
  // target.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (owner_ && owner_->AcceptFiles() && !LocalFilesOf(e->mimeData()).empty())
      e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (owner_ && owner_->AcceptFiles() && !LocalFilesOf(e->mimeData()).empty())
      e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (owner_ == nullptr || !owner_->AcceptFiles()) return;
    const std::vector<std::string> files = LocalFilesOf(e->mimeData());
    if (files.empty()) return;
    // The drop is accepted before the handler runs. An error the handler raises is reported and
    // the drop stays accepted.
    e->acceptProposedAction();
    const int x = int(e->position().x()), y = int(e->position().y());
    Handle([&] {
      if (owner_->OnDropFiles) owner_->OnDropFiles(owner_, files, x, y);
    });
  }
  void focusInEvent(QFocusEvent*) override {
    if (owner_) owner_->FocusChanged(true);
  }
  void focusOutEvent(QFocusEvent*) override {
    if (owner_) owner_->FocusChanged(false);
  }
  void resizeEvent(QResizeEvent*) override {
    if (owner_) owner_->Resize();
  }

 private:
  ViewControl* owner_;
  QPainter* painter_ = nullptr;
};

// The window: border, client widget and scroll bars.
class ViewFrameWidget : public QWidget {
 public:
  ViewFrameWidget(ViewControl* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  // Set by the view to its Layout and cleared in its destructor.
  std::function<void()> OnResize;

 protected:
  void paintEvent(QPaintEvent*) override {
    // With no border, nothing is drawn, including the corner between the bars.
    if (owner_ == nullptr || owner_->BorderStyle() == bsNone) return;
    QPainter p(this);
    const int w = width(), h = height();
    if (owner_->Ctl3D()) {
      // The sunken client edge: shadow and dark shadow above and left,
      // highlight and light below and right.
      p.setPen(SystemQColor(0xFF000010));
      p.drawLine(0, 0, w - 1, 0);
      p.drawLine(0, 0, 0, h - 1);
      p.setPen(SystemQColor(0xFF000015));
      p.drawLine(1, 1, w - 2, 1);
      p.drawLine(1, 1, 1, h - 2);
      p.setPen(SystemQColor(0xFF000014));
      p.drawLine(0, h - 1, w - 1, h - 1);
      p.drawLine(w - 1, 0, w - 1, h - 1);
      p.setPen(SystemQColor(0xFF000016));
      p.drawLine(1, h - 2, w - 2, h - 2);
      p.drawLine(w - 2, 1, w - 2, h - 2);
    } else {
      p.setPen(SystemQColor(0xFF000006));
      // A flat border is a one-pixel rectangle on the frame's outermost pixels.
      p.drawRect(0, 0, w - 1, h - 1);
    }
    // The corner between two shown bars.
    p.fillRect(cornerRect_, SystemQColor(0xFF00000F));
  }
  void resizeEvent(QResizeEvent*) override {
    if (OnResize) OnResize();
  }

 public:
  // Set by Layout. It is empty unless both bars are shown, and the fill then paints nothing.
  QRect cornerRect_;

 private:
  ViewControl* owner_;
};

struct ViewControl::Impl {
  ViewFrameWidget* frame = nullptr;
  ViewClientWidget* client = nullptr;
  QScrollBar* bars[2] = {nullptr, nullptr};
  QTimer* timer = nullptr;
  std::unique_ptr<MessageWindow> messages;
  // True while SetScrollInfo or SetScrollPos moves a bar, so that the actionTriggered slot does
  // not turn those moves into scroll messages.
  bool settingBar = false;
  // Rows of the last blit, top-down, kept for the next one.
  QImage blitRows;
};

ViewControl::ViewControl(Control* parent)
    : Control(parent, new ViewFrameWidget(this, parent ? parent->Widget() : nullptr)),
      impl_(std::make_unique<Impl>()) {
  // The frame passed to Control is the widget it now holds, so the cast recovers it.
  impl_->frame = static_cast<ViewFrameWidget*>(Widget());
  impl_->client = new ViewClientWidget(this, impl_->frame);
  impl_->client->setFocusPolicy(Qt::StrongFocus);
  // The loop index is the bar index used for both bars_ and impl_->bars, and it picks the
  // orientation by comparison with SB_HORZ.
  for (int bar = 0; bar < 2; ++bar) {
    auto* sb = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, impl_->frame);
    sb->hide();
    impl_->bars[bar] = sb;
    // actionTriggered comes after Qt has moved the slider position for the action but before it
    // sets the value, so the slot can overrule the move.
    QObject::connect(sb, &QAbstractSlider::actionTriggered, sb, [this, bar, sb](int action) {
      // Moves made by SetScrollInfo and SetScrollPos are ignored here.
      if (impl_->settingBar) return;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: ScrollMessage(bar, SB_LINEUP, 0); break;
        case QAbstractSlider::SliderSingleStepAdd: ScrollMessage(bar, SB_LINEDOWN, 0); break;
        case QAbstractSlider::SliderPageStepSub: ScrollMessage(bar, SB_PAGEUP, 0); break;
        case QAbstractSlider::SliderPageStepAdd: ScrollMessage(bar, SB_PAGEDOWN, 0); break;
        case QAbstractSlider::SliderToMinimum: ScrollMessage(bar, SB_TOP, 0); break;
        case QAbstractSlider::SliderToMaximum: ScrollMessage(bar, SB_BOTTOM, 0); break;
        // For a thumb drag, the slider position is already the dragged-to position, and it is
        // passed on as the track position.
        case QAbstractSlider::SliderMove:
          ScrollMessage(bar, SB_THUMBTRACK, sb->sliderPosition());
          break;
        default: break;
      }
      // The view decides the position; the bar shows what it set.
      sb->setSliderPosition(bars_[bar].info.Pos);
    });
    // Releasing the thumb sends the final position, then the end of the scroll, in that order.
    QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [this, bar, sb] {
      ScrollMessage(bar, SB_THUMBPOSITION, sb->sliderPosition());
      ScrollMessage(bar, SB_ENDSCROLL, 0);
    });
  }
  // The timer is a child of the frame, so Qt destroys it with the frame.
  impl_->timer = new QTimer(impl_->frame);
  QObject::connect(impl_->timer, &QTimer::timeout, impl_->frame, [this] { TimerTick(); });
  // Posted messages come back later through MessageReceived.
  impl_->messages =
      std::make_unique<MessageWindow>([this](uint32_t message, intptr_t wparam, intptr_t lparam) {
        MessageReceived(message, wparam, lparam);
      });
  impl_->frame->OnResize = [this] { Layout(); };
  // The first layout runs before the client is shown, with both bars hidden.
  Layout();
  impl_->client->show();
}

ViewControl::~ViewControl() {
  // OnDestroy runs first, while the timer, the message window and the widgets still work.
  if (OnDestroy) OnDestroy(this);
  impl_->timer->stop();
  // Releasing the message window keeps queued messages from reaching MessageReceived, and
  // PostMessage then drops new ones.
  impl_->messages.reset();
  // Detached widgets ignore any event that still reaches them.
  impl_->client->Detach();
  impl_->frame->Detach();
  impl_->frame->OnResize = nullptr;
  // The slots capture this, so disconnecting them stops any later signal from calling into the
  // destroyed view.
  for (QScrollBar* sb : impl_->bars) sb->disconnect();
  impl_->timer->disconnect();
}

int ViewControl::BorderWidth() const {
  if (borderStyle_ == bsNone) return 0;
  // A 3D border uses the edge metric, a flat one the border metric.
  return ctl3D_ ? GetSystemMetrics(SM_CXEDGE) : GetSystemMetrics(SM_CXBORDER);
}

// A 200 by 100 frame with a 2-pixel border and only a 16-pixel vertical bar shown gives a 180 by
// 96 client at (2, 2), the bar at x 182 and an empty corner.
void ViewControl::Layout() {
  const int b = BorderWidth();
  const int w = impl_->frame->width(), h = impl_->frame->height();
  const int vw = bars_[SB_VERT].visible ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  const int hh = bars_[SB_HORZ].visible ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  // Sizes stop at zero when the frame is smaller than its border and bars.
  const int cw = std::max(0, w - 2 * b - vw), ch = std::max(0, h - 2 * b - hh);
  impl_->client->setGeometry(b, b, cw, ch);
  impl_->bars[SB_HORZ]->setGeometry(b, b + ch, cw, hh);
  impl_->bars[SB_HORZ]->setVisible(bars_[SB_HORZ].visible);
  impl_->bars[SB_VERT]->setGeometry(b + cw, b, vw, ch);
  impl_->bars[SB_VERT]->setVisible(bars_[SB_VERT].visible);
  impl_->frame->cornerRect_ = QRect(b + cw, b + ch, vw, hh);
  // The frame is repainted so that its border and corner follow the new sizes.
  impl_->frame->update();
}

void ViewControl::SetBorderStyle(TBorderStyle value) {
  // An unchanged value skips the layout. A change re-lays out because BorderWidth depends on the
  // style.
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  Layout();
}

void ViewControl::SetCtl3D(bool value) {
  if (ctl3D_ == value) return;
  ctl3D_ = value;
  Layout();
}

// Uses the same formula as Layout but reads the frame size, so it holds before Qt has resized the
// client.
int ViewControl::WindowClientWidth() const {
  const int vw = bars_[SB_VERT].visible ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  return std::max(0, impl_->frame->width() - 2 * BorderWidth() - vw);
}

int ViewControl::WindowClientHeight() const {
  const int hh = bars_[SB_HORZ].visible ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  return std::max(0, impl_->frame->height() - 2 * BorderWidth() - hh);
}

// True with a parent control or with a parent widget.
bool ViewControl::HasParentControl() const {
  return Parent() != nullptr || impl_->frame->parentWidget() != nullptr;
}

void ViewControl::SetTabStop(bool value) {
  tabStop_ = value;
  // Off the tab order, the client still takes focus when clicked.
  impl_->client->setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

bool ViewControl::Focused() const { return impl_->client->hasFocus(); }

void ViewControl::SetFocus() { impl_->client->setFocus(); }

void ViewControl::ShowScrollBar(int bar, bool show) {
  // bar & 1 keeps any index within the two bars. Showing or hiding a bar takes its room from the
  // client or returns it, through Layout.
  Bar& b = bars_[bar & 1];
  if (b.visible == show) return;
  b.visible = show;
  Layout();
}

void ViewControl::SetScrollInfo(int bar, const TScrollInfo& info) {
  bars_[bar & 1].info = info;
  QScrollBar* sb = impl_->bars[bar & 1];
  // settingBar keeps this change from being reported as a user scroll.
  impl_->settingBar = true;
  // A window bar's range includes the page; Qt's ends where the page starts.
  sb->setRange(info.Min, std::max(info.Min, info.Max - std::max(info.Page - 1, 0)));
  sb->setPageStep(std::max(1, info.Page));
  sb->setValue(info.Pos);
  impl_->settingBar = false;
}

void ViewControl::SetScrollPos(int bar, int pos) {
  bars_[bar & 1].info.Pos = pos;
  QScrollBar* sb = impl_->bars[bar & 1];
  impl_->settingBar = true;
  // Both slider position and value are set, so a thumb being dragged also jumps to pos.
  sb->setSliderPosition(pos);
  sb->setValue(pos);
  impl_->settingBar = false;
}

// update only schedules a paint, merged by Qt with other requests.
void ViewControl::Invalidate() { impl_->client->update(); }

void ViewControl::InvalidateRect(const GdiRect& rect) {
  impl_->client->update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

// repaint runs paintEvent before returning.
void ViewControl::UpdateWindow() { impl_->client->repaint(); }

// Draws bitmap pixels onto the client during a paint. It returns false outside a paint, without
// bits or for other depths, and true once drawn or when nothing is left after clipping.
bool ViewControl::Blit(const GdiBitmap& bitmap, const GdiRect& rect) {
  QPainter* painter = impl_->client->ActivePainter();
  if (painter == nullptr || bitmap.Bits() == nullptr) return false;
  const int bits = bitmap.BitsPerPixel();
  if (bits != 24 && bits != 32) return false;
  // The rectangle is cut to the bitmap first, so every row and column read lies inside it.
  const GdiRect r = IntersectRects(rect, {0, 0, bitmap.Width(), bitmap.Height()});
  if (r.Empty()) return true;
  if (BlitIntoImage(*painter, bitmap, r)) return true;
  // The rows lie bottom-up. Drawing them through a flipping transform sends
  // the painter down its slow transformed path; putting them top-down into
  // an image of the painter's own pixel format makes the draw a plain copy.
  QImage& rows = impl_->blitRows;
  // The buffer only grows and is reused between blits, and drawing uses just its top-left part.
  if (rows.width() < r.Width() || rows.height() < r.Height())
    rows = QImage(std::max(rows.width(), r.Width()), std::max(rows.height(), r.Height()),
                  QImage::Format_RGB32);
  if (rows.isNull()) return false;
  const int w = r.Width();
  for (int y = r.top; y < r.bottom; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(rows.scanLine(y - r.top));
    const uint8_t* in = bitmap.Row(y);
    // 32-bit rows are copied as they are. 24-bit rows are widened to four bytes per pixel.
    if (bits == 32) {
      std::memcpy(out, in + size_t(r.left) * 4, size_t(w) * 4);
      continue;
    }
    Widen24Row(in + size_t(r.left) * 3, out, w);
  }
  // Only the part filled in this call is drawn, whatever the buffer's larger size.
  painter->drawImage(QPoint(r.left, r.top), rows, QRect(0, 0, w, r.Height()));
  return true;
}

// The Send methods build Qt events and deliver them with sendEvent, so the handlers have run when
// the call returns.
void ViewControl::SendMouseClick(TMouseButton button, int x, int y, TShiftState shift) {
  QWidget* client = impl_->client;
  const QPointF local(x, y);
  const QPointF global = client->mapToGlobal(local);
  const Qt::MouseButton b = QtButtonOf(button);
  // The press holds its button and the release holds none, as a real click reports them to
  // ShiftOf.
  QMouseEvent press(QEvent::MouseButtonPress, local, global, b, b, ModifiersOf(shift));
  QCoreApplication::sendEvent(client, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton,
                      ModifiersOf(shift));
  QCoreApplication::sendEvent(client, &release);
}

void ViewControl::SendMouseWheel(int delta, int x, int y, TShiftState shift) {
  QWidget* client = impl_->client;
  const QPointF local(x, y);
  // The delta goes in as the vertical angle delta, which wheelEvent prefers.
  QWheelEvent wheel(local, client->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                    ModifiersOf(shift), Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(client, &wheel);
}

void ViewControl::SendMouseMove(int x, int y, TShiftState shift) {
  QWidget* client = impl_->client;
  const QPointF local(x, y);
  QMouseEvent move(QEvent::MouseMove, local, client->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                   ModifiersOf(shift));
  QCoreApplication::sendEvent(client, &move);
}

void ViewControl::SendMouseLeave() {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(impl_->client, &leave);
}

void ViewControl::SendKey(uint16_t virtualKey, TShiftState shift) {
  const int key = QtKeyOf(virtualKey);
  // A virtual key with no Qt key sends nothing.
  if (key == 0) return;
  QKeyEvent press(QEvent::KeyPress, key, ModifiersOf(shift));
  QCoreApplication::sendEvent(impl_->client, &press);
  QKeyEvent release(QEvent::KeyRelease, key, ModifiersOf(shift));
  QCoreApplication::sendEvent(impl_->client, &release);
}

void ViewControl::SendMouseDrag(TMouseButton button, int x0, int y0, int x1, int y1,
                                TShiftState shift) {
  QWidget* client = impl_->client;
  const Qt::MouseButton b = QtButtonOf(button);
  const Qt::KeyboardModifiers modifiers = ModifiersOf(shift);
  auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButton which, Qt::MouseButtons held) {
    const QPointF local(x, y);
    QMouseEvent event(type, local, client->mapToGlobal(local), which, held, modifiers);
    QCoreApplication::sendEvent(client, &event);
  };
  send(QEvent::MouseButtonPress, x0, y0, b, b);
  // A hand never jumps: the moves in between are what a drag shows.
  constexpr int steps = 4;
  // From x 0 to 10, the moves land at 2, 5, 7 and 10, as integer division rounds each step down.
  for (int i = 1; i <= steps; ++i)
    send(QEvent::MouseMove, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, Qt::NoButton,
         b);
  send(QEvent::MouseButtonRelease, x1, y1, b, Qt::NoButton);
}

// Enter, move and drop follow in order. A refused enter or move stops there with false. Otherwise
// the result is whether the drop was accepted.
bool ViewControl::SendFileDrop(const std::vector<std::string>& files, int x, int y) {
  QWidget* client = impl_->client;
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& file : files)
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(client, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(QPoint(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(client, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(client, &drop);
  return drop.isAccepted();
}

void ViewControl::SetAcceptFiles(bool value) {
  acceptFiles_ = value;
  // Qt delivers drag events to the client only while it accepts drops.
  impl_->client->setAcceptDrops(value);
}

void ViewControl::ShowRubberBand(int x0, int y0, int x1, int y1) {
  // Inclusive corners in any order become an exclusive rectangle: (5, 5) and (2, 8) give left 2,
  // right 6, top 5, bottom 9.
  const GdiRect band{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1,
                     std::max(y0, y1) + 1};
  // An unchanged band causes no repaint.
  if (rubberBandShown_ && band == rubberBand_) return;
  // The old band's area repaints without it and the new band's area with it.
  if (rubberBandShown_) InvalidateRect(rubberBand_);
  rubberBand_ = band;
  rubberBandShown_ = true;
  InvalidateRect(rubberBand_);
}

void ViewControl::HideRubberBand() {
  if (!rubberBandShown_) return;
  rubberBandShown_ = false;
  InvalidateRect(rubberBand_);
}

bool ViewControl::GrabClient(GdiBitmap& target) {
  // grab renders the client's own painting rather than reading the screen. The result is converted
  // to three bytes per pixel for the 24-bit target.
  const QImage image = impl_->client->grab().toImage().convertToFormat(QImage::Format_BGR888);
  // If the target cannot be sized, the call fails without copying.
  if (!target.Reset(image.width(), image.height(), 24)) return false;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(target.Row(y), image.constScanLine(y), size_t(image.width()) * 3);
  return true;
}

// Reads what the screen shows, so anything covering the client is captured too. It fails when the
// top window is hidden or has no screen.
bool ViewControl::GrabShownClient(GdiBitmap& target) {
  QWidget* client = impl_->client;
  QWidget* top = client->window();
  QScreen* screen = top->screen();
  if (screen == nullptr || !top->isVisible()) return false;
  // grabWindow takes coordinates within the top window, hence the mapping.
  const QPoint at = client->mapTo(top, QPoint(0, 0));
  const QImage image =
      screen->grabWindow(top->winId(), at.x(), at.y(), client->width(), client->height())
          .toImage()
          .convertToFormat(QImage::Format_BGR888);
  if (image.isNull() || !target.Reset(image.width(), image.height(), 24)) return false;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(target.Row(y), image.constScanLine(y), size_t(image.width()) * 3);
  return true;
}

void ViewControl::SetTimer(int intervalMs, bool enabled) {
  // The interval is at least 1 ms.
  impl_->timer->setInterval(std::max(1, intervalMs));
  // A running timer is not started again, since QTimer::start would restart its countdown.
  if (enabled && !impl_->timer->isActive())
    impl_->timer->start();
  else if (!enabled)
    impl_->timer->stop();
}

bool ViewControl::TimerEnabled() const { return impl_->timer->isActive(); }

int ViewControl::TimerInterval() const { return impl_->timer->interval(); }

void ViewControl::PostMessage(uint32_t message, intptr_t wparam, intptr_t lparam) {
  // Once the destructor has released the message window, posts are dropped.
  if (impl_->messages) impl_->messages->Post(message, wparam, lparam);
}

// The default handlers do nothing. MouseWheel returns false, so an unhandled wheel goes on to the
// parent widgets.
void ViewControl::Paint(const GdiRect&) {}
void ViewControl::MouseDown(TMouseButton, TShiftState, int, int) {}
void ViewControl::MouseUp(TMouseButton, TShiftState, int, int) {}
void ViewControl::MouseMove(TShiftState, int, int) {}
void ViewControl::DblClick(TShiftState, int, int) {}
void ViewControl::MouseLeave() {}
bool ViewControl::MouseWheel(int, TShiftState, int, int) { return false; }
void ViewControl::KeyDown(uint16_t&, TShiftState) {}
void ViewControl::FocusChanged(bool) {}
void ViewControl::ScrollMessage(int, int, int) {}
void ViewControl::MessageReceived(uint32_t, intptr_t, intptr_t) {}

}   // namespace platform
