/*
 * Runs the match command without a window. It parses the arguments, turns folder arguments into
 * lists of image files, registers the vision plug-in, and loads the mask and templates once. With
 * one scene, everything is found before any output, and any refusal ends the whole run. With many
 * scenes, MatchScenes writes each scene as it finishes and keeps going past scenes that fail.
 * Output is plain lines, one indented JSON document, or one JSON line per scene, with every string
 * quoted by JsonString. Refusals are thrown as exceptions up to RunMatchCommand, which prints them
 * and returns meBadInput.
 */
#include "uMatchCommand.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "files.h"
#include "formats.h"
#include "uAnnotate.h"
#include "uBatchProgress.h"
#include "uMatch.h"
#include "uMatchBatch.h"
#include "umain.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// json and jsonl exclude each other, which ParseArguments checks. A jobs value of 0 is resolved to
// the core count in MatchManyScenes.
struct MatchArguments {
  std::vector<std::string> scenes;      // as given: files or folders
  std::vector<std::string> templates;   // as given: files or folders
  std::string mask;
  std::string annotate;   // the PNG file of the marked scene, or empty
  double minScore = DefaultMinScore;
  unsigned jobs = 0;   // scenes searched at once; 0 for one per core
  bool json = false;
  bool jsonl = false;
  bool help = false;
};

// A refusal of the input, with the text the user sees.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Empty text becomes NaN, so it gets the same refusal. The end pointer must reach the terminator,
// so "90x" is refused. A "nan" that strtod accepts is caught by isnan. Both 0 and 100 are allowed.
double ParseScore(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  if (std::isnan(value) || end == nullptr || *end != '\0' || value < 0 || value > 100)
    throw BadInput("--min-score takes a number from 0 to 100, not \"" + text + "\"");
  return value;
}

// At most four digits keeps stoi within int and the value within 9999; "0" and "0000" pass the
// digit test but fail the check for at least 1.
unsigned ParseJobs(const std::string& text) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1)
    throw BadInput("--jobs takes a whole number from 1 to 9999, not \"" + text + "\"");
  return unsigned(std::stoi(text));
}

// Options and files may come in any order. value() advances i past the option's value, so a value
// starting with '-' is still taken as a value; a lone "-" counts as a file.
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
    else if (argument == "--scene")
      parsed.scenes.push_back(value());
    else if (argument == "--jobs")
      parsed.jobs = ParseJobs(value());
    else if (argument == "--json")
      parsed.json = true;
    else if (argument == "--jsonl")
      parsed.jsonl = true;
    else if (argument == "--help")
      parsed.help = true;
    else if (argument.size() > 1 && argument[0] == '-')
      throw BadInput("unknown option " + argument);
    else
      files.push_back(argument);
  }
  // Help returns before the checks, so "match --help" needs no scene or template.
  if (parsed.help) return parsed;
  // Without --scene the first file is the scene.
  if (parsed.scenes.empty() && !files.empty()) {
    parsed.scenes.push_back(files.front());
    files.erase(files.begin());
  }
  if (parsed.scenes.empty() || files.empty())
    throw BadInput("a scene and at least one template are needed");
  parsed.templates = std::move(files);
  if (parsed.json && parsed.jsonl) throw BadInput("--json and --jsonl exclude each other");
  return parsed;
}

// A folder with no readable images is a refusal, not a silent empty list.
std::vector<std::string> ImageFilesIn(const std::string& folder) {
  std::vector<std::string> images = ImageFilesInFolder(folder);
  if (images.empty()) throw BadInput(folder + ": no image files in this folder");
  return images;
}

// Keeps the given order, each folder's files in its place; other names pass through unchecked, and
// a missing file is reported when it is loaded.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& given) {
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

// Loads a file the way the window loads its images; a failure raises the
// reader's message.
std::unique_ptr<TVXBitmap> LoadImage(const std::string& file) {
  auto bitmap = std::make_unique<TVXBitmap>();
  std::string reason;
  if (!LoadImageFile(file, *bitmap, reason)) throw BadInput(reason);
  return bitmap;
}

std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

// One match per line: "[scene] template number x y width height score"; the
// scene only when the run has several.
void PrintLines(const TSceneOutcome& scene, bool withScene, std::ostream& out) {
  for (const TTemplateResult& result : scene.Results)
    for (size_t i = 0; i < result.Outcome.Matches.size(); ++i) {
      const TTemplateMatch& m = result.Outcome.Matches[i];
      if (withScene) out << scene.Scene << ' ';
      out << result.File << ' ' << i + 1 << ' ' << m.X << ' ' << m.Y << ' ' << m.Width << ' '
          << m.Height << ' ' << Fixed(m.Score, 2) << '\n';
    }
}

