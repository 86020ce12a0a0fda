/*
 * Serves a made-up software release: an Ed25519 key signs archives whose bytes are computed from
 * their names, and an XML feed lists them with length and signature. Archives are not stored; the
 * feed and the download agree because both rebuild the bytes with genuineArchive(name). Tampering
 * changes only what archive() hands out, never what is signed. The mutex guards the version and
 * the tampered flag, while the keys are set in the constructor and only read afterwards. It is not
 * recursive, so code that holds it must not call archiveName() or windowsArchiveName(), which lock
 * it themselves.
 */
#include "testing/update_feed.hpp"

#include "handles/openssl_handles.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace velmora::testing {
namespace {

// Returns the key and leaves its PEM text in `pem`. An empty directory gives an empty path, which
// skips both the reading and the writing, so the key lives in memory only.
UniqueHandle<EVP_PKEY> loadOrMakeKey(const std::string& directory, std::string& pem) {
  const std::filesystem::path file =
      directory.empty() ? std::filesystem::path()
                        : std::filesystem::path(directory) / "update-signing.key.pem";
  if (!file.empty() && std::filesystem::exists(file)) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    pem = text.str();
    UniqueHandle<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    UniqueHandle<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A file that does not parse, or holds another kind of key, falls through: a new key is made
    // and replaces both `pem` and the file.
    if (key && EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519) return key;
  }
  UniqueHandle<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("cannot make the lab's update signing key");
  UniqueHandle<BIO> out(BIO_new(BIO_s_mem()));
  // No cipher is given, so the PEM is unencrypted and keyFromPem can read it back without a
  // password.
  PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // Points into the BIO's own buffer, so the text has to be copied while `out` is alive.
  const long size = BIO_get_mem_data(out.get(), &data);
  pem.assign(data, static_cast<std::size_t>(size));
  if (!file.empty()) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << pem;
    // The temporary stream above is already closed, so the text is on file when its mode becomes
    // owner read and write only.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace);
  }
  return key;
}

// The BIO reads `pem` in place without copying it. Gives a null handle when the text does not
// parse; signature() checks for that.
UniqueHandle<EVP_PKEY> keyFromPem(const std::string& pem) {
  UniqueHandle<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return UniqueHandle<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

// loadOrMakeKey comes first because it also creates the directory that the public key file is
// written to.
UpdateFeed::UpdateFeed(const std::string& directory) {
  const auto key = loadOrMakeKey(directory, privateKeyPem_);
  Bytes raw(32);
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 || size != 32) {
    throw std::runtime_error("cannot read the lab's update public key");
  }
  publicKey_ = toBase64(raw);
  if (!directory.empty()) {
    std::ofstream(std::filesystem::path(directory) / "update-public-key.txt") << publicKey_ << '\n';
  }
}

// Because `tampered` defaults to false, publishing again without it brings the genuine bytes back.
void UpdateFeed::publish(const std::string& version, bool tampered) {
  std::lock_guard lock(mutex_);
  version_ = version;
  tampered_ = tampered;
}

std::optional<std::string> UpdateFeed::archiveName() const {
  std::lock_guard lock(mutex_);
  if (version_.empty()) return std::nullopt;
  return "velmora-pdf-signer_" + version_ + "_amd64.deb";
}

std::optional<std::string> UpdateFeed::windowsArchiveName() const {
  std::lock_guard lock(mutex_);
  if (version_.empty()) return std::nullopt;
  return "velmora-pdf-signer-" + version_ + "-setup.exe";
}

// With no release published the name is empty, and bytes still come back.
Bytes UpdateFeed::genuineArchive() const { return genuineArchive(archiveName().value_or("")); }

Bytes UpdateFeed::genuineArchive(const std::string& name) const {
  // Large enough for the download to report progress more than once; each
  // archive names itself, so one is never taken for the other.
  std::string text = "Velmora PDF Signer lab update archive " + name + "\n";
  Bytes bytes = bytesOf(text);
  // Pads to 262144 bytes with a fixed pattern, 0, 31, 62 and so on, wrapping at 256 (i = 9 gives
  // 279 - 256 = 23), so the same name yields the same bytes on each call.
  for (std::size_t i = 0; bytes.size() < 256 * 1024; ++i)
    bytes.push_back(static_cast<std::uint8_t>(i * 31));
  return bytes;
}

std::optional<Bytes> UpdateFeed::archive(const std::string& name) const {
  // An empty optional differs from any string, so without a release even an empty name is refused.
  if (archiveName() != name && windowsArchiveName() != name) return std::nullopt;
  Bytes bytes = genuineArchive(name);
  std::lock_guard lock(mutex_);
  // Flips one bit of the middle byte. The size still matches the feed's length, so only the
  // signature check can tell.
  if (tampered_) bytes[bytes.size() / 2] ^= 0x01;
  return bytes;
}

// Ed25519 hashes internally, hence the null digest and the single EVP_DigestSign call over the
// whole data. The key and context are made anew per call, so no OpenSSL object is shared between
// threads.
Bytes UpdateFeed::signature(BytesView data) const {
  const auto key = keyFromPem(privateKeyPem_);
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  Bytes signature(64);
  std::size_t size = signature.size();
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()) != 1) {
    throw std::runtime_error("cannot sign the lab's update archive");
  }
  signature.resize(size);
  return signature;
}

std::string UpdateFeed::appcast(const std::string& baseUrl) const {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
      "<channel><title>Velmora PDF Signer (lab)</title>\n";
  const auto linuxName = archiveName();
  const auto windowsName = windowsArchiveName();
  // Without a release the loop is skipped and the result is a well-formed channel with no items.
  if (linuxName && windowsName) {
    std::string version;
    {
      // Held only for the copy, so building and signing the archives does not block other
      // requests.
      std::lock_guard lock(mutex_);
      version = version_;
    }
    // The Windows item first: a reader that ignored the system would take it.
    for (const auto& [os, name, type] :
         {std::tuple{"windows", *windowsName, "application/vnd.microsoft.portable-executable"},
          std::tuple{"linux", *linuxName, "application/vnd.debian.binary-package"}}) {
      // Length and signature describe the genuine bytes even when the release is tampered, which
      // is what makes the altered download fail verification.
      const Bytes archive = genuineArchive(name);
      xml += "<item><title>Version " + version + "</title><sparkle:version>" + version +
             "</sparkle:version>\n<enclosure url=\"" + baseUrl + "/updates/" + name +
             "\" length=\"" + std::to_string(archive.size()) + "\" type=\"" + type +
             "\" sparkle:os=\"" + os + "\" sparkle:edSignature=\"" + toBase64(signature(archive)) +
             "\"/></item>\n";
    }
  }
  xml += "</channel></rss>\n";
  return xml;
}

}  // namespace velmora::testing
