// Files and folders: existence, well-known folders, names and the shell copy.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <string>
#include <vector>

namespace platform {

constexpr char PathDelimiter = '/';

bool FileExists(const std::string& path);        // an existing regular file
bool DirectoryExists(const std::string& path);   // an existing folder

// The folder of the running executable, with a trailing separator.
std::string ExecutableFolder();
// The full name of the running executable.
std::string ExecutableName();

// The machine-wide application data folder (the first XDG data folder,
// /usr/local/share when none is configured), without creating it, with no
// trailing separator; empty when it cannot be determined.
std::string CommonAppDataFolder();

// The per-user configuration folder ($XDG_CONFIG_HOME or ~/.config).
std::string UserConfigFolder();

// The system's temporary folder, with a trailing separator.
std::string TempFolder();

std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExtractFileName(const std::string& path);   // the part after the last separator
std::string ExtractFilePath(const std::string& path);   // up to and including the last separator
std::string ExtractFileExt(const std::string& path);    // ".ext" of the file name, or empty

// Copies a file into a folder under its own name; an existing target is
// replaced without asking. True when the copy completed.
bool CopyFileToFolder(const std::string& source, const std::string& folder);

bool DeleteFile(const std::string& path);

// The full names of the regular files directly in a folder, sorted by name;
// empty when the folder cannot be read.
std::vector<std::string> FolderFiles(const std::string& folder);

}   // namespace platform

#endif
