// The command-line matcher run as the program itself: on the demo images it
// reports exactly the listed instances, as lines and as JSON read back; it
// answers 1 when nothing reaches the minimum and 2, with a clear message, on
// bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "image_decode.h"
#include "image_encode.h"
#include "instance_manifest.h"
#include "uBatchProgress.h"
#include "uMatchCommand.h"

namespace {

namespace fs = std::filesystem;

// This is the order in which DemoTemplateArguments passes the templates. The JSON folder test
// expects exactly this many template entries back.
const std::vector<std::string> kTemplates = {"mbike.png", "bike.png", "taxi.png", "boy.png",
                                             "plane.png"};

// The trailing slash lets a file name be appended directly, as in Images() + "plane.png".
std::string Images() { return std::string(DEMO_IMAGES_DIR) + "/"; }

// Runs "match" with the arguments; standard error is kept apart so that the
// output of a successful run is only the matches.
ProgramRun RunMatch(const std::string& arguments, std::string* errors = nullptr) {
  // The error file sits in a temporary tree of its own. It is read back before RunMatch returns.
  TempTree tree;
  const std::string errorFile = tree.Folder("run") + "stderr.txt";
  // Only standard error is redirected, so run.output holds standard output alone. The callers in
  // main_test.cpp differ: they append 2>&1.
  ProgramRun run = RunShellCommand("'" + std::string(DEMO_PROGRAM) + "' match " + arguments +
                                   " 2>'" + errorFile + "'");
  // Callers that pass no string ignore the error text. It is still written, but it is never read.
  if (errors != nullptr) {
    std::ifstream in(errorFile);
    std::ostringstream text;
    text << in.rdbuf();
    *errors = text.str();
  }
  return run;
}

// Single quotes make the shell pass a path with spaces as one argument.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Each template path gets a leading space, so the result can be appended straight after the quoted
// scene.
std::string DemoTemplateArguments() {
  std::string arguments;
  for (const std::string& t : kTemplates) arguments += " " + Quoted(Images() + t);
  return arguments;
}

// A JSON value, read by a small parser of the whole grammar except escaped
// surrogate pairs; a lone \udc80 to \udcff gives back the byte it stands for.
struct Json {
  // The default kind Null is also what the word "null" leaves, since Value sets nothing for it.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // Throws rather than returning an empty value, so a missing field fails the test with its name.
  // Asking a non-object for a field also throws.
  const Json& operator[](const std::string& name) const {
    auto it = fields.find(name);
    if (kind != Object || it == fields.end()) throw std::runtime_error("no field " + name);
    return it->second;
  }
};

// A recursive-descent reader over a string it only refers to. The text must outlive the reader; a
// temporary passed in lives until the end of the full expression that uses Document.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  // The whole text must be one value followed only by whitespace. For example, "{} x" fails with
  // "text after the document at 3".
  Json Document() {
    Json value = Value();
    Blank();
    if (i_ != s_.size()) Fail("text after the document");
    return value;
  }

 private:
  // The message ends with the offset reached, which points at where reading stopped.
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " at " + std::to_string(i_));
  }
  void Blank() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips whitespace before comparing, so the callers never skip it themselves.
  bool Take(char c) {
    Blank();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  // Compares in place without skipping whitespace; Value has already called Blank. On a mismatch
  // the position is left unchanged, so the next alternative can be tried.
  bool Word(const char* word) {
    const std::string w = word;
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  std::string Text() {
    Expect('"');
    std::string out;
    // Stops at an unescaped quote or at the end of the text. At the end, the closing Expect fails
    // with "expected \"".
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      // JSON forbids raw bytes below 0x20 inside a string. Bytes of 0x80 and above pass through
      // unchanged thanks to the unsigned cast.
      if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character in a string");
      if (c == '\\') {
        if (i_ >= s_.size()) Fail("cut escape");
        const char e = s_[i_++];
        if (e == 'n')
          c = '\n';
        else if (e == 'r')
          c = '\r';
        else if (e == 't')
          c = '\t';
        else if (e == '"' || e == '\\' || e == '/')
          c = e;
        else if (e == 'u' && i_ + 4 <= s_.size()) {
          out += Utf8Of(static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16)));
          i_ += 4;
          continue;
        } else
          Fail("unknown escape");
      }
      out += c;
    }
    Expect('"');
    return out;
  }
  static std::string Utf8Of(unsigned code) {
    if (code >= 0xDC80 && code <= 0xDCFF) return std::string(1, static_cast<char>(code - 0xDC00));
    if (code >= 0xD800 && code <= 0xDFFF) throw std::runtime_error("unpaired surrogate");
    std::string out;
    // Standard UTF-8 encoding. For example, 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then
    // 0x80|(0xE9&0x3F) = 0xA9.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
  }
  // The first non-blank character chooses the kind; anything not matched falls through to number
  // parsing.
  Json Value() {
    Blank();
    Json v;
    if (i_ >= s_.size()) Fail("end of text");
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Json::Object;
      // An empty object returns at once, so "{}" never reaches Text.
      if (Take('}')) return v;
      do {
        std::string name = Text();
        Expect(':');
        // If a name repeats, the later value replaces the earlier one.
        v.fields[name] = Value();
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++i_;
      v.kind = Json::Array;
      if (Take(']')) return v;
      do v.items.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::String;
      v.text = Text();
    } else if (Word("null")) {
    } else if (Word("true") || Word("false")) {
      v.kind = Json::Bool;
      // Word has already moved past the word, so its last two characters tell them apart: "ue"
      // ends true, "se" ends false.
      v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
    } else {
      size_t used = 0;
      v.kind = Json::Number;
      try {
        // stod reads from the current position and reports in used how many characters it took. A
        // text with no number makes it throw, which becomes "not a value".
        v.number = std::stod(s_.substr(i_), &used);
      } catch (const std::exception&) {
        Fail("not a value");
      }
      i_ += used;
    }
    return v;
  }

  // A reference, not a copy; see the lifetime rule on the class.
  const std::string& s_;
  size_t i_ = 0;
};

