/*
 * Builds small PDF files in memory whose catalog leads to an outline, reads them with readOutline
 * and compares the tree, its item count and its cut flag with what each file must give.
 * flatOutline numbers a plain list of items and hands it to withOutline, which hooks the outline
 * into the catalog and lets makeClassicPdf write the file. Objects are named by numbers counted
 * from the first free one, so an entry's position in a list decides which reference reaches it.
 * The cases cover destinations, page rotation, links that loop or lead nowhere, title cleaning and
 * size limits.
 */
#include "pdf/pdf_outline.hpp"
#include "pdf/pdf_errors.hpp"
#include "testing/pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::pdf {
namespace {

using velmora::testing::makeClassicPdf;
using velmora::testing::PdfFixtureOptions;

std::string ref(int number) { return std::to_string(number) + " 0 R"; }
// The fixture's page objects: 5, 7, 9, … (each followed by its content).
std::string page(int index) { return ref(5 + 2 * index); }

// A file whose catalog has `/Outlines <first> 0 R` (plus `catalogExtra`);
// `objects(first)` gives the objects numbered from `first`, the outline
// dictionary first.
using CatalogExtra = std::function<std::string(int first)>;
// The closure in options.extra holds the two callbacks by reference, so it may run only while this
// call lasts; makeClassicPdf runs it on the way. Callers learn their object numbers only from
// `first`, because it depends on how many pages the file has.
Bytes withOutline(const std::function<std::vector<std::string>(int first)>& objects,
                  PdfFixtureOptions options = {}, const CatalogExtra& catalogExtra = nullptr) {
  // The tests point at page(0) to page(2), objects 5, 7 and 9; with fewer pages good destinations
  // would turn into dangling ones.
  if (options.pages < 3) options.pages = 3;
  options.extra = [&](int first) {
    return std::pair{"/Outlines " + ref(first) + " " + (catalogExtra ? catalogExtra(first) : ""),
                     objects(first)};
  };
  return makeClassicPdf(options);
}

// An outline of `items` given as each item's entries (besides /Parent,
// /Prev, /Next), all on the top level.
Bytes flatOutline(const std::vector<std::string>& items, PdfFixtureOptions options = {},
                  const std::string& catalogExtra = {}) {
  // Item i becomes object first + 1 + i and the outline dictionary is `first` itself. With first =
  // 11 and three items the dictionary names 12 as /First and 14 as /Last, and the item in 12 gets
  // /Next 13. An empty list would leave /First naming an object that is not written.
  return withOutline(
      [&](int first) {
        const int count = static_cast<int>(items.size());
        std::vector<std::string> objects{"<< /Type /Outlines /First " + ref(first + 1) + " /Last " +
                                         ref(first + count) + " /Count " + std::to_string(count) +
                                         " >>"};
        for (int i = 0; i < count; ++i) {
          std::string item = "<< /Parent " + ref(first) + " " + items[static_cast<std::size_t>(i)];
          if (i + 1 < count) item += " /Next " + ref(first + i + 2);
          objects.push_back(item + " >>");
        }
        return objects;
      },
      std::move(options), [&](int) { return catalogExtra; });
}

std::vector<std::string> titles(const std::vector<OutlineItem>& items) {
  std::vector<std::string> all;
  for (const OutlineItem& item : items) all.push_back(item.title);
  return all;
}

// One file carries all the forms of destination. The object at position n of the returned list is
// number first + n, which item(n) relies on: an entry put in the middle shifts the later ones, and
// the first + 11 in the catalog entry has to follow.
TEST(PdfOutlineTest, ReadsTitlesChildrenAndEveryKindOfDestination) {
  // A4 pages (595 x 842); the named destinations in both places a file keeps them.
  const Bytes pdf = withOutline(
      [](int first) {
        const auto item = [&](int n) { return ref(first + n); };
        return std::vector<std::string>{
            "<< /Type /Outlines /First " + item(1) + " /Last " + item(9) + " /Count 10 >>",
            // 1: with a child
            "<< /Title (Chapter 1) /Parent " + item(0) + " /Dest [" + page(0) +
                " /XYZ 72 700 null] /First " + item(10) + " /Last " + item(10) + " /Next " +
                item(2) + " >>",
            "<< /Title (Fit) /Parent " + item(0) + " /Dest [" + page(1) + " /Fit] /Next " +
                item(3) + " >>",
            "<< /Title (FitH) /Parent " + item(0) + " /Dest [" + page(2) + " /FitH 800] /Next " +
                item(4) + " >>",
            "<< /Title (FitR) /Parent " + item(0) + " /Dest [" + page(0) +
                " /FitR 10 20 30 40] /Next " + item(5) + " >>",
            "<< /Title (By name) /Parent " + item(0) + " /Dest /chap2 /Next " + item(6) + " >>",
            "<< /Title (By string) /Parent " + item(0) + " /Dest (sec.3) /Next " + item(7) + " >>",
            "<< /Title (Action) /Parent " + item(0) + " /A << /S /GoTo /D [" + page(1) +
                " /XYZ 0 842 0] >> /Next " + item(8) + " >>",
            "<< /Title (Web) /Parent " + item(0) +
                " /A << /S /URI /URI (https://example.org/) >> /Next " + item(9) + " >>",
            // 9: UTF-16 with its mark, "Зад" and a line break
            "<< /Title <FEFF04170430000A0434> /Parent " + item(0) + " /Dest [2 /Fit] >>",
            // 10: the child, PDFDocEncoding (0x80 is a bullet)
            "<< /Title <80205365637469> /Parent " + item(1) + " /Dest [" + page(0) +
                " /XYZ null 400 null] >>",
            // 11: the name tree of destinations, through a kid
            "<< /Kids [" + item(12) + "] >>",
            "<< /Limits [(a) (z)] /Names [(sec.3) << /D [" + page(2) + " /FitH 842] >>] >>",
        };
      },
      {},
      [](int first) {
        // /chap2 is only in the catalog's /Dests dictionary and (sec.3) only in the name tree
        // under /Names, so neither place alone resolves both items.
        return "/Dests << /chap2 [" + page(1) + " /XYZ null 500 null] >> /Names << /Dests " +
               ref(first + 11) + " >>";
      });
  const Outline outline = readOutline(pdf);
  ASSERT_FALSE(outline.cut);
  ASSERT_EQ(outline.items.size(), 9u);
  // The count takes in nested items: nine on the top level and the first one's child make ten.
  EXPECT_EQ(outline.itemCount, 10);
  EXPECT_EQ(titles(outline.items),
            (std::vector<std::string>{"Chapter 1", "Fit", "FitH", "FitR", "By name", "By string",
                                      "Action", "Web", "\u0417\u0430 \u0434"}));
  ASSERT_EQ(outline.items[0].children.size(), 1u);
  EXPECT_EQ(outline.items[0].children[0].title, "\u2022 Secti");

  // An empty page means the item has no destination at all, while an empty top or left beside a
  // page means the destination names no such position.
  struct Expected {
    int item;
    std::optional<int> page;
    std::optional<double> top;
    std::optional<double> left;
  };
  // PDF measures y up from the bottom and the result counts down from the top, so a top is 842
  // minus the given y: FitR 10 20 30 40 has its upper edge at 40, giving 802.
  const Expected expected[] = {
      {0, 0, 142, 72},                                // XYZ: 842 - 700 from the top
      {1, 1, std::nullopt, std::nullopt},             // Fit keeps the reader's position
      {2, 2, 42, std::nullopt},                       // FitH 800
      {3, 0, 802, 10},                                // FitR: its top edge and left edge
      {4, 1, 342, std::nullopt},                      // /Dests dictionary
      {5, 2, 0, std::nullopt},                        // /Names /Dests tree, { /D [...] }
      {6, 1, 0, 0},                                   // GoTo action
      {7, std::nullopt, std::nullopt, std::nullopt},  // a web link leads to no page
      {8, 2, std::nullopt, std::nullopt},             // a page number from 0
  };
  for (const Expected& want : expected) {
    SCOPED_TRACE(outline.items[static_cast<std::size_t>(want.item)].title);
    const auto& got = outline.items[static_cast<std::size_t>(want.item)].destination;
    ASSERT_EQ(got.has_value(), want.page.has_value());
    if (!got) continue;
    EXPECT_EQ(got->pageIndex, *want.page);
    // These compare optionals, so a missing position equals only a missing one and is not mistaken
    // for 0.
    EXPECT_EQ(got->top, want.top);
    EXPECT_EQ(got->left, want.left);
  }
  const auto& child = outline.items[0].children[0].destination;
  ASSERT_TRUE(child);
  EXPECT_EQ(child->top, 442.0);
}

// The expected numbers are distances from the top left corner of the page as shown, after cropping
// and turning. Unturned, the point is 842 - 500 = 342 down and 100 across; turned by 90 degrees
// the old left edge is on top, so it is 100 down and 500 across. With the crop box as well, these
// become 100 - 50 = 50 and 500 - 60 = 440.
TEST(PdfOutlineTest, PositionsAreOnTheVisiblePageWithItsRotationAndCropBox) {
  struct Case {
    int rotate;
    bool crop;
    double top, left;
  };
  // XYZ 100 500 on an A4 page, cropped to [50 60 545 792] in the cases with a crop box.
  const Case cases[] = {
      {0, false, 342, 100}, {90, false, 100, 500}, {180, false, 500, 495}, {270, false, 495, 342},
      {0, true, 292, 50},   {90, true, 50, 440},   {-90, false, 495, 342},  // the same turn as 270
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate) + (c.crop ? " cropped" : ""));
    PdfFixtureOptions options;
    options.rotate = c.rotate;
    if (c.crop) {
      options.cropBox = true;
      const double crop[4] = {50, 60, 545, 792};
      std::copy(std::begin(crop), std::end(crop), options.crop);
    }
    const Outline outline =
        readOutline(flatOutline({"/Title (x) /Dest [" + page(1) + " /XYZ 100 500 0]"}, options));
    ASSERT_EQ(outline.items.size(), 1u);
    ASSERT_TRUE(outline.items[0].destination);
    EXPECT_EQ(outline.items[0].destination->pageIndex, 1);
    EXPECT_DOUBLE_EQ(*outline.items[0].destination->top, c.top);
    EXPECT_DOUBLE_EQ(*outline.items[0].destination->left, c.left);
  }
}

