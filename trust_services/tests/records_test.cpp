/*
 * Pins down the small value types that signing code passes around: certificate validity, signing
 * settings, results, enumerations and exceptions. Time checks take the moment as an argument and
 * use the fixed kNow, so they do not depend on the day they run. The default time-stamping address
 * follows the VELMORA_TSA_URL environment variable, which the whole process shares, so the test
 * that sets it also clears it.
 */
#include "exceptions/sig_card_exception.hpp"
#include "exceptions/usage_errors.hpp"
#include "models/hash_algorithm.hpp"
#include "models/signing_config.hpp"
#include "models/signing_result.hpp"
#include "test_certificates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using std::chrono::hours;
using std::chrono::system_clock;

const TimePoint kNow = system_clock::from_time_t(1'800'000'000);
constexpr auto kDay = hours(24);

TEST(QesCertificate, ValidityExcludesBothBounds) {
  const auto cert = test::certificateValidBetween(kNow - kDay, kNow + kDay);
  EXPECT_FALSE(cert.isValidAt(kNow - kDay));
  // One millisecond inside a bound is enough; a comparison rounded to whole seconds would fail
  // here.
  EXPECT_TRUE(cert.isValidAt(kNow - kDay + 1ms));
  EXPECT_TRUE(cert.isValidAt(kNow));
  EXPECT_TRUE(cert.isValidAt(kNow + kDay - 1ms));
  EXPECT_FALSE(cert.isValidAt(kNow + kDay));
}

TEST(QesCertificate, ExpiringSoonWithinThirtyDaysIncludingExpired) {
  struct Case {
    TimePoint notAfter;
    bool expiringSoon;
  };
  const Case cases[] = {
      {kNow + 31 * kDay, false},
      {kNow + 30 * kDay, false},  // exactly 30 days: not strictly before now + 30 days
      {kNow + 30 * kDay - 1s, true},
      {kNow + 1 * kDay, true},
      {kNow - 1 * kDay, true},  // already expired
  };
  for (const Case& c : cases) {
    // The start lies 400 days back so that it precedes every notAfter in the table, the expired
    // one included.
    const auto cert = test::certificateValidBetween(kNow - 400 * kDay, c.notAfter);
    EXPECT_EQ(cert.isExpiringSoon(kNow), c.expiringSoon)
        << (c.notAfter - kNow) / 1s << " seconds left";
  }
}

TEST(SigningConfig, TsaUrlAcceptanceTable) {
  const auto cert = test::certificateValidBetween(kNow - kDay, kNow + kDay);
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {{"http://tsa.example.org/tsr", true},
                        {"HTTPS://TSA.EXAMPLE.ORG/tsr", true},
                        {"https://127.0.0.1:3180/tsa", true},
                        {"ftp://tsa.example.org/", false},
                        {"tsa.example.org/tsr", false},
                        {"%%garbage%% not a url", false},
                        {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.accepted) {
      // An accepted address is kept as given: the upper-case scheme and host come back unchanged.
      EXPECT_EQ(SigningConfig(cert, {}, std::nullopt, std::nullopt, c.url).tsaUrl(), c.url);
      continue;
    }
    try {
      SigningConfig(cert, {}, std::nullopt, std::nullopt, c.url);
      // Reached only if the constructor did not throw. This failure is non-fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.name(), "tsaUrl");
      EXPECT_EQ(error.message(), "Must be a valid HTTP or HTTPS URL");
      EXPECT_EQ(error.invalidValue(), c.url);
    }
  }
}

// EXPECT checks do not leave the function when they fail, so the closing unsetenv is still
// reached. An ASSERT here could return early and leave the override set for later tests in the
// process.
TEST(SigningConfig, DefaultsAndTheRunTimeOverrideOfTheService) {
  const auto cert = test::certificateValidBetween(kNow - kDay, kNow + kDay);
  ::unsetenv("VELMORA_TSA_URL");
  const SigningConfig config(cert, {0x89}, PageRect{100, 700, 100, 20}, 2);
  EXPECT_EQ(config.tsaUrl(), VELMORA_DEFAULT_TSA_URL);
  EXPECT_EQ(config.tsaMaxAttempts(), 3);
  EXPECT_EQ(config.tsaTimeoutSeconds(), 30);
  EXPECT_EQ(config.pageIndex(), 2);
  EXPECT_EQ(config.signatureRect()->right(), 200);

  ::setenv("VELMORA_TSA_URL", "http://127.0.0.1:9/tsa", 1);
  // The variable is read anew rather than once at start-up: the same process got the built-in
  // default a few lines above.
  EXPECT_EQ(SigningConfig(cert, {}).tsaUrl(), "http://127.0.0.1:9/tsa");
  EXPECT_EQ(TsaUnavailableException(SigningConfig::defaultTsaUrl(), "HTTP 503: Service Unavailable")
                .message(),
            "TSA server unavailable: http://127.0.0.1:9/tsa (HTTP 503: Service Unavailable)");
  ::setenv("VELMORA_TSA_URL", "file:///etc/passwd", 1);
  // The override goes through the same check as an address passed by the caller, so a file URL is
  // refused.
  EXPECT_THROW(SigningConfig(cert, {}), ArgumentError);
  ::unsetenv("VELMORA_TSA_URL");
}

TEST(SigningResult, FailedResultHasNoBytesAndSaysSo) {
  const auto failed = SigningResult::failed({SigningErrorType::pinLocked, "PIN is locked", 0});
  EXPECT_FALSE(failed.success());
  // A failed result still reports a level, the lowest one, so callers must test success() before
  // relying on it.
  EXPECT_EQ(failed.level(), SignatureLevel::padesBB);
  EXPECT_TRUE(failed.warnings().empty());
  EXPECT_EQ(failed.error()->retriesRemaining, 0);
  try {
    (void)failed.signedPdfBytes();
    FAIL();
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "Cannot get signed PDF: operation failed");
  }
  // The fallback to the signed PDF applies to successful results only; a failed one has neither,
  // so this accessor throws too.
  EXPECT_THROW((void)failed.displayPdfBytes(), StateError);
}

