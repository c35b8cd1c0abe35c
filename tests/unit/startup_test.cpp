/*
 * Drives the start of the program on the fake toolkit: the command line becomes a folder, the
 * window is placed, the folder is listed and sorted, and the first picture is decoded and
 * presented. Bad input ends the program through a ProgramEnded exception that comes out of Start.
 * The folders, pictures, screen and component have to be set on the toolkit before Start. Decodes
 * can still be running when Start returns, so tests that look at a picture settle the toolkit
 * first, or hold a decode at a gate to act while it is unfinished.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "app/startup.h"
#include "gate.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::app {
namespace {

using platform::fake::FakeToolkit;
using platform::fake::ProgramEnded;
using testing::Gate;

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
  // One quote is dropped from each end if it is there, and a slash is added unless the rest
  // already ends in one. A lone quote therefore gives /, blanks are kept, and a quote inside the
  // name stays.
  for (const auto& c : cases) EXPECT_EQ(CleanFolder(c.commandLine), c.folder) << c.commandLine;
}

// Starts a program and catches its ending, so that a test can look at what it left behind.
// endedWith stays empty when Start returns normally.
struct Started {
  FakeToolkit toolkit;
  Form1 form{toolkit};
  std::optional<int> endedWith;

  explicit Started(const std::string& commandLine) {
    toolkit.commandLine = commandLine;
    try {
      toolkit.Start(form);
    } catch (const ProgramEnded& ended) {
      endedWith = ended.status;
    }
  }
};

TEST(StartupTest, PlacesASquareWindowAtTheTopRight) {
  // No folder /p is registered, so the program ends, but by then the window has been placed and
  // shown.
  Started s("/p");
  // 1080 px screen less 30 px, at 15 twips a pixel.
  EXPECT_EQ(s.toolkit.window.Height(), 1050 * 15.0f);
  EXPECT_EQ(s.toolkit.window.Width(), 1050 * 15.0f);
  EXPECT_EQ(s.toolkit.window.Left(), (1920 - 1050) * 15.0f);
  EXPECT_EQ(s.toolkit.window.Top(), 0.0f);
  EXPECT_TRUE(s.toolkit.window.shown);
  EXPECT_TRUE(s.toolkit.window.keyPreview);
}

// The side is the height less 30 pixels, which is 970. The window's right edge is aligned with
// that of a screen 600 wide, so the left edge is at -370 pixels, or -5550 twips, and is not pulled
// back to 0. The command line is empty, so the start then ends.
TEST(StartupTest, APortraitScreenPutsTheLeftEdgeOffScreen) {
  FakeToolkit toolkit;
  toolkit.screenWidth = 600 * 15.0f;
  toolkit.screenHeight = 1000 * 15.0f;
  Form1 form(toolkit);
  EXPECT_THROW(toolkit.Start(form), ProgramEnded);
  EXPECT_EQ(toolkit.window.Left(), (600 - 970) * 15.0f);
}

TEST(StartupTest, BadInputShowsTheUsageMessageAndEnds) {
  const struct {
    const char* what;
    std::string commandLine;
    std::vector<std::string> listing;
    // Whether the folder is read at all: an empty command line ends the program before that.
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
    // With the component present every file would be listed, and a.txt and b.png would be enough
    // to go on.
    toolkit.component.reset();
    Form1 form(toolkit);
    try {
      toolkit.Start(form);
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
  // The component is available here, so the null check below shows that the program ends on an
  // empty list before it creates one.
  toolkit.component.emplace();
  Form1 form(toolkit);
  EXPECT_THROW(toolkit.Start(form), ProgramEnded);
  EXPECT_EQ(toolkit.createdComponent, nullptr);
}

TEST(StartupTest, PresentsTheFirstPictureOfTheSortedList) {
  FakeToolkit toolkit;
  toolkit.commandLine = "\"/p\"";
  toolkit.folders["/p/"] = {"z.jpg", "B.jpg", "a.JPG", "notes.txt"};
  toolkit.pictures["/p/a.JPG"] = {100, 50};
  Form1 form(toolkit);
  toolkit.Start(form);
  ASSERT_TRUE(toolkit.Settle());

  const Form1State& state = form.State();
  EXPECT_EQ(state.strFolder, "/p/");
  // The order ignores case: comparing bytes would put B.jpg before a.JPG. notes.txt is left out
  // because there is no component.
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

// The boxes the picture at path was decoded at, in the order the decodes began.
std::vector<std::pair<int, int>> BoxesOf(const FakeToolkit& toolkit, const std::string& path) {
  // Decodes run beside the test and add to this log, so reading it takes the lock while one may be
  // unfinished.
  std::lock_guard lock(toolkit.loadsMutex());
  std::vector<std::pair<int, int>> boxes;
  for (const auto& load : toolkit.loads)
    if (load.path == path) boxes.emplace_back(load.boxWidth, load.boxHeight);
  return boxes;
}

// Every decode waits at the gate under its file's path.
void DecodesPassThrough(Gate& gate, FakeToolkit& toolkit) {
  // The gate is captured by reference and must live until the last decode has passed it.
  toolkit.beforeLoad = [&gate](const platform::DecodeRequest& request) { gate.Pass(request.path); };
}

TEST(StartupTest, KeysBeforeTheFirstPictureMoveThroughTheSortedList) {
  // The list is read out of order; the first picture's decode is held while a key comes.
  const struct {
    int16_t key;
    const char* shown;
    int32_t index;
  } cases[] = {
      {39, "B.jpg", 1},  // Right
      {37, "z.jpg", 3},  // Left, from the first to the last
      {35, "z.jpg", 3},  // End
      {36, "a.JPG", 0},  // Home
  };
  for (const auto& c : cases) {
    FakeToolkit toolkit;
    toolkit.commandLine = "/p";
    toolkit.folders["/p/"] = {"m.jpg", "z.jpg", "a.JPG", "B.jpg"};
    for (const char* name : {"m.jpg", "z.jpg", "a.JPG", "B.jpg"})
      toolkit.pictures[std::string("/p/") + name] = {400, 300};
    Gate gate;
    // Held before Start, since the decode may begin at once and would otherwise slip past.
    gate.Hold("/p/a.JPG");
    DecodesPassThrough(gate, toolkit);
    Form1 form(toolkit);
    toolkit.Start(form);
    // The arrival shows that the first decode has begun, and the hold keeps its picture off the
    // screen, so the key falls between the two.
    ASSERT_TRUE(gate.AwaitArrival("/p/a.JPG")) << c.key;
    form.Form_KeyDown(c.key, 0);
    gate.Release("/p/a.JPG");
    ASSERT_TRUE(toolkit.Settle()) << c.key;
    EXPECT_EQ(form.State().strFiles, (std::vector<std::string>{"a.JPG", "B.jpg", "m.jpg", "z.jpg"}))
        << c.key;
    EXPECT_EQ(form.State().lngIndex, c.index) << c.key;
    EXPECT_EQ(toolkit.label.Text(), c.shown) << c.key;
  }
}

TEST(StartupTest, TheFirstPictureBeginsBeforeTheWindowWhereTheScreenIsKnown) {
  const struct {
    const char* what;
    // Empty leaves the fake to tell its own screen, while zeros stand for a screen that is not
    // known ahead.
    std::optional<FakeToolkit::ScreenTwips> screenAhead;
    int givenBeforeWindow;
  } cases[] = {
      {"the screen told ahead", std::nullopt, 1},
      {"no screen told ahead", FakeToolkit::ScreenTwips{0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    FakeToolkit toolkit;
    toolkit.commandLine = "/p";
    toolkit.folders["/p/"] = {"b.jpg", "a.jpg"};
    toolkit.pictures["/p/a.jpg"] = toolkit.pictures["/p/b.jpg"] = {4000, 3000};
    toolkit.screenAhead = c.screenAhead;
    Gate gate;
    gate.Hold("/p/a.jpg");
    DecodesPassThrough(gate, toolkit);
    Form1 form(toolkit);
    toolkit.Start(form);
    EXPECT_EQ(toolkit.decodesGivenBeforeWindow, c.givenBeforeWindow) << c.what;
    // Form_Load's request found the decode begun: nothing else started beside it.
    ASSERT_TRUE(gate.AwaitArrival("/p/a.jpg")) << c.what;
    EXPECT_EQ(toolkit.DecodesGiven(), 1) << c.what;
    gate.Release("/p/a.jpg");
    ASSERT_TRUE(toolkit.Settle()) << c.what;
    EXPECT_EQ(toolkit.label.Text(), "a.jpg") << c.what;
    // A single entry means that the decode begun early was the one used. Its box already matches
    // the later window: 1080 less 30 pixels.
    EXPECT_EQ(BoxesOf(toolkit, "/p/a.jpg"), (std::vector<std::pair<int, int>>{{1050, 1050}}))
        << c.what;
  }
}

TEST(StartupTest, OnAnotherScreenThanTheOneToldTheFirstPictureComesAtTheWindowsSize) {
  FakeToolkit toolkit;
  toolkit.commandLine = "/p";
  toolkit.folders["/p/"] = {"a.jpg"};
  toolkit.pictures["/p/a.jpg"] = {4000, 3000};
  // Told 1200 pixels high before the window; Qt's screen is 1080 high.
  toolkit.screenAhead = FakeToolkit::ScreenTwips{1920 * 15.0f, 1200 * 15.0f, 15.0f};
  Gate gate;
  gate.Hold("early");
  toolkit.beforeLoad = [&gate](const platform::DecodeRequest& request) {
    // Holds just the decode for the screen told ahead, where 1200 less 30 is 1170. The one for the
    // window itself has a box height of 1050 and goes through.
    if (request.boxHeight == 1170) gate.Pass("early");
  };
  Form1 form(toolkit);
  toolkit.Start(form);
  ASSERT_TRUE(gate.AwaitArrival("early"));
  // The picture asked for at the early size is still decoding: what is shown is the other one.
  ASSERT_TRUE(toolkit.DeliverUntil([&] { return !form.Awaiting(); }));
  EXPECT_EQ(toolkit.label.Text(), "a.jpg");
  // The held decode is not in the log yet, so the window's size stands alone.
  EXPECT_EQ(BoxesOf(toolkit, "/p/a.jpg"), (std::vector<std::pair<int, int>>{{1050, 1050}}));
  gate.Release("early");
  ASSERT_TRUE(toolkit.Settle());
  // The picture that arrives late at the early size is not presented, so the count stays at one.
  EXPECT_EQ(toolkit.window.refreshes, 1);
}

TEST(StartupTest, WithTheComponentEveryFileIsListed) {
  FakeToolkit toolkit;
  toolkit.commandLine = "/p";
  toolkit.folders["/p/"] = {"b.txt", "a.png"};
  // The component keeps b.txt in the list. Neither file has a registered picture, so the first
  // load yields null.
  toolkit.component.emplace();
  Form1 form(toolkit);
  toolkit.Start(form);
  ASSERT_TRUE(toolkit.Settle());
  EXPECT_TRUE(form.State().blnGflAx);
  EXPECT_EQ(form.State().strFiles, (std::vector<std::string>{"a.png", "b.txt"}));
  // A file nothing can decode shows the black window with its name.
  EXPECT_EQ(toolkit.image.Picture(), nullptr);
  EXPECT_EQ(toolkit.label.Text(), "a.png");
}

}  // namespace
}  // namespace lumora::app
