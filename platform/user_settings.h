// Per-user settings that stand in for the current user's registry.
//
// A key path "SOFTWARE\<Maker>\<Product>" of the current user's hive maps to
// the text file <XDG config folder>/<Maker>/<Product>.conf. Each line holds
// "Name=Value"; blank lines and lines starting with '#' or ';' are skipped,
// whitespace around the name and the value is trimmed. Other roots, other key
// paths, an absent file and an absent value all read as empty.
#ifndef PLATFORM_USER_SETTINGS_H
#define PLATFORM_USER_SETTINGS_H

#include <string>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file behind a key of the current user, or empty when the key has none.
std::string UserSettingsFile(const std::string& keyPath);

// The string value of a key, or empty.
std::string ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName);

}   // namespace platform

#endif
