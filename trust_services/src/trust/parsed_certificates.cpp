#include "trust/parsed_certificates.hpp"

#include <openssl/x509.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace velmora::validation {
namespace {

// Certificates parsed before, by their whole bytes. Decoding one is most of
// what a chain walk costs (OpenSSL finds a decoder for its key each time),
// and one signing or validation asks for the same few certificates dozens of
// times. A parsed certificate is only read by its users, so one object
// serves them all (each holds a reference of its own).
class ParsedCertificates {
 public:
  UniqueHandle<X509> find(BytesView der) {
    const std::lock_guard lock(mutex_);
    const auto held = held_.find(der);
    if (held == held_.end() || X509_up_ref(held->second.get()) != 1) return nullptr;
    return UniqueHandle<X509>(held->second.get());
  }

  void keep(BytesView der, X509* certificate) {
    // No real certificate is this large; a file's store may hold any size,
    // and a viewer open for days must not keep what one file chose.
    if (der.size() > kMaxKeptBytes) return;
    const std::lock_guard lock(mutex_);
    // A bound on what hostile input can make us hold, in count and in
    // bytes: past either, start again.
    if (held_.size() >= kLimit || heldBytes_ + der.size() > kMaxHeldBytes) {
      held_.clear();
      heldBytes_ = 0;
    }
    if (held_.contains(der) || X509_up_ref(certificate) != 1) return;
    held_.emplace(Bytes(der.begin(), der.end()), UniqueHandle<X509>(certificate));
    heldBytes_ += der.size();
  }

 private:
  static constexpr std::size_t kLimit = 512;
  static constexpr std::size_t kMaxKeptBytes = 64 * 1024;
  static constexpr std::size_t kMaxHeldBytes = 4 * 1024 * 1024;
  std::size_t heldBytes_ = 0;
  struct ByBytes {
    using is_transparent = void;
    bool operator()(BytesView a, BytesView b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  std::mutex mutex_;
  std::map<Bytes, UniqueHandle<X509>, ByBytes> held_;
};

ParsedCertificates& parsedCertificates() {
  static ParsedCertificates parsed;
  return parsed;
}

}  // namespace

UniqueHandle<X509> parsedCertificate(BytesView der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return nullptr;
  }
  if (auto known = parsedCertificates().find(der)) return known;
  const unsigned char* cursor = der.data();
  UniqueHandle<X509> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate || cursor != der.data() + der.size()) return nullptr;
  parsedCertificates().keep(der, certificate.get());
  return certificate;
}

}  // namespace velmora::validation