// The "templates" array of a scene's document; `indent` starts each item on
// an indented line of its own, none writes it on one line.
void PrintTemplatesJson(const std::vector<TTemplateResult>& results, bool indent,
                        std::ostream& out) {
  // The JSON document uses indented items and the JSON-lines form uses none.
  const char* item = indent ? "\n    " : "";
  const char* match = indent ? "\n      " : "";
  out << "[";
  for (size_t t = 0; t < results.size(); ++t) {
    const TTemplateResult& result = results[t];
    out << (t ? ", " : "") << item << "{\"file\": " << JsonString(result.File)
        << ", \"milliseconds\": " << Fixed(result.Outcome.Milliseconds, 3);
    if (result.Outcome.NoContrast) out << ", \"noContrast\": true";
    out << ", \"matches\": [";
    for (size_t i = 0; i < result.Outcome.Matches.size(); ++i) {
      const TTemplateMatch& m = result.Outcome.Matches[i];
      out << (i ? ", " : "") << match << "{\"number\": " << i + 1 << ", \"x\": " << m.X
          << ", \"y\": " << m.Y << ", \"width\": " << m.Width << ", \"height\": " << m.Height
          << ", \"score\": " << Fixed(m.Score, 4) << "}";
    }
    // The closing bracket gets its own line only when matches were written on indented lines; an
    // empty list stays "[]".
    out << (result.Outcome.Matches.empty() || !indent ? "]}" : "\n    ]}");
  }
  out << (results.empty() || !indent ? "]" : "\n  ]");
}

std::string MaskJson(const MatchArguments& arguments) {
  return arguments.mask.empty() ? std::string("null") : JsonString(arguments.mask);
}

// The whole document of a run over one scene.
void PrintJson(const MatchArguments& arguments, const TSceneOutcome& scene, std::ostream& out) {
  out << "{\n  \"scene\": " << JsonString(scene.Scene)
      << ",\n  \"minScore\": " << Fixed(arguments.minScore, 2)
      << ",\n  \"mask\": " << MaskJson(arguments) << ",\n  \"templates\": ";
  PrintTemplatesJson(scene.Results, true, out);
  out << "\n}\n";
}

// One line of a run over many scenes: the scene's document, or its error.
void PrintJsonLine(const MatchArguments& arguments, const TSceneOutcome& scene, std::ostream& out) {
  // A failed scene's line carries only the scene and the error, with no templates array.
  out << "{\"scene\": " << JsonString(scene.Scene);
  if (!scene.Error.empty()) {
    out << ", \"error\": " << JsonString(scene.Error) << "}\n";
    return;
  }
  out << ", \"minScore\": " << Fixed(arguments.minScore, 2) << ", \"mask\": " << MaskJson(arguments)
      << ", \"templates\": ";
  PrintTemplatesJson(scene.Results, false, out);
  out << "}\n";
}

size_t MatchCount(const TSceneOutcome& scene) {
  size_t count = 0;
  for (const TTemplateResult& result : scene.Results) count += result.Outcome.Matches.size();
  return count;
}

}   // namespace

// A file whose format is not found gives type 0 and is skipped. A format counts only when it has a
// read function other than VXInternalRead. Any exception skips just that file.
std::vector<std::string> ImageFilesInFolder(const std::string& folder) {
  std::vector<std::string> images;
  for (const std::string& file : platform::FolderFiles(folder)) {
    try {
      // A format the registry knows but this build cannot read (its marker
      // reader only says so) is no image of the folder either.
      const int32_t type = FindFileFormat(file, 2);
      const TVXFileFormatRef format = type != 0 ? FileFormatInfo(type) : TVXFileFormatRef();
      if (format && format->ReadFunction != nullptr && format->ReadFunction != VXInternalRead)
        images.push_back(file);
    } catch (const std::exception&) {
      // A file that cannot even be opened for a look is no image of the folder.
    }
  }
  return images;
}

