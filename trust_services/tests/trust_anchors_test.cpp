#include "trust/trust_anchors.hpp"

#include "handles/openssl_handles.hpp"
#include "testing/pki_generator.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::validation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CertificateRequest;
using testing::IssuedCertificate;

constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kThreads = 8;

IssuedCertificate root(const std::string& name, unsigned char serial) {
  CertificateRequest request;
  request.subject = {{"CN", name}};
  request.serial = {serial};
  request.isCa = true;
  request.keyUsage = "critical,keyCertSign,cRLSign";
  return testing::issueCertificate(request, nullptr);
}

IssuedCertificate issued(const std::string& name, const IssuedCertificate& issuer,
                         bool isCa = false, std::chrono::seconds validFrom = -1h,
                         std::chrono::seconds validFor = 24h * 365) {
  CertificateRequest request;
  request.subject = {{"CN", name}};
  request.isCa = isCa;
  request.validFrom = validFrom;
  request.validFor = validFor;
  if (isCa) request.keyUsage = "critical,keyCertSign,cRLSign";
  return testing::issueCertificate(request, &issuer);
}

// Made once: RSA keys take a while, under the sanitizers most of all. The
// roots have names and serials of one length, so that one rewritten in place
// of another keeps the file's size.
struct Pki {
  IssuedCertificate a = root("Root A", 1);
  IssuedCertificate b = root("Root B", 2);
  IssuedCertificate c = root("Root C", 3);
  IssuedCertificate d = root("Root D", 4);
  IssuedCertificate stranger = root("Root Z", 9);
  IssuedCertificate leafOfA = issued("Leaf of A", a);
  IssuedCertificate expiredLeafOfA = issued("Old leaf of A", a, false, -24h * 730, 24h * 365);
  IssuedCertificate caUnderB = issued("CA under B", b, true);
  IssuedCertificate leafUnderB = issued("Leaf under B", caUnderB);
  IssuedCertificate leafOfStranger = issued("Leaf of Z", stranger);
};

const Pki& pki() {
  static const Pki made;
  return made;
}

void writePem(const fs::path& path, const IssuedCertificate& certificate) {
  testing::writeBytes(path, bytesOf(certificate.pem()));
}

std::vector<Bytes> sorted(std::vector<Bytes> certificates) {
  std::sort(certificates.begin(), certificates.end());
  return certificates;
}

bool changedWithin(const fs::path& path, std::time_t seconds) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || info.st_ctim.tv_sec + seconds >= std::time(nullptr);
}

