// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where trust starts: the certificates a signer's or a time-stamping
// authority's chain must reach before a signature counts. Sources are
// interchangeable (a later one reads European trusted lists).

#include "bytes/bytes.hpp"

struct x509_st;        // OpenSSL's X509
struct x509_store_st;  // OpenSSL's X509_STORE

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::validation {

// A source's anchors as they were read once, with OpenSSL's store of them
// ready for chain checks. Its certificates never change after it is made, so
// any number of checks on any threads share one (the store takes in each
// anchor when a check first asks for its subject, under the store's lock); a
// source that changes makes a new one and whoever still holds the old keeps
// a valid set.
class AnchorSet {
 public:
  // The certificates of `der` shaped as certificates, in their order; each
  // is parsed when a check first looks for its subject, and one that does
  // not parse then anchors nothing.
  explicit AnchorSet(std::vector<Bytes> der);
  ~AnchorSet();
  AnchorSet(const AnchorSet&) = delete;
  AnchorSet& operator=(const AnchorSet&) = delete;

  const std::vector<Bytes>& certificates() const { return certificates_; }
  // For X509_STORE_CTX_init; nobody changes its settings, and only its own
  // lookup adds to it: it is shared by checks running at the same time.
  x509_store_st* store() const;
  // Unique in the process and larger for a set made later: tells two reads of
  // one source apart.
  std::uint64_t generation() const { return generation_; }

  struct Parsed;  // OpenSSL's objects, kept out of this header (the store's lookup reads it)

 private:
  std::vector<Bytes> certificates_;
  std::unique_ptr<Parsed> parsed_;
  std::uint64_t generation_;
};

class TrustAnchorSource {
 public:
  // What a source's anchors are read from, as it stands (see stamp()).
  struct Stamp {
    std::string state;  // differs when the anchors may have changed
    // Set when a change could hide in `state` until then: the first snapshot
    // after it reads again even when the state is the same.
    std::optional<std::chrono::system_clock::time_point> readAgainAt;
  };

  TrustAnchorSource() = default;
  virtual ~TrustAnchorSource() = default;
  // One source, one cache: a copy would share neither.
  TrustAnchorSource(const TrustAnchorSource&) = delete;
  TrustAnchorSource& operator=(const TrustAnchorSource&) = delete;

  // DER certificates, read now; a source that cannot be read gives none of its own.
  virtual std::vector<Bytes> anchors() const = 0;

  // The anchors parsed, the same set for every call until the source changes
  // or reload() is called; safe from any thread. Chain checks use this:
  // reading and parsing ~150 roots costs far more than the check itself.
  // This one reads anchors() when there is no set yet, after reload(), and
  // when stamp() differs from the one taken before the last read.
  virtual std::shared_ptr<const AnchorSet> snapshot() const;

  // The next snapshot reads the anchors again (the user changed them where
  // the stamp cannot see, a trusted list was fetched anew). It keeps the set
  // when what it reads is the same.
  virtual void reload();

 protected:
  // Taken by snapshot() before it reads, so that a change while it reads is
  // seen the next time; must be cheap, it is taken on every call. The empty
  // default: the anchors change only when reload() says so.
  virtual Stamp stamp() const { return {}; }

 private:
  mutable std::mutex mutex_;  // guards what follows, and keeps one read at a time
  mutable std::shared_ptr<const AnchorSet> current_;
  mutable Stamp readAt_;
  mutable bool reloadAsked_ = false;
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

// One set another source handed out, as a source: checks through it all see
// the same anchors whatever that source reads meanwhile (a document's
// signatures are judged together, a run over many files against one set).
class PinnedTrustAnchors : public TrustAnchorSource {
 public:
  explicit PinnedTrustAnchors(std::shared_ptr<const AnchorSet> set)
      : set_(set != nullptr ? std::move(set)
                            : std::make_shared<const AnchorSet>(std::vector<Bytes>{})) {}
  std::vector<Bytes> anchors() const override { return set_->certificates(); }
  std::shared_ptr<const AnchorSet> snapshot() const override { return set_; }
  void reload() override {}

 private:
  std::shared_ptr<const AnchorSet> set_;
};

// PEM (or DER) certificates in files, and in the files of folders (one
// level, names ending in .pem, .crt or .cer). anchors() reads them each time
// it is called; snapshot() reads them again only when a file or a folder's
// list of such files changed (type, inode, size, times), which costs a stat
// of each path and file per call. A file rewritten in place to the same size
// within the resolution of file times after it last changed looks the same:
// that is seen within two seconds.
class FileTrustAnchors : public TrustAnchorSource {
 public:
  explicit FileTrustAnchors(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}
  std::vector<Bytes> anchors() const override;
  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  // How often the files were read, for tests and diagnostics.
  std::uint64_t reads() const { return reads_; }

 protected:
  Stamp stamp() const override;

 private:
  std::vector<std::filesystem::path> paths_;
  mutable std::atomic<std::uint64_t> reads_ = 0;
};

// Every certificate of a PEM text (or the one DER certificate given), as
// far as its outer structure shows; none is parsed whole here.
std::vector<Bytes> certificatesOf(BytesView fileContents);

// A certificate's subject name as it is encoded in `der`, found from the
// certificate's outer structure alone; empty when `der` is not shaped as one.
std::optional<BytesView> certificateSubject(BytesView der);

// The anchors of this system and user: the system's store (Debian's
// ca-certificates bundle), the PEM files in $XDG_CONFIG_HOME/velmora-pdf-signer/trust/
// (~/.config when unset) and the files or folders VELMORA_TRUST_ANCHORS names,
// separated by ':', plus `extra` (command-line files).
//
// Without `extra` it is one source for the process (per set of paths the
// environment gives), so that the engine, the validator and the window parse
// the anchors once between them; with `extra` it is a source of its own.
std::shared_ptr<TrustAnchorSource> systemAndUserTrustAnchors(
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
// The anchors are the source's snapshot() as the check starts.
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
