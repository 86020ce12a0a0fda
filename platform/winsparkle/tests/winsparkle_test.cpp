/*
 * Tests the updater from its parts up to the whole. The first tests call version comparison, feed
 * parsing, signature checks and file writing directly, with no server. The fixture then drives the
 * C interface against a lab server: it registers callbacks that write into a Recorder, a test
 * publishes a feed and starts a check, and waitForOutcome blocks until a final event arrives. The
 * updater is one object for the whole process, so SetUp sets it up afresh and TearDown stops it
 * before the recorder goes away.
 */
#include "winsparkle.h"
#include "appcast.hpp"
#include "handles/openssl_handles.hpp"
#include "sparkle_updater.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"
#include "update_download.hpp"
#include "update_signature.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::winsparkle {
namespace {

namespace fs = std::filesystem;

// Each pair is compared both ways round, so an order that holds in one direction only is caught;
// for equal versions the negated order is still 0.
TEST(UpdateVersions, CompareDottedVersions) {
  struct Case {
    const char* left;
    const char* right;
    int order;
  };
  // Parts compare as numbers, so 1.2 is below 1.10, and a missing part counts as zero. A suffix
  // such as -beta sorts below the plain release. The twenty-digit part exceeds the largest 64-bit
  // value, 18446744073709551615, so a comparison that wrapped around or failed on it would show
  // up.
  const Case cases[] = {
      {"1.2", "1.2.0", 0},    {"1.2", "1.10", -1},
      {"0.1.0", "0.2.0", -1}, {"2.0", "10.0", -1},
      {"1.0", "1.0-beta", 1}, {"1.0.1", "1.0", 1},
      {"01.2", "1.2", 0},     {"99999999999999999999.0", "2.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.left, c.right), c.order) << c.left << " vs " << c.right;
    EXPECT_EQ(compareVersions(c.right, c.left), -c.order) << c.right << " vs " << c.left;
  }
}

constexpr const char* kFeedHead =
    R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)";

// Wraps items in the shared head and closing tags, so a test spells out only the part of the feed
// it is about.
std::string feed(const std::string& items) { return kFeedHead + items + "</channel></rss>"; }

// The version may be a child element or an attribute of the enclosure, and so may the system name;
// the four items cover both forms. Those for windows and macos carry higher versions, 7.0 and 8.0,
// so they would win if the filter let them through.
TEST(Appcast, NewestItemForThisSystem) {
  const auto items = parseAppcast(feed(
      R"(<item><sparkle:version>1.9</sparkle:version><enclosure url="https://u/a19" length="10" sparkle:edSignature="c2ln"/></item>)"
      R"(<item><enclosure url="https://u/a110" sparkle:version="1.10" length="x"/></item>)"
      R"(<item><sparkle:os>windows</sparkle:os><sparkle:version>7.0</sparkle:version><enclosure url="https://u/win"/></item>)"
      R"(<item><enclosure url="https://u/mac" sparkle:os="macos" sparkle:version="8.0"/></item>)"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].length, 10u);
  EXPECT_EQ(items[0].edSignature, "c2ln");
  EXPECT_FALSE(items[1].length);  // not a number: unknown, not zero
  const auto newest = newestItem(items);
  ASSERT_TRUE(newest);
  // As text, 1.9 would sort above 1.10; the numeric order picks 1.10.
  EXPECT_EQ(newest->version, "1.10");
  EXPECT_EQ(newest->url, "https://u/a110");
  // A well-formed feed without items is not an error; it just has no newest item.
  EXPECT_FALSE(newestItem(parseAppcast(feed(""))));
}

TEST(Appcast, HostileFeedsAreRefused) {
  // The version is given through nested entities, where b repeats a. The rest of the feed is
  // complete, so the refusal is down to the document type part.
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)" +
      feed("<item><sparkle:version>&b;</sparkle:version><enclosure url=\"https://u/x\"/></item>");
  const std::string cases[] = {
      "",
      "<html><body>maintenance</body></html>",
      laughs,
      feed("<item><enclosure url=\"https://u/x\"/></item>"),        // no version
      feed("<item><sparkle:version>2.0</sparkle:version></item>"),  // no enclosure
      feed("<item><item><sparkle:version>2.0</sparkle:version></item></item>"),
      feed("<item><sparkle:version>2.0</sparkle:version>"),  // cut short
  };
  // Refusal means an AppcastError in particular; an empty result or another exception type would
  // fail the test.
  for (const auto& xml : cases) EXPECT_THROW(parseAppcast(xml), AppcastError) << xml;
}

TEST(UpdateSignature, KeyMustBe32BytesOfBase64) {
  // 44 characters with one padding sign decode to 33 - 1 = 32 bytes.
  EXPECT_TRUE(decodeEdPublicKey(std::string(43, 'A') + "="));
  // 40 characters decode to 30 bytes and 48 to 36, so valid base64 on either side of the right
  // length is refused as well as text that is not base64.
  for (const std::string& bad : {std::string(), std::string(44, '!'), std::string(40, 'A'),
                                 std::string(48, 'A'), std::string("not a key at all")}) {
    EXPECT_FALSE(decodeEdPublicKey(bad)) << bad;
    // The same texts go through the C function, which must turn the refusal into 0.
    EXPECT_EQ(win_sparkle_set_eddsa_public_key(bad.c_str()), 0) << bad;
  }
  EXPECT_EQ(win_sparkle_set_eddsa_public_key(nullptr), 0);
}

// SHA-256 by OpenSSL's one-shot digest, independent of the code under test's
// use of it.
Bytes sha256Of(BytesView data) {
  Bytes digest(32);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(length, 32u);
  return digest;
}

TEST(UpdateSignature, TheDigestIsOfTheBytesThatVerifiedAndOnlyOfThem) {
  // Keys are generated on each run, so no private key is stored with the tests. The second one
  // signs nothing; it only serves as a wrong public key.
  UniqueHandle<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  UniqueHandle<EVP_PKEY> otherKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  ASSERT_TRUE(key && otherKey);
  auto publicKeyOf = [](EVP_PKEY* pkey) {
    Bytes raw(32);
    std::size_t size = raw.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(pkey, raw.data(), &size), 1);
    return raw;
  };
  const Bytes archive = bytesOf("an update archive, signed as the feed serves it");
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
  Bytes signature(64);
  std::size_t signatureSize = signature.size();
  ASSERT_EQ(EVP_DigestSign(context.get(), signature.data(), &signatureSize, archive.data(),
                           archive.size()),
            1);
  const std::string signatureText = toBase64(signature);
  Bytes changed = archive;
  // One flipped bit keeps the length the same, so only the signature check can tell the two
  // archives apart.
  changed.back() ^= 1;

  const auto digest = verifiedSha256(publicKeyOf(key.get()), archive, signatureText);
  ASSERT_TRUE(digest);
  EXPECT_EQ(Bytes(digest->begin(), digest->end()), sha256Of(archive));
  struct Refused {
    const char* name;
    Bytes publicKey;
    Bytes data;
    std::string signature;
  };
  // Each row departs from the accepted call above in a single input, so a refusal points to that
  // input. The shortened signature is still valid base64, but of 63 bytes.
  const Refused refused[] = {
      {"one bit changed", publicKeyOf(key.get()), changed, signatureText},
      {"another key", publicKeyOf(otherKey.get()), archive, signatureText},
      {"no signature", publicKeyOf(key.get()), archive, ""},
      {"a signature cut short", publicKeyOf(key.get()), archive,
       toBase64(BytesView(signature).first(63))},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(verifiedSha256(c.publicKey, c.data, c.signature)) << c.name;
  }
}

TEST(UpdateDownload, ArchiveNamesCannotNameAPath) {
  struct Case {
    const char* url;
    const char* name;
  };
  // In the second case each '%' becomes '_' and then the two leading dots go, giving
  // "_2F.._2F.bashrc"; the inner dots are harmless without a slash. A URL ending in a slash has an
  // empty last segment and gets the fallback name.
  const Case cases[] = {
      {"https://u/dl/velmora-2.0-setup.bin?token=1#x", "velmora-2.0-setup.bin"},
      {"https://u/dl/..%2F..%2F.bashrc", "_2F.._2F.bashrc"},
      {"https://u/dl/.hidden", "hidden"},
      {"https://u/dl/", "update"},
      {"https://u/dl/a b;rm -rf", "a_b_rm_-rf"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeArchiveName(c.url), c.name) << c.url;
}

// The calls build on each other: the name each one gets depends on the files left by those before
// it, so their order matters.
TEST(UpdateDownload, NothingIsEverReplaced) {
  testing::TempDir dir;
  const fs::path first = writeNewFile(dir.path(), "a.bin", bytesOf("one"));
  const fs::path second = writeNewFile(dir.path(), "a.bin", bytesOf("two"));
  EXPECT_EQ(first.filename(), "a.bin");
  EXPECT_EQ(second.filename(), "a (2).bin");
  EXPECT_EQ(writeNewFile(dir.path(), "a.bin", bytesOf("two")), second)
      << "the same bytes are kept once";
  // A file others could have changed is not taken for ours, even with the same bytes.
  fs::permissions(second, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  // "a.bin" holds other bytes and "a (2).bin" is now writable by others, so the third name is the
  // first one free.
  EXPECT_EQ(writeNewFile(dir.path(), "a.bin", bytesOf("two")).filename(), "a (3).bin");
  fs::create_symlink(second, dir.path() / "b.bin");
  // The link leads to matching bytes, but exclusive creation finds the name taken and the
  // comparison does not follow links, so the next number is used.
  EXPECT_EQ(writeNewFile(dir.path(), "b.bin", bytesOf("two")).filename(), "b (2).bin");
  std::ifstream in(first);
  std::string text;
  in >> text;
  // The first file still has its own content after all the later writes to the same name.
  EXPECT_EQ(text, "one");
}

// What the framework reported, from its thread.
struct Recorder {
  // Guards the fields below while the framework's thread fills them; add and waitForOutcome both
  // take it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<double> progress;
  std::string readyPath;
  std::string verifiedPath;
  Bytes verifiedSha256;

  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  // Waits for an event that ends a check.
  std::vector<std::string> waitForOutcome() {
    std::unique_lock lock(mutex);
    // Gives up after 20 seconds and returns whatever has arrived, so a missing outcome fails the
    // caller's comparison instead of hanging the run. "verified" does not end the wait, because
    // "ready" follows it.
    changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& e : events) {
        if (e.starts_with("ready") || e.starts_with("error") || e.starts_with("notFound"))
          return true;
      }
      return false;
    });
    return events;
  }
};
// The C callbacks are plain function pointers and carry no user data, so the lambdas cannot
// capture the recorder and reach it through this pointer.
Recorder* gRecorder = nullptr;