// Every change to a folder or file source that changes its certificates
// gives a new set at the next snapshot, and nothing else does: until then the
// set handed out is the very same object.
TEST(FileTrustAnchorsTest, ASnapshotIsReadAgainAfterAFileChangesAndNotBefore) {
  const Pki& p = pki();
  testing::TempDir dir;
  const fs::path folder = dir / "trust";
  const fs::path bundle = dir / "bundle.pem";
  fs::create_directories(folder);
  writePem(folder / "a.pem", p.a);
  writePem(bundle, p.b);
  const FileTrustAnchors source({folder, bundle});

  struct Step {
    const char* change;
    std::function<void()> apply;
    std::vector<const IssuedCertificate*> expected;
    bool newSet;
  };
  const Step steps[] = {
      {"nothing", [] {}, {&p.a, &p.b}, false},
      {"a file of another kind put in the folder",
       [&] { writePem(folder / "notes.txt", p.c); },
       {&p.a, &p.b},
       false},
      {"a file added to the folder",
       [&] { writePem(folder / "c.pem", p.c); },
       {&p.a, &p.b, &p.c},
       true},
      {"a file rewritten in place with one more certificate",
       [&] { testing::writeBytes(folder / "a.pem", bytesOf(p.a.pem() + p.d.pem())); },
       {&p.a, &p.d, &p.b, &p.c},
       true},
      {"a file renamed to another kind",
       [&] { fs::rename(folder / "c.pem", folder / "c.pem.old"); },
       {&p.a, &p.d, &p.b},
       true},
      {"the file replaced through a rename, as updates do",
       [&] {
         writePem(dir / "bundle.new", p.c);
         fs::rename(dir / "bundle.new", bundle);
       },
       {&p.a, &p.d, &p.c},
       true},
      {"the file removed", [&] { fs::remove(bundle); }, {&p.a, &p.d}, true},
      {"the file back", [&] { writePem(bundle, p.b); }, {&p.a, &p.d, &p.b}, true},
      {"the last file removed from the folder",
       [&] { fs::remove(folder / "a.pem"); },
       {&p.b},
       true},
      {"the folder removed and made again with a file",
       [&] {
         fs::remove_all(folder);
         fs::create_directories(folder);
         writePem(folder / "c.crt", p.c);
       },
       {&p.b, &p.c},
       true},
  };
  auto previous = source.snapshot();
  ASSERT_EQ(sorted(previous->certificates()), sorted({p.a.der(), p.b.der()}));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    EXPECT_EQ(source.snapshot(), previous) << "read again before the change";
    step.apply();
    const auto now = source.snapshot();
    std::vector<Bytes> expected;
    for (const auto* certificate : step.expected) expected.push_back(certificate->der());
    EXPECT_EQ(sorted(now->certificates()), sorted(expected));
    if (step.newSet) {
      EXPECT_NE(now, previous);
      EXPECT_GT(now->generation(), previous->generation());
    } else {
      EXPECT_EQ(now, previous);
    }
    EXPECT_EQ(source.snapshot(), now);
    previous = now;
  }
}

struct timespec changeTimeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_ctim;
}

// The stamp itself, to see what it trusts.
class StampedFiles : public FileTrustAnchors {
 public:
  using FileTrustAnchors::FileTrustAnchors;
  using FileTrustAnchors::stamp;
};

// A file rewritten in place to the same size keeps its inode and size: only
// its times tell. Within one tick of them (the kernels that give a finer time
// to a change after a stat never do this) it stats as it did: then it is
// read again once the tick is surely past.
TEST(FileTrustAnchorsTest, ASameSizeRewriteInPlaceIsSeen) {
  const Pki& p = pki();
  testing::TempDir dir;
  const fs::path file = dir / "root.pem";
  writePem(file, p.a);
  ASSERT_EQ(p.a.pem().size(), p.d.pem().size());
  const StampedFiles source({file});
  const auto before = source.snapshot();
  const auto changedBefore = changeTimeOf(file);
  // Just written, the file is not trusted to its stat alone.
  const auto stamp = source.stamp();
  ASSERT_TRUE(stamp.readAgainAt);
  EXPECT_GT(*stamp.readAgainAt, std::chrono::system_clock::now());
  EXPECT_LT(*stamp.readAgainAt, std::chrono::system_clock::now() + 5s);

  writePem(file, p.d);
  const auto changedAfter = changeTimeOf(file);
  auto now = source.snapshot();
  if (changedAfter.tv_sec == changedBefore.tv_sec &&
      changedAfter.tv_nsec == changedBefore.tv_nsec) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (now == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      now = source.snapshot();
    }
  }
  EXPECT_EQ(now->certificates(), std::vector<Bytes>{p.d.der()});
  EXPECT_EQ(before->certificates(), std::vector<Bytes>{p.a.der()});
}