// The one-based number the program printed, together with the rectangle and score of that match.
struct Reported {
  int number = 0;
  demo_images::Match match;
};

class MatchCommand : public ::testing::Test {
 protected:
  // The manifest is read once and shared by every test of the suite.
  static void SetUpTestSuite() {
    manifest_ = demo_images::ReadManifest(Images() + "instances.txt");
  }

  // Each template's reported matches are its listed instances, numbered from
  // one, scores at least the minimum and falling.
  static void ExpectListedInstances(const std::map<std::string, std::vector<Reported>>& reported,
                                    double minScore = 96) {
    // Only templates in the manifest are checked. An extra key in reported goes unnoticed.
    for (const auto& listed : manifest_) {
      SCOPED_TRACE(listed.file);
      auto it = reported.find(listed.file);
      ASSERT_NE(it, reported.end());
      const std::vector<Reported>& got = it->second;
      // The counts must agree before the loop below indexes got.
      ASSERT_EQ(got.size(), listed.rects.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].number, int(i) + 1);
        EXPECT_GE(got[i].match.score, minScore);
        EXPECT_LE(got[i].match.score, 100.0);
        if (i > 0) {
          // Scores must not rise. Equal neighbouring scores are accepted.
          EXPECT_LE(got[i].match.score, got[i - 1].match.score);
        }
      }
      // Rectangles must match exactly in x, y, width and height. The scores are checked above only
      // against the bounds and the order.
      for (const demo_images::Match& want : listed.rects) {
        bool found = false;
        for (const Reported& r : got)
          found = found || (r.match.x == want.x && r.match.y == want.y &&
                            r.match.width == want.width && r.match.height == want.height);
        EXPECT_TRUE(found) << "instance at " << want.x << "," << want.y << " not reported";
      }
    }
  }

  static std::vector<demo_images::TemplateInstances> manifest_;
};

// The out-of-class definition of the static member filled by SetUpTestSuite.
std::vector<demo_images::TemplateInstances> MatchCommand::manifest_;

TEST_F(MatchCommand, LinesReportTheListedInstancesOfEveryTemplate) {
  std::string errors;
  const ProgramRun run =
      RunMatch(Quoted(Images() + "test.jpeg") + DemoTemplateArguments(), &errors);
  // Standard error is shown on failure because the output holds only matches.
  ASSERT_EQ(run.exitCode, meFound) << errors;
  EXPECT_EQ(errors, "");
  std::map<std::string, std::vector<Reported>> reported;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string file;
    Reported r;
    // Each line must be seven whitespace-separated fields: file, number, x, y, width, height and
    // score.
    ASSERT_TRUE(fields >> file >> r.number >> r.match.x >> r.match.y >> r.match.width >>
                r.match.height >> r.match.score)
        << line;
    std::string rest;
    // A field after the score would mean the line format grew.
    EXPECT_FALSE(fields >> rest) << line;
    // Lines carry the path as given, so the key is reduced to the file name used in the manifest.
    reported[fs::path(file).filename().string()].push_back(r);
  }
  ExpectListedInstances(reported);
}