namespace {

// The length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte there starts none.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  // The second byte's range is narrowed to refuse overlong forms (E0 from A0, F0 from 90),
  // surrogates (ED up to 9F), and code points above U+10FFFF (F4 up to 8F). C0, C1, F5 and above,
  // and stray continuation bytes start no sequence. Example: C3 A9 gives 2.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a truncated sequence at the end, such as a
  // lone C3, gives 0 without reading past the string.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 15];
}

}   // namespace

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = Utf8SequenceAt(text, i);
    if (length == 0) {
      // A file name is bytes, not always UTF-8. A byte that starts no
      // character becomes the lone surrogate U+DC00 + byte, the mapping
      // Python's "surrogateescape" uses, so that the name's bytes come back
      // exactly and the document stays JSON.
      AppendUnicodeEscape(quoted, 0xDC00u + static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    if (length > 1) {
      quoted.append(text, i, length);
      i += length;
      continue;
    }
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          AppendUnicodeEscape(quoted, static_cast<unsigned char>(c));
        else
          quoted += c;
    }
    ++i;
  }
  return quoted + "\"";
}

void PrintMatchUsage(const std::string& program, std::ostream& out) {
  out << "usage: " << program
      << " match SCENE TEMPLATE... [--min-score S] [--mask FILE] [--json] [--annotate OUT.png]\n"
      << "   or: " << program
      << " match --scene SCENE [--scene SCENE]... TEMPLATE... [--jsonl] [--jobs N]\n"
      << "  finds every TEMPLATE in SCENE without opening the window; a TEMPLATE or SCENE may be\n"
      << "  a folder (every image file in it). Prints one line per match: template, number, x, y,\n"
      << "  width, height, score (the scene first when there are several); exit status 0 with\n"
      << "  matches, 1 with none, 2 on bad input or when any scene could not be searched.\n"
      << "  --min-score S  the lowest score in percent that counts as a match (0 to 100, default "
      << Fixed(DefaultMinScore, 0) << ")\n"
      << "  --mask FILE    a gray image of the template's size weighting its pixels (black = "
         "ignored)\n"
      << "  --json         print one JSON document instead of the lines (one scene)\n"
      << "  --annotate OUT.png  also save the scene with every match boxed and labelled as in the "
         "window (one scene)\n"
      << "  --scene SCENE  a scene file or folder; may repeat, and then every other file is a "
         "template\n"
      << "  --jsonl        one JSON line per scene as each finishes, with \"error\" for a scene "
         "that failed\n"
      << "  --jobs N       scenes searched at once (default: one per processor core)\n"
      << "  On a terminal, standard error shows a progress bar while many scenes run.\n";
}