// A file that has not changed for a while is read once: a stat per
// snapshot tells it is the same. The system's bundle is such a file.
TEST(FileTrustAnchorsTest, TheSystemBundleIsReadOnceHoweverOftenItIsChecked) {
  if (!fs::is_regular_file(kSystemBundle) || changedWithin(kSystemBundle, 5)) {
    GTEST_SKIP() << "no settled system bundle here";
  }
  FileTrustAnchors source({kSystemBundle});
  const auto first = source.snapshot();
  EXPECT_GT(first->certificates().size(), 10u);
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(source.snapshot(), first);
    EXPECT_FALSE(checkChain(pki().leafOfA.der(), {}, now, &source).anchored);
  }
  EXPECT_EQ(source.reads(), 1u);
  EXPECT_FALSE(StampedFiles({kSystemBundle}).stamp().readAgainAt);
  // Asked to, it reads again, and keeps the set when the files say the same.
  source.reload();
  EXPECT_EQ(source.snapshot(), first);
  EXPECT_EQ(source.reads(), 2u);
}

// A source of another kind (a trusted list held in memory) whose stamp
// tells no change, or says one may hide until a moment.
class ListedAnchors : public TrustAnchorSource {
 public:
  std::vector<Bytes> anchors() const override {
    ++reads;
    std::lock_guard lock(mutex_);
    return listed_;
  }
  void list(std::vector<Bytes> certificates) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(certificates);
  }
  void hideChangesUntil(std::optional<std::chrono::system_clock::time_point> moment) {
    std::lock_guard lock(mutex_);
    hiddenUntil_ = moment;
  }
  mutable std::atomic<int> reads = 0;

 protected:
  Stamp stamp() const override {
    std::lock_guard lock(mutex_);
    return {"", hiddenUntil_};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> listed_;
  std::optional<std::chrono::system_clock::time_point> hiddenUntil_;
};

// Read once, however many checks start together, and again only when told
// to reload.

TEST(TrustAnchorSourceTest, ASourceWithoutAStampIsReadOnceThenOnlyWhenReloaded) {
  const Pki& p = pki();
  ListedAnchors source;
  source.list({p.a.der()});
  std::latch start(kThreads);
  std::vector<std::shared_ptr<const AnchorSet>> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[static_cast<std::size_t>(i)] = source.snapshot();
      });
    }
  }
  EXPECT_EQ(source.reads, 1);
  for (const auto& set : seen) EXPECT_EQ(set, seen.front());

  source.list({p.b.der()});
  EXPECT_EQ(source.snapshot(), seen.front()) << "it cannot know the list changed";
  source.reload();
  const auto reloaded = source.snapshot();
  EXPECT_EQ(reloaded->certificates(), std::vector<Bytes>{p.b.der()});
  EXPECT_GT(reloaded->generation(), seen.front()->generation());
  EXPECT_EQ(source.reads, 2);
  // The set given before still holds what it held.
  EXPECT_EQ(seen.front()->certificates(), std::vector<Bytes>{p.a.der()});
}

// A stamp that says a change may hide until a moment: the set stays until
// then, the first snapshot after it reads again, and with nothing hidden any
// more the next ones do not.
TEST(TrustAnchorSourceTest, AChangeAStampMayHideIsReadOnceItsMomentHasPassed) {
  const Pki& p = pki();
  ListedAnchors source;
  source.list({p.a.der()});
  const auto hiddenUntil = std::chrono::system_clock::now() + 300ms;
  source.hideChangesUntil(hiddenUntil);
  const auto first = source.snapshot();
  source.list({p.b.der()});
  const auto asked = std::chrono::system_clock::now();
  const auto early = source.snapshot();
  if (asked < hiddenUntil) {
    EXPECT_EQ(early, first);
  }
  std::this_thread::sleep_until(hiddenUntil + 50ms);
  source.hideChangesUntil(std::nullopt);
  const auto later = source.snapshot();
  EXPECT_EQ(later->certificates(), std::vector<Bytes>{p.b.der()});
  const int reads = source.reads;
  EXPECT_EQ(source.snapshot(), later);
  EXPECT_EQ(source.reads, reads);
}

// OpenSSL's own verdict on `leaf` against a set's store, without the source.
bool verifiesAgainst(const AnchorSet& set, const IssuedCertificate& leaf) {
  UniqueHandle<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), set.store(), leaf.x509(), nullptr) != 1) {
    return false;
  }
  return X509_verify_cert(context.get()) == 1;
}

