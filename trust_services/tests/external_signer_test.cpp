/*
 * Tests calculateSha256 and PlatformExternalSigner, which delegates signing to a callback standing
 * for the token. The callbacks here record their arguments, throw or count calls, so the tests can
 * see what reaches the token, what comes back from it and that signSync never gets that far.
 */
#include "trust/external_signer.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "exceptions/usage_errors.hpp"
#include "test_certificates.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

TEST(CalculateSha256, KnownAnswers) {
  // FIPS 180-2, appendix B.1 and the empty message.
  EXPECT_EQ(toHexLower(calculateSha256(bytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The empty input is the edge case: it must give the defined digest of zero bytes, not an error.
  EXPECT_EQ(toHexLower(calculateSha256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct Recorded {
  int calls = 0;
  Bytes data;
  Bytes keyId;
  // Starts with a value so that an empty pin afterwards proves the signer passed nullopt, rather
  // than that the callback never ran.
  std::optional<std::string> pin = "unset";
};

TEST(PlatformExternalSigner, SendsTheSha256OfTheMessageWithTheKeyIdAndNoPin) {
  Recorded seen;
  const auto cert = test::certificateValidBetween({}, {});
  PlatformExternalSigner signer(
      [&](const Bytes& data, const Bytes& keyId, const std::optional<std::string>& pin) {
        ++seen.calls;
        seen.data = data;
        seen.keyId = keyId;
        seen.pin = pin;
        return Bytes{0xAA, 0xBB};
      },
      cert, HashAlgorithmType::sha512, {{0x30, 0x01}});
  // The configured SHA-512 is what the signer reports, yet the data check further down expects a
  // SHA-256 digest: the setting does not change what is sent to the token.
  EXPECT_EQ(signer.digestAlgorithm(), pdf::DigestAlgorithm::sha512);
  EXPECT_EQ(pdf::digestAlgorithmName(signer.digestAlgorithm()), "SHA-512");

  const Bytes signature = signer.sign(bytesOf("signed attributes"));
  EXPECT_EQ(signature, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.data, calculateSha256(bytesOf("signed attributes")));  // SHA-256 even so
  EXPECT_EQ(seen.keyId, cert.keyId());
  EXPECT_FALSE(seen.pin.has_value());
}

TEST(PlatformExternalSigner, TokenFailuresPassThroughUnchanged) {
  PlatformExternalSigner signer(
      [](const Bytes&, const Bytes&, const std::optional<std::string>&) -> Bytes {
        throw PinException("2 PIN attempts remaining", 2);
      },
      test::certificateValidBetween({}, {}), HashAlgorithmType::sha256, {});
  // Catching PinException by type and reading the count shows that the signer neither wraps nor
  // replaces the callback's exception; one of another type would escape and fail the test.
  try {
    signer.sign(bytesOf("x"));
    FAIL();
  } catch (const PinException& e) {
    EXPECT_EQ(e.retriesRemaining(), 2);
  }
}

TEST(PlatformExternalSigner, SignSyncAlwaysFailsWithoutReachingTheToken) {
  int calls = 0;
  PlatformExternalSigner signer(
      [&](const Bytes&, const Bytes&, const std::optional<std::string>&) {
        ++calls;
        return Bytes{};
      },
      test::certificateValidBetween({}, {}), HashAlgorithmType::sha256, {});
  // Run twice to show that the refusal does not depend on state left by the first call.
  for (int i = 0; i < 2; ++i) {
    try {
      signer.signSync(bytesOf("x"));
      FAIL();
    } catch (const UnsupportedOperationError& e) {
      EXPECT_STREQ(e.what(),
                   "PlatformExternalSigner does not support synchronous signing. Use async "
                   "sign() method instead.");
    }
  }
  // Checked after both refusals: the callback would have raised the count had either call reached
  // it.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velmora::sigcard