// Cut goes with links that return to an object already met and with the depth and item limits.
// Links that lead to nothing, or to something of the wrong type, just end the list and leave cut
// false.
TEST(PdfOutlineTest, HostileOutlinesEndWithABoundedResult) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    OutlineLimits limits;
    int items;
    bool cut;
  };
  // Writes `count` items, each reached from the one before: through /First when nested, so item i
  // lies at depth i, or through /Next as siblings. /Last and /Count are left out, so a reader has
  // only the links to go by.
  const auto chain = [](int count, bool nested) {
    return withOutline([count, nested](int first) {
      std::vector<std::string> objects{"<< /Type /Outlines /First " + ref(first + 1) + " >>"};
      for (int i = 1; i <= count; ++i) {
        std::string item = "<< /Title (item " + std::to_string(i) + ") /Parent " +
                           ref(nested ? first + i - 1 : first);
        if (i < count) item += (nested ? " /First " : " /Next ") + ref(first + i + 1);
        objects.push_back(item + " >>");
      }
      return objects;
    });
  };
  const Case cases[] = {
      {"a /Next that leads back",
       [] {
         return withOutline([](int first) {
           return std::vector<std::string>{
               "<< /First " + ref(first + 1) + " >>",
               "<< /Title (A) /Next " + ref(first + 2) + " >>",
               "<< /Title (B) /Next " + ref(first + 1) + " >>",
           };
         });
       },
       {},
       2,
       true},
      {"an item that is its own child, and its parent's",
       [] {
         // A names itself as its child and B names the outline dictionary as its own; neither link
         // adds an item, so only A and B count.
         return withOutline([](int first) {
           return std::vector<std::string>{
               "<< /First " + ref(first + 1) + " >>",
               "<< /Title (A) /First " + ref(first + 1) + " /Next " + ref(first + 2) + " >>",
               "<< /Title (B) /First " + ref(first) + " >>",
           };
         });
       },
       {},
       2,
       true},
      {"deeper than 64 levels", [&] { return chain(200, true); }, {}, 64, true},
      {"more items than the limit", [&] { return chain(3000, false); }, {64, 1000}, 1000, true},
      {"more than 100,000 items", [&] { return chain(100'050, false); }, {}, 100'000, true},
      {"an outline of references to nothing",
       [] {
         return withOutline(
             [](int) { return std::vector<std::string>{"<< /First 9999 0 R /Last 9998 0 R >>"}; });
       },
       {},
       0,
       false},
      {"an outline that is not a dictionary",
       [] { return withOutline([](int) { return std::vector<std::string>{"42"}; }); },
       {},
       0,
       false},
      {"a /Next that is a number",
       [] {
         return withOutline([](int first) {
           return std::vector<std::string>{"<< /First " + ref(first + 1) + " >>",
                                           "<< /Title (A) /Next 7 >>"};
         });
       },
       {},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline outline = readOutline(c.make(), {}, c.limits);
    EXPECT_EQ(outline.itemCount, c.items);
    EXPECT_EQ(outline.cut, c.cut);
  }
}

// Items 0 to 7 and 10 must have no destination: the file has three pages, so page number 3 is one
// past the last index, and object 3 exists but is a font. Items 8 and 9 do name a page and differ
// only in the numbers they give.
TEST(PdfOutlineTest, DestinationsToNothingOrToWhatIsNoPageLeadNowhere) {
  const Bytes pdf = flatOutline(
      {
          "/Title (dangling page) /Dest [8888 0 R /XYZ 0 0 0]",
          "/Title (a font, not a page) /Dest [3 0 R /Fit]",
          "/Title (page number past the end) /Dest [3 /Fit]",
          "/Title (unknown name) /Dest /nowhere",
          "/Title (unknown string) /Dest (nowhere)",
          "/Title (not a destination) /Dest 12",
          "/Title (empty array) /Dest []",
          "/Title (a name tree that is not there) /Dest (gone)",
          "/Title (numbers that are not) /Dest [" + page(0) + " /XYZ (a) /b null]",
          "/Title (huge numbers) /Dest [" + page(0) + " /XYZ 99999999999 -99999999999 null]",
          "/Title (lost action) /A 7777 0 R",
      },
      {}, "/Names << /Dests 5000 0 R >>");
  const Outline outline = readOutline(pdf);
  ASSERT_EQ(outline.items.size(), 11u);
  for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
    EXPECT_FALSE(outline.items[i].destination) << outline.items[i].title;
  }
  // On a page, but with no position to take (the reader keeps its own) or
  // one kept on the page.
  ASSERT_TRUE(outline.items[8].destination);
  EXPECT_FALSE(outline.items[8].destination->top);
  ASSERT_TRUE(outline.items[9].destination);
  // The y far below the page is held at its bottom, 842 down from the top, and the x far to the
  // right at the right edge, 595.
  EXPECT_DOUBLE_EQ(*outline.items[9].destination->top, 842);
  EXPECT_DOUBLE_EQ(*outline.items[9].destination->left, 595);
  EXPECT_FALSE(outline.items[10].destination);
}

TEST(PdfOutlineTest, ANameTreeThatLoopsIsReadOnceAndEnds) {
  const Bytes pdf = withOutline(
      [](int first) {
        // Object first + 2 lists itself before the leaf, and the leaf in first + 3 lists the root
        // again, so a search has to pass over the first kid and still reach the name in the
        // second.
        return std::vector<std::string>{
            "<< /First " + ref(first + 1) + " >>",
            "<< /Title (looped) /Dest (b) >>",
            // The tree: a root whose kids are itself and a leaf.
            "<< /Kids [" + ref(first + 2) + " " + ref(first + 3) + "] >>",
            "<< /Names [(b) [" + page(2) + " /Fit]] /Kids [" + ref(first + 2) + "] >>",
        };
      },
      {}, [](int first) { return "/Names << /Dests " + ref(first + 2) + " >>"; });
  const Outline outline = readOutline(pdf);
  ASSERT_EQ(outline.items.size(), 1u);
  ASSERT_TRUE(outline.items[0].destination);
  EXPECT_EQ(outline.items[0].destination->pageIndex, 2);
}

TEST(PdfOutlineTest, TitlesAreCleanedAndCut) {
  const std::string longTitle(5000, 'x');
  // The doubled backslashes put PDF escapes in the file, which stand for a tab, a carriage return
  // and a line feed. The outer blanks go, the two line characters become a space each, a title
  // that is a number becomes empty, and 5000 letters are kept to 1024 bytes.
  const Outline outline =
      readOutline(flatOutline({"/Title (  \\t tabbed\\r\\nlines  )", "/Title 42",
                               "/Title (" + longTitle + ")", "/Title <EFBBBF7E20C3A9>"}));
  ASSERT_EQ(outline.items.size(), 4u);
  EXPECT_EQ(outline.items[0].title, "tabbed  lines");
  EXPECT_EQ(outline.items[1].title, "");
  EXPECT_EQ(outline.items[2].title.size(), 1024u);
  EXPECT_EQ(outline.items[3].title, "~ \u00e9");  // UTF-8 with its mark
}

// A file without an outline is an ordinary result, empty and not cut; bytes that cannot be read as
// a PDF throw PdfError instead.
TEST(PdfOutlineTest, NoOutlineIsAnEmptyOneAndNoPdfIsAnError) {
  const Outline none = readOutline(makeClassicPdf());
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.cut);
  const std::string text = "not a PDF at all";
  const Bytes bytes(text.begin(), text.end());
  EXPECT_THROW((void)readOutline(bytes), PdfError);
}