// A source that keeps no hold of the sets it hands out.
class OneOffAnchors : public FixedTrustAnchors {
 public:
  using FixedTrustAnchors::FixedTrustAnchors;
  std::shared_ptr<const AnchorSet> snapshot() const override {
    return std::make_shared<const AnchorSet>(anchors());
  }
};

TEST(FileTrustAnchorsTest, ASetHandedOutStaysWholeAfterTheSourceReloadsOrGoes) {
  const Pki& p = pki();
  testing::TempDir dir;
  writePem(dir / "root.pem", p.a);
  auto source = std::make_unique<FileTrustAnchors>(std::vector<fs::path>{dir / "root.pem"});
  const auto before = source->snapshot();
  const PinnedTrustAnchors pinned(before);
  writePem(dir / "root.pem", p.b);
  const auto after = source->snapshot();
  ASSERT_NE(before, after);
  source.reset();
  EXPECT_EQ(before->certificates(), std::vector<Bytes>{p.a.der()});
  EXPECT_TRUE(verifiesAgainst(*before, p.leafOfA));
  EXPECT_FALSE(verifiesAgainst(*after, p.leafOfA));
  // Checks through the pinned set still see the anchors it was given.
  const auto at = std::chrono::system_clock::now();
  EXPECT_TRUE(checkChain(p.leafOfA.der(), {}, at, &pinned).anchored);
  // A check holds the set it was given for as long as it runs.
  const OneOffAnchors oneOff({p.a.der()});
  EXPECT_TRUE(checkChain(p.leafOfA.der(), {}, at, &oneOff).anchored);
}

struct ChainCase {
  const char* name;
  const IssuedCertificate* leaf;
  std::vector<Bytes> pool;
};

bool same(const ChainCheck& left, const ChainCheck& right) {
  return left.anchored == right.anchored && left.validAtTime == right.validAtTime &&
         left.chain == right.chain && left.problem == right.problem;
}

// Checks on many threads share one source and its store; they must come out
// as they do one at a time, also while the source reads its files again
// (a root no case needs comes and goes meanwhile).
TEST(FileTrustAnchorsTest, ChecksFromManyThreadsAgreeWithOneThreadWhileTheSourceReloads) {
  const Pki& p = pki();
  testing::TempDir dir;
  const fs::path folder = dir / "trust";
  fs::create_directories(folder);
  writePem(folder / "a.pem", p.a);
  writePem(folder / "b.pem", p.b);
  const FileTrustAnchors source({kSystemBundle, folder});
  const ChainCase cases[] = {
      {"under a root", &p.leafOfA, {}},
      {"under a root, expired", &p.expiredLeafOfA, {}},
      {"through an intermediate given", &p.leafUnderB, {p.caUnderB.der()}},
      {"missing its intermediate", &p.leafUnderB, {}},
      {"under a root not trusted", &p.leafOfStranger, {p.stranger.der()}},
  };
  const auto at = std::chrono::system_clock::now();
  std::vector<ChainCheck> expected;
  for (const auto& row : cases)
    expected.push_back(checkChain(row.leaf->der(), row.pool, at, &source));
  // The table shows each kind of verdict.
  ASSERT_TRUE(expected[0].anchored && expected[0].validAtTime);
  ASSERT_TRUE(expected[1].anchored && !expected[1].validAtTime);
  ASSERT_TRUE(expected[2].anchored);
  ASSERT_EQ(expected[2].chain.size(), 3u);
  ASSERT_FALSE(expected[3].anchored);
  ASSERT_FALSE(expected[4].anchored);

  for (const bool reloading : {false, true}) {
    SCOPED_TRACE(reloading ? "while the source reloads" : "on a settled source");
    std::atomic<int> wrong = 0;
    std::atomic<bool> checking = true;
    const auto setsBefore = source.snapshot()->generation();
    std::latch start(kThreads + 1);
    {
      std::jthread changer([&] {
        start.arrive_and_wait();
        for (int round = 0; reloading && checking; ++round) {
          if (round % 2 == 0) {
            writePem(folder / "c.pem", p.c);
          } else {
            fs::remove(folder / "c.pem");
          }
          (void)source.snapshot();
          std::this_thread::sleep_for(1ms);
        }
      });
      std::vector<std::jthread> checkers;
      for (int t = 0; t < kThreads; ++t) {
        checkers.emplace_back([&, t] {
          start.arrive_and_wait();
          for (int i = 0; i < 30; ++i) {
            const std::size_t index = static_cast<std::size_t>(t + i) % std::size(cases);
            const auto& row = cases[index];
            if (!same(checkChain(row.leaf->der(), row.pool, at, &source), expected[index])) {
              ++wrong;
            }
          }
        });
      }
      for (auto& checker : checkers) checker.join();
      checking = false;
    }
    EXPECT_EQ(wrong, 0);
    if (reloading) {
      EXPECT_GT(source.snapshot()->generation(), setsBefore) << "nothing was reloaded";
    }
  }
}