TEST_F(MatchCommand, JsonOfAFolderOfTemplatesReadsBackToTheListedInstances) {
  // A folder holding the templates and a file no reader recognises.
  TempTree tree;
  const std::string folder = tree.Folder("templates");
  for (const std::string& t : kTemplates) fs::copy_file(Images() + t, folder + t);
  // This file must be skipped; if it were kept, the count of templates below would be six.
  tree.File("templates/notes.txt", "not an image");
  // A format the registry names but no reader here reads.
  tree.File("templates/drawing.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");

  const ProgramRun run =
      RunMatch(Quoted(Images() + "test.jpeg") + " " + Quoted(folder) + " --json --min-score 96.5");
  ASSERT_EQ(run.exitCode, meFound) << run.output;
  const Json doc = JsonReader(run.output).Document();
  EXPECT_EQ(doc["scene"].text, Images() + "test.jpeg");
  EXPECT_DOUBLE_EQ(doc["minScore"].number, 96.5);
  EXPECT_EQ(doc["mask"].kind, Json::Null);
  ASSERT_EQ(doc["templates"].items.size(), kTemplates.size());
  std::map<std::string, std::vector<Reported>> reported;
  for (const Json& t : doc["templates"].items) {
    // Each template path keeps the folder it was found in. Because folder ends in "/", its
    // parent_path is the folder itself, which equals the parent_path of ".../templates/x.png".
    EXPECT_EQ(fs::path(t["file"].text).parent_path(), fs::path(folder).parent_path());
    EXPECT_GE(t["milliseconds"].number, 0);
    auto& list = reported[fs::path(t["file"].text).filename().string()];
    for (const Json& m : t["matches"].items) {
      Reported r;
      r.number = int(m["number"].number);
      r.match = {int(m["x"].number), int(m["y"].number), int(m["width"].number),
                 int(m["height"].number), m["score"].number};
      list.push_back(r);
    }
  }
  ExpectListedInstances(reported, 96.5);
}

TEST_F(MatchCommand, JsonOfANameThatIsNotUtf8IsValidAndGivesTheNameBack) {
  TempTree tree;
  // The file name holds a byte that is not valid UTF-8 on its own.
  const std::string templ = tree.Folder("latin1") + "avi\xf3n.png";
  fs::copy_file(Images() + "plane.png", templ);
  const ProgramRun run = RunMatch(Quoted(Images() + "test.jpeg") + " " + Quoted(templ) + " --json");
  ASSERT_EQ(run.exitCode, meFound) << run.output;
  EXPECT_EQ(run.output.find('\xf3'), std::string::npos) << "the raw byte reached the document";
  const Json doc = JsonReader(run.output).Document();
  EXPECT_EQ(doc["templates"].items.at(0)["file"].text, templ);
}

TEST_F(MatchCommand, AWhiteMaskOfTheTemplatesSizeKeepsTheListedInstances) {
  TempTree tree;
  const demo_images::MatchImage plane = demo_images::DecodePng(Images() + "plane.png");
  demo_images::MatchImage white;
  white.width = plane.width;
  white.height = plane.height;
  // Three bytes per pixel, all 255. This gives a mask of the template's own size that weights
  // every pixel fully.
  white.rgb.assign(size_t(white.width) * white.height * 3, 255);
  const std::string mask = tree.Folder("mask") + "white.png";
  demo_images::WritePng(mask, white);

  const ProgramRun run =
      RunMatch(Quoted(Images() + "test.jpeg") + " " + Quoted(Images() + "plane.png") +
               " --json --mask " + Quoted(mask));
  ASSERT_EQ(run.exitCode, meFound) << run.output;
  const Json doc = JsonReader(run.output).Document();
  // The document names the mask as given on the command line.
  EXPECT_EQ(doc["mask"].text, mask);
  std::vector<Reported> got;
  for (const Json& m : doc["templates"].items.at(0)["matches"].items)
    got.push_back({int(m["number"].number),
                   {int(m["x"].number), int(m["y"].number), int(m["width"].number),
                    int(m["height"].number), m["score"].number}});
  for (const auto& listed : manifest_)
    if (listed.file == "plane.png") {
      ASSERT_EQ(got.size(), listed.rects.size());
      for (const demo_images::Match& want : listed.rects) {
        bool found = false;
        // Only positions are compared here. Sizes and scores are not.
        for (const Reported& r : got) found = found || (r.match.x == want.x && r.match.y == want.y);
        EXPECT_TRUE(found) << want.x << "," << want.y;
      }
    }
}

