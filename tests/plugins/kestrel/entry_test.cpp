// The library file as the program loads it: the creation entry and the
// version record, found by name in the built kestrel.dll.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}   // namespace

namespace {

// Loads the library, matches once (which starts its helper threads) and
// unloads it: the helpers must be stopped before its code goes away, and the
// library must come back as good as new.
TEST(EntryUnloadTest, UnloadsAfterMatchingAndLoadsAgain) {
  // A scene with a pattern, and a copy of a part of it as the template.
  constexpr int32_t kW = 160, kH = 120, kT = 24;
  std::vector<unsigned char> scene(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      scene[size_t(y) * kW + x] = static_cast<unsigned char>((x * 7 + y * 13 + x * y) % 251);
  std::vector<unsigned char> templ(size_t(kT) * kT);
  for (int32_t y = 0; y < kT; ++y)
    for (int32_t x = 0; x < kT; ++x)
      templ[size_t(y) * kT + x] = scene[size_t(y + 40) * kW + x + 50];
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    void* handle = dlopen(KESTREL_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto create = reinterpret_cast<TKestrelLibraryCreate>(dlsym(handle, KESTREL_CREATE_ENTRY));
    ASSERT_NE(create, nullptr);
    TKestrelLibrary* root = nullptr;
    create("", "", &root);
    ASSERT_NE(root, nullptr);
    TKestrelImage *s = nullptr, *t = nullptr;
    ASSERT_EQ(root->CreateImageFromPixels(kW, kH, kstDepth8U, 1, kW, scene.data(), &s), kstOk);
    ASSERT_EQ(root->CreateImageFromPixels(kT, kT, kstDepth8U, 1, kT, templ.data(), &t), kstOk);
    TKestrelVectorRect* rects = nullptr;
    TKestrelVectorDouble* scores = nullptr;
    int32_t count = 0;
    ASSERT_EQ(s->MatchTemplate(t, nullptr, 100.0, &rects, &scores, &count), kstOk)
        << s->LastError();
    ASSERT_EQ(count, 1);
    TKestrelRectValue r{};
    rects->ValueAt(0, &r);
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.y, 40);
    rects->Release();
    scores->Release();
    s->Release();
    t->Release();
    root->Release();
    ASSERT_EQ(dlclose(handle), 0);
    // Gone for good: nothing of it is left running.
    EXPECT_EQ(dlopen(KESTREL_DLL_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

}   // namespace
