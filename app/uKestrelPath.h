// Where the plug-in files come from: the installation folders named in the
// user's settings, and the copy of plug-in files into the executable's folder.
#ifndef UKESTRELPATH_H
#define UKESTRELPATH_H

#include <string>

#include "user_settings.h"
#include "vxtypes.h"

// The string value of a key, or empty; no failure reaches the caller.
std::string ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                               platform::RegistryRoot root);

// Installation folders, with a trailing separator.
std::string GetVantorPath();
std::string GetKestrelPath();

// The executable's folder followed by the bare file name of `path`.
std::string ExeFolderFile(const std::string& path);
// True when a file of that name is in the executable's folder afterwards.
bool CopyToExeFolder(const std::string& path);
// True when every requested plug-in file is in the executable's folder afterwards.
bool CheckPlugInFiles(TVXPlugIns plugIns);

// The same, against a given executable folder (with a trailing separator).
std::string ExeFolderFile(const std::string& exeFolder, const std::string& path);
bool CopyToExeFolder(const std::string& exeFolder, const std::string& path);
bool CheckPlugInFiles(const std::string& exeFolder, TVXPlugIns plugIns);

#endif
