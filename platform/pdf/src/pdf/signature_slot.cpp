/*
 * Fills a signature dictionary's fixed-width placeholders in place, so no offset in the laid-out
 * file moves. The calls build on one another: find locates the slot, writeByteRange must run
 * before digest because its text lies in the hashed bytes when laid out as slotEntries does, and
 * fill comes last, writing only inside the gap that digest skips. PrefixDigest carries a SHA-256
 * state from one digest to a later one over a longer file with the same beginning.
 */
#include "pdf/signature_slot.hpp"

#include "handles/openssl_handles.hpp"
#include "pdf/pdf_errors.hpp"

#include <algorithm>
#include <cstdio>

namespace velmora::pdf {
namespace {

// The result counts from the start of bytes, not from `from`, and is npos when nothing matches.
std::size_t findFrom(BytesView bytes, std::size_t from, std::string_view needle) {
  const std::string_view text = textOf(bytes);
  return text.find(needle, from);
}

std::shared_ptr<EVP_MD_CTX> newContext() {
  return std::shared_ptr<EVP_MD_CTX>(EVP_MD_CTX_new(), EVP_MD_CTX_free);
}

}  // namespace

PrefixDigest PrefixDigest::of(BytesView bytes) {
  const auto context = newContext();
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) {
    throw PdfError("SHA-256 of the file's first bytes failed");
  }
  PrefixDigest digest;
  digest.state_ = context;
  digest.length_ = bytes.size();
  return digest;
}

// Continues on a copy of the context, since other PrefixDigest objects may share this one's state.
// An empty state is refused, as there is nothing to continue.
PrefixDigest PrefixDigest::extended(BytesView more) const {
  if (empty()) throw PdfError("SHA-256 of the file's first bytes failed");
  const auto context = newContext();
  if (!context ||
      EVP_MD_CTX_copy_ex(context.get(), static_cast<const EVP_MD_CTX*>(state_.get())) != 1 ||
      EVP_DigestUpdate(context.get(), more.data(), more.size()) != 1) {
    throw PdfError("SHA-256 of the file's first bytes failed");
  }
  PrefixDigest digest;
  digest.state_ = context;
  digest.length_ = length_ + more.size();
  return digest;
}

Bytes PrefixDigest::value() const {
  if (empty()) return {};
  // Finalising ends a context's use for further updates, so it is done on a copy and the shared
  // state can still be extended.
  const UniqueHandle<EVP_MD_CTX> copy(EVP_MD_CTX_new());
  Bytes out(32);
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), static_cast<const EVP_MD_CTX*>(state_.get())) != 1 ||
      EVP_DigestFinal_ex(copy.get(), out.data(), &length) != 1) {
    throw PdfError("SHA-256 of the file's first bytes failed");
  }
  out.resize(length);
  return out;
}

std::string slotEntries(std::size_t contentsHexDigits) {
  return "/ByteRange " + std::string(kByteRangePlaceholder) + "\n/Contents <" +
         std::string(contentsHexDigits, '0') + ">";
}

SignatureSlot SignatureSlot::find(BytesView laid, std::size_t objectOffset) {
  SignatureSlot slot;
  // Searching from the object's offset passes over signature dictionaries earlier in the file.
  const std::size_t byteRange =
      findFrom(laid, objectOffset, "/ByteRange " + std::string(kByteRangePlaceholder));
  const std::size_t contents = findFrom(laid, objectOffset, "/Contents <");
  if (byteRange == std::string_view::npos || contents == std::string_view::npos) {
    throw PdfError("The signature dictionary has no placeholders");
  }
  // "/ByteRange " is 11 characters long, which leads to the "["; the 10 characters of "/Contents "
  // lead to the "<".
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
  // A number above ten digits would outgrow its field and no longer match the placeholder's width.
  // contentsOpen needs no check, being smaller than `after`.
  if (after > 9'999'999'999ULL || laid.size() - after > 9'999'999'999ULL) {
    throw PdfError("The PDF is too large for a signature's byte range");
  }
  // With "<" at 1000, ">" at 1201 and 1500 bytes in all, this gives 0, 1000, 1202 and 298, each of
  // the last three zero-padded to ten digits.
  char text[64];
  std::snprintf(text, sizeof(text), "[0 %010zu %010zu %010zu]", contentsOpen, after,
                laid.size() - after);
  std::copy(text, text + kByteRangePlaceholder.size(),
            laid.begin() + static_cast<std::ptrdiff_t>(byteRangeAt));
}

Bytes SignatureSlot::digest(BytesView laid, const PrefixDigest* from, PrefixDigest* keep) const {
  UniqueHandle<EVP_MD_CTX> hash(EVP_MD_CTX_new());
  Bytes digest(32);
  unsigned int length = 0;
  const std::size_t after = contentsClose + 1;
  std::size_t start = 0;
  bool ready = false;
  // A prefix reaching past "<" would include bytes of the gap, so it is ignored and hashing starts
  // from byte 0.
  if (from != nullptr && !from->empty() && from->length() <= contentsOpen) {
    const auto* state = static_cast<const EVP_MD_CTX*>(from->state_.get());
    ready = hash && EVP_MD_CTX_copy_ex(hash.get(), state) == 1;
    if (ready) start = from->length();
  }
  if (!ready) ready = hash && EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) == 1;
  if (!ready || EVP_DigestUpdate(hash.get(), laid.data() + start, contentsOpen - start) != 1) {
    throw PdfError("SHA-256 of the byte ranges failed");
  }
  // Taken before the second part is added, so the state covers exactly the first contentsOpen
  // bytes. A failed copy leaves `keep` as it was and does not affect the digest.
  if (keep != nullptr) {
    std::shared_ptr<EVP_MD_CTX> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (copy && EVP_MD_CTX_copy_ex(copy.get(), hash.get()) == 1) {
      keep->state_ = std::move(copy);
      keep->length_ = contentsOpen;
    }
  }
  if (EVP_DigestUpdate(hash.get(), laid.data() + after, laid.size() - after) != 1 ||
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
  const std::string hex = toHexLower(der);
  // Digits beyond the DER keep the placeholder's zeros: 90 bytes in a slot of 100 leave 20 of
  // them.
  std::copy(hex.begin(), hex.end(), laid.begin() + static_cast<std::ptrdiff_t>(contentsOpen + 1));
}

}  // namespace velmora::pdf
