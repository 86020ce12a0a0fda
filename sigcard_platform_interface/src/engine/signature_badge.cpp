/*
 * Turns a signer's name and an optional rectangle into an unsigned signature field with its drawn
 * appearance. createVisibleSignatureField reads the clock once, takes the caller's rectangle or
 * works one out from the measured text and the number of signatures, then creates a template of
 * that size and draws on it. Measuring and drawing both start from the normalised, upper-cased
 * name and the same fonts, so they must change together. An icon that cannot be drawn or a text
 * the font cannot measure has a fallback instead of ending the signing.
 */
#include "engine/signature_badge.hpp"

#include "engine/badge_font.hpp"
#include "pdf/pdf_font.hpp"

#include <locale.h>
#include <wctype.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <regex>
#include <stdexcept>

namespace velmora::sigcard {
namespace {

constexpr pdf::Rgb kBlack{0, 0, 0};
constexpr pdf::Rgb kGrey{100, 100, 100};
// Measured in place of the real time, so the badge width depends on the name alone and not on the
// moment of signing.
constexpr std::string_view kTimestampSample = "DD.MM.YYYY HH:MM:SS";

std::string collapseWhiteSpace(const std::string& text) {
  static const std::regex kWhiteSpace(R"(\s+)");
  std::string collapsed = std::regex_replace(text, kWhiteSpace, " ");
  const auto first = collapsed.find_first_not_of(' ');
  // An empty text, or one of blanks alone, ends here; the substr below needs both positions to
  // exist.
  if (first == std::string::npos) return "";
  const auto last = collapsed.find_last_not_of(' ');
  return collapsed.substr(first, last - first + 1);
}

// Writes one code point as one to four UTF-8 bytes. The caller passes a valid code point, as
// nothing is checked here. For example U+010D takes the second branch: 0xC0 | 4 gives C4 and 0x80
// | 0x0D gives 8D.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

SignatureBadge::SignatureBadge(std::string signerName,
                               std::chrono::system_clock::time_point timestamp, Bytes icon)
    : signerName_(std::move(signerName)), timestamp_(timestamp), icon_(std::move(icon)) {}

std::string SignatureBadge::formattedTimestamp() const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(timestamp_);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[96];
  // tm_mon counts from 0 and tm_year from 1900, hence the additions. Zero padding keeps the length
  // of kTimestampSample for four-digit years: 5 March 2024 at 9:07:03 becomes 05.03.2024 09:07:03.
  std::snprintf(buffer, sizeof(buffer), "%02d.%02d.%d %02d:%02d:%02d", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string SignatureBadge::normalizeDisplayName(std::string_view name) {
  static const std::regex kRemark(R"(\([^)]*\))");
  static const std::regex kPotpis(R"(\bpotpis\b)", std::regex::icase);
  // The remark is replaced by a blank, not by nothing, so that "Ana(x)Kos" stays two words;
  // collapseWhiteSpace then removes the surplus blanks. A parenthesis that is never closed does
  // not match and stays.
  std::string text = std::regex_replace(std::string(name), kRemark, " ");
  text = std::regex_replace(text, kPotpis, " ");
  return collapseWhiteSpace(text);
}

std::string SignatureBadgeRenderer::toUpper(std::string_view text) {
  // glibc's C.UTF-8 carries the Unicode simple case mappings; the one full
  // mapping that matters for our scripts (sharp s) is added by hand.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  for (char32_t cp : pdf::decodeUtf8(text)) {
    // One character becomes two, so the result can be longer than the input: six characters of
    // "straße" give the seven of "STRASSE". Widths must therefore be measured after this mapping.
    if (cp == 0xDF) {
      out += "SS";
      continue;
    }
    char32_t upper = cp;
    if (cp < 0x80) {
      if (cp >= 'a' && cp <= 'z') upper = cp - 32;
    } else if (utf8 != static_cast<locale_t>(0)) {
      upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    }
    appendUtf8(out, upper);
  }
  return out;
}

double SignatureBadgeRenderer::measureTextWidth(const pdf::PdfFont& font, std::string_view text) {
  try {
    return font.measureString(text);
  } catch (const std::invalid_argument&) {
    // Counts code points rather than bytes, so an accented letter counts once: ten characters give
    // 72 points.
    return static_cast<double>(pdf::decodeUtf8(text).size()) * 7.2;
  }
}

std::shared_ptr<pdf::PdfFont> SignatureBadgeRenderer::nameFont() {
  return std::make_shared<pdf::PdfFont>(badgeFontBoldBytes(), kNameFontSize);
}

std::shared_ptr<pdf::PdfFont> SignatureBadgeRenderer::timestampFont() {
  return std::make_shared<pdf::PdfFont>(badgeFontRegularBytes(), kTimestampFontSize);
}

double SignatureBadgeRenderer::calculateBadgeWidth(std::string_view displayName,
                                                   const pdf::PdfFont& nameFontValue,
                                                   const pdf::PdfFont& timestampFontValue) {
  const double nameWidth = measureTextWidth(nameFontValue, toUpper(displayName));
  const double timeWidth = measureTextWidth(timestampFontValue, kTimestampSample);
  // The 45 points are the 40 to the left of the text, where the icon sits, and 5 to its right. A
  // widest text of 90 gives 135, one of 50 is raised from 95 to 120, and anything above 205 is
  // held at 250.
  return std::clamp(std::max(nameWidth, timeWidth) + 45, 120.0, 250.0);
}

// Normalises the name just as displayName() does for drawing, so renderToGraphics arrives at the
// same width.
BadgeSize SignatureBadgeRenderer::calculateBadgeSize(std::string_view signerName) {
  const std::string displayName = SignatureBadge::normalizeDisplayName(signerName);
  return {calculateBadgeWidth(displayName, *nameFont(), *timestampFont()), kHeight};
}

void SignatureBadgeRenderer::drawIcon(pdf::PdfTemplate& graphics, BytesView icon) {
  const pdf::RectF box{5, 10, 35, 40};
  try {
    graphics.drawImage(icon, box);
  } catch (const std::exception&) {
    // A grey square takes the icon's place, so a missing or unreadable image does not stop the
    // signature.
    graphics.fillRectangle(kGrey, box);
  }
}

void SignatureBadgeRenderer::drawText(pdf::PdfTemplate& graphics,
                                      const std::shared_ptr<pdf::PdfFont>& nameFontValue,
                                      std::string_view name, std::string_view timestamp,
                                      const std::shared_ptr<pdf::PdfFont>& timestampFontValue,
                                      double textWidth) {
  // The two lines of text share the left edge at 40 and meet at y = 25; the lower one ends at 40,
  // the badge's full height.
  graphics.drawString(name, nameFontValue, kBlack, {40, 10, 40 + textWidth, 25});
  graphics.drawString(timestamp, timestampFontValue, kGrey, {40, 25, 40 + textWidth, 40});
}

void SignatureBadgeRenderer::renderToGraphics(const SignatureBadge& badge,
                                              pdf::PdfTemplate& graphics) {
  const auto nameFontValue = nameFont();
  const auto timestampFontValue = timestampFont();
  const std::string displayName = badge.displayName();
  // Worked out again from the name, not read from the template, whose size may come from the
  // caller's rectangle.
  const double badgeWidth = calculateBadgeWidth(displayName, *nameFontValue, *timestampFontValue);
  drawIcon(graphics, badge.icon());
  // 30 + 15 takes off the same 45 points that calculateBadgeWidth added: a badge 120 wide leaves
  // 75 for the text.
  drawText(graphics, nameFontValue, toUpper(displayName), badge.formattedTimestamp(),
           timestampFontValue, badgeWidth - 30 - 15);
}

pdf::RectF calculateHeaderCenteredBounds(double pageClientWidth, BadgeSize size,
                                         int existingSignatures) {
  const double w = size.width;
  const double h = size.height;
  // How many badges with 10-point gaps fit beside the margins: a page 595 wide and a badge of 180
  // give 575 / 190, so 3. The lower limit of 1 keeps the divisions below from dividing by zero on
  // a narrow page.
  const long perRow =
      std::clamp(static_cast<long>(std::floor((pageClientWidth - 20) / (w + 10))), 1L, 100L);
  // A negative count is taken as zero, so row and column cannot be negative.
  const long n = std::max(existingSignatures, 0);
  const long row = n / perRow;
  const long column = n % perRow;
  const long inRow = n < perRow ? n + 1 : column + 1;
  const double left =
      (pageClientWidth - (static_cast<double>(inRow) * w + static_cast<double>(inRow - 1) * 10)) /
          2 +
      static_cast<double>(column) * (w + 10);
  // Rows are 50 points apart, the 40 of kHeight and a gap of 10: with 3 per row and 4 existing
  // signatures, row is 1 and top is 60.
  const double top = static_cast<double>(row) * 50 + 10;
  return {left, top, left + w, top + h};
}

VisibleSignatureField createVisibleSignatureField(const std::optional<PageRect>& signatureRect,
                                                  int existingSignatures, BytesView icon,
                                                  const pdf::PdfDocument& document, int pageIndex,
                                                  std::string_view signerName) {
  // Read once, so the time printed on the badge and the number in the field's name are the same
  // instant.
  const auto now = std::chrono::system_clock::now();
  const SignatureBadge badge(std::string(signerName), now, Bytes(icon.begin(), icon.end()));
  VisibleSignatureField field;
  field.pageIndex = pageIndex;
  BadgeSize appearanceSize;
  if (signatureRect) {
    // The caller's rectangle is used as given, and existingSignatures then plays no part.
    field.bounds = {signatureRect->left, signatureRect->top, signatureRect->right(),
                    signatureRect->bottom()};
    appearanceSize = {signatureRect->width, signatureRect->height};
  } else {
    appearanceSize = SignatureBadgeRenderer::calculateBadgeSize(signerName);
    field.bounds = calculateHeaderCenteredBounds(document.pageClientSize(pageIndex).width,
                                                 appearanceSize, existingSignatures);
  }
  field.name =
      "Signature_" +
      std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  // The template has its own origin at its top left, so drawing does not depend on where the
  // bounds lie on the page.
  field.appearance =
      std::make_unique<pdf::PdfTemplate>(appearanceSize.width, appearanceSize.height);
  SignatureBadgeRenderer::renderToGraphics(badge, *field.appearance);
  return field;
}

}  // namespace velmora::sigcard
