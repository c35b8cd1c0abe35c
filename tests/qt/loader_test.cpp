/*
 * Loads picture files written to a temporary folder and checks what comes back: natural size,
 * decoded size, pixel format and colour, or null. LoadPicture takes a path and an optional box;
 * the picture keeps the file's own dimensions as its natural size, while the image it holds may be
 * smaller. The choice of a JPEG reduction and the refusal of costly multi-scan files are also
 * checked directly, from tables. Two tests measure how far a load raises the peak memory of the
 * process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <random>

#include "fixtures.h"
#include "platform/qt/picture_loader.h"
#include "platform/qt/qt_picture.h"

namespace lumora::platform::qt {
namespace {

using test::Filled;
using test::TempFolder;

// The cast is unchecked: the picture must be a QtPicture and not null, which is why the tests
// assert on the pointer before they come here.
const QImage& ImageOf(const PicturePtr& picture) {
  return static_cast<const QtPicture&>(*picture).Image();
}

TEST(LoadPicture, DecodesTheCommonFormats) {
  const TempFolder folder;
  const QImage source = Filled(8, 6, QColor(200, 40, 40));
  for (const char* format : {"bmp", "jpeg", "png"}) {
    const std::string path = folder.WriteImage(std::string("p.") + format, source, format);
    const PicturePtr picture = LoadPicture({path});
    ASSERT_NE(picture, nullptr) << format;
    EXPECT_EQ(picture->NaturalWidth(), 8) << format;
    EXPECT_EQ(picture->NaturalHeight(), 6) << format;
    EXPECT_EQ(ImageOf(picture).format(), QImage::Format_RGB32) << format;
    // Four bytes a pixel make 192 the least for 8 x 6; rows may be padded beyond that.
    EXPECT_GE(picture->ByteSize(), 8u * 6u * 4u) << format;
    // JPEG is lossy, so the red of 200 may come back a little off; the margin of 8 serves the
    // three formats alike.
    EXPECT_NEAR(ImageOf(picture).pixelColor(3, 3).red(), 200, 8) << format;
  }
  // The name says nothing: the content decides.
  const std::string misnamed = folder.WriteImage("png.jpg", source, "png");
  EXPECT_NE(LoadPicture({misnamed}), nullptr);
}

TEST(LoadPicture, AlphaIsKeptPremultiplied) {
  const TempFolder folder;
  QImage source(4, 4, QImage::Format_ARGB32);
  // An alpha of 128 makes the picture truly translucent, so an opaque format such as RGB32 could
  // not hold it.
  source.fill(QColor(255, 0, 0, 128));
  const PicturePtr picture = LoadPicture({folder.WriteImage("a.png", source, "png")});
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(ImageOf(picture).format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(LoadPicture, GifAndTheFirstFrameOfAnAnimation) {
  const TempFolder folder;
  const PicturePtr still = LoadPicture({folder.Write("s.gif", test::Gif(5, 3, {Qt::green}))});
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->NaturalWidth(), 5);
  EXPECT_EQ(ImageOf(still).pixelColor(2, 1), QColor(Qt::green));

  const PicturePtr animated =
      LoadPicture({folder.Write("a.gif", test::Gif(5, 3, {Qt::red, Qt::blue}))});
  ASSERT_NE(animated, nullptr);
  // The second frame is blue, so red shows that the decoder stopped at the first.
  EXPECT_EQ(ImageOf(animated).pixelColor(4, 2), QColor(Qt::red));
}

TEST(LoadPicture, JpegInABoxDecodesFewerPixels) {
  const TempFolder folder;
  const std::string path = folder.WriteImage("big.jpg", Filled(800, 600, Qt::blue), "jpeg");
  // The box is an upper bound and keeps the proportions: 800 x 600 in 100 x 100 comes to 100 x 75,
  // an eighth each way.
  const PicturePtr reduced = LoadPicture({path, 100, 100});
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->NaturalWidth(), 800);
  EXPECT_EQ(reduced->NaturalHeight(), 600);
  EXPECT_EQ(ImageOf(reduced).size(), QSize(100, 75));

  // A box of 0 x 0 asks for no reduction, like a path given alone.
  const PicturePtr full = LoadPicture({path, 0, 0});
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(ImageOf(full).size(), QSize(800, 600));

  // Other formats are decoded whole and kept at the fit.
  const std::string png = folder.WriteImage("big.png", Filled(800, 600, Qt::blue), "png");
  const PicturePtr fitted = LoadPicture({png, 100, 100});
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->NaturalWidth(), 800);
  EXPECT_EQ(ImageOf(fitted).size(), QSize(100, 75));
  EXPECT_EQ(ImageOf(fitted).pixelColor(50, 37), QColor(Qt::blue));
}

// A JPEG is read as it decodes: a file far larger than its picture (48 MB of application
// segments no reader keeps, in front of a small photo) costs no more than the picture at the peak.
TEST(LoadPicture, LargeJpegFileIsNeverHeldWhole) {
  const test::TempFolder folder;
  const QByteArray jpeg = test::Encoded(test::Filled(1600, 1200, Qt::darkCyan), "jpg");
  // 48 << 20 is 50331648 bytes.
  constexpr qsizetype kPadding = qsizetype{48} << 20;
  const std::string path = folder.Path() + "padded.jpg";
  {
    // Written a segment at a time: the test itself never holds the file either.
    std::ofstream out(path, std::ios::binary);
    out.write(jpeg.constData(), 2);  // the start of image
    // The length field of a segment counts its own two bytes but not the marker, so 0xffff leaves
    // 65533 bytes of filling and the whole segment takes 65537. The loop below writes 768 of them
    // to reach the padding size.
    const QByteArray segment = QByteArray("\xff\xef\xff\xff", 4) + QByteArray(0xffff - 2, 'p');
    for (qsizetype written = 0; written < kPadding; written += segment.size())
      out.write(segment.constData(), segment.size());
    // The rest of the JPEG follows the padding. The stream closes at the end of this block, so the
    // file is complete before it is loaded.
    out.write(jpeg.constData() + 2, jpeg.size() - 2);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is a high-water mark that does not fall when memory is freed, so the difference
  // taken later is the rise above the highest point reached before the load.
  const long before = usage.ru_maxrss;
  const PicturePtr picture = LoadPicture({path, 400, 400});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->NaturalWidth(), 1600);
  // 1600 x 1200 in a box of 400 x 400 decodes to 400 x 300, which puts the centre at (200, 150).
  const QColor centre = static_cast<const QtPicture&>(*picture).Image().pixelColor(200, 150);
  EXPECT_NEAR(centre.green(), QColor(Qt::darkCyan).green(), 4);
  EXPECT_NEAR(centre.red(), QColor(Qt::darkCyan).red(), 4);
  getrusage(RUSAGE_SELF, &usage);
  // Linux counts ru_maxrss in kilobytes: the padding is 49152 of them, and a quarter, 12288, is
  // the limit. Reading the file whole would go far past it.
  EXPECT_LT(usage.ru_maxrss - before, long(kPadding >> 10) / 4) << "kilobytes more at the peak";
}

// The decoder reduces by 1, 2, 4 or 8. For 800 x 600 in a box 101 wide, an eighth is 100 and too
// narrow, so a quarter, 200 x 150, is taken; at 401 wide even a half falls short and the full size
// stays. An eighth is the end of the scale, so 16 x 16 in a box of 1 x 1 still gives 2 x 2.
TEST(ReducedJpegSize, LargestReductionThatStillCovers) {
  struct Case {
    QSize natural;
    int boxWidth, boxHeight;
    QSize expected;
  };
  const Case cases[] = {
      {{800, 600}, 0, 0, {800, 600}},
      {{800, 600}, 1000, 1000, {800, 600}},  // no upscaling by the decoder
      {{800, 600}, 100, 100, {100, 75}},
      {{800, 600}, 101, 1000, {200, 150}},
      {{800, 600}, 399, 299, {400, 300}},
      {{800, 600}, 401, 1000, {800, 600}},
      {{801, 601}, 100, 100, {100, 75}},
      {{4000, 3000}, 1080, 1080, {2000, 1500}},
      {{6000, 4000}, 1000, 1000, {1500, 1000}},
      {{16, 16}, 1, 1, {2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReducedJpegSize(c.natural, c.boxWidth, c.boxHeight), c.expected)
        << c.natural.width() << "x" << c.natural.height() << " in " << c.boxWidth << "x"
        << c.boxHeight;
  }
}

// The headers of a JPEG up to its first scan: a frame of this SOF marker, size and components
// (the first with this sampling), then a scan of the first scan_components of them, and its end.
QByteArray JpegHeaders(unsigned char sof, int width, int height, int components, int sampling,
                       int scan_components) {
  // The lengths are passed explicitly here and in the tables below because the bytes are not text:
  // a zero byte would otherwise end the array early.
  QByteArray bytes("\xFF\xD8", 2);
  const auto put = [&bytes](std::initializer_list<int> values) {
    for (const int value : values) bytes.append(char(value));
  };
  if (components == 4) {  // Adobe's marker: the four are CMYK
    put({0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
  }
  put({0xFF, 0xDB, 0, 67, 0});  // one quantisation table of ones, which every component uses
  for (int i = 0; i < 64; ++i) put({1});
  // The frame's length counts its own two bytes: 8 fixed ones and 3 a component, so 17 for three
  // components. JPEG stores numbers high byte first, so a width of 4000 goes out as 15, 160.
  const int frame = 8 + 3 * components;
  put({0xFF, sof, frame >> 8, frame & 255, 8, height >> 8, height & 255, width >> 8, width & 255,
       components});
  // Sampling holds the horizontal factor in the high four bits and the vertical one in the low.
  // With 0x22 on the first component and 0x11 on the others, those have half the resolution each
  // way.
  for (int i = 0; i < components; ++i) put({i + 1, i == 0 ? sampling : 0x11, 0});
  const int scan = 6 + 2 * scan_components;
  put({0xFF, 0xDA, scan >> 8, scan & 255, scan_components});
  for (int i = 0; i < scan_components; ++i) put({i + 1, 0});
  // The end marker follows the scan header at once: there is no coded data, so these bytes declare
  // a picture without holding one.
  put({0, 63, 0, 0xFF, 0xD9});
  return bytes;
}

// libjpeg keeps every coefficient of a progressive picture, or of one whose first scan lacks a
// component, at full size whatever the reduction: such files past the limit are refused, and
// single-scan pictures of any size still stream.
TEST(JpegCoefficientsTooLarge, MultiScanPicturesPastTheLimit) {
  // The two CMYK rows differ in nothing but the components of the first scan: three of four is
  // refused, all four passes. Size alone does not decide either, as the single-scan 65000 x 65000
  // passes. Bytes that are no JPEG, or stop before the frame's size, give false.
  const struct {
    const char* name;
    QByteArray head;
    bool refused;
  } cases[] = {
      {"cmyk, first scan without black", JpegHeaders(0xC0, 4000, 63479, 4, 0x11, 3), true},
      {"cmyk, one scan of all four", JpegHeaders(0xC0, 4000, 63479, 4, 0x11, 4), false},
      {"progressive 12000 x 12000", JpegHeaders(0xC2, 12000, 12000, 3, 0x22, 1), true},
      {"progressive 10000 x 8000 (180 MB)", JpegHeaders(0xC2, 10000, 8000, 3, 0x22, 1), false},
      {"progressive grey 16000 x 9000", JpegHeaders(0xC2, 16000, 9000, 1, 0x11, 1), true},
      {"baseline 65000 x 65000, one scan", JpegHeaders(0xC0, 65000, 65000, 3, 0x22, 3), false},
      {"arithmetic progressive", JpegHeaders(0xCA, 12000, 12000, 3, 0x22, 3), true},
      {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8), false},
      {"cut short in the frame", JpegHeaders(0xC2, 12000, 12000, 3, 0x22, 1).left(12), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JpegCoefficientsTooLarge(c.head), c.refused) << c.name;
  }
}

TEST(LoadPicture, MultiScanBombIsRefusedBeforeDecoding) {
  const TempFolder folder;
  // These 125 bytes declare 4000 x 63479 pixels in four components. At two bytes a coefficient
  // that would be about 2 GB, so the refusal has to come from the headers.
  const QByteArray bomb = JpegHeaders(0xC0, 4000, 63479, 4, 0x11, 3);
  const std::string path = folder.Write("bomb.jpg", bomb);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long before = usage.ru_maxrss;
  EXPECT_FALSE(LoadPicture({path, 1050, 1050}));
  // The same bytes are refused from memory as from a file, so both ways in apply the limit.
  EXPECT_FALSE(DecodePicture(bomb, 1050, 1050));
  getrusage(RUSAGE_SELF, &usage);
  // 64 << 10 kilobytes is 64 MB, a small part of what the coefficients would take.
  EXPECT_LT(usage.ru_maxrss - before, 64L << 10) << "kilobytes more at the peak";
}

TEST(LoadPicture, UnreadableFilesGiveNull) {
  const TempFolder folder;
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  QByteArray noise(4096, '\0');
  for (char& byte : noise) byte = char(random());
  const std::string paths[] = {
      folder.Write("empty.jpg", QByteArray()),
      folder.Write("noise.jpg", noise),
      folder.Write("huge.bmp", test::BmpHeader(65535, 65535)),
      folder.Write("huge.gif", test::Gif(65535, 65535, {})),
      folder.Path() + "missing.jpg",
      folder.Path(),  // a folder
  };
  for (const std::string& path : paths) EXPECT_EQ(LoadPicture({path}), nullptr) << path;
}

TEST(LoadPicture, FifoFailsAtOnce) {
  const TempFolder folder;
  const std::string path = folder.Path() + "pipe.jpg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, and none does here. The load runs
  // on its own thread so that the wait below can time out and report it.
  auto load = std::async(std::launch::async, [&] { return LoadPicture({path}); });
  ASSERT_EQ(load.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(load.get(), nullptr);
}

TEST(LoadPicture, SafeFromSeveralThreads) {
  const TempFolder folder;
  const std::string path = folder.WriteImage("t.jpg", Filled(64, 48, Qt::red), "jpeg");
  // Declared after the path, so destroyed before it: a future from std::async waits for its
  // thread, which keeps the path the threads refer to alive even if an assertion returns early.
  std::vector<std::future<PicturePtr>> loads;
  for (int i = 0; i < 4; ++i) {
    loads.push_back(std::async(std::launch::async, [&] { return LoadPicture({path, 16, 16}); }));
  }
  for (auto& load : loads) {
    const PicturePtr picture = load.get();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ImageOf(picture).size(), QSize(16, 12));
  }
}

}  // namespace
}  // namespace lumora::platform::qt
