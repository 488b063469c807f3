#include "uMatchCommand.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <memory>
#include <sstream>

#include "files.h"
#include "formats.h"
#include "uAnnotate.h"
#include "uMatch.h"
#include "umain.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

struct MatchArguments {
  std::string scene;
  std::vector<std::string> templates;   // as given: files or folders
  std::string mask;
  std::string annotate;   // the PNG file of the marked scene, or empty
  double minScore = DefaultMinScore;
  bool json = false;
  bool help = false;
};

// A refusal of the input, with the text the user sees.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double ParseScore(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  if (std::isnan(value) || end == nullptr || *end != '\0' || value < 0 || value > 100)
    throw BadInput("--min-score takes a number from 0 to 100, not \"" + text + "\"");
  return value;
}

MatchArguments ParseArguments(const std::vector<std::string>& arguments) {
  MatchArguments parsed;
  std::vector<std::string> files;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw BadInput(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--min-score")
      parsed.minScore = ParseScore(value());
    else if (argument == "--mask")
      parsed.mask = value();
    else if (argument == "--annotate")
      parsed.annotate = value();
    else if (argument == "--json")
      parsed.json = true;
    else if (argument == "--help")
      parsed.help = true;
    else if (argument.size() > 1 && argument[0] == '-')
      throw BadInput("unknown option " + argument);
    else
      files.push_back(argument);
  }
  if (parsed.help) return parsed;
  if (files.size() < 2) throw BadInput("a scene and at least one template are needed");
  parsed.scene = files.front();
  parsed.templates.assign(files.begin() + 1, files.end());
  return parsed;
}

std::vector<std::string> ImageFilesIn(const std::string& folder) {
  std::vector<std::string> images = ImageFilesInFolder(folder);
  if (images.empty()) throw BadInput(folder + ": no image files in this folder");
  return images;
}

std::vector<std::string> ExpandTemplates(const std::vector<std::string>& given) {
  std::vector<std::string> files;
  for (const std::string& name : given) {
    if (platform::DirectoryExists(name)) {
      for (std::string& file : ImageFilesIn(name)) files.push_back(std::move(file));
    } else {
      files.push_back(name);
    }
  }
  return files;
}

// Loads a file the way the window loads its images, into the loader's own
// bitmap; a failure raises the reader's message or the exception's text.
std::unique_ptr<TVantorIO> LoadImage(const std::string& file) {
  auto io = std::make_unique<TVantorIO>();
  bool loaded = false;
  std::string reason;
  try {
    loaded = io->LoadFromFile(file, true);
    if (!loaded) reason = io->LastError();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!loaded || io->Bitmap() == nullptr || io->Bitmap()->Width() <= 0 ||
      io->Bitmap()->Height() <= 0)
    throw BadInput(file + ": " + (reason.empty() ? std::string("could not be read") : reason));
  return io;
}

struct TemplateResult {
  std::string file;
  TMatchOutcome outcome;
};

std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

void PrintLines(const std::vector<TemplateResult>& results, std::ostream& out) {
  for (const TemplateResult& result : results)
    for (size_t i = 0; i < result.outcome.Matches.size(); ++i) {
      const TTemplateMatch& m = result.outcome.Matches[i];
      out << result.file << ' ' << i + 1 << ' ' << m.X << ' ' << m.Y << ' ' << m.Width << ' '
          << m.Height << ' ' << Fixed(m.Score, 2) << '\n';
    }
}

