/*
 * Adds a timestamp to a PDF signature that is already in place, and reads CMS parts back out of
 * signed files. timestampedCms finds the last hex /Contents, hashes the signature value in its
 * CMS, asks the TSA for a token and rebuilds the CMS around it; embedTimestamp then returns a new
 * file and embedTimestampInPlace overwrites the caller's. The signature covers the bytes around
 * the placeholder, so the placeholder must keep its length and a CMS too big for it is given up.
 * The CMS readers walk one path: ContentInfo, SignedData, its last element, then the first
 * SignerInfo.
 */
#include "signing/signature_timestamp.hpp"

#include "signing/engine_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "signing/external_signer.hpp"

#include <cctype>
#include <stdexcept>

namespace velmora::sigcard::signature_timestamp {

using enginelog::info;
using enginelog::warn;
namespace {


bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All pairs as bytes, white space skipped, a final single digit ignored.
Bytes hexToBytes(std::string_view hex) {
  Bytes out;
  out.reserve(hex.size() / 2);
  // Holds the first digit of a pair until its second arrives, and -1 in between. "4 a 3" gives the
  // single byte 0x4A: the space inside a pair is skipped and the last 3 finds no partner.
  int high = -1;
  for (char c : hex) {
    if (isSpace(c)) continue;
    const int value = hexDigit(c);
    if (high < 0) {
      high = value < 0 ? -2 : value;
      if (high == -2) throw std::invalid_argument(std::string("Invalid hex digit '") + c + "'");
      continue;
    }
    if (value < 0) throw std::invalid_argument(std::string("Invalid hex digit '") + c + "'");
    out.push_back(static_cast<std::uint8_t>((high << 4) | value));
    high = -1;
  }
  return out;
}

// Zero padding and a CMS whose last byte is zero look alike. When the outer
// DER element declares more bytes than survived the trimming, and the padded
// bytes hold them, the element is taken whole: otherwise about one signature
// in 256 (those whose signature value ends in 00) would lose its timestamp
// and get a VRI key over the wrong bytes.
Bytes completeDerElement(Bytes trimmed, BytesView padded) {
  try {
    const asn1::DerElement element = asn1::readElement(padded);
    // For 30 03 02 01 00 followed by padding, trimming leaves four bytes while the header declares
    // five in all, so the five are returned. An element that does not parse leaves the trimmed
    // bytes as they are.
    if (element.encoded.size() > trimmed.size()) {
      return Bytes(element.encoded.begin(), element.encoded.end());
    }
  } catch (const asn1::MalformedEncoding&) {
  }
  return trimmed;
}

asn1::DerElement expectSequence(BytesView bytes, const char* what) {
  const asn1::DerElement element = asn1::readElement(bytes);
  if (element.tag != asn1::tag::kSequence) {
    throw std::runtime_error(std::string(what) + " is not a SEQUENCE");
  }
  return element;
}

// "/Contents" + white space + "<" : the offset just after the "<" of the last match.
std::optional<std::size_t> lastContentsOpening(std::string_view text) {
  std::size_t at = text.size();
  // Searching from at - 1 makes each round start further left, so the loop ends. A /Contents
  // followed by a reference such as 12 0 R has no "<" and is passed over.
  while (at > 0 && (at = text.rfind("/Contents", at - 1)) != std::string_view::npos) {
    std::size_t pos = at + 9;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '<') return pos + 1;
    if (at == 0) break;
  }
  return std::nullopt;
}

}  // namespace

