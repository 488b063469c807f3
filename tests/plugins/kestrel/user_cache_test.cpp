// The file the plug-in keeps measured plans in, from the user's cache folder.
#include "user_cache.h"

#include <gtest/gtest.h>

namespace {

TEST(UserWisdomFile, FollowsTheCacheFolderOrTheHomeFolder) {
  struct Case {
    const char* cacheHome;
    const char* home;
    const char* file;
  };
  const Case cases[] = {
      {"/var/cache/ann", "/home/ann", "/var/cache/ann/kestrel/fftw-wisdom"},
      {nullptr, "/home/ann", "/home/ann/.cache/kestrel/fftw-wisdom"},
      {"", "/home/ann", "/home/ann/.cache/kestrel/fftw-wisdom"},
      // A relative cache folder is not valid: the home folder's goes instead.
      {"cache", "/home/ann", "/home/ann/.cache/kestrel/fftw-wisdom"},
      {"/var/cache/ann", nullptr, "/var/cache/ann/kestrel/fftw-wisdom"},
      {nullptr, nullptr, ""},
      {nullptr, "ann", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kestrel::UserWisdomFile(c.cacheHome, c.home), c.file)
        << (c.cacheHome ? c.cacheHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

}   // namespace
