// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where trust starts: the certificates a signer's or a time-stamping
// authority's chain must reach before a signature counts. Sources are
// interchangeable (a later one reads European trusted lists).

#include "bytes/bytes.hpp"

struct x509_st;  // OpenSSL's X509

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::validation {

class TrustAnchorSource {
 public:
  virtual ~TrustAnchorSource() = default;
  // DER certificates; a source that cannot be read gives none of its own.
  virtual std::vector<Bytes> anchors() const = 0;
};

// The certificates given.
class FixedTrustAnchors : public TrustAnchorSource {
 public:
  explicit FixedTrustAnchors(std::vector<Bytes> certificates)
      : certificates_(std::move(certificates)) {}
  std::vector<Bytes> anchors() const override { return certificates_; }

 private:
  std::vector<Bytes> certificates_;
};

// PEM (or DER) certificates in files, and in the files of folders (one
// level, names ending in .pem, .crt or .cer), read each time they are asked.
class FileTrustAnchors : public TrustAnchorSource {
 public:
  explicit FileTrustAnchors(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}
  std::vector<Bytes> anchors() const override;

 private:
  std::vector<std::filesystem::path> paths_;
};

// Every certificate of a PEM text (or the one DER certificate given).
std::vector<Bytes> certificatesOf(BytesView fileContents);

// The anchors of this system and user: the system's store (Debian's
// ca-certificates bundle), the PEM files in $XDG_CONFIG_HOME/velmora-pdf-signer/trust/
// (~/.config when unset) and the files or folders VELMORA_TRUST_ANCHORS names,
// separated by ':', plus `extra` (command-line files).
std::unique_ptr<TrustAnchorSource> systemAndUserTrustAnchors(
    std::vector<std::filesystem::path> extra = {});

// The folder of the user's own anchors.
std::filesystem::path userTrustFolder();

// A certificate's chain as built from `pool` up to an anchor, checked at `at`
// (not the clock's now: a signature is judged at its signing time).
struct ChainCheck {
  bool anchored = false;     // the chain reaches an anchor (validity dates aside)
  bool validAtTime = true;   // every certificate of it was valid at `at`
  std::vector<Bytes> chain;  // as built, the certificate first
  std::string problem;       // why not, in OpenSSL's words
};
ChainCheck checkChain(BytesView certificate, const std::vector<Bytes>& pool,
                      std::chrono::system_clock::time_point at, const TrustAnchorSource* anchors);

// Whether `chain` (a certificate first, then any that may help) reaches an
// anchor and was valid at `at`; the reason when not.
std::optional<std::string> anchoredAt(const std::vector<Bytes>& chain,
                                      std::chrono::system_clock::time_point at,
                                      const TrustAnchorSource* anchors);

// The certificate's DER (empty when OpenSSL cannot write it).
Bytes derOf(x509_st* certificate);

}  // namespace velmora::validation