// Also cuts zeros that belong to the data, so a caller that needs the exact CMS follows up with
// completeDerElement. All-zero input gives an empty result, by which timestampedCms knows an
// unfilled placeholder.
Bytes hexToBytesTrimmed(std::string_view hex) {
  Bytes bytes = hexToBytes(hex);
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

std::optional<Bytes> extractCmsSignatureValue(BytesView cms) {
  try {
    const auto contentInfo = expectSequence(cms, "ContentInfo").children();
    if (contentInfo.size() < 2) return std::nullopt;
    const auto signedData = expectSequence(contentInfo[1].content, "SignedData").children();
    if (signedData.empty()) return std::nullopt;
    // signerInfos is taken from the back because the optional certificates and CRLs before it
    // shift its index.
    const auto signerInfo = expectSequence(signedData.back().content, "SignerInfo").children();
    // The signature is the SignerInfo's only OCTET STRING at this level: a key identifier naming
    // the signer is context-tagged, and the message digest sits inside the signed attributes.
    for (const auto& element : signerInfo) {
      if (element.tag == asn1::tag::kOctetString) {
        return Bytes(element.content.begin(), element.content.end());
      }
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    warn(std::string("Timestamp [extractSignatureValue] error: ") + error.what());
    return std::nullopt;
  }
}

// Returns the whole unsigned attributes field, [1] { SEQUENCE { OID, SET { token } } }, with the
// implicit [1] standing in for the outer SET tag. The token goes in as is, so it must be one
// complete DER element.
Bytes buildTimestampAttrDer(BytesView token) {
  const Bytes attribute = asn1::encodeSequence(
      {asn1::encodeOid(kOidTimeStampToken), asn1::encodeElement(asn1::tag::kSet, token)});
  return asn1::encodeElement(asn1::tag::contextConstructed(1), attribute);
}

std::optional<Bytes> addTimestampUnsignedAttr(BytesView cms, BytesView token) {
  try {
    const auto contentInfo = expectSequence(cms, "ContentInfo").children();
    if (contentInfo.size() < 2) return std::nullopt;
    const auto signedData = expectSequence(contentInfo[1].content, "SignedData").children();
    if (signedData.empty()) return std::nullopt;
    const asn1::DerElement& signerInfos = signedData.back();
    const auto signerInfo = expectSequence(signerInfos.content, "SignerInfo").children();
    // Unsigned attributes come last in a SignerInfo. When they are there already the CMS goes back
    // unchanged, so running this on its own output adds nothing.
    if (!signerInfo.empty() && signerInfo.back().tag == asn1::tag::contextConstructed(1)) {
      return Bytes(cms.begin(), cms.end());
    }
    // The old elements are copied byte for byte, since the signature covers the signed attributes'
    // encoding. The rebuild then goes from the inside out, as every enclosing length grows with
    // the token.
    std::vector<Bytes> parts;
    for (const auto& element : signerInfo)
      parts.emplace_back(element.encoded.begin(), element.encoded.end());
    parts.push_back(buildTimestampAttrDer(token));
    const Bytes newSignerInfo = asn1::encodeSequence(parts);
    const Bytes newSignerInfos = asn1::encodeElement(signerInfos.tag, newSignerInfo);
    std::vector<Bytes> dataParts;
    for (std::size_t i = 0; i + 1 < signedData.size(); ++i) {
      dataParts.emplace_back(signedData[i].encoded.begin(), signedData[i].encoded.end());
    }
    dataParts.push_back(newSignerInfos);
    const Bytes newSignedData = asn1::encodeSequence(dataParts);
    const Bytes wrapper = asn1::encodeElement(contentInfo[1].tag, newSignedData);
    return asn1::encodeSequence({contentInfo[0].encoded, wrapper});
  } catch (const std::exception& error) {
    warn(std::string("Timestamp [addUnsignedAttrs] error: ") + error.what());
    return std::nullopt;
  }
}

// a and b bound the digits between the angle brackets. The file keeps its length only if b - a is
// even and the digits fit: for a range of 10, a 3-byte CMS gives 6 digits and two pairs of
// padding.
Bytes replaceCmsHex(BytesView file, std::size_t a, std::size_t b, BytesView cms) {
  std::string hex = toHexLower(cms);
  while (hex.size() < b - a) hex += "00";
  Bytes out;
  reserveLarge(out, file.size() - (b - a) + hex.size());
  out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(a));
  out.insert(out.end(), hex.begin(), hex.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(b), file.end());
  return out;
}

std::optional<Bytes> extractSignatureBytes(BytesView file) {
  const std::string_view text = textOf(file);
  // The last "/Contents\s*<([0-9A-Fa-f\s]+)>".
  std::size_t at = text.size();
  while (at > 0 && (at = text.rfind("/Contents", at - 1)) != std::string_view::npos) {
    std::size_t pos = at + 9;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '<') {
      const std::size_t start = pos + 1;
      std::size_t end = start;
      while (end < text.size() && (hexDigit(text[end]) >= 0 || isSpace(text[end]))) ++end;
      // Unlike lastContentsOpening, this accepts only a closed string of digits and white space,
      // and otherwise goes on to an earlier /Contents.
      if (end > start && end < text.size() && text[end] == '>') {
        const Bytes all = hexToBytes(text.substr(start, end - start));
        std::size_t first = 0;
        while (first < all.size() && all[first] == 0) ++first;
        std::size_t last = all.size();
        while (last > first && all[last - 1] == 0) --last;
        // A string of nothing but zeros ends the search instead of falling back to an earlier
        // signature.
        if (last == first) return std::nullopt;
        const BytesView padded = BytesView(all).subspan(first);
        return completeDerElement(
            Bytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(last - first)),
            padded);
      }
    }
    if (at == 0) break;
  }
  return std::nullopt;
}

