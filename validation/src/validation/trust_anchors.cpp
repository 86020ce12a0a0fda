// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/trust_anchors.hpp"

#include "openssl_handles.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace velmora::validation {
namespace {

// Debian's bundle of the system's trusted roots.
constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
// A trust file larger than this is no certificate list.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// Gathers the DER certificates that count as trust anchors from files, folders and the
// environment. systemAndUserTrustAnchors only collects paths; nothing is opened until anchors()
// runs, which passes each path through addPath, readFile and certificatesOf, so a file changed in
// between is seen by the next call. A path that is missing, not a regular file or over the size
// limit reads as empty bytes, and empty bytes yield no certificates, so one bad path leaves the
// others in effect.
Bytes readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The extension is the last one and its case counts: "root.crt" passes, "root.PEM" and
// "root.crt.bak" do not.
bool looksLikeCertificateFile(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".pem" || extension == ".crt" || extension == ".cer";
}

void addPath(const std::filesystem::path& path, std::vector<Bytes>& out) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    // With the error code given, a folder that cannot be opened yields the end iterator and the
    // loop does not run.
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      if (looksLikeCertificateFile(entry.path())) {
        for (Bytes& certificate : certificatesOf(readFile(entry.path()))) {
          out.push_back(std::move(certificate));
        }
      }
    }
    return;
  }
  // A file named directly is read whatever its extension; the name filter applies only inside
  // folders.
  for (Bytes& certificate : certificatesOf(readFile(path))) out.push_back(std::move(certificate));
}

std::vector<std::filesystem::path> splitPaths(const char* text) {
  std::vector<std::filesystem::path> out;
  if (text == nullptr) return out;
  std::string all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    // Without a further ':' find gives npos, which min cuts to the length. "a::b" gives "a", an
    // empty piece that is skipped, then "b"; start becomes 5, past the length 4, and the loop
    // ends.
    const std::size_t end = std::min(all.find(':', start), all.size());
    if (end > start) out.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<Bytes> certificatesOf(BytesView contents) {
  std::vector<Bytes> out;
  // BIO_new_mem_buf takes its length as an int, so larger input is refused before the cast below.
  if (contents.empty() || contents.size() > std::numeric_limits<int>::max()) return out;
  ERR_clear_error();
  // One DER certificate.
  if (contents[0] == 0x30) {
    const unsigned char* cursor = contents.data();
    UniqueHandle<X509> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(contents.size())));
    // d2i_X509 moves the cursor, so the copy is taken from `contents`.
    if (certificate) out.emplace_back(contents.begin(), contents.end());
    ERR_clear_error();
    return out;
  }
  UniqueHandle<BIO> bio(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
  while (bio) {
    UniqueHandle<X509> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // Reached at the end of the text or at a block that does not parse; the certificates read so
    // far are kept.
    if (!certificate) break;
    // The first i2d_X509 call only measures. The second writes and advances its pointer, hence the
    // separate cursor.
    const int length = i2d_X509(certificate.get(), nullptr);
    if (length <= 0) continue;
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate.get(), &cursor);
    out.push_back(std::move(der));
  }
  // The failed read that ends the loop leaves an entry in OpenSSL's error queue, which a later
  // caller could take for its own.
  ERR_clear_error();
  return out;
}

std::vector<Bytes> FileTrustAnchors::anchors() const {
  std::vector<Bytes> out;
  for (const auto& path : paths_) addPath(path, out);
  return out;
}

std::filesystem::path userTrustFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && *config != '\0') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    // With neither variable set the path is empty, which the caller must test before using it.
    return {};
  }
  return base / "velmora-pdf-signer" / "trust";
}

std::unique_ptr<TrustAnchorSource> systemAndUserTrustAnchors(
    std::vector<std::filesystem::path> extra) {
  std::vector<std::filesystem::path> paths{kSystemBundle};
  if (auto user = userTrustFolder(); !user.empty()) paths.push_back(std::move(user));
  for (auto& path : splitPaths(std::getenv("VELMORA_TRUST_ANCHORS")))
    paths.push_back(std::move(path));
  for (auto& path : extra) paths.push_back(std::move(path));
  return std::make_unique<FileTrustAnchors>(std::move(paths));
}

}  // namespace velmora::validation