// Gives each test fresh download and state folders, a new recorder and the lab's feed and key. It
// leaves the start to the test, so settings can still be changed before win_sparkle_init.
class SparkleAgainstLab : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<Recorder>();
    // Set before any callback is registered, since the callbacks use it without a null check.
    gRecorder = recorder_.get();
    // downloadDirectory looks at this variable first, so nothing lands in the real download
    // folder.
    setenv("VELMORA_UPDATE_DOWNLOAD_DIR", downloads_.path().c_str(), 1);
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    lab_.clearRequests();
    velmora_sparkle_set_found_callback([](const char* version, const char* url) {
      gRecorder->add(std::string("found ") + version + " " + url);
    });
    velmora_sparkle_set_progress_callback([](double progress) {
      std::lock_guard lock(gRecorder->mutex);
      gRecorder->progress.push_back(progress);
    });
    velmora_sparkle_set_ready_callback([](const char* version, const char* path) {
      {
        // The path is stored before the event is added, so a test woken by "ready" finds it filled
        // in. The inner block releases the lock first, because add takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(gRecorder->mutex);
        gRecorder->readyPath = path;
      }
      gRecorder->add(std::string("ready ") + version);
    });
    velmora_sparkle_set_update_verified_callback(
        [](const char* version, const char* path, const unsigned char* sha256, size_t size) {
          {
            std::lock_guard lock(gRecorder->mutex);
            gRecorder->verifiedPath = path;
            // The digest is copied out here, so the test does not depend on the callback's pointer
            // staying valid.
            gRecorder->verifiedSha256.assign(sha256, sha256 + size);
          }
          gRecorder->add(std::string("verified ") + version);
        });
    velmora_sparkle_set_error_message_callback(
        [](const char* message) { gRecorder->add(std::string("error ") + message); });
    velmora_sparkle_set_not_found_callback(
        [](const char* current) { gRecorder->add(std::string("notFound ") + current); });
    win_sparkle_set_did_find_update_callback([] { gRecorder->add("didFind"); });
    // Releases are compared with this version: 0.2.0 is an update, 0.1.0 is not.
    velmora_sparkle_set_current_version("0.1.0");
    win_sparkle_set_appcast_url(lab_.updateFeedUrl().c_str());
    ASSERT_EQ(win_sparkle_set_eddsa_public_key(lab_.updateFeed().publicKeyBase64().c_str()), 1);
  }
  void TearDown() override {
    // Cleanup waits for running work and ends the callbacks, so it must come before the recorder
    // pointer is cleared.
    win_sparkle_cleanup();
    // The setting lives in the process-wide updater and would otherwise start checks by itself in
    // the next test.
    win_sparkle_set_automatic_check_for_updates(0);
    gRecorder = nullptr;
  }
  std::vector<fs::path> downloads() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(downloads_.path()))
      files.push_back(entry.path());
    return files;
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  testing::TempDir downloads_;
  testing::TempDir state_;
  std::unique_ptr<Recorder> recorder_;
};

