// A certificate as the token, a CMS or a CA-issuers download hands it over:
// every field reader, the issuer match and the OCSP request built from it.

#include "fuzz_support.hpp"
#include "models/qes_certificate_from_der.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "trust/certificate_match.hpp"
#include "trust/crl_client.hpp"
#include "trust/ocsp_client.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace velmora;
using namespace velmora::sigcard;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  (void)fuzz::labCertificate("issuing-ca");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  (void)CertificateChainBuilder::extractIssuerDn(input);
  (void)CertificateChainBuilder::extractSubjectDn(input);
  (void)CertificateChainBuilder::extractAiaUrl(input);
  (void)CertificateChainBuilder::dnToString(input);
  (void)OcspClient::extractOcspUrl(input);
  (void)CrlClient::extractCrlDpUrl(input);
  const Bytes& issuer = fuzz::labCertificate("issuing-ca");
  (void)OcspClient::buildOcspRequest(input, issuer);
  (void)OcspClient::buildOcspRequest(issuer, input);
  (void)certmatch::certificateFromBody(input);
  (void)certmatch::findIssuer({Bytes(input.begin(), input.end()), issuer}, 0);
  try {
    (void)qesCertificateFromDer(Bytes(input.begin(), input.end()));
  } catch (const std::exception&) {
    // Refused with an error: what the token layer does with such a certificate.
  }
  return 0;
}