TEST(SigningResult, DisplayBytesFallBackToTheSignedPdf) {
  const auto plain = SigningResult::succeeded({1, 2, 3}, std::nullopt, SignatureLevel::padesBLT,
                                              {{SigningWarningType::tsaFallbackUsed, "w"}});
  EXPECT_EQ(Bytes(plain.displayPdfBytes().begin(), plain.displayPdfBytes().end()),
            (Bytes{1, 2, 3}));
  EXPECT_FALSE(plain.hasDisplayPdfBytes());
  const auto withDisplay =
      SigningResult::succeeded({1, 2, 3, 4}, Bytes{1, 2}, SignatureLevel::padesBLTA, {});
  EXPECT_EQ(Bytes(withDisplay.displayPdfBytes().begin(), withDisplay.displayPdfBytes().end()),
            (Bytes{1, 2}));
  EXPECT_EQ(withDisplay.signedPdfBytes(), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(withDisplay.hasDisplayPdfBytes());
  // A display revision that is not the signed file's first part is its own.
  const auto other =
      SigningResult::succeeded({1, 2, 3}, Bytes{9, 9}, SignatureLevel::padesBLTA, {});
  EXPECT_EQ(Bytes(other.displayPdfBytes().begin(), other.displayPdfBytes().end()), (Bytes{9, 9}));
}

TEST(Enumerations, LevelOrderLabelsAndTextForms) {
  EXPECT_LT(SignatureLevel::padesBB, SignatureLevel::padesBT);
  EXPECT_LT(SignatureLevel::padesBLT, SignatureLevel::padesBLTV);
  // Completeness begins one step above padesBLT, so testing for at least padesBLT is not the same
  // question.
  EXPECT_FALSE(isComplete(SignatureLevel::padesBLT));
  EXPECT_TRUE(isComplete(SignatureLevel::padesBLTV));
  EXPECT_TRUE(isComplete(SignatureLevel::padesBLTA));
  EXPECT_EQ(label(SignatureLevel::padesBLTV), "PAdES-B-LTV");
  EXPECT_EQ(label(SignatureLevel::padesBB), "PAdES-B-B");
  EXPECT_EQ(toString(SignatureLevel::padesBLTA), "SignatureLevel.padesBLTA");
  EXPECT_EQ(toString(SigningErrorType::aiaUnavailable), "SigningErrorType.aiaUnavailable");
  EXPECT_EQ(toString(SigningWarningType::existingSignaturesFound),
            "SigningWarningType.existingSignaturesFound");
  EXPECT_EQ(toString(HashAlgorithmType::sha384), "HashAlgorithmType.sha384");
  // In DER this is 60 86 48 01 65 03 04 02 01: the first two numbers share one byte, 2 * 40 + 16 =
  // 96 = 0x60.
  EXPECT_EQ(oid(HashAlgorithm::sha256), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(digestLength(HashAlgorithm::sha256), 32u);
}

TEST(SigCardException, TextFormAndFamily) {
  const PinException pin("PIN is locked", 0);
  EXPECT_STREQ(pin.what(), "SigCardException: PIN is locked");
  EXPECT_EQ(pin.message(), "PIN is locked");
  // A handler that catches the base by reference can still recover the PIN type; catching by value
  // would slice it off.
  const SigCardException& base = pin;
  EXPECT_NE(dynamic_cast<const PinException*>(&base), nullptr);
}

}  // namespace
}  // namespace velmora::sigcard