TEST_F(SparkleAgainstLab, NewerReleaseIsDownloadedVerifiedAndReported) {
  lab_.updateFeed().publish("0.2.0");
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  const auto events = recorder_->waitForOutcome();
  // The exact count also shows that no event came twice and no error slipped in between.
  ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
  // The feed lists the Windows installer first: this system's package is taken.
  EXPECT_EQ(events[0], "found 0.2.0 " + lab_.url("/updates/velmora-pdf-signer_0.2.0_amd64.deb"));
  EXPECT_EQ(events[1], "didFind");
  // The digest's report first, then the ready one of before, which still comes.
  EXPECT_EQ(events[2], "verified 0.2.0");
  EXPECT_EQ(events[3], "ready 0.2.0");
  ASSERT_FALSE(recorder_->progress.empty());
  // Progress has to end at exactly 1.0, which both reports and doubles can represent without
  // rounding.
  EXPECT_EQ(recorder_->progress.back(), 1.0);
  const auto files = downloads();
  ASSERT_EQ(files.size(), 1u);
  // Both callbacks must name the one file that is really in the folder.
  EXPECT_EQ(files[0].string(), recorder_->readyPath);
  EXPECT_EQ(files[0].string(), recorder_->verifiedPath);
  EXPECT_EQ(files[0].filename(), "velmora-pdf-signer_0.2.0_amd64.deb");
  std::ifstream in(files[0], std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, lab_.updateFeed().genuineArchive());
  // The digest is of what the lab signed, the bytes whose signature verified.
  EXPECT_EQ(recorder_->verifiedSha256, sha256Of(lab_.updateFeed().genuineArchive()));
}

