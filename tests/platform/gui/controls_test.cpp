// The number field: range, increment and decimals hold the value, and its
// change event runs once per actual change, from the program or the arrows.
// The push button: a click through the window system's dispatch runs its
// event once, and a disabled button takes no click. A label takes the size
// of its caption in its font.
#include "controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "application.h"
#include "test_application.h"

namespace {

// Fonts and controls need the window-system application before any test.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestApplication(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// A field on a panel with the minimum score's settings.
struct ScoreField {
  ScoreField() : panel(&form), edit(&panel) {
    edit.SetRange(0, 100);
    edit.SetIncrement(0.5);
    edit.SetDecimals(1);
    edit.SetValue(96);
    edit.OnChange = [this](platform::SpinEdit* sender) {
      EXPECT_EQ(sender, &edit);
      changes.push_back(sender->Value());
    };
  }
  platform::Form form;
  platform::Panel panel;
  platform::SpinEdit edit;
  std::vector<double> changes;
};

TEST(SpinEdit, ValuesAreHeldToTheRangeAndRoundedToTheDecimals) {
  const struct {
    double set;
    double expected;
  } cases[] = {
      {50, 50}, {-3, 0}, {100.5, 100}, {1e9, 100}, {42.25, std::round(42.25 * 10) / 10}, {0.04, 0},
  };
  for (const auto& c : cases) {
    ScoreField f;
    f.edit.SetValue(c.set);
    EXPECT_DOUBLE_EQ(f.edit.Value(), c.expected) << c.set;
  }
}

TEST(SpinEdit, ChangeRunsOncePerChangeFromTheProgramAndTheArrows) {
  ScoreField f;
  EXPECT_DOUBLE_EQ(f.edit.MinValue(), 0);
  EXPECT_DOUBLE_EQ(f.edit.MaxValue(), 100);
  EXPECT_DOUBLE_EQ(f.edit.Increment(), 0.5);
  EXPECT_EQ(f.edit.Decimals(), 1);
  f.edit.SetValue(96);   // unchanged: no event
  EXPECT_TRUE(f.changes.empty());
  f.edit.StepBy(-3);
  EXPECT_EQ(f.changes, std::vector<double>({96 - 3 * 0.5}));
  f.edit.SetValue(100);
  f.edit.StepBy(1);   // already at the top
  EXPECT_EQ(f.changes, std::vector<double>({96 - 3 * 0.5, 100}));
}

TEST(SpinEdit, AChildOfThePanelGoesWithItsOwnerWithoutEvents) {
  platform::Form form;
  platform::Panel panel(&form);
  int changes = 0;
  {
    platform::SpinEdit edit(&panel);
    edit.OnChange = [&](platform::SpinEdit*) { ++changes; };
    edit.SetBounds(10, 5, 64, 21);
    EXPECT_EQ(edit.Left(), 10);
    EXPECT_EQ(edit.Width(), 64);
  }
  EXPECT_EQ(changes, 0);
}

TEST(Button, AClickRunsTheEventOnceAndADisabledButtonTakesNone) {
  const struct {
    bool enabled;
    int clicks;
  } cases[] = {{true, 1}, {false, 0}};
  for (const auto& c : cases) {
    platform::Form form;
    platform::Panel panel(&form);
    platform::Button button(&panel);
    button.SetBounds(10, 8, 75, 25);
    button.SetCaption("Scene");
    button.SetEnabled(c.enabled);
    form.Show();
    std::vector<platform::Button*> senders;
    button.OnClick = [&](platform::Button* sender) { senders.push_back(sender); };
    button.SendClick();
    EXPECT_EQ(int(senders.size()), c.clicks) << "enabled " << c.enabled;
    for (platform::Button* sender : senders) EXPECT_EQ(sender, &button);
    EXPECT_EQ(button.Caption(), "Scene");
    EXPECT_EQ(button.Enabled(), c.enabled);
  }
}

// A label that sizes itself keeps the metrics of its font between captions;
// after every change of caption or font it must have the size a new label
// made with that font and caption has.
TEST(Label, TakesTheSizeOfItsCaptionInItsCurrentFont) {
  platform::Form form;
  platform::Label label(&form);
  const struct {
    const char* caption;
    int height;
    uint8_t style;
  } steps[] = {{"3 matches in 12 ms", -11, 0}, {"", -11, 0},
               {"3 matches in 12 ms", -22, 0}, {"3 matches in 12 ms", -22, platform::fsBold},
               {"12 matches in 3 ms", -22, 0}, {"3 matches in 12 ms", -11, 0}};
  for (const auto& step : steps) {
    platform::TFont font = label.Font();
    font.Height = step.height;
    font.Style = step.style;
    label.SetFont(font);
    label.SetCaption(step.caption);
    platform::Label fresh(&form);
    fresh.SetFont(font);
    fresh.SetCaption(step.caption);
    EXPECT_EQ(label.Width(), fresh.Width()) << step.caption << " at " << step.height;
    EXPECT_EQ(label.Height(), fresh.Height()) << step.caption << " at " << step.height;
  }
  // The steps are not all alike: the larger font makes a taller label.
  platform::TFont small = label.Font(), large = small;
  large.Height = -22;
  const int smallHeight = label.Height();
  label.SetFont(large);
  EXPECT_GT(label.Height(), smallHeight);
}

}   // namespace
