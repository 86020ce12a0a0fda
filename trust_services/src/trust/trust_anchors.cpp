// SPDX-License-Identifier: GPL-3.0-or-later
#include "trust/trust_anchors.hpp"

#include "handles/openssl_handles.hpp"
#include "trust/parsed_certificates.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>

namespace velmora::validation {
namespace {

// Debian's bundle of the system's trusted roots.
constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
// A trust file larger than this is no certificate list.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
// File times are only as fine as the file system keeps them (a clock tick on
// Linux, a second or two elsewhere): a file changed less than this before
// its stat may change again and look the same.
constexpr std::chrono::seconds kFileTimeResolution{2};

Bytes readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool looksLikeCertificateFile(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".pem" || extension == ".crt" || extension == ".cer";
}

void addPath(const std::filesystem::path& path, std::vector<Bytes>& out) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      if (looksLikeCertificateFile(entry.path())) {
        for (Bytes& certificate : certificatesOf(readFile(entry.path()))) {
          out.push_back(std::move(certificate));
        }
      }
    }
    return;
  }
  for (Bytes& certificate : certificatesOf(readFile(path))) out.push_back(std::move(certificate));
}

// One path's stat as a stamp needs it: what it is, which file, its size and
// times (nothing when it does not exist). Follows links: a link's target is
// what gets read. Whether it is a folder.
bool addStat(const std::filesystem::path& path, TrustAnchorSource::Stamp& stamp,
             std::chrono::system_clock::time_point now) {
  std::string& out = stamp.state;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    out += "-\n";
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    // A folder's own times change with every file put in it; what matters is
    // its list of certificate files, which the stamp holds beside it.
    out += "d " + std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + '\n';
    return true;
  }
  const auto field = [&out](auto value) {
    out += std::to_string(value);
    out += ' ';
  };
  field(info.st_mode & S_IFMT);
  field(info.st_dev);
  field(info.st_ino);
  field(info.st_size);
  field(info.st_mtim.tv_sec);
  field(info.st_mtim.tv_nsec);
  field(info.st_ctim.tv_sec);
  field(info.st_ctim.tv_nsec);
  out += '\n';
  // The change time, which no program can set back, says when it last changed.
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_ctim.tv_sec) +
          std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
  if (changed + kFileTimeResolution > now) {
    const auto settled = changed + kFileTimeResolution;
    if (!stamp.readAgainAt || *stamp.readAgainAt < settled) stamp.readAgainAt = settled;
  }
  return false;
}

// The next element of DER from `cursor` (definite length, within `end`):
// its whole encoding; empty when there is none.
std::optional<BytesView> nextElement(const unsigned char*& cursor, const unsigned char* end,
                                     int wantTag, int wantClass) {
  if (cursor >= end) return std::nullopt;
  const unsigned char* start = cursor;
  long length = 0;
  int tag = 0;
  int type = 0;
  const int flags = ASN1_get_object(&cursor, &length, &tag, &type, end - cursor);
  // 0x80: an error; 0x21: constructed with an indefinite length, not DER.
  if ((flags & 0x80) != 0 || flags == 0x21 || tag != wantTag || type != wantClass || length < 0 ||
      length > end - cursor) {
    return std::nullopt;
  }
  cursor += length;
  return BytesView(start, static_cast<std::size_t>(cursor - start));
}

}  // namespace