// Many items naming one huge title string (and one huge destination name):
// each title is decoded from a cut of the string, once, and holds only its
// own bytes; the huge name names nothing. Before, each item decoded the
// whole string and kept it, and a small file took gigabytes.
TEST(PdfOutlineTest, AHugeSharedTitleIsReadOnceAndKeptShort) {
  constexpr int kItems = 300;
  const std::string huge(2 << 20, 'A');
  std::string utf16 = "<FEFF";
  for (int i = 0; i < 200'000; ++i) utf16 += "0416";  // "Ж" in UTF-16, 200,000 times
  utf16 += ">";
  const Bytes pdf = withOutline([&](int first) {
    // Objects first + 1 to first + 3 hold the shared strings, so the items start at first + 4 and
    // item i is followed by first + 5 + i.
    std::vector<std::string> objects{"<< /Type /Outlines /First " + ref(first + 4) + " >>",
                                     "(" + huge + ")", utf16, "(" + huge + ")"};
    for (int i = 0; i < kItems; ++i) {
      const int title = first + 1 + (i % 2);  // the plain and the UTF-16 string in turn
      std::string item =
          "<< /Title " + ref(title) + " /Parent " + ref(first) + " /Dest " + ref(first + 3);
      if (i + 1 < kItems) item += " /Next " + ref(first + 5 + i);
      objects.push_back(item + " >>");
    }
    return objects;
  });
  const Outline outline = readOutline(pdf);
  ASSERT_EQ(outline.items.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(outline.items[1].title.substr(0, 2), "\xD0\x96");  // Ж
  for (const OutlineItem& item : outline.items) {
    EXPECT_LE(item.title.size(), 1024u);
    // A short title could still sit in a large buffer left from the whole string, so the
    // allocation is bounded too.
    EXPECT_LE(item.title.capacity(), 4096u);
    EXPECT_FALSE(item.destination.has_value());
  }
}

}  // namespace
}  // namespace velmora::pdf
