// Checks the demo images against their instance list: every intended instance must
// score at least the demo's minimum and be found at exactly its place, and nothing
// else may reach the minimum anywhere in the scene.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "instance_manifest.h"
#include "template_match.h"

namespace demo_images {

// The score the demo asks the vision plug-in for.
constexpr double kDemoMinScore = 96.0;

struct TemplateCheck {
  std::string file;
  MeanMode mode = MeanMode::PerChannel;
  std::vector<Match> intended;   // with their scores
  std::vector<Match> found;      // matches at the minimum score, after suppression
  Match bestOther;               // best placement not covering an intended instance
  double minIntended = 0.0;
  bool ok = false;
};

TemplateCheck CheckTemplate(const MatchImage& scene, const MatchImage& templ,
                            const TemplateInstances& instances, MeanMode mode,
                            double minScore = kDemoMinScore);

void PrintCheck(const TemplateCheck& check, std::ostream& out);

// Decodes test.jpeg and every template of instances.txt in folder, checks each under
// both mean modes, prints the results and answers whether all agree with the list.
bool VerifyDemoImages(const std::string& folder, std::ostream& out);

const char* MeanModeName(MeanMode mode);

}   // namespace demo_images