std::vector<Bytes> extractCertificatesFromSignedData(const asn1::DerElement& signedData) {
  std::vector<Bytes> certificates;
  for (const auto& element : signedData.children()) {
    // Only direct children are looked at, so the [0] inside the encapsulated content is not
    // mistaken for the certificates field.
    if (element.tag != asn1::tag::contextConstructed(0)) continue;
    for (const auto& item : asn1::readElements(element.content)) {
      // Plain certificates are SEQUENCEs; the other kinds allowed here carry context tags and are
      // left out.
      if (item.tag == asn1::tag::kSequence)
        certificates.emplace_back(item.encoded.begin(), item.encoded.end());
    }
    break;
  }
  return certificates;
}

std::optional<Bytes> extractTimestampTokenFromCms(BytesView cms) {
  try {
    const auto contentInfo = expectSequence(cms, "ContentInfo").children();
    if (contentInfo.size() < 2) return std::nullopt;
    const auto signedData = expectSequence(contentInfo[1].content, "SignedData").children();
    if (signedData.empty()) return std::nullopt;
    const auto signerInfo = expectSequence(signedData.back().content, "SignerInfo").children();
    for (const auto& element : signerInfo) {
      if (element.tag != asn1::tag::contextConstructed(1)) continue;
      for (const auto& attribute : asn1::readElements(element.content)) {
        if (attribute.tag != asn1::tag::kSequence) continue;
        const auto parts = attribute.children();
        if (parts.size() < 2 || parts[0].tag != asn1::tag::kOid ||
            asn1::decodeOid(parts[0].content) != kOidTimeStampToken) {
          continue;
        }
        if (parts[1].content.empty()) continue;
        const auto token = asn1::readElement(parts[1].content);
        if (token.tag != asn1::tag::kSequence) continue;
        // extractTsaCertificatesFromCms indexes element 1 of the token without a check and depends
        // on this one.
        if (token.children().size() < 2) continue;
        return Bytes(token.encoded.begin(), token.encoded.end());
      }
      return std::nullopt;
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    warn(std::string("TSA cert extraction error: ") + error.what());
    return std::nullopt;
  }
}

std::vector<Bytes> extractTsaCertificatesFromCms(BytesView cms) {
  const auto token = extractTimestampTokenFromCms(cms);
  if (!token) return {};
  try {
    const auto tokenParts = asn1::readElement(*token).children();
    return extractCertificatesFromSignedData(
        expectSequence(tokenParts[1].content, "token SignedData"));
  } catch (const std::exception& error) {
    warn(std::string("TSA cert extraction error: ") + error.what());
    return {};
  }
}

namespace {

// The placeholder's digit range [a, b) and the CMS with its timestamp that
// fits it, or nullopt when no timestamp could be had.
struct PlacedCms {
  std::size_t a = 0;
  std::size_t b = 0;
  Bytes cms;
};

std::optional<PlacedCms> timestampedCms(BytesView file, const SigningConfig& config,
                                        const TsaRetryTiming& timing,
                                        std::unique_ptr<http::HttpClient> http) {
  const std::string_view text = textOf(file);
  const auto a = lastContentsOpening(text);
  if (!a) return std::nullopt;
  const std::size_t b = text.find('>', *a);
  if (b == std::string_view::npos) return std::nullopt;
  // Counted in bytes, two digits each: 16384 digits hold a CMS of 8192 bytes.
  const std::size_t capacity = (b - *a) / 2;

  const Bytes padded = hexToBytes(text.substr(*a, b - *a));
  Bytes cms = hexToBytesTrimmed(text.substr(*a, b - *a));
  if (cms.empty()) return std::nullopt;
  cms = completeDerElement(std::move(cms), padded);

  const auto signatureValue = extractCmsSignatureValue(cms);
  if (!signatureValue) {
    warn("Timestamp: could not extract signature value from CMS");
    return std::nullopt;
  }
  // A signature timestamp covers the signature value alone, not the CMS or file around it.
  const Bytes digest = calculateSha256(*signatureValue);

  TsaClient client(config.tsaUrl(), std::move(http), timing);  // disposed by its destructor on every path
  // Only TsaUnavailableException is turned into nullopt here; other exceptions reach the caller of
  // embedTimestamp or embedTimestampInPlace.
  try {
    const TimeStampResponse response = client.getTimestamp(digest);
    if (!response.isSuccess() || !response.timeStampToken()) {
      warn("Timestamp: TSA returned unsuccessful response");
      return std::nullopt;
    }
    const auto rebuilt = addTimestampUnsignedAttr(cms, *response.timeStampToken());
    if (!rebuilt) return std::nullopt;
    if (rebuilt->size() <= capacity) return PlacedCms{*a, b, std::move(*rebuilt)};
    warn("Timestamp: CMS with timestamp (" + std::to_string(rebuilt->size()) +
         ") exceeds /Contents capacity (" + std::to_string(capacity) + ")");
    return std::nullopt;
  } catch (const TsaUnavailableException& error) {
    warn(std::string("Timestamp: TSA unavailable: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<Bytes> embedTimestamp(BytesView file, const SigningConfig& config,
                                    const TsaRetryTiming& timing,
                                    std::unique_ptr<http::HttpClient> http) {
  auto placed = timestampedCms(file, config, timing, std::move(http));
  if (!placed) return std::nullopt;
  return replaceCmsHex(file, placed->a, placed->b, placed->cms);
}

bool embedTimestampInPlace(Bytes& file, const SigningConfig& config, const TsaRetryTiming& timing,
                           std::unique_ptr<http::HttpClient> http) {
  auto placed = timestampedCms(file, config, timing, std::move(http));
  // Nothing has been written at this point, so false means file is unchanged.
  if (!placed) return false;
  // The same digits as replaceCmsHex writes, over the placeholder itself.
  std::string hex = toHexLower(placed->cms);
  while (hex.size() < placed->b - placed->a) hex += "00";
  // std::copy does not grow the file, so this relies on the capacity check in timestampedCms to
  // stay within the placeholder.
  std::copy(hex.begin(), hex.end(), file.begin() + static_cast<std::ptrdiff_t>(placed->a));
  return true;
}

}  // namespace velmora::sigcard::signature_timestamp
