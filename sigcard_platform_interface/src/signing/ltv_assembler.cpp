/*
 * Gathers OCSP responses for a certificate chain first, then passes the positions counted as
 * covered to the CRL fetch, and returns both with a key hashed from the signature bytes.
 */
#include "signing/ltv_assembler.hpp"

#include "signing/external_signer.hpp"

#include <set>

namespace velmora::sigcard {

DssDictionary DssDictionary::create(std::vector<Bytes> certs, std::vector<Bytes> ocsps,
                                    std::vector<Bytes> crls) {
  DssDictionary dss;
  dss.certs_ = std::move(certs);
  dss.ocsps_ = std::move(ocsps);
  dss.crls_ = std::move(crls);
  return dss;
}

std::string VriKeyCalculator::calculateVriKey(BytesView signatureBytes) {
  return toHexUpper(calculateSha256(signatureBytes));
}

LtvAssembler::LtvAssembler() = default;

LtvData LtvAssembler::assemble(const std::vector<Bytes>& certs, BytesView signatureBytes) {
  std::vector<Bytes> responses = ocsp_.fetchOcspForChain(certs);
  // The first k certificates that name a responder count as covered, k being
  // the number of responses obtained.
  std::set<std::size_t> covered;
  if (certs.size() > 1) {
    std::size_t counted = 0;
    // The last certificate has no issuer after it in the list and is never asked about, so it
    // stays out of the count too.
    for (std::size_t j = 0; j + 1 < certs.size(); ++j) {
      if (OcspClient::extractOcspUrl(certs[j]) && counted < responses.size()) {
        covered.insert(j);
        ++counted;
      }
    }
  }
  std::vector<Bytes> crls = crl_.fetchCrlForChain(certs, covered);
  // The counting above reads responses.size(), so the vector may be moved away only after it.
  return LtvData{DssDictionary::create(certs, std::move(responses), std::move(crls)),
                 VriEntry{VriKeyCalculator::calculateVriKey(signatureBytes)}};
}

}  // namespace velmora::sigcard
