// Window controls with the stored properties of a form designer: bounds,
// alignment, colour, font and tab order. Aligned children are laid out the
// classic way: top and bottom bands first, then left and right, and a client
// control takes what is left.
#ifndef PLATFORM_GUI_CONTROLS_H
#define PLATFORM_GUI_CONTROLS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TPosition { poDesigned, poScreenCenter };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name = "Tahoma";
  int Height = -11;              // negative: character height in pixels
  uint32_t Color = 0xFF000008;   // clWindowText
  uint8_t Style = 0;             // TFontStyle bits
};

// The font the screen shows icon captions in, as the desktop's settings give
// it (Tahoma at 11 pixels while no application object exists).
TFont ScreenIconFont();

class Control {
 public:
  explicit Control(Control* parent);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Control* Parent() const { return parent_; }

  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);

  uint32_t Color() const { return color_; }
  void SetColor(uint32_t value);

  const TFont& Font() const { return font_; }
  void SetFont(const TFont& value);

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int value) { tabOrder_ = value; }

  bool Visible() const;
  void Repaint();
  // A disabled control takes no input; views draw it in their disabled colours.
  bool Enabled() const;
  void SetEnabled(bool value);

  // The native widget, for the rest of the platform layer only.
  QWidget* Widget() const;

 protected:
  Control(Control* parent, QWidget* widget);
  void Realign();

 private:
  friend class ControlWidget;
  Control* parent_;
  std::vector<Control*> children_;
  QWidget* widget_;
  TAlign align_ = TAlign::alNone;
  uint32_t color_ = 0xFF00000F;   // clBtnFace
  TFont font_;
  int tabOrder_ = -1;
};

class Form : public Control {
 public:
  Form();
  ~Form() override;

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState value) { windowState_ = value; }
  int PixelsPerInch() const { return 96; }

  // The window's creation handler; Application runs it once the form and its
  // controls exist.
  std::function<void(Form* sender)> OnCreate;

  void Show();
  // Renders the form's client area into a PNG file; true on success.
  bool SaveScreenshot(const std::string& path) const;

 private:
  std::string caption_;
  TPosition position_ = TPosition::poDesigned;
  TWindowState windowState_ = TWindowState::wsNormal;
};

class Panel : public Control {
 public:
  explicit Panel(Control* parent);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);

 private:
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

class Label : public Control {
 public:
  explicit Label(Control* parent);
  ~Label() override;
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  // With AutoSize (the default) the label takes the size of its text.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);

 private:
  friend class Control;
  void AdjustSize();
  std::string caption_;
  bool autoSize_ = true;
  // The metrics of the font the size was last taken with: finding a font
  // costs far more than measuring a caption with it.
  struct Metrics;
  std::unique_ptr<Metrics> metrics_;
};

// A number field with up and down arrows. The value stays within its range
// and is rounded to its decimals; OnChange runs whenever the value changes,
// whether the user typed, stepped or the program set it.
class SpinEdit : public Control {
 public:
  explicit SpinEdit(Control* parent);
  ~SpinEdit() override;

  double Value() const;
  void SetValue(double value);
  double MinValue() const;
  double MaxValue() const;
  void SetRange(double minValue, double maxValue);
  double Increment() const;
  void SetIncrement(double value);
  int Decimals() const;
  void SetDecimals(int value);
  // Moves the value by whole increments, as the arrows and arrow keys do.
  void StepBy(int steps);

  std::function<void(SpinEdit* sender)> OnChange;
};

// A push button with a caption. OnClick runs when the user clicks it (press
// and release inside) or presses Space on it while it has the focus.
class Button : public Control {
 public:
  explicit Button(Control* parent);
  ~Button() override;

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  bool Enabled() const;
  void SetEnabled(bool value);
  // A press and release of the left button on the button's centre, delivered
  // through the window system's event dispatch as a user's click is.
  void SendClick();

  std::function<void(Button* sender)> OnClick;

 private:
  std::string caption_;
};

}   // namespace platform

#endif