// A certificate's subject name as encoded in it, found by walking its
// outer structure only (what a store needs to index it): empty when the
// bytes are not shaped as a certificate.
std::optional<BytesView> certificateSubject(BytesView der) {
  const unsigned char* cursor = der.data();
  const unsigned char* end = der.data() + der.size();
  const auto certificate = nextElement(cursor, end, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  if (!certificate) return std::nullopt;
  cursor = certificate->data();
  long length = 0;
  int tag = 0;
  int type = 0;
  (void)ASN1_get_object(&cursor, &length, &tag, &type, end - cursor);
  const unsigned char* certificateEnd = certificate->data() + certificate->size();
  const auto tbs = nextElement(cursor, certificateEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  if (!tbs) return std::nullopt;
  const unsigned char* tbsEnd = tbs->data() + tbs->size();
  cursor = tbs->data();
  (void)ASN1_get_object(&cursor, &length, &tag, &type, tbsEnd - cursor);
  // [0] version, when present; serial number, signature algorithm, issuer, validity, subject.
  const unsigned char* peek = cursor;
  if (nextElement(peek, tbsEnd, 0, V_ASN1_CONTEXT_SPECIFIC)) cursor = peek;
  if (!nextElement(cursor, tbsEnd, V_ASN1_INTEGER, V_ASN1_UNIVERSAL) ||
      !nextElement(cursor, tbsEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) ||
      !nextElement(cursor, tbsEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) ||
      !nextElement(cursor, tbsEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL)) {
    return std::nullopt;
  }
  // Signature algorithm and value after the body.
  const unsigned char* after = tbsEnd;
  if (!nextElement(after, certificateEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL) ||
      !nextElement(after, certificateEnd, V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL) ||
      after != certificateEnd) {
    return std::nullopt;
  }
  return nextElement(cursor, tbsEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
}

namespace {

std::vector<std::filesystem::path> splitPaths(const char* text) {
  std::vector<std::filesystem::path> out;
  if (text == nullptr) return out;
  std::string all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t end = std::min(all.find(':', start), all.size());
    if (end > start) out.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<Bytes> certificatesOf(BytesView contents) {
  std::vector<Bytes> out;
  if (contents.empty() || contents.size() > std::numeric_limits<int>::max()) return out;
  ERR_clear_error();
  // One DER certificate.
  if (contents[0] == 0x30) {
    if (certificateSubject(contents)) out.emplace_back(contents.begin(), contents.end());
    return out;
  }
  // The blocks' bytes only: a full parse decodes each public key, which
  // costs OpenSSL 3 far more than the rest of a signing for a bundle of
  // ~150 roots, and most anchors are never looked at. A certificate is
  // parsed when a chain check first asks for its subject (AnchorSet).
  UniqueHandle<BIO> bio(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
  while (bio) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    const std::string_view kind(name != nullptr ? name : "");
    if ((kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD) && length > 0) {
      const BytesView der(data, static_cast<std::size_t>(length));
      if (certificateSubject(der)) out.emplace_back(der.begin(), der.end());
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  ERR_clear_error();
  return out;
}

std::vector<Bytes> FileTrustAnchors::anchors() const {
  ++reads_;
  std::vector<Bytes> out;
  for (const auto& path : paths_) addPath(path, out);
  return out;
}

TrustAnchorSource::Stamp FileTrustAnchors::stamp() const {
  Stamp out;
  const auto now = std::chrono::system_clock::now();
  for (const auto& path : paths_) {
    out.state += path.native();
    out.state += '\0';
    if (!addStat(path, out, now)) continue;
    // The folder's certificate files by name, as anchors() picks them.
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator entry(path, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
      if (looksLikeCertificateFile(entry->path())) files.push_back(entry->path());
    }
    if (error) {
      // A folder half listed may hide a change: look again next time.
      out.readAgainAt = now;
      out.state += "?\n";
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      out.state += ' ';
      out.state += file.filename().native();
      out.state += '\0';
      (void)addStat(file, out, now);
    }
  }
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
    return {};
  }
  return base / "velmora-pdf-signer" / "trust";
}

std::shared_ptr<TrustAnchorSource> systemAndUserTrustAnchors(
    std::vector<std::filesystem::path> extra) {
  std::vector<std::filesystem::path> paths{kSystemBundle};
  if (auto user = userTrustFolder(); !user.empty()) paths.push_back(std::move(user));
  for (auto& path : splitPaths(std::getenv("VELMORA_TRUST_ANCHORS")))
    paths.push_back(std::move(path));
  if (!extra.empty()) {
    for (auto& path : extra) paths.push_back(std::move(path));
    return std::make_shared<FileTrustAnchors>(std::move(paths));
  }
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<FileTrustAnchors> source;
  };
  // OpenSSL frees its own state at exit: set up before this, this goes first
  // (exit undoes in the reverse order), while the store can still be freed.
  static Shared shared = [] {
    OPENSSL_init_crypto(0, nullptr);
    return Shared{};
  }();
  std::lock_guard lock(shared.mutex);
  // The paths come from the environment, which may change (tests do): the
  // process's source is the one for the paths named now.
  if (!shared.source || shared.source->paths() != paths) {
    shared.source = std::make_shared<FileTrustAnchors>(std::move(paths));
  }
  return shared.source;
}

namespace {

UniqueHandle<X509> parse(BytesView der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
    return nullptr;
  // Exactly one certificate: parsed once per process.
  if (auto shared = parsedCertificate(der)) return shared;
  const unsigned char* cursor = der.data();
  return UniqueHandle<X509>(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// Time errors are noted and passed over, so that whether the chain reaches an
// anchor is decided on its own.
int noteTimeErrors(int ok, X509_STORE_CTX* context) {
  if (ok) return ok;
  const int error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) {
    if (auto* flag = static_cast<bool*>(X509_STORE_CTX_get_app_data(context))) *flag = true;
    return 1;
  }
  return ok;
}

std::atomic<std::uint64_t> nextGeneration{1};

}  // namespace

// The store finds anchors through a lookup of ours, as OpenSSL's own
// folder lookup does: a chain check asks for the certificates with a
// subject, and only those are parsed (once) and put in the store, where
// OpenSSL looks first from then on. Parsing all of them up front would cost
// each process tens of milliseconds for roots it never uses.
struct AnchorSet::Parsed {
  struct Entry {
    UniqueHandle<X509_NAME> subject;
    std::size_t index = 0;  // in certificates_
    UniqueHandle<X509> certificate;
    bool tried = false;
  };

  UniqueHandle<X509_STORE> store{X509_STORE_new()};
  const std::vector<Bytes>* certificates = nullptr;
  std::mutex mutex;  // guards the entries' certificates
  std::vector<Entry> entries;

  // The anchors named `name`, parsed and in the store; the first of them, or
  // null. Its reference is the store's.
  X509* find(const X509_NAME* name) {
    std::lock_guard lock(mutex);
    X509* first = nullptr;
    for (Entry& entry : entries) {
      if (X509_NAME_cmp(entry.subject.get(), name) != 0) continue;
      if (!entry.tried) {
        entry.tried = true;
        const Bytes& der = (*certificates)[entry.index];
        auto parsed = parse(der);
        // OpenSSL fills a certificate's cache of its extensions the first
        // time a check reads them; done here, checks sharing it only read.
        if (parsed) X509_check_purpose(parsed.get(), -1, 0);
        // The store holds its own reference; a second add of the same
        // certificate (two entries alike) is no error.
        if (parsed && X509_STORE_add_cert(store.get(), parsed.get()) == 1) {
          entry.certificate = std::move(parsed);
        }
        ERR_clear_error();
      }
      if (first == nullptr && entry.certificate) first = entry.certificate.get();
    }
    return first;
  }
};

namespace {

int lookUpAnchors(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                  X509_OBJECT* out) {
  auto* parsed = static_cast<AnchorSet::Parsed*>(X509_LOOKUP_get_method_data(lookup));
  if (type != X509_LU_X509 || parsed == nullptr || name == nullptr || out == nullptr) return 0;
  X509* found = parsed->find(name);
  if (found == nullptr || X509_OBJECT_set1_X509(out, found) != 1) return 0;
  // OpenSSL takes the object's certificate as lent, as from its own folder
  // lookup, and adds its own reference: the one set1 took is given back.
  X509_free(found);
  return 1;
}

// One for the process, never freed: stores made at any time (some freed at
// exit, after static objects) keep a pointer to it.
X509_LOOKUP_METHOD* anchorLookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("velmora trust anchors");
    if (made != nullptr) X509_LOOKUP_meth_set_get_by_subject(made, lookUpAnchors);
    return made;
  }();
  return method;
}

}  // namespace

AnchorSet::AnchorSet(std::vector<Bytes> der)
    : parsed_(std::make_unique<Parsed>()), generation_(nextGeneration++) {
  if (!parsed_->store) return;
  X509_LOOKUP_METHOD* method = anchorLookupMethod();
  X509_LOOKUP* lookup =
      method != nullptr ? X509_STORE_add_lookup(parsed_->store.get(), method) : nullptr;
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, parsed_.get()) != 1) {
    parsed_->store.reset();
    ERR_clear_error();
    return;
  }
  certificates_.reserve(der.size());
  parsed_->entries.reserve(der.size());
  for (Bytes& certificate : der) {
    const auto subject = certificateSubject(certificate);
    if (!subject) continue;
    const unsigned char* cursor = subject->data();
    UniqueHandle<X509_NAME> name(
        d2i_X509_NAME(nullptr, &cursor, static_cast<long>(subject->size())));
    if (!name) continue;
    Parsed::Entry entry;
    entry.subject = std::move(name);
    entry.index = certificates_.size();
    parsed_->entries.push_back(std::move(entry));
    certificates_.push_back(std::move(certificate));
  }
  parsed_->certificates = &certificates_;
  // OpenSSL asks the lookup only while its store has nothing of a name, and
  // find() adds a name's certificates one by one: a check starting between
  // two of them would see the first alone. Names held by more than one
  // anchor (a root re-keyed, a cross-signed CA) are put in whole now.
  std::vector<std::size_t> byName(parsed_->entries.size());
  std::iota(byName.begin(), byName.end(), std::size_t{0});
  const auto& entries = parsed_->entries;
  std::sort(byName.begin(), byName.end(), [&entries](std::size_t a, std::size_t b) {
    return X509_NAME_cmp(entries[a].subject.get(), entries[b].subject.get()) < 0;
  });
  for (std::size_t i = 1; i < byName.size(); ++i) {
    const X509_NAME* name = entries[byName[i]].subject.get();
    if (X509_NAME_cmp(entries[byName[i - 1]].subject.get(), name) == 0) (void)parsed_->find(name);
  }
  ERR_clear_error();
}

AnchorSet::~AnchorSet() = default;

X509_STORE* AnchorSet::store() const { return parsed_->store.get(); }

std::shared_ptr<const AnchorSet> TrustAnchorSource::snapshot() const {
  // One caller reads while the others wait for what it reads: the anchors
  // are parsed once however many checks start together.
  std::lock_guard lock(mutex_);
  Stamp now = stamp();
  const bool due = readAt_.readAgainAt && std::chrono::system_clock::now() >= *readAt_.readAgainAt;
  if (current_ && !reloadAsked_ && !due && now.state == readAt_.state) return current_;
  std::vector<Bytes> read = anchors();
  // A new set only when the anchors differ: the stamp changes with a touch,
  // and a reload finds the same files more often than not.
  if (!current_ || read != current_->certificates()) {
    current_ = std::make_shared<const AnchorSet>(std::move(read));
  }
  readAt_ = std::move(now);
  reloadAsked_ = false;
  return current_;
}

void TrustAnchorSource::reload() {
  std::lock_guard lock(mutex_);
  reloadAsked_ = true;
}

ChainCheck checkChain(BytesView certificate, const std::vector<Bytes>& pool,
                      std::chrono::system_clock::time_point at, const TrustAnchorSource* anchors) {
  ChainCheck out;
  ERR_clear_error();
  auto leaf = parse(certificate);
  if (!leaf) {
    out.problem = "the certificate does not parse";
    return out;
  }
  // The source's store, shared and never changed; without a source, an empty one.
  const std::shared_ptr<const AnchorSet> set = anchors != nullptr ? anchors->snapshot() : nullptr;
  UniqueHandle<X509_STORE> none(set == nullptr ? X509_STORE_new() : nullptr);
  X509_STORE* store = set != nullptr ? set->store() : none.get();
  UniqueX509Stack untrusted(sk_X509_new_null());
  if (store == nullptr || !untrusted) return out;
  for (const Bytes& der : pool) {
    auto parsed = parse(der);
    if (parsed && sk_X509_push(untrusted.get(), parsed.get()) > 0) (void)parsed.release();
  }
  UniqueHandle<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, leaf.get(), untrusted.get()) != 1) {
    out.problem = "cannot set up the chain check";
    return out;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
  // An intermediate a user put among the anchors is an anchor.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  bool timeError = false;
  X509_STORE_CTX_set_app_data(context.get(), &timeError);
  X509_STORE_CTX_set_verify_cb(context.get(), noteTimeErrors);
  const int verified = X509_verify_cert(context.get());
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
  for (int i = 0; built != nullptr && i < sk_X509_num(built); ++i) {
    out.chain.push_back(derOf(sk_X509_value(built, i)));
  }
  if (out.chain.empty()) out.chain.emplace_back(certificate.begin(), certificate.end());
  out.anchored = verified == 1;
  out.validAtTime = !timeError;
  if (!out.anchored) {
    out.problem = anchors == nullptr
                      ? "no trust anchors"
                      : X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  } else if (timeError) {
    out.problem = "a certificate of the chain was expired or not yet valid then";
  }
  ERR_clear_error();
  return out;
}

std::optional<std::string> anchoredAt(const std::vector<Bytes>& chain,
                                      std::chrono::system_clock::time_point at,
                                      const TrustAnchorSource* anchors) {
  if (chain.empty()) return "no certificate";
  const auto check =
      checkChain(chain.front(), std::vector<Bytes>(chain.begin() + 1, chain.end()), at, anchors);
  if (!check.anchored) return check.problem.empty() ? "not anchored" : check.problem;
  if (!check.validAtTime) return check.problem;
  return std::nullopt;
}

Bytes derOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  Bytes out;
  if (length > 0) out.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace velmora::validation
