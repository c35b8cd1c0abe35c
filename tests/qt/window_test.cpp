/*
 * Drives a real QtToolkit and its widgets and compares both sides of it: the twips and states of
 * the toolkit's interfaces, and the pixels, events and drawing of Qt. A fixture joins the toolkit
 * to a recording sink; tests set properties or send Qt events, then read the widget's geometry or
 * the calls recorded. Timer tests run the event loop themselves, and drawing tests grab the form
 * as an image and look at single pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <cmath>

#include "fixtures.h"
#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_toolkit.h"

namespace lumora::platform::qt {
namespace {

using test::Filled;
using test::RecordingSink;

// Gives each test a fresh toolkit and sink. The destructor detaches the sink first, so nothing the
// toolkit does while it is torn down is reported to it.
class ToolkitTest : public testing::Test {
 protected:
  ToolkitTest() : toolkit({}, "") { toolkit.SetEventSink(&sink); }
  ~ToolkitTest() override { toolkit.SetEventSink(nullptr); }

  // The vertical scale serves both axes in these tests.
  float Tpp() const { return toolkit.TwipsPerPixelY(); }
  // The natural size is that of the image itself; tests that need the two to differ build the
  // QtPicture directly.
  static PicturePtr Picture(const QImage& image) {
    return std::make_shared<QtPicture>(ToDrawingFormat(image), image.size());
  }
  // Form at (x, y) with size w x h in pixels, shown.
  void PlaceForm(int x, int y, int w, int h) {
    Window& form = toolkit.Form();
    form.SetLeft(x * Tpp());
    form.SetTop(y * Tpp());
    form.SetWidth(w * Tpp());
    form.SetHeight(h * Tpp());
    form.Show();
  }

  // Declared before the toolkit, so built before it and destroyed after it: the pointer the
  // toolkit is given stays valid for the toolkit's whole life.
  RecordingSink sink;
  QtToolkit toolkit;
};

TEST_F(ToolkitTest, TwipsPerPixelFollowsTheLogicalDpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // An inch has 1440 twips, so a screen of 96 dots an inch gives 15 twips a pixel.
  EXPECT_FLOAT_EQ(Tpp(), 1440.0f / float(screen->logicalDotsPerInchY()));
  EXPECT_FLOAT_EQ(toolkit.ScreenWidth(), float(screen->geometry().width()) * Tpp());
  EXPECT_FLOAT_EQ(toolkit.ScreenHeight(), float(screen->geometry().height()) * Tpp());
}

TEST_F(ToolkitTest, WindowGeometryIsWholePixelsInTwips) {
  Window& form = toolkit.Form();
  const float t = Tpp();
  form.SetLeft(100 * t);
  // A negative position is kept as it is, not moved onto the screen.
  form.SetTop(-20 * t);
  form.SetWidth(300 * t);
  form.SetHeight(200 * t);
  EXPECT_FLOAT_EQ(form.Left(), 100 * t);
  EXPECT_FLOAT_EQ(form.Top(), -20 * t);
  EXPECT_FLOAT_EQ(form.Width(), 300 * t);
  EXPECT_FLOAT_EQ(form.Height(), 200 * t);
  // Whole pixels must survive the way to twips and back, in the widget's own geometry as well as
  // in the values read through the interface.
  EXPECT_EQ(toolkit.Form().geometry(), QRect(100, -20, 300, 200));

  // A write between pixels goes to the nearest one, at once.
  form.SetWidth(300.4f * t);
  EXPECT_FLOAT_EQ(form.Width(), 300 * t);
  form.SetWidth(300.6f * t);
  EXPECT_FLOAT_EQ(form.Width(), 301 * t);
  // From here the form is visible, and writes must round in the same way: 150.7 pixels to 151,
  // 49.6 to 50.
  form.Show();
  form.SetHeight(150.7f * t);
  EXPECT_FLOAT_EQ(form.Height(), 151 * t);
  form.SetLeft(49.6f * t);
  EXPECT_FLOAT_EQ(form.Left(), 50 * t);
}

TEST_F(ToolkitTest, MaximisedFillsTheScreenAndNormalRestores) {
  PlaceForm(30, 40, 200, 100);
  Window& form = toolkit.Form();
  form.SetState(WindowState::Maximised);
  EXPECT_EQ(form.State(), WindowState::Maximised);
  EXPECT_EQ(toolkit.Form().geometry(), QGuiApplication::primaryScreen()->availableGeometry());
  // Moves and resizes while maximised are dropped.
  form.SetLeft(form.Left() + 50 * Tpp());
  form.SetHeight(form.Height() - 50 * Tpp());
  EXPECT_EQ(toolkit.Form().geometry(), QGuiApplication::primaryScreen()->availableGeometry());
  form.SetState(WindowState::Normal);
  EXPECT_EQ(form.State(), WindowState::Normal);
  // The rectangle from before comes back, so the dropped writes have not leaked into it either.
  EXPECT_EQ(toolkit.Form().geometry(), QRect(30, 40, 200, 100));
}

TEST_F(ToolkitTest, StretchOffTakesTheNaturalSize) {
  PictureControl& image = toolkit.Image1();
  const float t = Tpp();
  image.SetWidth(77 * t);
  image.SetHeight(33 * t);
  image.SetStretch(false);  // no picture: the size stays
  EXPECT_FLOAT_EQ(image.Width(), 77 * t);
  EXPECT_FLOAT_EQ(image.Height(), 33 * t);

  image.SetStretch(true);
  image.SetPicture(Picture(Filled(40, 30, Qt::red)));
  EXPECT_FLOAT_EQ(image.Width(), 77 * t);  // stretch on keeps the size
  // Turning stretch off applies the natural size of the picture already there: 77 x 33 becomes 40
  // x 30.
  image.SetStretch(false);
  EXPECT_FLOAT_EQ(image.Width(), 40 * t);
  EXPECT_FLOAT_EQ(image.Height(), 30 * t);
  // The natural size, not the decoded pixels, sets the size.
  image.SetPicture(std::make_shared<QtPicture>(Filled(10, 5, Qt::red), QSize(80, 40)));
  EXPECT_FLOAT_EQ(image.Width(), 80 * t);
  EXPECT_FLOAT_EQ(image.Height(), 40 * t);

  image.SetStretch(true);
  image.SetLeft(10.4f * t);
  image.SetTop(26.5f * t);
  image.SetWidth(105 * t);
  EXPECT_FLOAT_EQ(image.Left(), 10 * t);
  // 26.5 lies halfway between two pixels, so the test asks for a whole one without saying which.
  EXPECT_EQ(std::fmod(image.Top() / t, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(image.Width(), 105 * t);
  image.SetVisible(false);
  EXPECT_FALSE(image.Visible());
}

TEST_F(ToolkitTest, LabelSizesItselfToPlainText) {
  Label& label = toolkit.Caption();
  // The same object as the label above, seen as a Qt widget: the text goes in through the
  // interface and its effect is read here.
  const CaptionLabel& widget = toolkit.Caption();
  // Under Qt's automatic text format this name would be taken for markup, losing its tags and
  // turning &amp;amp; into a plain ampersand.
  const std::string name = "<b>a&amp;b</b>.jpg";
  label.SetText(name);
  label.SetTop(0);
  EXPECT_EQ(label.Text(), name);
  EXPECT_EQ(widget.textFormat(), Qt::PlainText);
  EXPECT_EQ(widget.text(), QString::fromStdString(name));
  // The left edge is 120 twips, which is 8 pixels at 15 twips each.
  EXPECT_EQ(widget.x(), std::lround(120 / toolkit.TwipsPerPixelY()));
  EXPECT_EQ(widget.y(), 0);
  EXPECT_TRUE(widget.font().bold());
  EXPECT_DOUBLE_EQ(widget.font().pointSizeF(), 8.25);
  const int shortWidth = widget.width();
  label.SetText(name + name);
  EXPECT_GT(widget.width(), shortWidth);
  // The label must grow with its text without being told to: its size equals what the new text
  // asks for.
  EXPECT_EQ(widget.size(), widget.sizeHint());
  label.SetTop(30 * Tpp());
  EXPECT_FLOAT_EQ(label.Top(), 30 * Tpp());
  label.SetVisible(false);
  EXPECT_FALSE(label.Visible());
  label.SetVisible(true);
  EXPECT_TRUE(label.Visible());
}

// QWidget normally takes Tab and Backtab to move the focus before a key handler sees them, so the
// form has to catch them earlier.
TEST_F(ToolkitTest, KeysReachTheSinkTabIncluded) {
  PlaceForm(0, 0, 100, 100);
  toolkit.Form().SetKeyPreview(true);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  // The last argument marks an automatic repeat, as when a key is held down; it counts as a press
  // like the first.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
  for (QKeyEvent* event : {&tab, &backtab, &repeat, &release}) {
    QApplication::sendEvent(&toolkit.Form(), event);
  }
  // Four events but three calls: the release is not reported.
  ASSERT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[0].code, 9);
  EXPECT_EQ(sink.calls[1].code, 9);
  EXPECT_EQ(sink.calls[1].shift, 1);
  EXPECT_EQ(sink.calls[2].code, 39);
}

TEST_F(ToolkitTest, MousePressesGoToTheWidgetUnderThem) {
  PlaceForm(0, 0, 200, 200);
  PictureWidget& image = toolkit.Image1();
  image.setGeometry(50, 60, 40, 30);
  toolkit.Caption().SetTop(150 * Tpp());
  // The event goes straight to the target, so the position is in that widget's own coordinates and
  // Qt does not search for the widget under the pointer.
  const auto press = [](QWidget& target, QPointF at, Qt::MouseButton button) {
    QMouseEvent event(QEvent::MouseButtonPress, at, target.mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
  };
  press(image, {5, 7}, Qt::LeftButton);
  press(toolkit.Form(), {10, 20}, Qt::RightButton);
  press(toolkit.Form(), {10, 20}, Qt::BackButton);
  press(toolkit.Caption(), {1, 1}, Qt::LeftButton);  // the caption's own
  // The press on the caption adds no call. Qt passes an ignored mouse press on to the parent
  // widget, so the caption has to keep its own for the count to stay at three.
  ASSERT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[0].event, "ImageMouseDown");
  EXPECT_EQ(sink.calls[0].code, 1);
  // Measured in twips from the image's corner: 5 pixels, not the 55 it would be from the form's.
  EXPECT_FLOAT_EQ(sink.calls[0].x, 5 * Tpp());
  EXPECT_FLOAT_EQ(sink.calls[0].y, 7 * Tpp());
  EXPECT_EQ(sink.calls[1].event, "FormMouseDown");
  EXPECT_EQ(sink.calls[1].code, 2);
  EXPECT_FLOAT_EQ(sink.calls[1].y, 20 * Tpp());
  EXPECT_EQ(sink.calls[2].code, 8);
}

TEST_F(ToolkitTest, UnloadAndCloseRequestAskTheSink) {
  PlaceForm(0, 0, 100, 100);
  // Unload called by the program and a close event from the window system take the same path: both
  // ask the sink, and a cancelled close event must be left unaccepted or Qt would hide the form.
  toolkit.Form().Unload();
  QCloseEvent close;
  QApplication::sendEvent(&toolkit.Form(), &close);
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[0].event, "Unload");
  EXPECT_EQ(sink.calls[1].event, "Unload");
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(toolkit.Form().isVisible());  // the sink cancelled both

  // Zero stands for no cancellation, so this time the form goes away.
  sink.cancelUnload = 0;
  toolkit.Form().Unload();
  EXPECT_FALSE(toolkit.Form().isVisible());
}

TEST_F(ToolkitTest, TimerRunsFromTheEventLoopOnlyAndOnce) {
  // Runs the event loop until the sink holds this many calls. The limit of 5 seconds turns a timer
  // that does not fire into a failed check instead of a hang.
  const auto runLoopUntil = [&](size_t calls) {
    QElapsedTimer clock;
    clock.start();
    while (sink.calls.size() < calls && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  };
  toolkit.StartTimer(0);
  toolkit.StartTimer(0);  // replaces the first
  // Both timers are due at once, yet pumping events must not run the handler in the middle of the
  // code that pumps; the call comes later, from the loop.
  toolkit.PumpEvents();
  EXPECT_TRUE(sink.calls.empty());  // held back inside the pump
  runLoopUntil(1);
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls[0].event, "Timer");
  // One more turn of the loop would bring out a second call if the timer repeated or the replaced
  // one were still pending.
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.calls.size(), 1u);

  toolkit.StartTimer(0);
  // Stopping has to win even though the timer was due at once.
  toolkit.StopTimer();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.calls.size(), 1u);
}

class PictureControlDrawing : public ToolkitTest {
 protected:
  // Columns one pixel wide, blue and white in turn.
  static QImage Stripes(int width, int height) {
    QImage stripes(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
      // Even columns are white and odd ones blue. Neighbours differ this sharply so that blending
      // between columns shows up as a colour that is neither.
      for (int y = 0; y < height; ++y) stripes.setPixelColor(x, y, x % 2 ? Qt::blue : Qt::white);
    }
    return stripes;
  }
  // The picture stretched over a control of 32 x 32 pixels at the form's top left; the form as
  // drawn then.
  QImage DrawnInTheCorner(const QImage& picture) {
    PictureControl& image = toolkit.Image1();
    // With stretch off the picture would set the control's size, and the 32 x 32 wanted here
    // depends on stretch.
    image.SetStretch(true);
    image.SetPicture(Picture(picture));
    image.SetLeft(0);
    image.SetTop(0);
    image.SetWidth(32 * Tpp());
    image.SetHeight(32 * Tpp());
    // Grabbing renders the form with its children into an image at device pixels, whether or not a
    // screen shows it.
    return toolkit.Form().grab().toImage();
  }
};

TEST_F(PictureControlDrawing, FittedPictureAtItsRectBlackElsewhere) {
  PlaceForm(0, 0, 120, 100);
  toolkit.Caption().SetVisible(false);
  PictureControl& image = toolkit.Image1();
  image.SetStretch(true);
  // 12 x 5 grows tenfold to fill 120 x 50 exactly, so the control's rows 25 to 74 should be red
  // and the form's other rows black.
  image.SetPicture(Picture(Filled(12, 5, Qt::red)));
  image.SetLeft(0);
  image.SetTop(25 * Tpp());
  image.SetWidth(120 * Tpp());
  image.SetHeight(50 * Tpp());
  toolkit.Form().Refresh();
  const QImage shot = toolkit.Form().grab().toImage();
  const qreal ratio = shot.devicePixelRatio();
  // Takes a point in logical pixels and finds it in the grabbed image, which is larger when the
  // device pixel ratio is above 1.
  const auto at = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
  EXPECT_EQ(at(60, 50), QColor(Qt::red));
  // This point and the next lie one pixel inside opposite corners of the control, (0, 25) and
  // (119, 74), so a picture drawn too small or out of place misses one of them.
  EXPECT_EQ(at(1, 26), QColor(Qt::red));
  EXPECT_EQ(at(118, 73), QColor(Qt::red));
  EXPECT_EQ(at(60, 10), QColor(Qt::black));
  EXPECT_EQ(at(60, 23), QColor(Qt::black));
  EXPECT_EQ(at(60, 77), QColor(Qt::black));
  EXPECT_EQ(at(60, 99), QColor(Qt::black));
}

TEST_F(PictureControlDrawing, DrawsAtDevicePixels) {
  PlaceForm(0, 0, 64, 64);
  toolkit.Caption().SetVisible(false);
  // Columns one device pixel wide stay apart only when drawn at device pixels.
  const int side = int(std::lround(32 * toolkit.Form().devicePixelRatioF()));
  const QImage shot = DrawnInTheCorner(Stripes(side, side));
  for (int x = 0; x < side; ++x) {
    EXPECT_EQ(shot.pixelColor(x, side / 2), x % 2 ? QColor(Qt::blue) : QColor(Qt::white)) << x;
  }
}

// A picture a device pixel larger than its control, as a decoder's rounding of a half makes it,
// is drawn as it is with its last column and row cut: stripes one pixel wide stay sharp, where
// scaling to the control would blur them. Two pixels larger, it is scaled to fit.
TEST_F(PictureControlDrawing, APixelOverIsDrawnAsItIs) {
  PlaceForm(0, 0, 64, 64);
  toolkit.Caption().SetVisible(false);
  const int side = int(std::lround(32 * toolkit.Form().devicePixelRatioF()));
  for (const int over : {1, 2}) {
    SCOPED_TRACE(over);
    // At a ratio of 1 this gives 33 and then 34 columns for a control 32 wide. The 33 keep their
    // places with the last one cut; the 34 are squeezed into 32, which mixes neighbours.
    const QImage shot = DrawnInTheCorner(Stripes(side + over, side + over));
    int sharp = 0;
    for (int x = 0; x < side; ++x)
      sharp += shot.pixelColor(x, side / 2) == (x % 2 ? QColor(Qt::blue) : QColor(Qt::white));
    if (over == 1) {
      EXPECT_EQ(sharp, side);
    } else {
      // Some columns may still come out pure after scaling, so one blended column is enough.
      EXPECT_LT(sharp, side);
    }
  }
}

}  // namespace
}  // namespace lumora::platform::qt