namespace {

// The templates of a run, loaded once.
struct LoadedTemplates {
  // Bitmaps owns the images and Named points into them, so Named is valid only while this object
  // lives. Moving it keeps the heap objects in place, so the pointers survive.
  std::vector<std::unique_ptr<TVXBitmap>> Bitmaps;
  std::vector<TNamedTemplate> Named;
};

// The first template that fails to load throws; those already loaded are freed by their
// unique_ptrs.
LoadedTemplates LoadTemplates(const std::vector<std::string>& files) {
  LoadedTemplates loaded;
  for (const std::string& file : files) {
    loaded.Bitmaps.push_back(LoadImage(file));
    loaded.Named.push_back({file, loaded.Bitmaps.back().get()});
  }
  return loaded;
}

void SayNoContrast(const std::string& templ, std::ostream& err) {
  err << "match: " << templ << ": " << NoContrastText << '\n';
}

// One scene: any refusal is the run's, and nothing is written before all is
// known.
int MatchOneScene(const MatchArguments& arguments, const std::string& sceneFile,
                  const LoadedTemplates& templates, TVXBitmap* mask, std::ostream& out,
                  std::ostream& err) {
  // A scene that will not load becomes the run's refusal, not an error line.
  TSceneOutcome scene;
  scene.Scene = sceneFile;
  TVXBitmap sceneBitmap;
  if (!LoadImageFile(sceneFile, sceneBitmap, scene.Error)) throw BadInput(scene.Error);
  for (const TNamedTemplate& t : templates.Named) {
    try {
      scene.Results.push_back(
          {t.File, FindTemplateMatches(sceneBitmap, *t.Bitmap, mask, arguments.minScore)});
    } catch (const EVXException& e) {
      // A library refusal, such as a template larger than the scene, ends the whole run, prefixed
      // with the template's file.
      throw BadInput(t.File + ": " + e.what());
    }
    // The warning goes to the error stream, while the template's empty result still appears in the
    // output.
    if (scene.Results.back().Outcome.NoContrast) SayNoContrast(t.File, err);
  }
  // Annotation comes before printing, so a PNG that cannot be written leaves standard output
  // empty.
  if (!arguments.annotate.empty()) {
    std::vector<TMatchOutcome> outcomes;
    for (const TTemplateResult& result : scene.Results) outcomes.push_back(result.Outcome);
    TVXBitmap marked;
    DrawAnnotatedScene(sceneBitmap, outcomes, marked);
    std::string reason;
    if (!WritePngFile(marked, arguments.annotate, reason))
      throw BadInput(arguments.annotate + ": " + reason);
  }
  if (arguments.json)
    PrintJson(arguments, scene, out);
  else
    PrintLines(scene, false, out);
  out.flush();
  return MatchCount(scene) > 0 ? meFound : meNone;
}

// Many scenes: each is written as soon as it is done, a scene that fails
// says why in its own place, and the others go on.
int MatchManyScenes(const MatchArguments& arguments, const std::vector<std::string>& scenes,
                    const LoadedTemplates& templates, TVXBitmap* mask, std::ostream& out,
                    std::ostream& err, bool progressBar) {
  // The bar goes to the error stream and only when asked for, which the entry point does only on a
  // terminal.
  std::unique_ptr<TBatchProgress> bar;
  if (progressBar) bar = std::make_unique<TBatchProgress>(err, scenes.size());
  // A message goes on a line of its own, above the bar.
  auto say = [&](const std::string& text) {
    // The carriage return and erase clear the bar's line before the message; the next SceneDone
    // draws the bar again below it.
    err << (bar ? "\r\x1b[K" : "") << "match: " << text << '\n';
  };
  // Each template's lack of contrast is told once for the run, not once per scene.
  std::set<std::string> toldNoContrast;
  bool failed = false, found = false;
  // hardware_concurrency may return 0, so the max keeps at least one job.
  const unsigned jobs =
      arguments.jobs > 0 ? arguments.jobs : std::max(1u, std::thread::hardware_concurrency());
  MatchScenes(scenes, templates.Named, mask, arguments.minScore, jobs,
              [&](const TSceneOutcome& scene) {
                // MatchScenes calls this under its lock, one call at a time, so failed, found and
                // toldNoContrast need no lock of their own.
                failed = failed || !scene.Error.empty();
                found = found || MatchCount(scene) > 0;
                if (arguments.jsonl)
                  PrintJsonLine(arguments, scene, out);
                else
                  PrintLines(scene, true, out);
                out.flush();
                // In JSON lines the error is already in the scene's line, so it is not repeated on
                // the error stream.
                if (!scene.Error.empty() && !arguments.jsonl) say(scene.Error);
                for (const TTemplateResult& result : scene.Results)
                  if (result.Outcome.NoContrast && toldNoContrast.insert(result.File).second)
                    say(result.File + ": " + NoContrastText);
                if (bar) bar->SceneDone(MatchCount(scene));
              });
  if (bar) bar->Finish();
  // One failed scene makes the exit status meBadInput even when other scenes found matches.
  return failed ? meBadInput : found ? meFound : meNone;
}

}   // namespace

// All refusals and library exceptions end here as one "match:" line and meBadInput; help returns
// meFound.
int RunMatchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool progressBar) {
  try {
    const MatchArguments parsed = ParseArguments(arguments);
    if (parsed.help) {
      PrintMatchUsage(platform::ExtractFileName(platform::ExecutableName()), out);
      return meFound;
    }
    const std::vector<std::string> scenes = ExpandFolders(parsed.scenes);
    // Decided from the scenes as given, not as expanded, so a single folder holding one image
    // still counts as many.
    const bool many = parsed.jsonl || parsed.scenes.size() > 1 ||
                      platform::DirectoryExists(parsed.scenes.front());
    if (many && parsed.json)
      throw BadInput("--json writes one scene's document; --jsonl writes a line per scene");
    if (many && !parsed.annotate.empty()) throw BadInput("--annotate marks one scene only");
    // Checked after the arguments, so bad options are reported even when the plug-in is missing.
    if (!RegisterKestrelPlugIn()) throw BadInput(MissingPlugInMessage());

    std::unique_ptr<TVXBitmap> mask;
    if (!parsed.mask.empty()) {
      mask = LoadImage(parsed.mask);
      // The mask is converted to 8-bit gray once, before any search uses it.
      if (mask->PixelFormat() != vx8g) mask->SetPixelFormat(vx8g);
    }
    TVXBitmap* maskBitmap = mask.get();
    if (!many)
      return MatchOneScene(parsed, scenes.front(), LoadTemplates(ExpandFolders(parsed.templates)),
                           maskBitmap, out, err);
    return MatchManyScenes(parsed, scenes, LoadTemplates(ExpandFolders(parsed.templates)),
                           maskBitmap, out, err, progressBar);
  } catch (const std::exception& e) {
    err << "match: " << e.what() << std::endl;
  }
  return meBadInput;
}
