#pragma once

// The visible signature: a badge with the QES icon, the signer's name in
// capitals and the local date and time of signing, in a new signature field.
// Geometry in points, origin at the page's (or template's) top left, y down.

#include "bytes/bytes.hpp"
#include "models/signing_config.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_template.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::sigcard {

class SignatureBadge {
 public:
  SignatureBadge(std::string signerName, std::chrono::system_clock::time_point timestamp,
                 Bytes icon);

  const std::string& signerName() const { return signerName_; }
  const Bytes& icon() const { return icon_; }
  std::string displayName() const { return normalizeDisplayName(signerName_); }
  // DD.MM.YYYY HH:MM:SS in local time.
  std::string formattedTimestamp() const;

  // Parenthesised remarks and the word "potpis" (any case) become blanks,
  // runs of white space one blank, and the ends are trimmed.
  static std::string normalizeDisplayName(std::string_view name);

 private:
  std::string signerName_;
  std::chrono::system_clock::time_point timestamp_;
  Bytes icon_;
};

struct BadgeSize {
  double width = 0;
  double height = 0;
};

class SignatureBadgeRenderer {
 public:
  static constexpr double kHeight = 40;
  static constexpr double kNameFontSize = 10;
  static constexpr double kTimestampFontSize = 8;

  static BadgeSize calculateBadgeSize(std::string_view signerName);
  static void renderToGraphics(const SignatureBadge& badge, pdf::PdfTemplate& graphics);

  // Full Unicode upper-case mapping of UTF-8 text (ß becomes SS).
  static std::string toUpper(std::string_view text);
  // The font's width, or 7.2 points per character when the font cannot map the text.
  static double measureTextWidth(const pdf::PdfFont& font, std::string_view text);

 private:
  static double calculateBadgeWidth(std::string_view displayName, const pdf::PdfFont& nameFont,
                                    const pdf::PdfFont& timestampFont);
  static void drawIcon(pdf::PdfTemplate& graphics, BytesView icon);
  static void drawText(pdf::PdfTemplate& graphics, const std::shared_ptr<pdf::PdfFont>& nameFont,
                       std::string_view name, std::string_view timestamp,
                       const std::shared_ptr<pdf::PdfFont>& timestampFont, double textWidth);
  static std::shared_ptr<pdf::PdfFont> nameFont();
  static std::shared_ptr<pdf::PdfFont> timestampFont();
};

// The automatic rectangle: badges in centred rows 10 points below the page top.
pdf::RectF calculateHeaderCenteredBounds(double pageClientWidth, BadgeSize size,
                                         int existingSignatures);

// A new, still unsigned, signature field: its name, where it goes, its appearance.
struct VisibleSignatureField {
  std::string name;
  int pageIndex = 0;
  pdf::RectF bounds;
  std::unique_ptr<pdf::PdfTemplate> appearance;
};

VisibleSignatureField createVisibleSignatureField(const std::optional<PageRect>& signatureRect,
                                                  int existingSignatures, BytesView icon,
                                                  const pdf::PdfDocument& document, int pageIndex,
                                                  std::string_view signerName);

}  // namespace velmora::sigcard
