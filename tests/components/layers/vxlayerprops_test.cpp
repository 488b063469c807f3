// The layer property list: every key written and read back in its form, the
// keys a list holds per kind and their order, the set-only keys' effects,
// and the values that are refused.
#include "vxlayerprops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxLayers.h"
#include "vxxTextLayer.h"

namespace {

// Listed splits each "key=value" line at its first '=' into a map. A key listed twice, or a line
// without '=', records a failure.
std::map<std::string, std::string> Listed(TVXLayer& l) {
  std::vector<std::string> lines;
  l.GetProperties(lines);
  std::map<std::string, std::string> m;
  for (const std::string& line : lines) {
    // Splitting at the first '=' keeps any '=' inside a value, such as the one in the URL case.
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    // emplace reports false for a key already present, which is how a repeated key is caught.
    EXPECT_TRUE(m.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  return m;
}

// Every key that is listed: written, then read back in its form.
TEST(LayerProperties, EveryListedKeyReadsBackWhatWasWritten) {
  // Each case pairs the written value with the form the list gives back. "false", "0" and "TRUE"
  // come back as "False" or "True". The number 16711680 comes back as clBlue. The spaces in the
  // point list are dropped.
  struct Case {
    const char* key;
    int kind;
    const char* written;
    const char* read;   // the form the list gives it
  } cases[] = {
      {VXLP_Width, vxlkShape, "120.5", "120.5"},
      {VXLP_Height, vxlkShape, "40", "40"},
      {VXLP_PosX, vxlkShape, "-7.25", "-7.25"},
      {VXLP_PosY, vxlkShape, "3", "3"},
      {VXLP_Visible, vxlkShape, "False", "False"},
      {VXLP_VisibleBox, vxlkShape, "false", "False"},
      {VXLP_Selectable, vxlkShape, "0", "False"},
      {VXLP_Selected, vxlkShape, "True", "True"},
      {VXLP_Locked, vxlkImage, "TRUE", "True"},
      {VXLP_Opacity, vxlkText, "0.66", "0.66"},
      {VXLP_Transparency, vxlkText, "128", "128"},
      {VXLP_Name, vxlkText, "first/**/second", "first/**/second"},
      {VXLP_Hint, vxlkText, "a hint", "a hint"},
      {VXLP_URL, vxlkText, "https://example.org/a=b", "https://example.org/a=b"},
      {VXLP_Tag, vxlkText, "-42", "-42"},
      {VXLP_Guid, vxlkText, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
       "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {VXLP_GroupIndex, vxlkText, "3", "3"},
      {VXLP_Cropped, vxlkText, "True", "True"},
      {VXLP_DrawOuter, vxlkText, "True", "True"},
      {VXLP_IsMask, vxlkShape, "True", "True"},
      {VXLP_MaskInverted, vxlkShape, "True", "True"},
      {VXLP_AspectRatioLocked, vxlkAngle, "False", "False"},
      {VXLP_AntiAlias, vxlkText, "False", "False"},
      {VXLP_AlphaEdgeFeathering, vxlkImage, "4", "4"},
      {VXLP_Operation, vxlkImage, "1", "1"},
      {VXLP_RulerMode, vxlkLine, "2", "2"},
      {VXLP_RulerUnits, vxlkLine, "1", "1"},
      {VXLP_BorderColor, vxlkText, "clRed", "clRed"},
      {VXLP_BorderWidth, vxlkText, "2", "2"},
      {VXLP_FillColor, vxlkText, "$00123456", "$00123456"},
      {VXLP_FillColor2, vxlkText, "16711680", "clBlue"},
      {VXLP_FillGradient, vxlkText, "5", "5"},
      {VXLP_FillOpacity, vxlkText, "0.5", "0.5"},
      {VXLP_Rotate, vxlkText, "30", "30"},
      {VXLP_RotateCenterX, vxlkText, "0.25", "0.25"},
      {VXLP_RotateCenterY, vxlkText, "0.75", "0.75"},
      {VXLP_Flip, vxlkText, "1", "1"},
      {VXLP_SoftShadowEnabled, vxlkText, "True", "True"},
      {VXLP_SoftShadowRadius, vxlkText, "2.5", "2.5"},
      {VXLP_SoftShadowOffsetX, vxlkText, "4", "4"},
      {VXLP_SoftShadowOffsetY, vxlkText, "-4", "-4"},
      {VXLP_SoftShadowIntensity, vxlkText, "80", "80"},
      {VXLP_SoftShadowColor, vxlkText, "clGray", "clGray"},
      {VXLP_InnerGlowEnabled, vxlkText, "True", "True"},
      {VXLP_InnerGlowRadius, vxlkText, "6", "6"},
      {VXLP_InnerGlowOffsetX, vxlkText, "1", "1"},
      {VXLP_InnerGlowOffsetY, vxlkText, "2", "2"},
      {VXLP_InnerGlowColor, vxlkText, "clYellow", "clYellow"},
      {VXLP_FontName, vxlkText, "Courier New", "Courier New"},
      {VXLP_FontSize, vxlkText, "24", "24"},
      {VXLP_FontColor, vxlkAngle, "clGreen", "clGreen"},
      {VXLP_TextBorderWidth, vxlkText, "3", "3"},
      {VXLP_TextBorderColor, vxlkText, "clNavy", "clNavy"},
      {VXLP_TextBorderLineJoin, vxlkText, "2", "2"},
      {VXLP_TextFillTransparency1, vxlkText, "100", "100"},
      {VXLP_TextFillTransparency2, vxlkText, "50", "50"},
      {VXLP_TextFillColor2, vxlkText, "clLime", "clLime"},
      {VXLP_TextFillGradient, vxlkText, "12", "12"},
      {VXLP_ImageResampleFilter, vxlkImage, "5", "5"},
      {VXLP_ImageUseResampleFilter, vxlkImage, "True", "True"},
      {VXLP_Shape, vxlkShape, "3", "3"},
      {VXLP_ShapeModifier, vxlkShape, "7", "7"},
      {VXLP_LineColor, vxlkLine, "clBlue", "clBlue"},
      {VXLP_LineWidth, vxlkLine, "5", "5"},
      {VXLP_LineStyle, vxlkLine, "1", "1"},
      {VXLP_LineFillColor, vxlkLine, "clSilver", "clSilver"},
      {VXLP_LineStartShape, vxlkLine, "1", "1"},
      {VXLP_LineEndShape, vxlkLine, "2", "2"},
      {VXLP_LineShapeSize, vxlkLine, "30", "30"},
      {VXLP_LineCurve, vxlkLine, "-15", "-15"},
      {VXLP_AutoCurving, vxlkLine, "True", "True"},
      {VXLP_LinePoints, vxlkLine, "0,1000, 1000,0", "0,1000,1000,0"},
      {VXLP_LabelText, vxlkLine, "12 cm", "12 cm"},
      {VXLP_LabelAlignment, vxlkLine, "0", "0"},
      {VXLP_LabelPosition, vxlkLine, "1", "1"},
      {VXLP_LabelColor, vxlkLine, "clMaroon", "clMaroon"},
      {VXLP_LabelWidth, vxlkLine, "80", "80"},
      {VXLP_PolylinePoints, vxlkPolyline, "0,0,10,10,MoveTo,20,20,30,30,Closed",
       "0,0,10,10,MoveTo,20,20,30,30,Closed"},
      {VXLP_PolylineClosed, vxlkPolyline, "True", "True"},
      {VXLP_AngleMode, vxlkAngle, "1", "1"},
      {VXLP_AnglePoints, vxlkAngle, "0,0,500,500,1000,0", "0,0,500,500,1000,0"},
      {VXLP_BorderShape, vxlkText, "0", "0"},
      {VXLP_Text, vxlkText, "one/**/two", "one/**/two"},
      {VXLP_RichText, vxlkText, "{\\rtf1 a\\par b}", "{\\rtf1 a\\par b}"},
      {VXLP_EnableFormatting, vxlkText, "True", "True"},
      {VXLP_AutoSize, vxlkPolyline, "False", "False"},
      {VXLP_ReadOnly, vxlkText, "True", "True"},
      {VXLP_TextOverflow, vxlkText, "1", "1"},
      {VXLP_TextAlignment, vxlkText, "2", "2"},
      {VXLP_TextLayout, vxlkText, "1", "1"},
      {VXLP_WordWrap, vxlkText, "False", "False"},
      {VXLP_HorzMargin, vxlkText, "0.1", "0.1"},
      {VXLP_VertMargin, vxlkText, "0.2", "0.2"},
      {VXLP_BorderRotate, vxlkText, "45", "45"},
      {VXLP_TextOffsetX, vxlkText, "0.05", "0.05"},
      {VXLP_TextOffsetY, vxlkText, "-0.05", "-0.05"},
      {VXLP_MaxWidth, vxlkText, "300", "300"},
  };
  // covered collects each tested key once, so a key repeated in the table shows up as a size
  // mismatch at the end.
  std::set<std::string> covered;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    // Each case uses a fresh layer of the kind that lists the key, so earlier writes cannot carry
    // over.
    std::unique_ptr<TVXLayer> l = CreateLayer(k.kind, nullptr);
    l->SetProperty(k.key, k.written);
    const auto listed = Listed(*l);
    ASSERT_TRUE(listed.count(k.key)) << "not listed for kind " << k.kind;
    EXPECT_EQ(listed.at(k.key), k.read);
    // What the list gives is accepted back unchanged.
    std::unique_ptr<TVXLayer> again = CreateLayer(k.kind, nullptr);
    // Writing back the listed form must give the same form again, so the list's own output is
    // always accepted.
    again->SetProperty(k.key, listed.at(k.key));
    EXPECT_EQ(Listed(*again).at(k.key), k.read);
    covered.insert(k.key);
  }
  // The text itself takes real line breaks.
  TVXTextLayer t(nullptr);
  t.SetProperty(VXLP_Text, "one/**/two");
  EXPECT_EQ(t.Text(), "one\ntwo");
  // This equals the table's length only if no key appears twice.
  EXPECT_EQ(covered.size(), std::size(cases));
}

// Which keys each kind lists, in the order of the list: the common ones
// first (size and place leading), then the kind's own; the set-only keys never.
TEST(LayerProperties, EachKindListsTheCommonKeysFirstThenItsOwn) {
  // Set-only keys act on the layer but are never listed; the test checks that each kind omits
  // every one of them.
  const std::vector<std::string> setOnly = {VXLP_DecreaseAngle,
                                            VXLP_IncreaseAngle,
                                            VXLP_InvertAngle,
                                            VXLP_StartAngle,
                                            VXLP_EndAngle,
                                            VXLP_IsRuler,
                                            VXLP_LineLength,
                                            VXLP_LAYER_CACHE_CLEAR,
                                            VXLP_RestoreSize,
                                            VXLP_RestoreAspectRatio,
                                            VXLP_RestorePreferredAspectRatio,
                                            VXLP_SizeToFit};
  // Own holds a sample of a kind's own keys. The last key in each list is used to check that it
  // follows the common keys.
  struct Own {
    int kind;
    std::vector<std::string> keys;
  } kinds[] = {
      {vxlkImage, {VXLP_ImageResampleFilter, VXLP_ImageUseResampleFilter}},
      {vxlkShape, {VXLP_Shape, VXLP_ShapeModifier}},
      {vxlkLine, {VXLP_FontName, VXLP_LineColor, VXLP_LinePoints, VXLP_LabelText}},
      {vxlkPolyline, {VXLP_PolylinePoints, VXLP_PolylineClosed, VXLP_AutoSize}},
      {vxlkText, {VXLP_FontSize, VXLP_TextBorderWidth, VXLP_Text, VXLP_RichText, VXLP_MaxWidth}},
      {vxlkAngle, {VXLP_FontColor, VXLP_AngleMode, VXLP_AnglePoints, VXLP_LabelText}},
  };
  std::set<std::string> everyListed;
  for (const Own& k : kinds) {
    SCOPED_TRACE(k.kind);
    std::unique_ptr<TVXLayer> l = CreateLayer(k.kind, nullptr);
    std::vector<std::string> lines;
    l->GetProperties(lines);
    ASSERT_GE(lines.size(), 4u);
    const char* leading[] = {"Width=", "Height=", "PosX=", "PosY="};
    // rfind with position 0 matches only at the start, so this tests that line i begins with the
    // expected key.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i].rfind(leading[i], 0), 0u) << lines[i];
    const auto listed = Listed(*l);
    for (const std::string& key : k.keys) EXPECT_TRUE(listed.count(key)) << key;
    for (const std::string& key : setOnly) EXPECT_FALSE(listed.count(key)) << key;
    // Every common key comes before the kind's own.
    auto at = [&](const std::string& key) {
      return std::find_if(lines.begin(), lines.end(),
                          [&](const std::string& s) { return s.rfind(key + "=", 0) == 0; }) -
             lines.begin();
    };
    // InnerGlowColor is used as the marker for the common block. The kind's last own key must come
    // after it.
    EXPECT_LT(at(VXLP_InnerGlowColor), at(k.keys.back()));
    for (const auto& [key, value] : listed) everyListed.insert(key);
  }
  // Together the kinds list every key but the set-only ones: 109 in all.
  EXPECT_EQ(everyListed.size() + setOnly.size(), 109u);
}

TEST(LayerProperties, SetOnlyKeysActOnTheLayer) {
  TVXLineLayer line(nullptr);
  line.SetWidth(300);
  line.SetHeight(400);
  // A 300 × 400 line has a length of 500, and this key sets it to 250 as SetLineLength does.
  line.SetProperty(VXLP_LineLength, "250");
  EXPECT_DOUBLE_EQ(line.LineLength(), 250);
  // IsRuler set to True shows up as ruler mode 1.
  line.SetProperty(VXLP_IsRuler, "True");
  EXPECT_EQ(line.RulerMode(), 1);

  TVXAngleLayer angle(nullptr);
  angle.SetWidth(100);
  angle.SetHeight(100);
  // The angle starts at its default 90. Decreasing by 30 gives 60, and increasing by 10 then gives
  // 70.
  angle.SetProperty(VXLP_DecreaseAngle, "30");
  EXPECT_NEAR(angle.Angle(), 60, 0.5);
  angle.SetProperty(VXLP_IncreaseAngle, "10");
  EXPECT_NEAR(angle.Angle(), 70, 0.5);
  angle.SetProperty(VXLP_StartAngle, "0");
  // StartAngle 0 and EndAngle 135 set both arms, giving 135 between them.
  angle.SetProperty(VXLP_EndAngle, "135");
  EXPECT_NEAR(angle.Angle(), 135, 0.5);
  // Inverting keeps the size of the angle but swings the second arm to the other side of the
  // first.
  angle.SetProperty(VXLP_InvertAngle, "True");
  EXPECT_NEAR(angle.Angle(), 135, 0.5);
  EXPECT_GT(angle.Points()[2].Y, angle.Points()[1].Y) << "now below the first arm";

  TVXImageLayer image(nullptr);
  image.Bitmap()->Allocate(80, 20, vx24RGB);
  image.SetWidth(40);
  image.SetHeight(40);
  // The 80 × 20 bitmap has aspect 4:1, so the width of 40 is kept and the height becomes 40·20/80
  // = 10.
  image.SetProperty(VXLP_RestoreAspectRatio, "True");
  EXPECT_EQ(image.Height(), 10);
  image.SetProperty(VXLP_RestorePreferredAspectRatio, "True");
  EXPECT_EQ(image.Height(), 10);
  // RestoreSize returns the layer to the bitmap's own 80 × 20.
  image.SetProperty(VXLP_RestoreSize, "True");
  EXPECT_EQ(image.Width(), 80);
  EXPECT_EQ(image.Height(), 20);

  TVXTextLayer text(nullptr);
  text.SetWordWrap(false);
  text.SetText("Fitted");
  // With word wrap off, fitting shrinks the width to the width of the single word.
  text.SetProperty(VXLP_SizeToFit, "True");
  EXPECT_LT(text.Width(), 100);
  // Modified is cleared first, so any change made by the cache clear would show.
  text.SetModified(false);
  text.SetProperty(VXLP_LAYER_CACHE_CLEAR, "");
  EXPECT_FALSE(text.Modified()) << "clearing the cache is no change";
  // Keys of other kinds and unknown keys leave a layer as it was.
  const auto before = Listed(text);
  // Neither call may throw, since nothing here catches. The list must also come out exactly as
  // before.
  text.SetProperty(VXLP_LinePoints, "1,2,3,4");
  text.SetProperty("NoSuchKey", "1");
  EXPECT_EQ(Listed(text), before);
}

TEST(LayerProperties, ValuesNotOfTheKeysFormAreRefused) {
  struct Case {
    int kind;
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {vxlkPolyline, VXLP_PolylinePoints, "0,0,x,1", "Not a valid point: x"},
      {vxlkPolyline, VXLP_PolylinePoints, "0,0,5", "Not a valid point: 5"},
      {vxlkPolyline, VXLP_PolylinePoints, "0,MoveTo,1", "Not a valid point: MoveTo"},
      {vxlkLine, VXLP_LinePoints, "1.5,2,3,4", "Not a valid point: 1.5"},
      {vxlkText, VXLP_BorderWidth, "two", "'two' is not a valid integer value"},
      {vxlkText, VXLP_Opacity, "half", "'half' is not a valid floating point value"},
      {vxlkText, VXLP_Visible, "yes", "'yes' is not a valid boolean value"},
      {vxlkText, VXLP_BorderColor, "clPink", "'clPink' is not a valid colour value"},
      {vxlkText, VXLP_Guid, "{1234}", "'{1234}' is not a valid GUID value"},
  };
  for (const Case& k : cases) {
    std::unique_ptr<TVXLayer> l = CreateLayer(k.kind, nullptr);
    // Each refused value throws EVXException with its message. ADD_FAILURE is reached only when
    // the value was taken.
    try {
      l->SetProperty(k.key, k.value);
      ADD_FAILURE() << k.key << "=" << k.value << " was taken";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
}

}   // namespace
