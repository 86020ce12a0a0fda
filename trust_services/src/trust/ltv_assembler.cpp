/*
 * Gathers certificates, OCSP responses and CRLs for a signature and merges what they say about
 * revocation. OCSP runs first, and the indices it covers are passed to the CRL client, which then
 * leaves those certificates out. The signer check takes the two sources in the same order but
 * stops at the first verified answer. Both clients share one cache, so an earlier check or
 * prefetch can serve a later assembly.
 */
#include "trust/ltv_assembler.hpp"

#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"
#include "trust/external_signer.hpp"

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;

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

// The clients are given the member cache_, not the parameter, which has been moved from by then.
// This relies on cache_ being declared before them.
LtvAssembler::LtvAssembler(WallClock clock, std::unique_ptr<http::HttpClient> ocspHttp,
                           std::unique_ptr<http::HttpClient> crlHttp,
                           std::shared_ptr<TrustFetchCache> cache)
    : cache_(cache ? std::move(cache) : std::make_shared<TrustFetchCache>()),
      ocsp_(std::move(ocspHttp), OcspClient::kExchangeLimit, clock, cache_),
      crl_(std::move(crlHttp), CrlClient::kExchangeLimit, clock, cache_) {}

void LtvAssembler::prefetch(const std::vector<Bytes>& chain) {
  try {
    const OcspResults ocsp = ocsp_.fetchVerifiedForChain(chain);
    (void)crl_.fetchVerifiedForChain(chain, ocsp.covered);
  } catch (const std::exception& error) {
    warn(std::string("Prefetch of revocation data failed: ") + error.what());
  }
}

LtvData LtvAssembler::assemble(const std::vector<Bytes>& certs, BytesView signatureBytes) {
  OcspResults ocsp = ocsp_.fetchVerifiedForChain(certs);
  // Coverage is a fact per certificate: only a stored, verified response
  // counts, so a failed exchange never hides a later certificate's CRL.
  CrlResults crl = crl_.fetchVerifiedForChain(certs, ocsp.covered);
  // The sets may be moved out only now, because the CRL fetch above still reads ocsp.covered. If
  // OCSP covers {0} and a CRL covers {1}, covered ends as {0, 1}.
  std::set<std::size_t> revoked = std::move(ocsp.revoked);
  revoked.insert(crl.revoked.begin(), crl.revoked.end());
  std::set<std::size_t> covered = std::move(ocsp.covered);
  covered.insert(crl.covered.begin(), crl.covered.end());
  return LtvData{DssDictionary::create(certs, std::move(ocsp.responses), std::move(crl.crls)),
                 VriEntry{VriKeyCalculator::calculateVriKey(signatureBytes)}, std::move(revoked),
                 std::move(covered)};
}

RevocationStatus LtvAssembler::checkSignerStatus(const std::vector<Bytes>& chain) {
  const auto issuer = chain.empty() ? std::nullopt : certmatch::findIssuer(chain, 0);
  if (!issuer) {
    enginelog::info("Signer status: no issuer in the chain; not checked");
    return RevocationStatus::unknown;
  }
  // Source 0 is OCSP and source 1 the CRL, fetched only if OCSP gave no verified evidence. A
  // verified OCSP answer is final: a CRL can't overrule it.
  for (int source = 0; source < 2; ++source) {
    const auto evidence =
        source == 0 ? ocsp_.fetchEvidence(chain[0], chain[*issuer], "Signer status: OCSP ")
                    : crl_.fetchEvidence(chain[0], chain[*issuer], "Signer status: CRL ");
    if (evidence && evidence->verified) {
      enginelog::info(std::string("Signer status: ") +
                      (evidence->status == RevocationStatus::revoked ? "revoked" : "good"));
      return evidence->status;
    }
  }
  enginelog::info("Signer status: unknown (no verified answer)");
  return RevocationStatus::unknown;
}

}  // namespace velmora::sigcard