TEST_F(MatchCommand, NothingReachingTheMinimumAnswersOneWithAnEmptyReport) {
  // No score exceeds 100, and the listed instances of the demo stay below it.
  const std::string scene = Quoted(Images() + "test.jpeg"), plane = Quoted(Images() + "plane.png");
  // In the line format, no match means empty output with exit status meNone.
  const ProgramRun lines = RunMatch(scene + " " + plane + " --min-score 100");
  EXPECT_EQ(lines.exitCode, meNone);
  EXPECT_EQ(lines.output, "");
  const ProgramRun json = RunMatch(scene + " " + plane + " --min-score 100 --json");
  EXPECT_EQ(json.exitCode, meNone);
  const Json doc = JsonReader(json.output).Document();
  // In JSON, the template still gets its entry, with an empty matches array.
  ASSERT_EQ(doc["templates"].items.size(), 1u);
  EXPECT_TRUE(doc["templates"].items[0]["matches"].items.empty());
}

TEST_F(MatchCommand, BadInputAnswersTwoWithAClearMessageAndNoReport) {
  TempTree tree;
  // A file whose content is not an image serves both as a broken template and as a broken mask.
  const std::string broken = tree.File("bad/broken.png", "this is not a PNG file");
  const std::string emptyFolder = tree.Folder("empty");
  tree.File("texts/readme.txt", "words");
  // This folder holds only a text file, so it counts as a folder with no image files.
  const std::string textFolder = tree.Root() + "texts";
  const std::string scene = Quoted(Images() + "test.jpeg"), plane = Quoted(Images() + "plane.png");
  const std::string missing = tree.Root() + "missing.png";
  // A mask of the scene's size cannot weight the plane's pixels.
  const struct {
    std::string arguments;
    std::string message;   // a part of what standard error says
  } cases[] = {
      {"", "a scene and at least one template are needed"},
      {scene, "a scene and at least one template are needed"},
      {scene + " " + plane + " --bogus", "unknown option --bogus"},
      {scene + " " + plane + " --min-score", "--min-score needs a value"},
      {scene + " " + plane + " --min-score abc", "--min-score takes a number from 0 to 100"},
      {scene + " " + plane + " --min-score -1", "--min-score takes a number from 0 to 100"},
      {scene + " " + plane + " --min-score 100.5", "--min-score takes a number from 0 to 100"},
      {scene + " " + plane + " --min-score nan", "--min-score takes a number from 0 to 100"},
      {scene + " " + Quoted(missing), missing},
      {Quoted(missing) + " " + plane, missing},
      {scene + " " + Quoted(broken), broken + ":"},
      {scene + " " + Quoted(emptyFolder), "no image files"},
      {scene + " " + Quoted(textFolder), "no image files"},
      {plane + " " + scene, "template larger than the scene: no match"},
      {scene + " " + plane + " --mask " + scene, "mask"},
      {scene + " " + plane + " --mask " + Quoted(broken), broken + ":"},
      // Options of one scene with many, and the many scenes' own options.
      {"--scene " + scene + " --scene " + scene + " " + plane + " --json", "--jsonl"},
      {"--scene " + scene + " " + plane + " --jsonl --annotate " + Quoted(tree.Root() + "a.png"),
       "one scene"},
      {"--scene " + scene + " " + plane + " --json --jsonl", "exclude each other"},
      {"--scene " + scene, "at least one template"},
      {"--scene " + scene + " " + plane + " --jobs 0", "--jobs takes a whole number"},
      {"--scene " + scene + " " + plane + " --jobs x", "--jobs takes a whole number"},
  };
  // Every refusal must give status meBadInput, nothing on standard output, and the expected part
  // of the message on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string errors;
    const ProgramRun run = RunMatch(c.arguments, &errors);
    EXPECT_EQ(run.exitCode, meBadInput);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(errors.find("usage"), std::string::npos)
        << "a refusal says what is wrong, not the whole usage";
  }
}

// The label's border blended at 66 % over the scene: red high, green and
// blue at most 88/256 of what they were.
bool Reddish(const demo_images::MatchImage& image, int x, int y) {
  // Pixels are stored row by row, three bytes each. For example, (2,1) in an image 4 wide starts
  // at byte (1*4+2)*3 = 18.
  const uint8_t* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
  // For example, 200,60,40 passes: red is at least 150, the others are at most 100, and 200-60 =
  // 140 ≥ 90. By contrast 200,120,40 fails on green.
  return p[0] >= 150 && p[1] <= 100 && p[2] <= 100 && p[0] - std::max(p[1], p[2]) >= 90;
}

// Searches two pixels left and right on one row, to allow for a vertical edge drawn slightly off.
// Only x is bounds-checked, so y must lie inside the image.
bool RedNear(const demo_images::MatchImage& image, int x, int y) {
  for (int d = -2; d <= 2; ++d)
    if (x + d >= 0 && x + d < image.width && Reddish(image, x + d, y)) return true;
  return false;
}

