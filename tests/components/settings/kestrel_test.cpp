// The plug-in library loader against stand-in libraries: where it looks, what
// it logs, how it checks versions, and that it gives back every reference.
#include "kestrel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "dynamic_library.h"
#include "vxsettings.h"

namespace fs = std::filesystem;

namespace {

std::string Standin(const std::string& variant, const std::string& file = "kestrel.dll") {
  return std::string(STANDIN_ROOT) + "/" + variant + "/" + file;
}

// Creates a folder under the system temp directory, named from a random number, and deletes it
// with its contents on destruction.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("loader-test-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // The trailing slash lets callers append a file name, and lets the loader tests pass the result
  // as a folder rather than a file.
  std::string Path() const { return path_.string() + "/"; }
  std::string Put(const std::string& source, const std::string& name) const {
    fs::copy_file(source, path_ / name, fs::copy_options::overwrite_existing);
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

// Splits the debug log at CRLF. Text after the last CRLF is dropped, so "a\r\nb\r\nc" gives {"a",
// "b"}.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  const std::string log = VXGlobalSettings()->DebugLog();
  size_t start = 0;
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start, end - start));
  return lines;
}

bool Logged(const std::string& line) {
  const auto lines = LogLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The length check comes first, so line.size() - suffix.size() cannot wrap around for lines
// shorter than the suffix.
int CountLinesEndingWith(const std::string& suffix) {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      ++n;
  return n;
}

// Library objects the stand-in at `path` still holds alive.
int LiveObjects(const std::string& path) {
  const platform::ModuleHandle module = platform::LoadLibrary(path);
  auto live = reinterpret_cast<int (*)()>(platform::FindEntry(module, "standin_live_objects"));
  const int n = live ? live() : -1;
  platform::FreeLibrary(module);
  return n;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Runs before and after every test, so that loaded libraries, the active plug-in bits and the
  // log from one test do not reach the next.
  static void Reset() {
    UnloadKestrel();
    UnloadVXLib();
    TVXGlobalSettings* settings = VXGlobalSettings();
    settings->SetActivePlugIns(0);
    settings->SetDebugLog("");
    settings->SetDebugLogEnabled(true);
  }
};

TEST_F(LoaderTest, LoadsMatchingLibraryByPathAndLogsEachStep) {
  const std::string path = Standin("good");
  ASSERT_TRUE(LoadKestrel(path, false));
  EXPECT_TRUE(VXGlobalSettings()->ActivePlugIns() & vxpKestrel);
  const auto lines = LogLines();
  // Exactly four lines: the header, one attempt line, the version and the create result. The
  // attempt line ends in ": 0" only when loading failed.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "KESTREL INITIALIZATION...");
  EXPECT_EQ(lines[1].rfind(path + ": ", 0), 0u);
  EXPECT_NE(lines[1], path + ": 0");
  EXPECT_EQ(lines[2], "Kestrel Version: 8.1.5.0");
  EXPECT_EQ(lines[3], "Kestrel Create: ok");
}

// Only the named file is tried, although kestrel32.dll sits beside it. No attempt line ends in ":
// 0", and the log keeps its four lines.
TEST_F(LoaderTest, UpperCaseDllExtensionLoadsOnlyThatFile) {
  TempFolder folder;
  const std::string path = folder.Put(Standin("good"), "KESTREL.DLL");
  folder.Put(Standin("good32", "kestrel32.dll"), "kestrel32.dll");
  ASSERT_TRUE(LoadKestrel(path, false));
  EXPECT_EQ(CountLinesEndingWith(": 0"), 0);
  EXPECT_EQ(LogLines()[1].rfind(path + ": ", 0), 0u);
  EXPECT_EQ(LogLines().size(), 4u);
}

// A folder path makes the loader try each name in PlugInLibraryNames inside that folder, then each
// as a bare name. Every failed attempt logs its name followed by ": 0".
TEST_F(LoaderTest, EmptyFolderTriesFourNamesThereAndFourBareNames) {
  TempFolder folder;
  EXPECT_FALSE(LoadKestrel(folder.Path(), false));
  EXPECT_FALSE(VXGlobalSettings()->ActivePlugIns() & vxpKestrel);
  std::vector<std::string> expected = {"KESTREL INITIALIZATION..."};
  for (const char* name : PlugInLibraryNames) expected.push_back(folder.Path() + name + ": 0");
  for (const char* name : PlugInLibraryNames) expected.push_back(std::string(name) + ": 0");
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(LoaderTest, ReportedVersionMismatchStaysLoadedButInactive) {
  const std::string path = Standin("otherreport");
  EXPECT_FALSE(LoadKestrel(path, false));
  EXPECT_FALSE(VXGlobalSettings()->ActivePlugIns() & vxpKestrel);
  EXPECT_TRUE(Logged("Version MISMATCH"));
  EXPECT_TRUE(Logged("Kestrel Expected Version: 8.1.5.0"));
  EXPECT_TRUE(Logged("Kestrel File Version: 8.1.5.0"));
  EXPECT_TRUE(Logged("Kestrel DLL Version: 8.2.0.0"));

  // Still loaded: a second call neither reloads nor succeeds.
  VXGlobalSettings()->SetDebugLog("");
  EXPECT_FALSE(LoadKestrel(path, false));
  EXPECT_FALSE(Logged("KESTREL INITIALIZATION..."));
  EXPECT_TRUE(Logged("Version MISMATCH"));
}

TEST_F(LoaderTest, FileVersionMismatchLogsLibraryVersionWhenItDiffers) {
  EXPECT_FALSE(LoadKestrel(Standin("otherfile"), false));
  EXPECT_TRUE(Logged("Kestrel Version: 8.1.4.0"));
  EXPECT_TRUE(Logged("Kestrel File Version: 8.1.4.0"));
  EXPECT_TRUE(Logged("Kestrel DLL Version: 8.1.5.0"));
}

TEST_F(LoaderTest, RaiseTurnsEveryFailureIntoTheLoaderMessage) {
  const std::string message =
      "A required library file (kestrel.dll) has not been initialized or is outdated (Version "
      "expected: 8.1.5.0)";
  TempFolder empty;
  for (const std::string& path : {Standin("otherreport"), Standin("otherfile"), empty.Path()}) {
    SCOPED_TRACE(path);
    Reset();
    try {
      LoadKestrel(path, true);
      FAIL() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST_F(LoaderTest, MissingEntryFreesTheFileAndTriesTheNextName) {
  TempFolder folder;
  folder.Put(Standin("noentry"), "kestrel.dll");
  folder.Put(Standin("good32", "kestrel32.dll"), "kestrel32.dll");
  ASSERT_TRUE(LoadKestrel(folder.Path(), false));
  const auto lines = LogLines();
  const auto failed = std::find(lines.begin(), lines.end(), "Kestrel Create: FAILED");
  const auto ok = std::find(lines.begin(), lines.end(), "Kestrel Create: ok");
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(ok, lines.end());
  EXPECT_LT(failed, ok);
  // Two lines before the ok line is the attempt line, because the "Kestrel Version: " line sits
  // between them.
  const std::string loaded = *(ok - 2);   // the attempt line before "Kestrel Version: "
  EXPECT_EQ(loaded.rfind(folder.Path() + "kestrel32.dll: ", 0), 0u);
  EXPECT_NE(loaded, folder.Path() + "kestrel32.dll: 0");
}

// The entry succeeds but leaves the root empty, so loading fails without any version comparison.
TEST_F(LoaderTest, EntryThatFillsNoRootIsNotLoadedAndLogsNoMismatch) {
  EXPECT_FALSE(LoadKestrel(Standin("noroot"), false));
  EXPECT_TRUE(Logged("Kestrel Create: ok"));
  EXPECT_FALSE(Logged("Version MISMATCH"));
}

TEST_F(LoaderTest, SecondLoadAfterSuccessDoesNotReload) {
  ASSERT_TRUE(LoadKestrel(Standin("good"), false));
  VXGlobalSettings()->SetDebugLog("");
  EXPECT_TRUE(LoadKestrel(Standin("good"), false));
  EXPECT_TRUE(LogLines().empty());
}

// The loader's root counts as one live object and the version object as a second. Dropping the
// scoped references leaves one, and UnloadKestrel gives back the last.
TEST_F(LoaderTest, RootReferencesAreCountedAndGivenBackOnUnload) {
  const std::string path = Standin("good");
  ASSERT_TRUE(LoadKestrel(path, false));
  {
    TKestrelRef<TKestrelLibrary> root(KestrelRoot());
    ASSERT_TRUE(root);
    TKestrelRef<TKestrelVersionInfo> info;
    KestrelCheck(root.Get(), root->Information(kstInfoVersion, info.Out()));
    const char* text = nullptr;
    KestrelCheck(info.Get(), info->Version(&text));
    EXPECT_STREQ(text, "8.1.5.0");
    EXPECT_EQ(LiveObjects(path), 2);   // the loader's root and the version object
  }
  EXPECT_EQ(LiveObjects(path), 1);
  UnloadKestrel();
  EXPECT_EQ(LiveObjects(path), 0);
}

// KestrelCheck turns a failing call into an EVXException that carries the library's own message
// text.
TEST_F(LoaderTest, LibraryFailureBecomesExceptionWithItsMessage) {
  ASSERT_TRUE(LoadKestrel(Standin("good"), false));
  TKestrelRef<TKestrelLibrary> root(KestrelRoot());
  TKestrelRef<TKestrelImage> image;
  try {
    KestrelCheck(root.Get(), root->CreateImage(4, 4, kstDepth8U, 1, image.Out()));
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "the stand-in library makes no images");
  }
}

// The returned mask has the Kestrel bit set. The bit is also recorded as attempted and reported as
// available.
TEST_F(LoaderTest, RegistrationWithALibraryPathActivatesTheVisionBit) {
  TVXGlobalSettings* settings = VXGlobalSettings();
  EXPECT_EQ(settings->RegisterPlugIns(Standin("good"), vxpKestrel) & vxpKestrel, vxpKestrel);
  EXPECT_TRUE(settings->AttemptedPlugIns() & vxpKestrel);
  EXPECT_TRUE(settings->PlugInAvailable(vxpKestrel, false));
}

// An empty string comes back both for a missing file and for a file that has no version record,
// here a copied shell binary.
TEST_F(LoaderTest, FileVersionTextReadsTheRecordOrNothing) {
  EXPECT_EQ(FileVersionText(Standin("good")), "8.1.5.0");
  EXPECT_EQ(FileVersionText(Standin("otherfile")), "8.1.4.0");
  TempFolder folder;
  EXPECT_EQ(FileVersionText(folder.Path() + "absent.dll"), "");
  EXPECT_EQ(FileVersionText(folder.Put("/bin/sh", "plain.dll")), "");
}

}   // namespace
