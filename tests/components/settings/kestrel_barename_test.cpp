// Loading by bare name: this test's run path holds a matching stand-in, so
// the system's library search finds "kestrel.dll" without a folder.
#include <gtest/gtest.h>

#include "kestrel.h"
#include "vxsettings.h"

TEST(BareNameLoader, KestrelRootBeforeAnyRegistrationLoadsByBareName) {
  VXGlobalSettings()->SetDebugLogEnabled(true);
  TKestrelRef<TKestrelLibrary> root(KestrelRoot());
  ASSERT_TRUE(root);
  const std::string log = VXGlobalSettings()->DebugLog();
  EXPECT_EQ(log.rfind("KESTREL INITIALIZATION...\r\nkestrel.dll: ", 0), 0u);
  EXPECT_NE(log.find("Kestrel Create: ok"), std::string::npos);
  // The root exists, but nothing has checked it: the plug-in is not active yet.
  EXPECT_FALSE(VXGlobalSettings()->ActivePlugIns() & vxpKestrel);
  EXPECT_TRUE(LoadKestrelDefault(false, false));
}