TEST_F(MatchCommand, AnnotateSavesTheSceneWithARedBoxOnEveryMatch) {
  TempTree tree;
  const std::string out = tree.Folder("out") + "marked.png";
  const ProgramRun run =
      RunMatch(Quoted(Images() + "test.jpeg") + " " + Quoted(Images() + "taxi.png") + " " +
               Quoted(Images() + "boy.png") + " --annotate " + Quoted(out));
  ASSERT_EQ(run.exitCode, meFound) << run.output;
  const demo_images::MatchImage marked = demo_images::DecodePng(out);
  const demo_images::MatchImage scene = demo_images::DecodeJpeg(Images() + "test.jpeg");
  ASSERT_EQ(marked.width, scene.width);
  ASSERT_EQ(marked.height, scene.height);
  int boxes = 0;
  for (const auto& listed : manifest_) {
    // For templates not passed, only the exact midpoint of the left edge is sampled, with no
    // tolerance.
    if (listed.file != "taxi.png" && listed.file != "boy.png") {
      // Unmatched templates stay unmarked: no red on their instances' left edges.
      for (const demo_images::Match& m : listed.rects)
        EXPECT_FALSE(Reddish(marked, m.x, m.y + m.height / 2))
            << listed.file << " at " << m.x << "," << m.y;
      continue;
    }
    for (const demo_images::Match& m : listed.rects) {
      // The vertical middle of the match. The right edge is taken at the last column, x+width-1.
      const int y = m.y + m.height / 2;
      EXPECT_TRUE(RedNear(marked, m.x, y)) << listed.file << " left edge at " << m.x << "," << m.y;
      EXPECT_TRUE(RedNear(marked, m.x + m.width - 1, y))
          << listed.file << " right edge at " << m.x << "," << m.y;
      ++boxes;
    }
  }
  // Makes sure the loop above checked at least one instance of the two templates.
  EXPECT_GT(boxes, 0);
}

// A gray scene of noise, so that any crop of it is found at its own place
// only and every reddish pixel of an annotation is a box's.
demo_images::MatchImage GrayNoise(int width, int height) {
  demo_images::MatchImage image;
  image.width = width;
  image.height = height;
  // A fixed seed keeps the scene the same on every run.
  std::mt19937 random(7);
  for (int i = 0; i < width * height; ++i) {
    // The low byte of each 32-bit draw, repeated into all three channels so every pixel is gray.
    const auto v = static_cast<uint8_t>(random() % 256);
    image.rgb.insert(image.rgb.end(), {v, v, v});
  }
  return image;
}

// Copies w*3 bytes from each of the rows y to y+h-1. For example, Crop(scene, 5, 5, 6, 6) takes 18
// bytes from each of rows 5 to 10.
demo_images::MatchImage Crop(const demo_images::MatchImage& image, int x, int y, int w, int h) {
  demo_images::MatchImage part;
  part.width = w;
  part.height = h;
  for (int row = y; row < y + h; ++row) {
    const auto first = image.rgb.begin() + (size_t(row) * image.width + x) * 3;
    part.rgb.insert(part.rgb.end(), first, first + w * 3);
  }
  return part;
}

TEST_F(MatchCommand, AnnotateBoxesTinyMatchesWithinTheMatch) {
  // Matches of 3 x 3, 2 x 2, one column and one row: each gets a box that
  // shows and lies inside the match.
  TempTree tree;
  const std::string folder = tree.Folder("tiny");
  const demo_images::MatchImage scene = GrayNoise(90, 60);
  demo_images::WritePng(folder + "scene.png", scene);
  const struct {
    const char* name;
    int x, y, width, height;
  } cases[] = {{"square3.png", 10, 10, 3, 3},
               {"square2.png", 30, 40, 2, 2},
               {"column.png", 50, 8, 1, 12},
               {"row.png", 60, 45, 14, 1}};
  std::string templates;
  for (const auto& c : cases) {
    // Each template is an exact crop, so it scores 100 at its own place and stays above 99.9
    // nowhere else in the noise.
    demo_images::WritePng(folder + c.name, Crop(scene, c.x, c.y, c.width, c.height));
    templates += " " + Quoted(folder + c.name);
  }
  const std::string out = folder + "marked.png";
  std::string errors;
  const ProgramRun run = RunMatch(
      Quoted(folder + "scene.png") + templates + " --min-score 99.9" + " --annotate " + Quoted(out),
      &errors);
  ASSERT_EQ(run.exitCode, meFound) << errors;
  const demo_images::MatchImage marked = demo_images::DecodePng(out);
  ASSERT_EQ(marked.width, scene.width);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected line ends with the score printed to two decimals. For example: "square3.png 1
    // 10 10 3 3 100.00".
    EXPECT_NE(run.output.find(std::string(c.name) + " 1 " + std::to_string(c.x) + " " +
                              std::to_string(c.y) + " " + std::to_string(c.width) + " " +
                              std::to_string(c.height) + " 100.00"),
              std::string::npos)
        << run.output;
    // The box counts as shown if any pixel inside the match rectangle is reddish.
    int inside = 0;
    for (int y = c.y; y < c.y + c.height; ++y)
      for (int x = c.x; x < c.x + c.width; ++x) inside += Reddish(marked, x, y);
    EXPECT_GT(inside, 0) << "the box vanished";
    // The columns and rows next to the match stay as they were.
    for (int y = c.y - 1; y <= c.y + c.height; ++y)
      for (int x : {c.x - 1, c.x + c.width}) EXPECT_FALSE(Reddish(marked, x, y)) << x << "," << y;
    // Rows y-1 and y+height, from x-1 to x+width. Together with the loop above, this covers the
    // whole one-pixel ring around the match.
    for (int x = c.x - 1; x <= c.x + c.width; ++x)
      for (int y : {c.y - 1, c.y + c.height}) EXPECT_FALSE(Reddish(marked, x, y)) << x << "," << y;
  }
}

