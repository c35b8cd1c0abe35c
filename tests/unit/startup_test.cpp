#include <gtest/gtest.h>

#include <algorithm>

#include "app/form1.h"
#include "app/startup.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::app {
namespace {

using platform::fake::FakeToolkit;
using platform::fake::ProgramEnded;

TEST(StartupTest, CleansTheFolder) {
  const struct {
    const char* commandLine;
    const char* folder;
  } cases[] = {
      {"\"/pics\"", "/pics/"}, {"\"/pics/\"", "/pics/"},
      {"\"/pics", "/pics/"},   {"/pics\"", "/pics/"},
      {"/pics", "/pics/"},     {"/pics/", "/pics/"},
      {"\"\"", "/"},           {"\"", "/"},
      {" /a b ", " /a b /"},   {"/a\"b", "/a\"b/"},
      {"/x /y", "/x /y/"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFolder(c.commandLine), c.folder) << c.commandLine;
}

struct Started {
  FakeToolkit toolkit;
  Form1 form{toolkit};
  std::optional<int> endedWith;

  explicit Started(const std::string& commandLine) {
    toolkit.commandLine = commandLine;
    toolkit.SetEventSink(&form);
    try {
      form.Form_Load();
    } catch (const ProgramEnded& ended) {
      endedWith = ended.status;
    }
  }
};

TEST(StartupTest, PlacesASquareWindowAtTheTopRight) {
  Started s("/p");
  // 1080 px screen less 30 px, at 15 twips a pixel.
  EXPECT_EQ(s.toolkit.window.Height(), 1050 * 15.0f);
  EXPECT_EQ(s.toolkit.window.Width(), 1050 * 15.0f);
  EXPECT_EQ(s.toolkit.window.Left(), (1920 - 1050) * 15.0f);
  EXPECT_EQ(s.toolkit.window.Top(), 0.0f);
  EXPECT_TRUE(s.toolkit.window.shown);
  EXPECT_TRUE(s.toolkit.window.keyPreview);
}

TEST(StartupTest, APortraitScreenPutsTheLeftEdgeOffScreen) {
  FakeToolkit toolkit;
  toolkit.screenWidth = 600 * 15.0f;
  toolkit.screenHeight = 1000 * 15.0f;
  Form1 form(toolkit);
  toolkit.SetEventSink(&form);
  EXPECT_THROW(form.Form_Load(), ProgramEnded);
  EXPECT_EQ(toolkit.window.Left(), (600 - 970) * 15.0f);
}

TEST(StartupTest, BadInputShowsTheUsageMessageAndEnds) {
  const struct {
    const char* what;
    std::string commandLine;
    std::vector<std::string> listing;
    bool listed;
  } cases[] = {
      {"empty command line", "", {}, false},
      {"missing folder", "/nowhere", {}, true},
      {"no pictures", "/p", {"a.txt", "b.png"}, true},
  };
  for (const auto& c : cases) {
    FakeToolkit toolkit;
    toolkit.commandLine = c.commandLine;
    if (!c.listing.empty()) toolkit.folders["/p/"] = c.listing;
    toolkit.component.reset();
    Form1 form(toolkit);
    toolkit.SetEventSink(&form);
    try {
      form.Form_Load();
      ADD_FAILURE() << c.what << ": the program went on";
    } catch (const ProgramEnded& ended) {
      // A usage error, not a success: a script can tell.
      EXPECT_EQ(ended.status, 2) << c.what;
    }
    EXPECT_TRUE(toolkit.window.shown) << c.what;
    EXPECT_EQ(toolkit.messageBoxes, std::vector<std::string>{kUsageMessage}) << c.what;
    EXPECT_EQ(!toolkit.listedFolders.empty(), c.listed) << c.what;
    EXPECT_TRUE(toolkit.loads.empty()) << c.what;
  }
}

TEST(StartupTest, AnEmptyFolderCreatesNoComponent) {
  FakeToolkit toolkit;
  toolkit.commandLine = "/empty";
  toolkit.component.emplace();
  Form1 form(toolkit);
  toolkit.SetEventSink(&form);
  EXPECT_THROW(form.Form_Load(), ProgramEnded);
  EXPECT_EQ(toolkit.createdComponent, nullptr);
}

TEST(StartupTest, PresentsTheFirstPictureOfTheSortedList) {
  FakeToolkit toolkit;
  toolkit.commandLine = "\"/p\"";
  toolkit.folders["/p/"] = {"z.jpg", "B.jpg", "a.JPG", "notes.txt"};
  toolkit.pictures["/p/a.JPG"] = {100, 50};
  Form1 form(toolkit);
  toolkit.SetEventSink(&form);
  form.Form_Load();
  ASSERT_TRUE(toolkit.Settle());

  const Form1State& state = form.State();
  EXPECT_EQ(state.strFolder, "/p/");
  EXPECT_EQ(state.strFiles, (std::vector<std::string>{"a.JPG", "B.jpg", "z.jpg"}));
  EXPECT_EQ(state.lngIndex, 0);
  EXPECT_EQ(state.lngRotation, 2);
  EXPECT_FALSE(state.blnFullScreen);
  EXPECT_EQ(state.intDelay, 0);
  EXPECT_FALSE(state.blnGflAx);
  EXPECT_EQ(toolkit.label.Text(), "a.JPG");
  // Decoded first, and once; the others are decoded ahead once it is shown.
  ASSERT_FALSE(toolkit.loads.empty());
  EXPECT_EQ(toolkit.loads[0].path, "/p/a.JPG");
  EXPECT_EQ(std::count_if(toolkit.loads.begin(), toolkit.loads.end(),
                          [](const auto& load) { return load.path == "/p/a.JPG"; }),
            1);
  EXPECT_TRUE(toolkit.messageBoxes.empty());
}

TEST(StartupTest, WithTheComponentEveryFileIsListed) {
  FakeToolkit toolkit;
  toolkit.commandLine = "/p";
  toolkit.folders["/p/"] = {"b.txt", "a.png"};
  toolkit.component.emplace();
  Form1 form(toolkit);
  toolkit.SetEventSink(&form);
  form.Form_Load();
  ASSERT_TRUE(toolkit.Settle());
  EXPECT_TRUE(form.State().blnGflAx);
  EXPECT_EQ(form.State().strFiles, (std::vector<std::string>{"a.png", "b.txt"}));
  // A file nothing can decode shows the black window with its name.
  EXPECT_EQ(toolkit.image.Picture(), nullptr);
  EXPECT_EQ(toolkit.label.Text(), "a.png");
}

}  // namespace
}  // namespace lumora::app
