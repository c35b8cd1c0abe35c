// The two Debian packages: their control fields and what each one holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/package/debs.h"

namespace lumora::package {
namespace {

// SetUp runs before each test and looks both packages up again. A skip there keeps the test body
// from running, so bodies may dereference m_viewer unchecked. A missing component package does not
// skip, so m_component has to be tested before use.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasProgram("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is missing (package dpkg)";
    m_viewer = FindDeb(LUMORA_DEB_DIR, "lumora");
    m_component = FindDeb(LUMORA_DEB_DIR, "lumora-gflax");
    if (!m_viewer)
      GTEST_SKIP() << "no packages were made in " LUMORA_DEB_DIR " (dpkg-dev missing?)";
  }

  // Compares whole strings: a folder or a partial path does not stand for the file under it.
  static bool Holds(const std::vector<std::string>& contents, const std::string& path) {
    return std::find(contents.begin(), contents.end(), path) != contents.end();
  }

  std::optional<std::filesystem::path> m_viewer, m_component;
};

// The package version is the program's plus a Debian revision: 2.0 would become 2.0-1.
const std::string kDebVersion = std::string(LUMORA_VERSION) + "-1";

TEST_F(PackageTest, ViewerControlFields) {
  EXPECT_EQ(ControlField(*m_viewer, "Package"), "lumora");
  EXPECT_EQ(ControlField(*m_viewer, "Version"), kDebVersion);
  EXPECT_EQ(ControlField(*m_viewer, "Section"), "graphics");
  EXPECT_EQ(ControlField(*m_viewer, "Recommends"), "lumora-gflax");
  // The field has to be absent here, while Maintainer below may hold any value.
  EXPECT_EQ(ControlField(*m_viewer, "Homepage"), std::nullopt);
  EXPECT_TRUE(ControlField(*m_viewer, "Maintainer"));
  const auto arch = package::Run("dpkg --print-architecture").output;
  // dpkg ends its output with a newline, so one is added to the field: "amd64\n" on both sides. A
  // missing field fails the comparison instead of dereferencing an empty optional.
  EXPECT_EQ(ControlField(*m_viewer, "Architecture").value_or("") + "\n", arch);

  // The Qt runtime comes from the libraries the program links; libvips must not.
  const std::string depends = ControlField(*m_viewer, "Depends").value_or("");
  // libxkbcommon0 brings the XKB data the keys' positions are read from.
  for (const char* library : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libxkbcommon0",
                              "libxkbcommon-x11-0", "libc6"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " not in: " << depends;
  // The bare prefix also catches names with a version in them, such as libvips42.
  EXPECT_EQ(depends.find("libvips"), std::string::npos) << depends;
  const auto summary = ControlField(*m_viewer, "Description").value_or("");
  // The newline belongs to the prefix, so a summary with further words on its first line fails.
  EXPECT_TRUE(summary.starts_with("fast minimal picture slide-show viewer\n")) << summary;
}

TEST_F(PackageTest, ViewerContents) {
  const auto contents = Contents(*m_viewer);
  std::vector<std::string> expected = {
      "/usr/bin/lumora",
      "/usr/lib/lumora/lumora-program.so",
      "/usr/share/applications/lumora.desktop",
      "/usr/share/man/man1/lumora.1.gz",
      "/usr/share/icons/hicolor/scalable/apps/lumora.svg",
  };
  // Size 16 gives /usr/share/icons/hicolor/16x16/apps/lumora.png.
  for (const char* size : {"16", "32", "48", "64", "128", "256"})
    expected.push_back(std::string("/usr/share/icons/hicolor/") + size + "x" + size +
                       "/apps/lumora.png");
  for (const auto& path : expected) EXPECT_TRUE(Holds(contents, path)) << path;
  // The module belongs to the component package alone; dpkg refuses to install two unrelated
  // packages that own the same file.
  for (const auto& path : contents) EXPECT_EQ(path.find("GflAx"), std::string::npos) << path;
}

TEST_F(PackageTest, ComponentPackage) {
  // A build without the component skips, but one with it must have made the package, so its
  // absence is a failure.
  if (!LUMORA_WITH_COMPONENT) GTEST_SKIP() << "this build has no decoding component (libvips)";
  ASSERT_TRUE(m_component) << "no lumora-gflax package in " LUMORA_DEB_DIR;
  EXPECT_EQ(ControlField(*m_component, "Package"), "lumora-gflax");
  EXPECT_EQ(ControlField(*m_component, "Section"), "graphics");
  EXPECT_EQ(ControlField(*m_component, "Architecture"), ControlField(*m_viewer, "Architecture"));
  const std::string depends = ControlField(*m_component, "Depends").value_or("");
  // The equals sign ties the component to the viewer of exactly this version and revision.
  EXPECT_NE(depends.find("lumora (= " + kDebVersion + ")"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libvips42"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libseccomp2"), std::string::npos) << depends;

  // The module and its helper and the folders leading to them, nothing else.
  const auto contents = Contents(*m_component);
  const std::vector<std::string> halves = {"/usr/lib/lumora/GflAx.GflAx.so",
                                           "/usr/lib/lumora/gflax-vips"};
  for (const auto& half : halves) EXPECT_TRUE(Holds(contents, half)) << half;
  for (const auto& path : contents) {
    // The prefix test runs from the expected file to the listed path, so /usr/lib passes as a
    // parent folder while /usr/lib/lumora/other.so fails.
    EXPECT_TRUE(std::any_of(halves.begin(), halves.end(), [&](const std::string& half) {
      return half.starts_with(path);
    })) << path;
  }
}

}  // namespace
}  // namespace lumora::package