TEST_F(MatchCommand, ATemplateWithoutContrastSaysWhyItFindsNothing) {
  // The scene holds a flat patch; a flat template that is exactly a part of
  // it and a single pixel of the scene both find nothing, and say why. A crop
  // with a pattern is found and says nothing of the kind.
  TempTree tree;
  const std::string folder = tree.Folder("flat");
  // The flat patch is 20 by 20 pixels of gray 128, at columns 30 to 49 and rows 20 to 39.
  demo_images::MatchImage scene = GrayNoise(80, 60);
  for (int y = 20; y < 40; ++y)
    for (int x = 30; x < 50; ++x)
      for (int c = 0; c < 3; ++c) scene.rgb[(size_t(y) * scene.width + x) * 3 + c] = 128;
  demo_images::WritePng(folder + "scene.png", scene);
  // Columns 32 to 41 and rows 22 to 31 lie wholly inside the patch, so this crop has one value
  // throughout.
  demo_images::WritePng(folder + "flat.png", Crop(scene, 32, 22, 10, 10));
  // A single pixel has nothing to contrast with.
  demo_images::WritePng(folder + "pixel.png", Crop(scene, 5, 5, 1, 1));
  // A 6 by 6 crop of the noise has a pattern, so it is found at (5,5).
  demo_images::WritePng(folder + "pattern.png", Crop(scene, 5, 5, 6, 6));
  const struct {
    const char* name;
    int exitCode;
    bool noContrast;
  } cases[] = {
      {"flat.png", meNone, true}, {"pixel.png", meNone, true}, {"pattern.png", meFound, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string errors;
    const ProgramRun run =
        RunMatch(Quoted(folder + "scene.png") + " " + Quoted(folder + c.name), &errors);
    EXPECT_EQ(run.exitCode, c.exitCode) << errors;
    // The reason is prefixed by the template's path, so the search also checks which file it
    // belongs to.
    const bool said =
        errors.find(folder + c.name + ": the template has no contrast") != std::string::npos;
    EXPECT_EQ(said, c.noContrast) << errors;
  }
}

TEST_F(MatchCommand, AnAnnotationThatCannotBeWrittenAnswersTwoAndLeavesNoFile) {
  TempTree tree;
  // The folder does not exist, so the annotation cannot be written after matching.
  const std::string out = tree.Root() + "absent-folder/marked.png";
  std::string errors;
  const ProgramRun run = RunMatch(Quoted(Images() + "test.jpeg") + " " +
                                      Quoted(Images() + "taxi.png") + " --annotate " + Quoted(out),
                                  &errors);
  EXPECT_EQ(run.exitCode, meBadInput);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(errors.find(out), std::string::npos) << errors;
  // A failed write must not leave a partial file behind.
  EXPECT_FALSE(fs::exists(out));
}

// The listed instances of a template as a scene document reports them.
void ExpectSceneLine(const Json& line, const std::vector<demo_images::TemplateInstances>& manifest,
                     const std::vector<std::string>& templates) {
  // Results follow the order in which the templates were given, so they can be compared by index
  // with templates.
  const auto& results = line["templates"].items;
  ASSERT_EQ(results.size(), templates.size());
  for (size_t t = 0; t < templates.size(); ++t) {
    EXPECT_EQ(fs::path(results[t]["file"].text).filename(), templates[t]);
    std::vector<demo_images::Match> got;
    for (const Json& m : results[t]["matches"].items)
      got.push_back({int(m["x"].number), int(m["y"].number), int(m["width"].number),
                     int(m["height"].number), m["score"].number});
    for (const auto& listed : manifest)
      if (listed.file == templates[t]) {
        ASSERT_EQ(got.size(), listed.rects.size()) << templates[t];
        // Only positions are compared, and only for templates listed in the manifest.
        for (const demo_images::Match& want : listed.rects)
          EXPECT_TRUE(std::any_of(
              got.begin(), got.end(),
              [&](const demo_images::Match& g) { return g.x == want.x && g.y == want.y; }))
              << templates[t] << " at " << want.x << "," << want.y;
      }
  }
}

TEST_F(MatchCommand, JsonLinesGiveOneLinePerSceneAndTheReasonOfAFailedOne) {
  // A folder of two copies of the scene and a broken file, and one scene
  // given as a file: four lines in any order, one per scene.
  TempTree tree;
  const std::string folder = tree.Folder("scenes");
  fs::copy_file(Images() + "test.jpeg", folder + "first.jpeg");
  fs::copy_file(Images() + "test.jpeg", folder + "second.jpeg");
  const std::string broken = tree.File("scenes/broken.jpeg", "not a JPEG file");
  const std::vector<std::string> templates = {"taxi.png", "boy.png"};
  // One job and two jobs must give the same lines. Lines are collected by scene because their
  // order may differ.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    std::string errors;
    const ProgramRun run =
        RunMatch("--scene " + Quoted(folder) + " --scene " + Quoted(Images() + "test.jpeg") + " " +
                     Quoted(Images() + "taxi.png") + " " + Quoted(Images() + "boy.png") +
                     " --jsonl --jobs " + jobs,
                 &errors);
    // One failed scene makes the status meBadInput, even though the other three found matches.
    EXPECT_EQ(run.exitCode, meBadInput) << "a scene failed";
    EXPECT_EQ(errors, "") << "the reason is in the scene's line";
    std::istringstream lines(run.output);
    std::string text;
    std::map<std::string, Json> byScene;
    while (std::getline(lines, text)) {
      // Each output line must be a complete JSON document of its own.
      const Json line = JsonReader(text).Document();
      byScene[line["scene"].text] = line;
    }
    ASSERT_EQ(byScene.size(), 4u) << run.output;
    ASSERT_EQ(byScene.count(broken), 1u);
    // rfind with position 0 tests for a prefix. The next check makes sure a reason follows "path:
    // ".
    EXPECT_EQ(byScene[broken]["error"].text.rfind(broken + ": ", 0), 0u);
    EXPECT_GT(byScene[broken]["error"].text.size(), broken.size() + 2);
    for (const std::string& scene :
         {folder + "first.jpeg", folder + "second.jpeg", Images() + "test.jpeg"}) {
      SCOPED_TRACE(scene);
      ASSERT_EQ(byScene.count(scene), 1u);
      ExpectSceneLine(byScene[scene], manifest_, templates);
    }
  }
}

