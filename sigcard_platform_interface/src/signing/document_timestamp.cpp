#include "signing/document_timestamp.hpp"

#include "dev_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "models/signing_config.hpp"
#include "pdf_document.hpp"
#include "signing/external_signer.hpp"
#include "signing/incremental_update.hpp"

#include <chrono>
#include <cstdio>
#include <regex>

namespace velmora::sigcard {
namespace {

constexpr std::string_view kLog = "sigcard";
constexpr std::string_view kByteRangePlaceholder =
    "/ByteRange [0 0000000000 0000000000 0000000000]";

void warn(const std::string& message) { devlog::warning(message, kLog); }

// The dictionary text with `field` appended to its first "/Fields [...]", or
// nullopt when it has no field list.
std::optional<std::string> withField(const std::string& dictionary, const std::string& field) {
  static const std::regex kFields(R"(/Fields\s*\[([^\]]*)\])");
  std::smatch match;
  if (!std::regex_search(dictionary, match, kFields)) return std::nullopt;
  std::string list = match[1].str();
  const auto first = list.find_first_not_of(" \t\r\n\f");
  list = first == std::string::npos
             ? ""
             : list.substr(first, list.find_last_not_of(" \t\r\n\f") - first + 1);
  return match.prefix().str() + "/Fields [" + list + " " + field + "]" + match.suffix().str();
}

// Links the field through the text of the last classic section (and, for the
// form dictionary, the one before it). False when the text does not show it.
bool linkByText(std::string_view text, incremental::OpenedIncrement& increment,
                const std::string& field) {
  const auto catalogAt =
      incremental::findObjectOffsetInXref(text, increment.previousOffset, increment.rootNumber);
  if (!catalogAt) return false;
  const std::size_t open = text.find("<<", *catalogAt);
  if (open == std::string_view::npos) return false;
  const std::string catalog =
      incremental::normaliseLineEnds(incremental::extractDictContent(text, open + 2));
  if (auto changed = withField(catalog, field)) {
    increment.writeObject(increment.rootNumber, "<<" + *changed + ">>");
    return true;
  }
  static const std::regex kAcroForm(R"(/AcroForm\s+(\d+)\s+\d+\s+R)");
  std::smatch match;
  if (!std::regex_search(catalog, match, kAcroForm)) return false;
  const int form = std::stoi(match[1].str());
  auto formAt = incremental::findObjectOffsetInXref(text, increment.previousOffset, form);
  if (!formAt) {
    const std::size_t previous =
        incremental::findPrevXrefOffset(text, increment.previousOffset).value_or(0);
    formAt = incremental::findObjectOffsetInXref(text, previous, form);
  }
  if (!formAt) return false;
  const std::size_t formOpen = text.find("<<", *formAt);
  if (formOpen == std::string_view::npos) return false;
  const auto changed = withField(incremental::extractDictContent(text, formOpen + 2), field);
  if (!changed) return false;
  increment.writeObject(form, "<<" + *changed + ">>");
  return true;
}

}  // namespace

std::optional<Bytes> addDocumentTimestamp(BytesView pdf, const TsaRetryTiming& timing) {
  try {
    const std::string_view text = textOf(pdf);
    auto increment = incremental::openIncrement(pdf);
    if (!increment) return std::nullopt;
    const int n = increment->size;

    increment->offsets[n] = increment->buffer.size();
    incremental::writeAscii(increment->buffer,
                            std::to_string(n) +
                                " 0 obj\n<<\n/Type /DocTimeStamp\n"
                                "/Filter /Adobe.PPKLite\n/SubFilter /ETSI.RFC3161\n");
    const std::size_t byteRangeAt = increment->buffer.size();
    incremental::writeAscii(increment->buffer,
                            std::string(kByteRangePlaceholder) + "\n/Contents <");
    const std::size_t contentsAt = increment->buffer.size();
    incremental::writeAscii(increment->buffer, std::string(kDocTimestampHexDigits, '0'));
    const std::size_t closingAt = increment->buffer.size();
    incremental::writeAscii(increment->buffer, ">\n>>\nendobj\n");

    const std::string fieldName =
        "DocTS_" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    const std::string field = std::to_string(n + 1) + " 0 R";
    increment->writeObject(n + 1,
                           "<</FT /Sig /T (" + fieldName + ") /V " + std::to_string(n) + " 0 R>>");

    // Link the field into the form. Where the text does not show the catalog or
    // the form dictionary (a cross-reference stream, an object stream), the
    // object model does: an unlinked timestamp would count for nothing.
    if (!linkByText(text, *increment, field)) {
      const auto rewritten = pdf::PdfDocument::open(pdf)->formWithField(field);
      increment->writeObject(rewritten.number, rewritten.text);
    }
    incremental::closeIncrement(*increment, n + 2);

    Bytes out = std::move(increment->buffer);
    const std::size_t length = out.size();
    const std::string byteRange = "/ByteRange [0 " + incremental::pad10(contentsAt - 1) + " " +
                                  incremental::pad10(closingAt + 1) + " " +
                                  incremental::pad10(length - closingAt - 1) + "]";
    if (byteRange.size() != kByteRangePlaceholder.size()) {
      warn("DocTimestamp: ByteRange length mismatch: expected " +
           std::to_string(kByteRangePlaceholder.size()) + ", got " +
           std::to_string(byteRange.size()));
      return std::nullopt;
    }
    std::copy(byteRange.begin(), byteRange.end(),
              out.begin() + static_cast<std::ptrdiff_t>(byteRangeAt));

    const BytesView covered(out);
    const Bytes digest =
        calculateSha256({covered.first(contentsAt - 1), covered.subspan(closingAt + 1)});

    TsaClient client(SigningConfig::defaultTsaUrl(), nullptr, timing);  // disposed by its destructor on every path
    try {
      const TimeStampResponse response = client.getTimestamp(digest);
      if (!response.isSuccess() || !response.timeStampToken()) {
        warn("DocTimestamp: TSA returned unsuccessful response");
        return std::nullopt;
      }
      const Bytes& token = *response.timeStampToken();
      if (token.size() > kDocTimestampHexDigits / 2) {
        warn("DocTimestamp: token too large (" + std::to_string(token.size()) + " > " +
             std::to_string(kDocTimestampHexDigits / 2) + ")");
        return std::nullopt;
      }
      const std::string hex = toHexLower(token);
      std::copy(hex.begin(), hex.end(), out.begin() + static_cast<std::ptrdiff_t>(contentsAt));
      devlog::log("DocTimestamp: added successfully (" + std::to_string(token.size()) + " bytes)",
                  kLog);
      return out;
    } catch (const TsaUnavailableException& error) {
      warn(std::string("DocTimestamp: TSA unavailable: ") + error.what());
      return std::nullopt;
    }
  } catch (const std::exception& error) {
    warn(std::string("DocTimestamp: error: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace velmora::sigcard