TEST_F(SparkleAgainstLab, SameVersionIsNoUpdate) {
  // The published version equals the current one, so the check has to end with "notFound" as its
  // only event and download nothing.
  lab_.updateFeed().publish("0.1.0");
  win_sparkle_init();
  win_sparkle_check_update_without_ui();
  EXPECT_EQ(recorder_->waitForOutcome(), std::vector<std::string>{"notFound 0.1.0"});
  EXPECT_TRUE(downloads().empty());
}

TEST_F(SparkleAgainstLab, TamperedArchiveIsNeverWritten) {
  lab_.updateFeed().publish("0.3.0", /*tampered=*/true);
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  const auto events = recorder_->waitForOutcome();
  ASSERT_FALSE(events.empty());
  // Only the last event is compared in full: the version is newer, so it may be announced before
  // the archive turns out not to verify.
  EXPECT_EQ(events.back(), "error The update's signature does not verify; it was discarded");
  for (const auto& e : events) EXPECT_FALSE(e.starts_with("verified")) << "no digest of a forgery";
  EXPECT_TRUE(downloads().empty());
}

TEST_F(SparkleAgainstLab, FeedAndDownloadFailuresAreReported) {
  lab_.updateFeed().publish("0.2.0");
  // The fault covers a single request, so the feed request itself gets the 503 and no download is
  // tried.
  lab_.setFault(testing::Endpoint::updates, testing::Fault{.count = 1, .httpStatus = 503});
  win_sparkle_init();
  win_sparkle_check_update_with_ui();
  EXPECT_EQ(recorder_->waitForOutcome(),
            std::vector<std::string>{"error The update feed answered HTTP 503"});
  lab_.clearFaults();

  // A feed URL in clear text to another machine is never fetched.
  recorder_->events.clear();
  win_sparkle_set_appcast_url("http://updates.example/appcast");
  win_sparkle_check_update_with_ui();
  EXPECT_EQ(recorder_->waitForOutcome(),
            std::vector<std::string>{"error The update feed URL is not an https URL"});

  // Feeds whose newest item cannot be taken: downloaded from elsewhere in
  // clear text, unsigned, or larger than any update may be.
  const std::pair<std::string, std::string> feeds[] = {
      {R"(<enclosure url="http://updates.example/a.bin" sparkle:edSignature="c2ln"/>)",
       "error The update's download URL is not an https URL"},
      {"<enclosure url=\"" + lab_.url("/updates/x.bin") + "\"/>", "error The update is not signed"},
      {"<enclosure url=\"" + lab_.url("/updates/x.bin") +
           "\" length=\"99999999999\" sparkle:edSignature=\"c2ln\"/>",
       "error The update is larger than an update may be"},
  };
  // Version 9.0 is above 0.1.0, so each feed gets past the version comparison and is refused for
  // its enclosure. Each expected message names a different reason, which shows that the intended
  // check stopped it.
  for (const auto& [enclosure, outcome] : feeds) {
    recorder_->events.clear();
    lab_.serveFile("feed.xml", bytesOf(feed("<item><sparkle:version>9.0</sparkle:version>" +
                                            enclosure + "</item>")));
    win_sparkle_set_appcast_url(lab_.fileUrl("feed.xml").c_str());
    win_sparkle_check_update_with_ui();
    const auto events = recorder_->waitForOutcome();
    ASSERT_FALSE(events.empty()) << enclosure;
    EXPECT_EQ(events.back(), outcome) << enclosure;
  }
  // Not one of the failures above may leave a file behind, not even a partial one.
  EXPECT_TRUE(downloads().empty());
}

