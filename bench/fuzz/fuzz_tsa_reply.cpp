// A time-stamping service's reply: the TimeStampResp reader, the token check
// and the CMS surgery that embeds a token, on arbitrary bytes.

#include "fuzz_support.hpp"
#include "trust/external_signer.hpp"
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"
#include "trust/tsa_client.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace velmora;
using namespace velmora::sigcard;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  static const Bytes digest = calculateSha256(bytesOf("fuzz"));
  try {
    const auto response = TimeStampResponse::fromDer(input);
    if (response.timeStampToken()) {
      (void)checkTimeStampToken(*response.timeStampToken(),
                                {digest, 42, std::chrono::system_clock::now()});
    }
  } catch (const TsaFormatError&) {
  } catch (const TsaStructureError&) {
  }
  // The input as a token, and as a signature CMS to put a token into.
  (void)checkTimeStampToken(input, {digest, std::nullopt, std::chrono::system_clock::now()});
  (void)timeStampTokenCertificates(input);
  (void)signature_timestamp::extractTsaCertificatesFromCms(input);
  (void)signature_timestamp::extractTimestampTokenFromCms(input);
  return 0;
}
