#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <algorithm>

#include "fixtures.h"
#include "platform/qt/component_loader.h"
#include "platform/qt/launch.h"
#include "platform/qt/lower_case.h"
#include "platform/qt/qt_toolkit.h"

namespace lumora::platform::qt {
namespace {

using test::Filled;
using test::TempFolder;

std::vector<std::string> ListAll(Toolkit& toolkit, const std::string& folder) {
  std::vector<std::string> names;
  for (std::string name = toolkit.FirstFile(folder); !name.empty(); name = toolkit.NextFile()) {
    names.push_back(name);
  }
  return names;
}

// The first name, then the rest at once.
std::vector<std::string> ListAtOnce(Toolkit& toolkit, const std::string& folder) {
  std::vector<std::string> names{toolkit.FirstFile(folder)};
  if (names[0].empty()) return {};
  std::vector<std::string> rest = toolkit.RestOfFiles();
  names.insert(names.end(), rest.begin(), rest.end());
  return names;
}

// The listing as readdir gives it, regular files but no dot files.
std::vector<std::string> ReaddirOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    struct stat info {};
    if (entry->d_name[0] != '.' && stat((folder + entry->d_name).c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

TEST(DirectoryListing, RegularFilesOnly) {
  const TempFolder folder;
  const std::string dir = folder.Path();
  const std::string odd = "caf\xE9\xFF.bmp";  // not UTF-8
  ASSERT_FALSE(folder.WriteImage("a.jpg", Filled(4, 4, Qt::red), "jpeg").empty());
  ASSERT_FALSE(folder.WriteImage(odd, Filled(4, 4, Qt::green), "bmp").empty());
  ASSERT_FALSE(folder.Write(".hidden.jpg", "x").empty());
  ASSERT_EQ(mkdir((dir + "sub.jpg").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(symlink("a.jpg", (dir + "link.jpg").c_str()), 0);
  ASSERT_EQ(symlink("missing.jpg", (dir + "dangling.jpg").c_str()), 0);
  ASSERT_EQ(symlink("sub.jpg", (dir + "dirlink.jpg").c_str()), 0);

  // Read while the toolkit started, or as it is asked for, name by name or the rest at once:
  // the same names.
  for (const bool readAhead : {false, true}) {
    for (const bool atOnce : {false, true}) {
      QtToolkit toolkit({}, "", readAhead ? StartReadAhead(dir) : ReadAhead{});
      std::vector<std::string> names = atOnce ? ListAtOnce(toolkit, dir) : ListAll(toolkit, dir);
      std::sort(names.begin(), names.end());
      const std::vector<std::string> expected = {"a.jpg", odd, "link.jpg"};
      EXPECT_EQ(names, expected) << readAhead << atOnce;
      EXPECT_EQ(toolkit.NextFile(), "") << readAhead << atOnce;  // stays at the end
      EXPECT_TRUE(toolkit.RestOfFiles().empty()) << readAhead << atOnce;
      // Listed again, the folder is read again.
      EXPECT_EQ(ListAll(toolkit, dir).size(), 3u) << readAhead << atOnce;
    }
  }

  QtToolkit toolkit({}, "");
  const PicturePtr picture = toolkit.LoadPicture({dir + odd});
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->NaturalWidth(), 4);
}

// A large folder is read in parts of its hash range side by side: the same names as readdir
// gives, in its order, with folders, links and dot files judged as in a listing in turn.
TEST(DirectoryListing, AFolderReadInPartsListsAsReaddirDoes) {
  const TempFolder folder;
  const std::string dir = folder.Path();
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "picture-" + std::to_string(i * 7919 % 100000) + ".jpg";
    ASSERT_FALSE(folder.Write(name, "").empty());
  }
  ASSERT_FALSE(folder.Write(".hidden.jpg", "x").empty());
  ASSERT_EQ(mkdir((dir + "sub.jpg").c_str(), 0700), 0);
  ASSERT_EQ(symlink("picture-0.jpg", (dir + "link.jpg").c_str()), 0);
  ASSERT_EQ(symlink("sub.jpg", (dir + "dirlink.jpg").c_str()), 0);
  if (!ListsInStretches(dir, 0)) GTEST_SKIP() << dir << " is no hashed ext4 folder";

  const std::optional<std::vector<std::string>> names = ReadNames(dir, 0);
  ASSERT_TRUE(names.has_value());
  const std::vector<std::string> expected = ReaddirOrder(dir);
  ASSERT_EQ(expected.size(), 3001u);
  EXPECT_EQ(*names, expected);
  // Below the size that pays, the folder is read in turn, to the same names.
  EXPECT_FALSE(ListsInStretches(dir, kStretchedFolderSize));
  EXPECT_EQ(ReadNames(dir, kStretchedFolderSize), expected);
}

TEST(DirectoryListing, AFolderReadAheadServesOnlyThatFolder) {
  const TempFolder read, other;
  ASSERT_FALSE(read.Write("r.jpg", "x").empty());
  ASSERT_FALSE(other.Write("o.jpg", "x").empty());
  QtToolkit toolkit({}, "", StartReadAhead(read.Path()));
  EXPECT_EQ(ListAll(toolkit, other.Path()), std::vector<std::string>{"o.jpg"});
  QtToolkit missing({}, "", StartReadAhead(read.Path() + "none/"));
  EXPECT_EQ(missing.FirstFile(read.Path() + "none/"), "");
}

TEST(DirectoryListing, MissingOrEmptyFolderListsNothing) {
  const TempFolder folder;
  QtToolkit toolkit({}, "");
  EXPECT_EQ(toolkit.FirstFile(folder.Path()), "");
  EXPECT_EQ(toolkit.FirstFile(folder.Path() + "none/"), "");
  EXPECT_EQ(toolkit.NextFile(), "");
  EXPECT_EQ(toolkit.FirstFile(""), "");
}

TEST(LowerCase, MapsUnicodeAndKeepsInvalidBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ABC.JPG", "abc.jpg"},
      {"Photo 01-[X].Gif", "photo 01-[x].gif"},
      {"\xC3\x84\xC3\x96.JPG", "\xC3\xA4\xC3\xB6.jpg"},  // ÄÖ
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},          // ΣΑ
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},                                             // stray byte
      {"\xC3\x84\xFF\xC3\x96", "\xC3\xA4\xFF\xC3\xB6"},  // between letters
      {"X\xC3", "x\xC3"},                                // cut sequence
      {"\xC0\xAF"
       "A",
       "\xC0\xAF"
       "a"},  // overlong
      {"\xED\xA0\x80"
       "A",
       "\xED\xA0\x80"
       "a"},  // surrogate
      {"\xF0\x9F\x98\x80"
       "A",
       "\xF0\x9F\x98\x80"
       "a"},  // outside the BMP
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(LowerCase(text), lower) << text;
  QtToolkit toolkit({}, "");
  EXPECT_EQ(toolkit.LowerCase("\xC3\x84"
                              "B\xFE"),
            "\xC3\xA4"
            "b\xFE");
}

TEST(CommandLine, ArgumentsJoinedBySingleBlanks) {
  EXPECT_EQ(QtToolkit({}, "").CommandLine(), "");
  EXPECT_EQ(QtToolkit({"\"/my pics\""}, "").CommandLine(), "\"/my pics\"");
  EXPECT_EQ(QtToolkit({"/a", "b  c", "\xFF"}, "").CommandLine(), "/a b  c \xFF");
}

TEST(Components, LookedForOnlyBesideTheProgram) {
  EXPECT_EQ(ModuleDirectories("/opt/lumora/bin"),
            (std::vector<std::string>{"/opt/lumora/bin/", "/opt/lumora/bin/../lib/lumora/"}));
  EXPECT_TRUE(ModuleDirectories("").empty());
  EXPECT_TRUE(ModuleDirectories("relative/bin").empty());
}

TEST(Components, MissingOrBrokenModuleGivesNull) {
  const TempFolder folder;
  const std::string dir = folder.Path();
  QtToolkit empty({}, dir.substr(0, dir.size() - 1));
  EXPECT_EQ(empty.CreateComponent("GflAx.GflAx"), nullptr);
  EXPECT_EQ(empty.CreateComponent("Other.Thing"), nullptr);

  ASSERT_FALSE(folder.Write("GflAx.GflAx.so", "not a shared object").empty());
  QtToolkit broken({}, dir.substr(0, dir.size() - 1));
  EXPECT_EQ(broken.CreateComponent("GflAx.GflAx"), nullptr);
}

#ifdef LUMORA_COMPONENT_DIR
// A JPEG whose main IFD holds an ImageDescription of the given text, of 4 characters or more.
QByteArray DescribedJpeg(const std::string& text) {
  QByteArray value(text.c_str(), qsizetype(text.size() + 1));
  QByteArray tiff("II*\0\x08\0\0\0\x01\0", 10);  // one entry, in the IFD at offset 8
  const quint32 count = quint32(value.size()), at = 8 + 2 + 12 + 4;
  tiff += QByteArray("\x0e\x01\x02\0", 4);  // tag 270, ASCII
  tiff += QByteArray(reinterpret_cast<const char*>(&count), 4);
  tiff += QByteArray(reinterpret_cast<const char*>(&at), 4);
  tiff += QByteArray("\0\0\0\0", 4);  // no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff + value;
  QByteArray segment("\xff\xe1", 2);
  segment += char((payload.size() + 2) >> 8);
  segment += char((payload.size() + 2) & 0xff);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  Filled(8, 8, Qt::red).save(&buffer, "JPEG");
  return jpeg.insert(2, segment + payload);
}

// A value longer than the first buffer the program offers comes whole, not cut and not lost.
TEST(Components, TagValuesOfAnyLength) {
  const TempFolder folder;
  for (const std::size_t length :
       {std::size_t(10), std::size_t(63), std::size_t(64), std::size_t(200)}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'd');
    const std::string path = folder.Write("described.jpg", DescribedJpeg(text));
    const auto component = ComponentLoader(LUMORA_COMPONENT_DIR).Create("GflAx.GflAx");
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->LoadBitmap(path));
    EXPECT_EQ(component->EXIFGetByID(270), text);
    EXPECT_EQ(component->EXIFGetByID(274), "");
  }
}
#endif

}  // namespace
}  // namespace lumora::platform::qt
