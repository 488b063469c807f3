// The demonstration's match label on a text layer: a red box 2 pixels wide,
// "#n score%" in bold red of height 21 centred at its top and shrunk to fit,
// all at 66 % opacity. Shared by the text layer's tests and the labels
// benchmark so both look at the same label.
#ifndef DEMO_LABEL_H
#define DEMO_LABEL_H

#include <string>

#include "vxxTextBox.h"
#include "vxxTextLayer.h"

inline void MakeDemoLabel(TVXTextLayer& l, const std::string& text = "#1 97%") {
  l.SetBorderColor(clRed);
  l.SetBorderWidth(2);
  l.SetOpacity(0.66);
  l.SetFont(platform::TFont{"Arial", 21, clRed, platform::fsBold});
  l.SetWordWrap(false);
  l.SetTextAlignment(2);
  l.SetText(text);
  l.SetTextOverflow(1);
}

// The same label as the text box's style, for the drawing below the layer.
inline TVXTextBoxStyle DemoLabel(const std::string& text = "#1 97%") {
  TVXTextBoxStyle s;
  s.BorderColor = clRed;
  s.BorderWidth = 2;
  s.Font = platform::TFont{"Arial", 21, clRed, platform::fsBold};
  s.WordWrap = false;
  s.TextAlignment = 2;
  s.Text = text;
  s.TextOverflow = 1;
  return s;
}

#endif
