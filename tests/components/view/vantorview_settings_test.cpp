// The image view's settings that lay the view out again: writing the value
// a setting already has changes nothing, so it must not run the layout and
// its notifications either.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vantorview.h"
#include "view_support.h"

namespace {

TEST(TVantorViewSettings, OnlyANewValueLaysTheViewOutAgain) {
  struct TCase {
    const char* Name;
    std::function<void(TVantorView&)> Same, Other;
  };
  const std::vector<TCase> cases = {
      {"FitMode", [](TVantorView& v) { v.SetFitMode(v.FitMode()); },
       [](TVantorView& v) { v.SetFitMode(2); }},
      {"FitBias", [](TVantorView& v) { v.SetFitBias(v.FitBias()); },
       [](TVantorView& v) { v.SetFitBias(0.5); }},
      {"EnableAlphaChannel",
       [](TVantorView& v) { v.SetEnableAlphaChannel(v.EnableAlphaChannel()); },
       [](TVantorView& v) { v.SetEnableAlphaChannel(!v.EnableAlphaChannel()); }},
      {"BackgroundOuter", [](TVantorView& v) { v.SetBackgroundOuter(v.BackgroundOuter()); },
       [](TVantorView& v) { v.SetBackgroundOuter(clRed); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = DemoView();
    TVantorView& v = *f.View;
    v.SetAutoShrink(true);
    LoadScene(v, 2000, 1500);
    int changes = 0;
    v.OnViewChange = [&](TVXView*, int) { ++changes; };
    c.Same(v);
    EXPECT_EQ(changes, 0);
    // The fit of every layout raises the view change: a new value does.
    c.Other(v);
    EXPECT_GT(changes, 0);
  }
}

}   // namespace