// Restores an environment variable when it goes.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::string& value) : name_(name) {
    if (const char* held = std::getenv(name)) previous_ = held;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentValue() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The engine, the validator and the window each ask for the system's and
// the user's anchors: they get one source, so its files are parsed once.
TEST(SystemAndUserTrustAnchorsTest, OneSourceServesTheProcessForTheSamePaths) {
  const Pki& p = pki();
  testing::TempDir dir;
  writePem(dir / "lab.pem", p.a);
  const EnvironmentValue config("XDG_CONFIG_HOME", (dir / "config").string());
  const EnvironmentValue setting("VELMORA_TRUST_ANCHORS", (dir / "lab.pem").string());
  const auto shared = systemAndUserTrustAnchors();
  EXPECT_EQ(systemAndUserTrustAnchors(), shared);
  const auto set = shared->snapshot();
  EXPECT_EQ(std::count(set->certificates().begin(), set->certificates().end(), p.a.der()), 1);
  // Command-line files make a source of their own; the shared one is left as it was.
  writePem(dir / "extra.pem", p.b);
  const auto withExtra = systemAndUserTrustAnchors({dir / "extra.pem"});
  EXPECT_NE(withExtra, shared);
  EXPECT_EQ(std::count(withExtra->snapshot()->certificates().begin(),
                       withExtra->snapshot()->certificates().end(), p.b.der()),
            1);
  EXPECT_EQ(systemAndUserTrustAnchors(), shared);
  // Another setting names other paths: their source.
  const EnvironmentValue other("VELMORA_TRUST_ANCHORS", (dir / "extra.pem").string());
  const auto changed = systemAndUserTrustAnchors();
  EXPECT_NE(changed, shared);
  const auto changedSet = changed->snapshot();
  EXPECT_EQ(
      std::count(changedSet->certificates().begin(), changedSet->certificates().end(), p.a.der()),
      0);
}