TEST_F(MatchCommand, ManyScenesWithoutFailuresAnswerAsOneDoesAndLinesNameTheScene) {
  TempTree tree;
  const std::string folder = tree.Folder("scenes");
  fs::copy_file(Images() + "test.jpeg", folder + "one.jpeg");
  fs::copy_file(Images() + "taxi.png", folder + "two.png");
  std::string errors;
  // A folder as the first file is a folder of scenes.
  const ProgramRun found = RunMatch(Quoted(folder) + " " + Quoted(Images() + "taxi.png"), &errors);
  EXPECT_EQ(found.exitCode, meFound) << errors;
  std::istringstream lines(found.output);
  std::string line;
  std::map<std::string, int> perScene;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string scene, templ;
    ASSERT_TRUE(fields >> scene >> templ) << line;
    EXPECT_EQ(fs::path(templ).filename(), "taxi.png");
    ++perScene[fs::path(scene).filename().string()];
  }
  // The demo scene has three listed taxi instances.
  EXPECT_EQ(perScene["one.jpeg"], 3);
  EXPECT_EQ(perScene["two.png"], 1);   // the template is its own scene
  const ProgramRun none =
      RunMatch(Quoted(folder) + " " + Quoted(Images() + "taxi.png") + " --min-score 100 --jsonl");
  // One scene is the template itself and scores 100, so the run finds a match even though one.jpeg
  // has none at this minimum.
  EXPECT_EQ(none.exitCode, meFound) << "the template scores 100 in itself";
  const ProgramRun nothing = RunMatch("--scene " + Quoted(folder + "one.jpeg") + " " +
                                      Quoted(Images() + "plane.png") + " --min-score 100 --jsonl");
  // A single scene with no match at 100 answers meNone.
  EXPECT_EQ(nothing.exitCode, meNone);
}

