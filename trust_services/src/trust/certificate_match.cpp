/*
 * Turns downloaded bodies into DER and decides by name and signature which certificate issued
 * which. Bodies are tried as plain DER first and as a single PEM block after that. The byte
 * versions parse and then hand over to the X509 version of issuedBy, where the decision is made
 * for all callers.
 */
#include "trust/certificate_match.hpp"

#include "trust/parsed_certificates.hpp"

#include <openssl/pem.h>

#include <limits>
#include <string_view>

namespace velmora::sigcard::certmatch {
namespace {

// The DER bytes of the only PEM block of `body` when its label is `label`.
std::optional<Bytes> singlePemBlock(BytesView body, std::string_view label) {
  const std::string_view text = textOf(body);
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  // Text ahead of the block is tolerated, but the first BEGIN line must carry the label, and a
  // second one of any label refuses the body.
  const auto first = text.find("-----BEGIN ");
  if (first == std::string_view::npos || text.compare(first, begin.size(), begin) != 0) {
    return std::nullopt;
  }
  if (text.find("-----BEGIN ", first + 1) != std::string_view::npos) return std::nullopt;
  // The BIO reads the memory of body without copying it, so body must stay alive until the block
  // is read.
  UniqueHandle<BIO> bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) return std::nullopt;
  std::optional<Bytes> der;
  if (name != nullptr && std::string_view(name) == label && length > 0) {
    der = Bytes(data, data + length);
  }
  // After a successful read these three buffers belong to the caller, whether or not the label
  // matched.
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

// d2i_X509_CRL moves the cursor past what it parsed; a cursor short of the end means trailing
// bytes, and the body is refused.
bool isOneCrl(BytesView der) {
  const unsigned char* cursor = der.data();
  UniqueHandle<X509_CRL> crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size())));
  return crl && cursor == der.data() + der.size();
}

}  // namespace

UniqueHandle<X509> parseCertificate(BytesView der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return nullptr;
  }
  return validation::parsedCertificate(der);
}

std::optional<Bytes> certificateFromBody(BytesView body) {
  if (parseCertificate(body)) return Bytes(body.begin(), body.end());
  auto der = singlePemBlock(body, "CERTIFICATE");
  if (der && parseCertificate(*der)) return der;
  return std::nullopt;
}

std::optional<Bytes> crlFromBody(BytesView body) {
  if (!body.empty() && isOneCrl(body)) return Bytes(body.begin(), body.end());
  auto der = singlePemBlock(body, "X509 CRL");
  if (der && isOneCrl(*der)) return der;
  return std::nullopt;
}

// The key is borrowed from parent and must not be freed. X509_verify can also return a negative
// value on error, hence the comparison with 1.
bool issuedBy(X509* child, X509* parent) {
  if (child == nullptr || parent == nullptr) return false;
  if (X509_NAME_cmp(X509_get_issuer_name(child), X509_get_subject_name(parent)) != 0) return false;
  EVP_PKEY* key = X509_get0_pubkey(parent);
  return key != nullptr && X509_verify(child, key) == 1;
}

// Bytes that do not parse become a null handle, which the other overload answers with false.
bool issuedBy(BytesView child, BytesView parent) {
  const auto childCertificate = parseCertificate(child);
  const auto parentCertificate = parseCertificate(parent);
  return issuedBy(childCertificate.get(), parentCertificate.get());
}

bool selfIssued(X509* certificate) { return issuedBy(certificate, certificate); }

std::optional<std::size_t> findIssuer(const std::vector<Bytes>& certificates, std::size_t index) {
  if (index >= certificates.size()) return std::nullopt;
  const auto child = parseCertificate(certificates[index]);
  if (!child) return std::nullopt;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    // Copies of the certificate are skipped as well: in {leaf, root, root} the second root would
    // otherwise count as the issuer of the first.
    if (i == index || certificates[i] == certificates[index]) continue;
    const auto candidate = parseCertificate(certificates[i]);
    if (issuedBy(child.get(), candidate.get())) return i;
  }
  return std::nullopt;
}

}  // namespace velmora::sigcard::certmatch