// The system's bundle read block by block without parsing gives the very
// certificates OpenSSL's full parse gives, in order, and a PEM text with
// other blocks among them gives its certificates only.
TEST(CertificatesOfTest, ReadsWhatOpenSslReadsWithoutParsing) {
  const Bytes bundle = testing::readBytes(kSystemBundle);
  ASSERT_FALSE(bundle.empty());
  std::vector<Bytes> expected;
  UniqueHandle<BIO> bio(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())));
  while (UniqueHandle<X509> certificate{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    ASSERT_GT(length, 0);
    expected.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  ERR_clear_error();
  ASSERT_GT(expected.size(), 50u);
  EXPECT_EQ(certificatesOf(bundle), expected);

  const std::string mixed = pki().a.pem() + pki().b.keyPem() +
                            "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" +
                            pki().c.pem();
  EXPECT_EQ(certificatesOf(bytesOf(mixed)), (std::vector<Bytes>{pki().a.der(), pki().c.der()}));
}

// What is not shaped as a certificate is no anchor: cut short, a byte
// after the signature, another structure, nothing.
TEST(CertificatesOfTest, RefusesWhatIsNotShapedAsACertificate) {
  const Bytes& der = pki().a.der();
  Bytes cut(der.begin(), der.end() - 1);
  // A NULL inside the outer structure after the signature, its length raised to hold it.
  Bytes padded = der;
  padded.push_back(0x05);
  padded.push_back(0x00);
  ASSERT_EQ(der[1] & 0x80, 0x80);
  const std::size_t lengthBytes = der[1] & 0x7f;
  std::size_t outer = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i) outer = outer << 8 | der[2 + i];
  outer += 2;
  for (std::size_t i = lengthBytes; i-- > 0; outer >>= 8) padded[2 + i] = outer & 0xff;
  const struct {
    const char* what;
    Bytes bytes;
    bool certificate;
  } cases[] = {
      {"the certificate", der, true},
      {"cut short by a byte", cut, false},
      {"a NULL inside it after the signature", padded, false},
      {"a sequence of nothing", Bytes{0x30, 0x00}, false},
      {"nothing", Bytes{}, false},
      {"a lone tag", Bytes{0x30}, false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    EXPECT_EQ(certificateSubject(item.bytes).has_value(), item.certificate);
    EXPECT_EQ(certificatesOf(item.bytes).size(), item.certificate ? 1u : 0u);
  }
}

// Anchors are parsed when a check first asks for their subject: checks
// still find the one that issued a certificate among anchors of the same
// name, reach an intermediate trusted as an anchor, and find nothing for a
// stranger, the first check as every later one.
TEST(AnchorSetTest, FindsIssuersByNameAmongLookAlikes) {
  const IssuedCertificate twinOne = root("Root Twin", 7);
  const IssuedCertificate twinTwo = root("Root Twin", 8);  // same name, another key
  const IssuedCertificate leafOfTwo = issued("Leaf of the second twin", twinTwo);
  const auto source = std::make_shared<FixedTrustAnchors>(
      std::vector<Bytes>{twinOne.der(), pki().a.der(), twinTwo.der(), pki().caUnderB.der()});
  const auto at = std::chrono::system_clock::now();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(checkChain(leafOfTwo.der(), {}, at, source.get()).anchored);
    EXPECT_TRUE(checkChain(pki().leafOfA.der(), {}, at, source.get()).anchored);
    EXPECT_TRUE(checkChain(pki().leafUnderB.der(), {}, at, source.get()).anchored);
    const auto stranger = checkChain(pki().leafOfStranger.der(), {}, at, source.get());
    EXPECT_FALSE(stranger.anchored);
    EXPECT_FALSE(stranger.problem.empty());
  }
  const auto set = source->snapshot();
  EXPECT_EQ(set->certificates().size(), 4u);
  EXPECT_TRUE(verifiesAgainst(*set, leafOfTwo));
}

// Many checks at once on a fresh set whose issuer shares its name with an
// anchor listed before it: none may start while the store holds only one of
// the two (OpenSSL would then not ask for the other).
TEST(AnchorSetTest, ChecksAtOnceFindAnIssuerAmongLookAlikesFromTheFirst) {
  const IssuedCertificate first = root("Root Look-alike", 20);
  const IssuedCertificate second = root("Root Look-alike", 21);
  const IssuedCertificate leaf = issued("Leaf of the second look-alike", second);
  const auto at = std::chrono::system_clock::now();
  std::atomic<int> failed{0};
  for (int round = 0; round < 100; ++round) {
    const auto source =
        std::make_shared<FixedTrustAnchors>(std::vector<Bytes>{first.der(), second.der()});
    (void)source->snapshot();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        if (!checkChain(leaf.der(), {}, at, source.get()).anchored) ++failed;
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace velmora::validation