void PrintJson(const MatchArguments& arguments, const std::vector<TemplateResult>& results,
               std::ostream& out) {
  out << "{\n  \"scene\": " << JsonString(arguments.scene)
      << ",\n  \"minScore\": " << Fixed(arguments.minScore, 2) << ",\n  \"mask\": "
      << (arguments.mask.empty() ? std::string("null") : JsonString(arguments.mask))
      << ",\n  \"templates\": [";
  for (size_t t = 0; t < results.size(); ++t) {
    const TemplateResult& result = results[t];
    out << (t ? "," : "") << "\n    {\"file\": " << JsonString(result.file)
        << ", \"milliseconds\": " << Fixed(result.outcome.Milliseconds, 3) << ", \"matches\": [";
    for (size_t i = 0; i < result.outcome.Matches.size(); ++i) {
      const TTemplateMatch& m = result.outcome.Matches[i];
      out << (i ? "," : "") << "\n      {\"number\": " << i + 1 << ", \"x\": " << m.X
          << ", \"y\": " << m.Y << ", \"width\": " << m.Width << ", \"height\": " << m.Height
          << ", \"score\": " << Fixed(m.Score, 4) << "}";
    }
    out << (result.outcome.Matches.empty() ? "]}" : "\n    ]}");
  }
  out << (results.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}   // namespace

std::vector<std::string> ImageFilesInFolder(const std::string& folder) {
  std::vector<std::string> images;
  for (const std::string& file : platform::FolderFiles(folder)) {
    try {
      if (FindFileFormat(file, 2) != 0) images.push_back(file);
    } catch (const std::exception&) {
      // A file that cannot even be opened for a look is no image of the folder.
    }
  }
  return images;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char digits[] = "0123456789abcdef";
          quoted += "\\u00";
          quoted += digits[(c >> 4) & 15];
          quoted += digits[c & 15];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

void PrintMatchUsage(const std::string& program, std::ostream& out) {
  out << "usage: " << program
      << " match SCENE TEMPLATE... [--min-score S] [--mask FILE] [--json] [--annotate OUT.png]\n"
      << "  finds every TEMPLATE in SCENE without opening the window; a TEMPLATE may be a folder\n"
      << "  (every image file in it). Prints one line per match: template, number, x, y, width,\n"
      << "  height, score; exit status 0 with matches, 1 with none, 2 on bad input.\n"
      << "  --min-score S  the lowest score in percent that counts as a match (0 to 100, default "
      << Fixed(DefaultMinScore, 0) << ")\n"
      << "  --mask FILE    a gray image of the template's size weighting its pixels (black = "
         "ignored)\n"
      << "  --json         print one JSON document instead of the lines\n"
      << "  --annotate OUT.png  also save the scene with every match boxed and labelled as in the "
         "window\n";
}

int RunMatchCommand(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
  try {
    const MatchArguments parsed = ParseArguments(arguments);
    if (parsed.help) {
      PrintMatchUsage(platform::ExtractFileName(platform::ExecutableName()), out);
      return meFound;
    }
    if (!RegisterKestrelPlugIn()) throw BadInput(MissingPlugInMessage());

    const std::unique_ptr<TVantorIO> scene = LoadImage(parsed.scene);
    std::unique_ptr<TVantorIO> mask;
    if (!parsed.mask.empty()) {
      mask = LoadImage(parsed.mask);
      if (mask->Bitmap()->PixelFormat() != vx8g) mask->Bitmap()->SetPixelFormat(vx8g);
    }
    std::vector<TemplateResult> results;
    bool found = false;
    for (const std::string& file : ExpandTemplates(parsed.templates)) {
      const std::unique_ptr<TVantorIO> templ = LoadImage(file);
      TemplateResult result{file, {}};
      try {
        result.outcome = FindTemplateMatches(*scene->Bitmap(), *templ->Bitmap(),
                                             mask ? mask->Bitmap() : nullptr, parsed.minScore,
                                             true);
      } catch (const EVXException& e) {
        throw BadInput(file + ": " + e.what());
      }
      found = found || !result.outcome.Matches.empty();
      results.push_back(std::move(result));
    }
    if (!parsed.annotate.empty()) {
      std::vector<TMatchOutcome> outcomes;
      for (const TemplateResult& result : results) outcomes.push_back(result.outcome);
      TVXBitmap marked;
      DrawAnnotatedScene(*scene->Bitmap(), outcomes, marked);
      std::string reason;
      if (!WritePngFile(marked, parsed.annotate, reason))
        throw BadInput(parsed.annotate + ": " + reason);
    }
    if (parsed.json)
      PrintJson(parsed, results, out);
    else
      PrintLines(results, out);
    out.flush();
    return found ? meFound : meNone;
  } catch (const BadInput& e) {
    err << "match: " << e.what() << std::endl;
  } catch (const std::exception& e) {
    err << "match: " << e.what() << std::endl;
  }
  return meBadInput;
}
