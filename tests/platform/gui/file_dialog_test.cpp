// The open-file dialog's seam: a hook answers instead of a dialog and gets
// the request as asked; without one, offscreen, the request is cancelled
// rather than left waiting for a user who is not there.
#include "file_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_application.h"

namespace {

TEST(OpenFileDialog, AHookAnswersWithTheRequestAndRemovingItRestoresThePrevious) {
  TestApplication();
  std::vector<platform::OpenFileRequest> asked;
  const std::vector<std::string> answer = {"/tmp/a.png", "/tmp/b.jpeg"};
  const platform::OpenFileHook before =
      platform::SetOpenFileHook([&](const platform::OpenFileRequest& r) {
        asked.push_back(r);
        return answer;
      });
  const platform::OpenFileRequest request{"Add templates", "Images (*.png);;All files (*)", "/tmp",
                                          true};
  EXPECT_EQ(platform::AskOpenFileNames(nullptr, request), answer);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, request.title);
  EXPECT_EQ(asked[0].filter, request.filter);
  EXPECT_EQ(asked[0].folder, request.folder);
  EXPECT_TRUE(asked[0].multiple);

  // Putting the previous hook back hands over the current one.
  const platform::OpenFileHook ours = platform::SetOpenFileHook(before);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours(request), answer);
}

TEST(OpenFileDialog, OffscreenWithoutAHookNothingIsChosen) {
  if (!TestApplication().Offscreen()) GTEST_SKIP() << "a real dialog would wait for a user";
  const platform::OpenFileHook before = platform::SetOpenFileHook(nullptr);
  EXPECT_TRUE(
      platform::AskOpenFileNames(nullptr, {"Open a scene", "All files (*)", "", false}).empty());
  platform::SetOpenFileHook(before);
}

}   // namespace
