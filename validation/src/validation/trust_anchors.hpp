// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where trust starts: the certificates a signer's or a time-stamping
// authority's chain must reach before a signature counts. Sources are
// interchangeable (a later one reads European trusted lists).

#include "bytes.hpp"

#include <filesystem>
#include <memory>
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

}  // namespace velmora::validation
