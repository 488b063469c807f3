// Installation folders from the user's settings and the copy of plug-in files
// into the executable's folder.
#include "uKestrelPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_test_support.h"

namespace {

// The settings file is read as key=value lines: the comment line and the blank line are skipped,
// spaces around key and value are dropped, and the key matches regardless of case ("kestrelpath"
// finds KestrelPath). A value is returned only for the current-user root and exactly this key
// path; another root, another key path or one holding ".." gives "".
TEST(ReadRegistryString, ReadsTheUsersValueAndNothingElse) {
  TempTree tree;
  tree.File("config/Brevlo/Vantor.conf",
            "# comment\n  VantorPath = /opt/vantor \n\nKestrelPath=/opt/k\n");
  const std::string key = "SOFTWARE\\Brevlo\\Vantor";
  EXPECT_EQ(ReadRegistryString(key, "VantorPath", platform::RegistryRoot::CurrentUser),
            "/opt/vantor");
  EXPECT_EQ(ReadRegistryString(key, "kestrelpath", platform::RegistryRoot::CurrentUser), "/opt/k");
  EXPECT_EQ(ReadRegistryString(key, "Missing", platform::RegistryRoot::CurrentUser), "");
  EXPECT_EQ(ReadRegistryString(key, "VantorPath", platform::RegistryRoot::LocalMachine), "");
  EXPECT_EQ(ReadRegistryString("SOFTWARE\\Brevlo\\Other", "VantorPath",
                               platform::RegistryRoot::CurrentUser),
            "");
  EXPECT_EQ(
      ReadRegistryString("SOFTWARE\\..\\Vantor", "VantorPath", platform::RegistryRoot::CurrentUser),
      "");
}

// The common data folder is expected at tree.Root() + "data/", so every lookup in this test lands
// inside the temporary tree.
TEST(InstallationFolders, RegistryFolderWhenItExistsElseCommonDataFolder) {
  TempTree tree;
  const std::string data = tree.Root() + "data/";
  EXPECT_EQ(GetVantorPath(), data + "Vantor/");
  // Neither the Kestrel folder under the data folder nor the registry one exist.
  EXPECT_EQ(GetKestrelPath(), data + "Vantor/Kestrel/");

  const std::string installed = tree.Folder("opt/vantor");
  // VantorPath is written without its trailing slash and is expected back with one. KestrelPath
  // names a folder that does not exist, so the plug-in folder falls back to the "Kestrel/"
  // subfolder of the installed folder.
  tree.File("config/Brevlo/Vantor.conf", "VantorPath=" + installed.substr(0, installed.size() - 1) +
                                             "\nKestrelPath=" + tree.Root() + "missing\n");
  EXPECT_EQ(GetVantorPath(), installed);
  EXPECT_EQ(GetKestrelPath(), installed + "Kestrel/");

  // The settings are unchanged, yet the answer moves: once the common data folder's subfolder
  // exists, it wins over the folder derived from VantorPath.
  const std::string common = tree.Folder("data/Vantor/Kestrel");
  EXPECT_EQ(GetKestrelPath(), common);
}

// ExeFolderFile keeps only the source's file name. A missing source makes the copy fail. A file
// already in place is left as it is, and the call still reports success.
TEST(CopyToExeFolder, PresentMissingAndCopiedFiles) {
  TempTree tree;
  const std::string exe = tree.Folder("bin");
  const std::string source = tree.File("install/Binaries/kestrel.dll", "new");
  EXPECT_EQ(ExeFolderFile(exe, source), exe + "kestrel.dll");
  EXPECT_FALSE(CopyToExeFolder(exe, tree.Root() + "install/absent.dll"));
  EXPECT_TRUE(CopyToExeFolder(exe, source));
  EXPECT_TRUE(std::filesystem::exists(exe + "kestrel.dll"));
  // Already there: nothing is copied over it.
  tree.File("bin/kestrel.dll", "old");
  EXPECT_TRUE(CopyToExeFolder(exe, source));
  std::ifstream in(exe + "kestrel.dll");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
}

// Requesting the general library together with the plug-in is satisfied by the plug-in found in
// the Binaries subfolder of the KestrelPath setting. Only that file is copied beside the program.
TEST(CheckPlugInFiles, KestrelFromItsInstallationAlsoCoversTheGeneralLibrary) {
  TempTree tree;
  const std::string exe = tree.Folder("bin");
  const std::string kestrelInstall = tree.Folder("kestrel");
  tree.File("kestrel/Binaries/kestrel.dll");
  tree.SetUserSetting("KestrelPath", kestrelInstall);
  EXPECT_TRUE(CheckPlugInFiles(exe, vxpKestrel | vxpVXLib));
  EXPECT_TRUE(std::filesystem::exists(exe + "kestrel.dll"));
  EXPECT_FALSE(std::filesystem::exists(exe + "vxlib32.dll"));
}

// With nothing installed, each flag fails on its own. Placing the PDF file under the common data
// folder's DLL/PDF subfolder makes that check pass, and the file is copied beside the program.
TEST(CheckPlugInFiles, MissingFilesMakeTheResultFalse) {
  TempTree tree;
  const std::string exe = tree.Folder("bin");
  EXPECT_FALSE(CheckPlugInFiles(exe, vxpKestrel));
  EXPECT_FALSE(CheckPlugInFiles(exe, vxpPDF));
  tree.File("data/Vantor/DLL/PDF/vxpdf32.dll");
  EXPECT_TRUE(CheckPlugInFiles(exe, vxpPDF));
  EXPECT_TRUE(std::filesystem::exists(exe + "vxpdf32.dll"));
}

}   // namespace
