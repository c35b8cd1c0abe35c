// Pictures with embedded ICC profiles are shown in sRGB; the rest as their files say.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImageReader>
#include <cstdlib>

#include "fixtures.h"
#include "platform/qt/picture_loader.h"
#include "platform/qt/qt_picture.h"

namespace lumora::platform::qt {
namespace {

using test::Encoded;
using test::TempFolder;

// Saturated enough that its wide-gamut encodings differ clearly from it.
const QColor kSrgb(40, 180, 60);

const QImage& ImageOf(const PicturePtr& picture) {
  return static_cast<const QtPicture&>(*picture).Image();
}

int Distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// kSrgb encoded in the given space, which the image then carries as its profile.
QImage InSpace(int width, int height, const QColorSpace& space) {
  QImage srgb = test::Filled(width, height, kSrgb);
  srgb.setColorSpace(QColorSpace::SRgb);
  return srgb.convertedToColorSpace(space);
}

// The colour a file stores at its centre, read without any conversion.
QColor Stored(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  const QImage image = reader.read();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor Shown(const std::string& path, int boxWidth = 0, int boxHeight = 0) {
  const PicturePtr picture = LoadPicture({path, boxWidth, boxHeight});
  if (!picture) return {};
  const QImage& image = ImageOf(picture);
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(LoadPictureColour, EmbeddedProfileIsConvertedToSrgb) {
  const TempFolder folder;
  const struct {
    const char* name;
    QColorSpace space;
    const char* format;
  } cases[] = {
      {"p3.jpg", QColorSpace::DisplayP3, "jpeg"},
      {"p3.png", QColorSpace::DisplayP3, "png"},
      {"adobe.jpg", QColorSpace::AdobeRgb, "jpeg"},
      {"adobe.png", QColorSpace::AdobeRgb, "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.WriteImage(c.name, InSpace(64, 48, c.space), c.format);
    // Shown as stored, the picture would be visibly off.
    ASSERT_GT(Distance(Stored(path), kSrgb), 20) << Stored(path).name().toStdString();
    EXPECT_LE(Distance(Shown(path), kSrgb), 4) << Shown(path).name().toStdString();
    // A JPEG decoded at a reduced size is converted all the same.
    EXPECT_LE(Distance(Shown(path, 16, 16), kSrgb), 4) << Shown(path, 16, 16).name().toStdString();
  }
}

TEST(LoadPictureColour, PictureWithAlphaIsConvertedUnderItsAlpha) {
  const TempFolder folder;
  QImage srgb(8, 8, QImage::Format_ARGB32);
  srgb.fill(QColor(kSrgb.red(), kSrgb.green(), kSrgb.blue(), 128));
  srgb.setColorSpace(QColorSpace::SRgb);
  const std::string path =
      folder.WriteImage("a.png", srgb.convertedToColorSpace(QColorSpace::DisplayP3), "png");
  const PicturePtr picture = LoadPicture({path});
  ASSERT_NE(picture, nullptr);
  const QImage& image = ImageOf(picture);
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  const QColor shown = image.pixelColor(4, 4);
  EXPECT_NEAR(shown.alpha(), 128, 1);
  EXPECT_LE(Distance(shown, kSrgb), 6) << shown.name().toStdString();
}

// Gamma and chromaticities alone are no profile: such a PNG is untagged, as most peers take it.
TEST(LoadPictureColour, UntaggedPicturesAreLeftAlone) {
  const TempFolder folder;
  const QImage plain = test::Filled(8, 8, QColor(10, 10, 10));
  const QByteArray png = Encoded(plain, "png");
  QByteArray gamma, chromaticities;
  for (const quint32 value :
       {45455u, 31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
    QByteArray& into = gamma.isEmpty() ? gamma : chromaticities;
    for (int shift = 24; shift >= 0; shift -= 8) into.append(char((value >> shift) & 0xFF));
  }
  const std::string paths[] = {
      folder.Write("plain.png", png),
      folder.Write("gamma.png", test::WithPngChunk(test::WithPngChunk(png, "cHRM", chromaticities),
                                                   "gAMA", gamma)),
      folder.WriteImage("plain.jpg", plain, "jpeg"),
  };
  for (const std::string& path : paths) {
    EXPECT_LE(Distance(Shown(path), QColor(10, 10, 10)), 1)
        << path << " " << Shown(path).name().toStdString();
  }
}

QByteArray Junk(int size) {
  QByteArray junk(size, '\0');
  for (int i = 0; i < size; ++i) junk[i] = char(i * 37 + 11);
  return junk;
}

// As deflated in a PNG's iCCP chunk: qCompress's zlib stream without its length prefix.
QByteArray IccpChunk(const QByteArray& profile) {
  return QByteArray("icc\0\0", 5) + qCompress(profile).mid(4);
}

TEST(LoadPictureColour, UnusableProfileShowsThePictureUnconverted) {
  const TempFolder folder;
  const QImage p3 = InSpace(16, 16, QColorSpace::DisplayP3);
  QImage untagged = p3;
  untagged.setColorSpace(QColorSpace());
  const QByteArray jpeg = Encoded(untagged, "jpeg");
  const QByteArray png = Encoded(untagged, "png");
  const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  ASSERT_GT(profile.size(), 128);
  // A header promising far more profile than follows it.
  QByteArray overlong = profile;
  overlong.replace(0, 4, QByteArray("\x00\x10\x00\x00", 4));
  // The tag table pointing past the end.
  QByteArray badTags = profile;
  badTags.replace(132, 8, QByteArray("\x7F\xFF\xFF\x00\x00\x00\x10\x00", 8));
  const std::string paths[] = {
      folder.Write("junk.jpg", test::WithJpegProfile(jpeg, Junk(600))),
      folder.Write("cut.jpg", test::WithJpegProfile(jpeg, profile.left(profile.size() / 2))),
      folder.Write("overlong.jpg", test::WithJpegProfile(jpeg, overlong)),
      folder.Write("tags.jpg", test::WithJpegProfile(jpeg, badTags)),
      folder.Write("junk.png", test::WithPngChunk(png, "iCCP", IccpChunk(Junk(600)))),
      folder.Write("deflate.png", test::WithPngChunk(png, "iCCP", "icc\0\0" + Junk(60))),
      folder.Write("cut.png",
                   test::WithPngChunk(png, "iCCP", IccpChunk(profile.left(profile.size() / 2)))),
  };
  const QColor stored = p3.pixelColor(8, 8);
  for (const std::string& path : paths) {
    EXPECT_LE(Distance(Shown(path), stored), 4) << path << " " << Shown(path).name().toStdString();
  }
  // The same segment with the profile whole converts: the fixtures differ only in the profile.
  const std::string sound = folder.Write("sound.jpg", test::WithJpegProfile(jpeg, profile));
  EXPECT_LE(Distance(Shown(sound), kSrgb), 4) << Shown(sound).name().toStdString();
}

}  // namespace
}  // namespace lumora::platform::qt
