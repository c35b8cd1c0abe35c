/*
 * Checks which names of a folder listing enter the picture list and in what order. Build sends a
 * listing through the fake toolkit, BuildPictureList and the sort, and on the way compares
 * FirstInOrder with the sort's result. The large test sets the sort against std::stable_sort on
 * the same lower-cased names.
 */
#include "app/picture_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "model/navigation.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::app {
namespace {

using platform::fake::FakeToolkit;

std::vector<std::string> Build(std::vector<std::string> listing, bool blnGflAx) {
  FakeToolkit toolkit;
  toolkit.folders["/p/"] = listing;
  std::string first = toolkit.FirstFile("/p/");
  auto list = BuildPictureList(toolkit, first, blnGflAx);
  // Taken before the sort and kept as a name, since the index would point at another entry once
  // the list is rearranged. Reading an entry is valid even when no name was accepted, as the list
  // then holds one empty string.
  const std::string first_in_order = list[FirstInOrder(list, toolkit)];
  SortPictureList(list, SortKeys(list, toolkit));
  // Found without sorting, the same name the sort puts first.
  EXPECT_EQ(first_in_order, list[0]);
  return list;
}

// Only the end of the name counts, with its dot: ".gif" is accepted, "jpg" and "g.jpg.txt" are
// not.
TEST(PictureListTest, AcceptsTheFourExtensionsInAnyCaseWithoutTheComponent) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"A.JPG", true}, {"b.jpeg", true}, {"c.Gif", true},      {"d.BMP", true},
      {".gif", true},  {"e.jpe", false}, {"f.tif", false},     {"g.jpg.txt", false},
      {"jpg", false},  {"x.png", false}, {"photo.JPEG", true}, {"pic", false},
  };
  FakeToolkit toolkit;
  for (const auto& c : cases)
    EXPECT_EQ(HasPictureExtension(toolkit.LowerCase(c.name)), c.accepted) << c.name;
}

TEST(PictureListTest, TheComponentAcceptsEveryName) {
  EXPECT_EQ(Build({"notes.txt", "x.png", "y"}, true),
            (std::vector<std::string>{"notes.txt", "x.png", "y"}));
  EXPECT_EQ(Build({"notes.txt", "x.png", "y.jpg"}, false), (std::vector<std::string>{"y.jpg"}));
}

TEST(PictureListTest, NothingAcceptedLeavesOneEmptyEntry) {
  EXPECT_EQ(Build({"a.txt", "b.png"}, false), (std::vector<std::string>{""}));
}

// Digits compare as characters, not as numbers: "img10" comes before "img2" because 1 is below 2.
// The underscore (95) falls between "9" (57) and "a" (97), and "~" (126) after "z" (122).
TEST(PictureListTest, SortsByLowerCasedCharacterCode) {
  const struct {
    std::vector<std::string> listing, sorted;
  } cases[] = {
      {{"z.jpg", "B.jpg", "a.JPG"}, {"a.JPG", "B.jpg", "z.jpg"}},
      {{"img2.jpg", "img10.jpg"}, {"img10.jpg", "img2.jpg"}},
      {{"a.jpg", "_x.jpg", "9.jpg"}, {"9.jpg", "_x.jpg", "a.jpg"}},
      {{"~x.jpg", "z.jpg"}, {"z.jpg", "~x.jpg"}},
      {{"ab.jpg", "a.jpg"}, {"a.jpg", "ab.jpg"}},
      // Alike in their first eight bytes and beyond.
      {{"photo_0002.jpg", "PHOTO_0001.jpg", "photo_0001.JPG", "photo_00.jpg", "photo_0.gif"},
       {"photo_0.gif", "photo_00.jpg", "PHOTO_0001.jpg", "photo_0001.JPG", "photo_0002.jpg"}},
      // Equal once lower-cased: listing order stays.
      {{"X.jpg", "x.jpg", "a.jpg"}, {"a.jpg", "X.jpg", "x.jpg"}},
      {{"x.jpg", "X.jpg"}, {"x.jpg", "X.jpg"}},
      {{"only.jpg"}, {"only.jpg"}},
      // Bytes above ASCII sort after it, as their character codes do.
      {{"\xc3\xa9.jpg", "z.jpg", "bad\xff.jpg"}, {"bad\xff.jpg", "z.jpg", "\xc3\xa9.jpg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.listing, false), c.sorted);
}

// Many names alike at their start, in every case: the order a stable sort of the lower-cased
// names gives.
TEST(PictureListTest, LargeListsSortAsAStableSortOfTheKeys) {
  FakeToolkit toolkit;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    // As 7919 and 1000 share no factor, n takes each value from 0 to 999 three times, at i, i +
    // 1000 and i + 2000. For n = 0 these are "IMG_0_0.jpg" and twice "img_0_0.jpg", so every key
    // is shared by three names and the order of equals is tested.
    const int n = (i * 7919) % 1000;
    names.push_back((i % 3 == 0 ? "IMG_" : "img_") + std::to_string(n % 100) + "_" +
                    std::to_string(n) + (i % 2 ? ".JPG" : ".jpg"));
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& name : names) expected.emplace_back(toolkit.LowerCase(name), name);
  // Compares the keys alone. Comparing whole pairs would order equal keys by their original
  // spelling and lose the listing order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto sorted = names;
  SortPictureList(sorted, SortKeys(sorted, toolkit));
  // Stops the test on a different size, since the loop indexes both lists by the same i.
  ASSERT_EQ(sorted.size(), expected.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], expected[i].second) << i;
}

TEST(PictureListTest, TheFirstEntryIsTheFirstNonEmptyOne) {
  // Start-up wraps index 0 as every command does.
  EXPECT_EQ(Wrapped({"a.jpg", "b.jpg"}, 0), 0);
  EXPECT_EQ(Wrapped({""}, 0), 0);
}

}  // namespace
}  // namespace lumora::app
