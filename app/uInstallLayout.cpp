/*
 * Finds the demo images and the plug-in folders from the executable's folder and paths fixed at
 * build time. The macros below give the paths relative to the executable, and an optional absolute
 * plug-in folder; these values stand when the build defines none. The existence of "test.jpeg"
 * decides which image folder is used.
 */
#include "uInstallLayout.h"

#include "files.h"

// The build gives the places of the configured installation.
#ifndef VANTOR_INSTALLED_IMAGES_RELATIVE
#define VANTOR_INSTALLED_IMAGES_RELATIVE "../share/pattern-matching-demo/"
#endif
#ifndef VANTOR_INSTALLED_PLUGIN_RELATIVE
// With an executable in /opt/x/bin, the plug-in folder is
// /opt/x/bin/../lib/pattern-matching-demo/.
#define VANTOR_INSTALLED_PLUGIN_RELATIVE "../lib/pattern-matching-demo/"
#endif
#ifndef VANTOR_PLUGIN_INSTALL_DIR
// Empty means no configured folder, so SystemPlugInFolders then returns only the relative one.
#define VANTOR_PLUGIN_INSTALL_DIR ""
#endif

std::string InstalledImagesRelative() { return VANTOR_INSTALLED_IMAGES_RELATIVE; }
std::string InstalledPlugInRelative() { return VANTOR_INSTALLED_PLUGIN_RELATIVE; }

// Only the scene file is tested; templates are assumed to lie in whichever folder holds it. When
// neither folder has it, the executable's folder is returned, so later loads fail there.
std::string DemoImagesFolder(const std::string& exeFolder) {
  const std::string here = platform::IncludeTrailingPathDelimiter(exeFolder);
  if (platform::FileExists(here + "test.jpeg")) return here;
  const std::string installed = here + InstalledImagesRelative();
  if (platform::FileExists(installed + "test.jpeg")) return installed;
  return here;
}

std::string DemoImagesFolder() { return DemoImagesFolder(platform::ExecutableFolder()); }

// The relative folder always comes first. The configured one is added only when set, without any
// check that it exists.
std::vector<std::string> SystemPlugInFolders(const std::string& exeFolder) {
  std::vector<std::string> folders{platform::IncludeTrailingPathDelimiter(exeFolder) +
                                   InstalledPlugInRelative()};
  const std::string configured = VANTOR_PLUGIN_INSTALL_DIR;
  if (!configured.empty()) folders.push_back(platform::IncludeTrailingPathDelimiter(configured));
  return folders;
}
