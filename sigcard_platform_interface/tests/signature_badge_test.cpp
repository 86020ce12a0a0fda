#include "engine/signature_badge.hpp"
#include "engine/badge_font.hpp"
#include "engine/pdf_signer.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

TEST(BadgePlacement, RowsOfCentredBadgesOnA595PointPage) {
  // Two 200-point badges fit a 595-point page per row: floor(575 / 210) = 2.
  struct Case {
    int existing;
    double left;
    double top;
  };
  const Case cases[] = {
      {0, 197.5, 10},  // alone, centred
      {1, 302.5, 10},  // as if two were centred: the second of the pair
      {2, 197.5, 60},  // second row, first of its row
      {3, 302.5, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    const auto r = calculateHeaderCenteredBounds(595, {200, 40}, c.existing);
    EXPECT_DOUBLE_EQ(r.left, c.left);
    EXPECT_DOUBLE_EQ(r.top, c.top);
    EXPECT_DOUBLE_EQ(r.right - r.left, 200);
    EXPECT_DOUBLE_EQ(r.bottom - r.top, 40);
  }
  // Three per row on a wider page: columns 0, 1, 2, then row 1.
  const double lefts[] = {
      calculateHeaderCenteredBounds(700, {200, 40}, 0).left,
      calculateHeaderCenteredBounds(700, {200, 40}, 1).left,
      calculateHeaderCenteredBounds(700, {200, 40}, 2).left,
  };
  EXPECT_DOUBLE_EQ(lefts[0], 250);
  EXPECT_DOUBLE_EQ(lefts[1], 355);
  EXPECT_DOUBLE_EQ(lefts[2], 460);
  EXPECT_DOUBLE_EQ(calculateHeaderCenteredBounds(700, {200, 40}, 3).top, 60);
  // A page narrower than one badge still gets one per row.
  EXPECT_DOUBLE_EQ(calculateHeaderCenteredBounds(100, {200, 40}, 1).top, 60);
}

TEST(BadgeNames, DisplayAndSignedNameNormalisation) {
  struct Case {
    const char* input;
    const char* display;
    const char* signedName;
  };
  const Case cases[] = {
      {"Petar Petrović (Potpis)", "Petar Petrović", "Petar Petrović"},
      {"PETAR  PETROVIĆ   potpis", "PETAR PETROVIĆ", "PETAR PETROVIĆ potpis"},
      {"Ana POTPIS Anić", "Ana Anić", "Ana POTPIS Anić"},
      {"Potpisnik Marko", "Potpisnik Marko", "Potpisnik Marko"},  // not the whole word
      {"Jovan (remark) <qualified> Jovanović", "Jovan <qualified> Jovanović",
       "Jovan qualified Jovanović"},
      {"a/b[c]{d}%e#f", "a/b[c]{d}%e#f", "a b c d e f"},
      {"  \t ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(SignatureBadge::normalizeDisplayName(c.input), c.display);
    EXPECT_EQ(DirEzezoz::sanitizeSignedName(c.input), c.signedName);
  }
  EXPECT_EQ(SignatureBadgeRenderer::toUpper("Petar Petrović straße Жанна ђорђе"),
            "PETAR PETROVIĆ STRASSE ЖАННА ЂОРЂЕ");
}

TEST(BadgeSize, WidthIsClampedBetween120And250) {
  // A short name: the time line decides (in Inter it is wider than 75 points,
  // so the 120-point floor is not reached).
  pdf::PdfFont regular(badgeFontRegularBytes(), 8);
  const double timeWidth = regular.measureString("DD.MM.YYYY HH:MM:SS");
  EXPECT_DOUBLE_EQ(SignatureBadgeRenderer::calculateBadgeSize("Al").width,
                   std::max(120.0, timeWidth + 45));
  EXPECT_DOUBLE_EQ(SignatureBadgeRenderer::calculateBadgeSize(std::string(80, 'W')).width, 250);
  const auto medium = SignatureBadgeRenderer::calculateBadgeSize("Petar Petrović Njegoš");
  EXPECT_GT(medium.width, 120);
  EXPECT_LT(medium.width, 250);
  EXPECT_DOUBLE_EQ(medium.height, 40);
  // Cyrillic names are measured with real glyphs, not the fallback.
  pdf::PdfFont bold(badgeFontBoldBytes(), 10);
  EXPECT_NO_THROW(bold.measureString("ЖАННА ЂОРЂЕ"));
  // A character outside the fonts falls back to 7.2 points per character.
  EXPECT_THROW(bold.measureString("名前"), std::invalid_argument);
  EXPECT_DOUBLE_EQ(SignatureBadgeRenderer::measureTextWidth(bold, "名前x"), 3 * 7.2);
}

TEST(BadgeRendering, UndecodableIconBecomesAGreySquare) {
  const SignatureBadge badge("Petar Petrović", std::chrono::system_clock::from_time_t(0),
                             bytesOf("not an image"));
  pdf::PdfTemplate graphics(200, 40);
  EXPECT_NO_THROW(SignatureBadgeRenderer::renderToGraphics(badge, graphics));
  const SignatureBadge time("x", std::chrono::system_clock::from_time_t(1'741'165'622), {});
  EXPECT_EQ(time.formattedTimestamp().size(), 19u);
  EXPECT_EQ(time.formattedTimestamp()[2], '.');
  EXPECT_EQ(time.formattedTimestamp()[13], ':');
}

}  // namespace
}  // namespace velmora::sigcard