TEST_F(SparkleAgainstLab, AutomaticChecksHonourTheInterval) {
  lab_.updateFeed().publish("0.1.0");
  // Checked a minute ago: the next check is due in an hour.
  const auto file = SparkleUpdater::lastCheckFile();
  fs::create_directories(file.parent_path());
  // The file holds seconds since the epoch as plain text. With 60 of the 3600 seconds gone, 3540
  // remain, far longer than this test runs.
  std::ofstream(file) << std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                                 .count() -
                             60;
  win_sparkle_set_update_check_interval(3600);
  win_sparkle_set_automatic_check_for_updates(1);
  // Interval, switch and last-check file are all in place before the start, so the first
  // scheduling decision already sees them.
  win_sparkle_init();
  // That nothing happens can only be shown by waiting a while: a check that wrongly started at
  // once has this time to reach the lab.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // SetUp cleared the request log, so any entry here would come from this test.
  EXPECT_TRUE(lab_.requests(testing::Endpoint::updates).empty());
  // The updater is stopped before the file is removed, so the next start has to work out the
  // schedule again without it.
  win_sparkle_cleanup();

  // Never checked: the first automatic check runs at once.
  fs::remove(file);
  win_sparkle_init();
  // No check is requested in this test, so the outcome can only come from the automatic schedule.
  EXPECT_EQ(recorder_->waitForOutcome(), std::vector<std::string>{"notFound 0.1.0"});
  // The finished check has recorded its time again, which the next start will count from.
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace velmora::winsparkle
