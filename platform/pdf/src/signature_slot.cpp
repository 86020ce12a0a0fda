/*
 * Reserves room for a signature inside a PDF and fills it in place, so no offset moves once the
 * file is laid out. The placeholders are written first and then located by search. The byte range
 * must be written before the digest is taken, because it is itself hashed; the signature goes in
 * last, touching only bytes the digest skips.
 */
#include "signature_slot.hpp"

#include "openssl_handles.hpp"
#include "pdf_errors.hpp"

#include <algorithm>
#include <cstdio>

namespace velmora::pdf {
namespace {

std::size_t findFrom(BytesView bytes, std::size_t from, std::string_view needle) {
  const std::string_view text = textOf(bytes);
  return text.find(needle, from);
}

}  // namespace

std::string slotEntries(std::size_t contentsHexDigits) {
  return "/ByteRange " + std::string(kByteRangePlaceholder) + "\n/Contents <" +
         std::string(contentsHexDigits, '0') + ">";
}

SignatureSlot SignatureSlot::find(BytesView laid, std::size_t objectOffset) {
  SignatureSlot slot;
  // Searching from the object's own offset keeps entries of earlier signatures in the file from
  // matching.
  const std::size_t byteRange = findFrom(laid, objectOffset, "/ByteRange " + std::string(kByteRangePlaceholder));
  const std::size_t contents = findFrom(laid, objectOffset, "/Contents <");
  if (byteRange == std::string_view::npos || contents == std::string_view::npos) {
    throw PdfError("The signature dictionary has no placeholders");
  }
  // Adding 11 lands on the range's opening bracket; adding 10 lands on "<" itself, not on the
  // first hex digit.
  slot.byteRangeAt = byteRange + 11;
  slot.contentsOpen = contents + 10;
  slot.contentsClose = findFrom(laid, slot.contentsOpen, ">");
  if (slot.contentsClose == std::string_view::npos) {
    throw PdfError("The signature's /Contents placeholder is not closed");
  }
  return slot;
}

void SignatureSlot::writeByteRange(Bytes& laid) const {
  const std::size_t after = contentsClose + 1;
  // %010zu pads but never truncates, so an eleventh digit would outgrow the fixed width.
  if (after > 9'999'999'999ULL || laid.size() - after > 9'999'999'999ULL) {
    throw PdfError("The PDF is too large for a signature's byte range");
  }
  char text[64];
  std::snprintf(text, sizeof(text), "[0 %010zu %010zu %010zu]", contentsOpen, after,
                laid.size() - after);
  std::copy(text, text + kByteRangePlaceholder.size(),
            laid.begin() + static_cast<std::ptrdiff_t>(byteRangeAt));
}

Bytes SignatureSlot::digest(BytesView laid) const {
  UniqueHandle<EVP_MD_CTX> hash(EVP_MD_CTX_new());
  Bytes digest(32);
  unsigned int length = 0;
  // The gap includes both angle brackets: with "<" at 100 and ">" at 133, bytes 0 to 99 and 134
  // onwards are hashed.
  const std::size_t after = contentsClose + 1;
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(hash.get(), laid.data(), contentsOpen) != 1 ||
      EVP_DigestUpdate(hash.get(), laid.data() + after, laid.size() - after) != 1 ||
      EVP_DigestFinal_ex(hash.get(), digest.data(), &length) != 1) {
    throw PdfError("SHA-256 of the byte ranges failed");
  }
  return digest;
}

void SignatureSlot::fill(Bytes& laid, BytesView der) const {
  if (der.size() > capacity()) {
    throw PdfError("The signature (" + std::to_string(der.size()) +
                   " bytes) does not fit its placeholder of " + std::to_string(capacity()) +
                   " bytes");
  }
  // A shorter DER leaves the placeholder's remaining zeros: AB 01 in 32 digits becomes "ab01" and
  // 28 zeros.
  const std::string hex = toHexLower(der);
  std::copy(hex.begin(), hex.end(), laid.begin() + static_cast<std::ptrdiff_t>(contentsOpen + 1));
}

}  // namespace velmora::pdf
