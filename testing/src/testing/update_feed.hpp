#pragma once

// The lab's update server: an appcast whose newest item is the release a test
// publishes, and the release's archive signed with the lab's Ed25519 key (or a
// tampered copy of it, for the refusal tests).

#include "bytes/bytes.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace velmora::testing {

class UpdateFeed {
 public:
  // A new signing key, or the one kept in `directory` (made there when missing).
  explicit UpdateFeed(const std::string& directory = {});

  // The base64 form of the 32-byte public key, as the application is configured with.
  std::string publicKeyBase64() const { return publicKey_; }

  // Makes `version` the feed's release; `tampered` serves an archive whose
  // bytes differ from what was signed. An empty version empties the feed.
  void publish(const std::string& version, bool tampered = false);

  // The appcast's XML for a feed at `baseUrl` (archive URLs point there):
  // the release for each system, the Linux package and the Windows
  // installer, each marked with its system.
  std::string appcast(const std::string& baseUrl) const;
  // The archive served under `name`, if it is one of the published release's.
  std::optional<Bytes> archive(const std::string& name) const;
  // The Linux package's name ("velmora-pdf-signer_<version>_amd64.deb").
  std::optional<std::string> archiveName() const;
  std::optional<std::string> windowsArchiveName() const;
  // The genuine Linux package's bytes (what its signature covers).
  Bytes genuineArchive() const;

 private:
  Bytes signature(BytesView data) const;
  Bytes genuineArchive(const std::string& name) const;

  std::string privateKeyPem_;
  std::string publicKey_;
  mutable std::mutex mutex_;
  std::string version_;
  bool tampered_ = false;
};

}  // namespace velmora::testing
