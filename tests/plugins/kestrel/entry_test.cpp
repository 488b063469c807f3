// The library file as the program loads it: the creation entry and the
// version record, found by name in the built kestrel.dll.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "file_version_block.h"
#include "kestrel_interface.h"

namespace {

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen(KESTREL_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle = nullptr;
};

TEST_F(EntryTest, CreatesARootThatReportsTheVersion) {
  auto create = reinterpret_cast<TKestrelLibraryCreate>(dlsym(handle, KESTREL_CREATE_ENTRY));
  ASSERT_NE(create, nullptr);
  TKestrelLibrary* root = nullptr;
  create("", "", &root);
  ASSERT_NE(root, nullptr);
  TKestrelVersionInfo* info = nullptr;
  ASSERT_EQ(root->Information(kstInfoVersion, &info), kstOk);
  const char* text = nullptr;
  ASSERT_EQ(info->Version(&text), kstOk);
  EXPECT_STREQ(text, "8.1.5.0");
  EXPECT_EQ(info->Release(), 0);
  EXPECT_EQ(root->Release(), 0);
  create("", "", nullptr);   // no root variable: nothing happens
}

TEST_F(EntryTest, CarriesTheFileVersionRecord) {
  auto record = static_cast<const VXFileVersionRecord*>(dlsym(handle, "vx_file_version_record"));
  ASSERT_NE(record, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(record->marker[i], kVXFileVersionMarker[i]);
  EXPECT_EQ(record->major, 8);
  EXPECT_EQ(record->minor, 1);
  EXPECT_EQ(record->release, 5);
  EXPECT_EQ(record->build, 0);
  EXPECT_EQ(record->check, VXFileVersionCheck(8, 1, 5, 0));
}

}  // namespace