TEST_F(MatchCommand, AProgressBarShowsOnATerminalOnly) {
  TempTree tree;
  const std::string folder = tree.Folder("scenes");
  for (const char* name : {"a.jpeg", "b.jpeg", "c.jpeg"})
    fs::copy_file(Images() + "test.jpeg", folder + name);
  const std::string command = "'" + std::string(DEMO_PROGRAM) + "' match --scene " +
                              Quoted(folder) + " " + Quoted(Images() + "taxi.png") + " --jsonl";
  // Standard error on a terminal of its own; the lines go to a file.
  const std::string lines = tree.Root() + "lines.jsonl";
  const ProgramRun onTerminal =
      RunShellCommand("script -qec " + Quoted(command + " >" + Quoted(lines)) + " /dev/null");
  EXPECT_EQ(onTerminal.exitCode, meFound) << onTerminal.output;
  // Three copies of the scene with three taxi matches each give 3/3 scenes and 9 matches.
  EXPECT_NE(onTerminal.output.find("3/3 scenes, 9 matches, done in"), std::string::npos)
      << onTerminal.output;
  // A step before the end must also be shown, not only the final line.
  EXPECT_NE(onTerminal.output.find("1/3 scenes"), std::string::npos) << onTerminal.output;
  std::ifstream written(lines);
  // The progress bar must not reach standard output: the file holds exactly one line per scene.
  EXPECT_EQ(
      std::count(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>(), '\n'),
      3);
  std::string errors;
  const ProgramRun piped = RunMatch(
      "--scene " + Quoted(folder) + " " + Quoted(Images() + "taxi.png") + " --jsonl", &errors);
  EXPECT_EQ(piped.exitCode, meFound);
  // With standard error redirected to a file, no progress bar is written.
  EXPECT_EQ(errors, "");
}

TEST(BatchProgressLine, CountsMatchesAndTellsTheTimeLeftAtThePaceSoFar) {
  // The bar has 24 cells, filled done*24/scenes: 1/4 gives 6, 2/3 gives 16. The time left is
  // seconds/done*(scenes-done): 130/2*1 = 65, shown as "1:05". With nothing done, no time is
  // shown. At the end, the elapsed time is shown instead; 125.4 seconds appears as "2:05". One
  // match is written in the singular.
  const struct {
    size_t done, scenes, matches;
    double seconds;
    std::string line;
  } cases[] = {
      {0, 4, 0, 0.0, "[........................] 0/4 scenes, 0 matches"},
      {1, 4, 1, 10.0, "[######..................] 1/4 scenes, 1 match, 0:30 left"},
      {3, 4, 12, 90.0, "[##################......] 3/4 scenes, 12 matches, 0:30 left"},
      {2, 3, 5, 130.0, "[################........] 2/3 scenes, 5 matches, 1:05 left"},
      {4, 4, 12, 125.4, "[########################] 4/4 scenes, 12 matches, done in 2:05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TBatchProgress::Line(c.done, c.scenes, c.matches, c.seconds), c.line);
}

// The usage given for "match --help" and for the program's own "--help" must both describe every
// option and exit with status 0.
TEST(MatchCommandHelp, HelpDescribesTheCommandInBothPlaces) {
  for (const char* arguments : {"match --help", "--help"}) {
    const ProgramRun run =
        RunShellCommand("'" + std::string(DEMO_PROGRAM) + "' " + arguments + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << arguments;
    for (const char* part :
         {"match SCENE TEMPLATE...", "--min-score S", "--mask FILE", "--json", "--annotate OUT.png",
          "exit status", "--scene SCENE", "--jsonl", "--jobs N", "progress bar"})
      EXPECT_NE(run.output.find(part), std::string::npos) << arguments << ": " << part;
  }
}

TEST(JsonString, QuotesAndEscapesWhatJsonMustEscape) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain.png", "\"plain.png\""},
      {"a \"b\"\\c", "\"a \\\"b\\\"\\\\c\""},
      {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xf0\x9f\x98\x80.png", "\"\xf0\x9f\x98\x80.png\""},
      // Bytes that start no UTF-8 character: Latin-1, an overlong slash, an
      // encoded surrogate, a sequence cut by the end, a byte past U+10FFFF.
      {"caf\xe9.png", "\"caf\\udce9.png\""},
      {"a\xc0\xaf"
       "b",
       "\"a\\udcc0\\udcafb\""},
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
      {"x\xe2\x82", "\"x\\udce2\\udc82\""},
      {"\xf5\x80\x80\x80", "\"\\udcf5\\udc80\\udc80\\udc80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.quoted);
    // The quoted form reads back to the text.
    EXPECT_EQ(JsonReader(JsonString(c.text)).Document().text, c.text);
  }
}

}   // namespace
