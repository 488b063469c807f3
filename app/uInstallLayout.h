// Where an installed program finds what the build keeps beside the
// executable: the demo images in the data folder and the vision plug-in in
// the program's own library folder, both relative to the executable so that
// an installed tree can be moved (or staged under DESTDIR) as a whole.
#ifndef UINSTALLLAYOUT_H
#define UINSTALLLAYOUT_H

#include <string>
#include <vector>

// The installed folders relative to the executable's folder, with a
// trailing separator.
std::string InstalledImagesRelative();
std::string InstalledPlugInRelative();

// The folder the demo's scene and templates are read from, with a trailing
// separator: the executable's folder when the scene is there (a build tree,
// or a copied program folder), else the installed data folder when the scene
// is there, else the executable's folder.
std::string DemoImagesFolder();
std::string DemoImagesFolder(const std::string& exeFolder);

// The plug-in folders searched after the four places around the executable:
// the installed library folder relative to the executable, then the one the
// program was configured to be installed to.
std::vector<std::string> SystemPlugInFolders(const std::string& exeFolder);

#endif
