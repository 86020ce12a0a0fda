#pragma once

// Gathers the validation material of a signature (certificates, OCSP responses,
// CRLs) for its Document Security Store, and computes its VRI key.

#include "bytes/bytes.hpp"
#include "trust/crl_client.hpp"
#include "trust/ocsp_client.hpp"

#include <set>
#include <string>
#include <vector>

namespace velmora::sigcard {

class DssDictionary {
 public:
  static DssDictionary create(std::vector<Bytes> certs, std::vector<Bytes> ocsps,
                              std::vector<Bytes> crls);

  const std::vector<Bytes>& certs() const { return certs_; }
  const std::vector<Bytes>& ocsps() const { return ocsps_; }
  const std::vector<Bytes>& crls() const { return crls_; }
  bool isEmpty() const { return certs_.empty() && ocsps_.empty() && crls_.empty(); }
  bool isNotEmpty() const { return !isEmpty(); }

 private:
  std::vector<Bytes> certs_;
  std::vector<Bytes> ocsps_;
  std::vector<Bytes> crls_;
};

struct VriEntry {
  std::string key;  // upper-case hexadecimal SHA-256 of the signature CMS
};

struct LtvData {
  DssDictionary dss;
  VriEntry vri;
  // Indices into the certificate list that verified evidence calls revoked.
  std::set<std::size_t> revoked = {};
  // Indices into the certificate list with a stored, verified OCSP response or CRL.
  std::set<std::size_t> covered = {};
};

struct VriKeyCalculator {
  static std::string calculateVriKey(BytesView signatureBytes);
};

class LtvAssembler {
 public:
  // Both clients keep what they fetch in `cache` (the operation's; one of
  // the assembler's own without it), so the status asked before the token
  // serves the assembly after it while it still holds.
  explicit LtvAssembler(WallClock clock = systemWallClock(),
                        std::unique_ptr<http::HttpClient> ocspHttp = nullptr,
                        std::unique_ptr<http::HttpClient> crlHttp = nullptr,
                        std::shared_ptr<TrustFetchCache> cache = nullptr);
  virtual ~LtvAssembler() = default;
  LtvAssembler(const LtvAssembler&) = delete;
  LtvAssembler& operator=(const LtvAssembler&) = delete;

  // OCSP for the list first, then CRLs for the certificates no verified
  // response covers. Only verified material is stored.
  virtual LtvData assemble(const std::vector<Bytes>& certs, BytesView signatureBytes);

  // The status of chain[0] from its issuer in the chain: OCSP, else the CRL;
  // `unknown` when neither gave verified evidence (unreachable, no location).
  virtual RevocationStatus checkSignerStatus(const std::vector<Bytes>& chain);

  // Asks what assemble will ask about `chain`, only to have it in the cache:
  // run while something else is awaited (the signature timestamp), it takes
  // those exchanges off the path. Nothing it gets counts before assemble
  // checks it again. Never throws. Not at the same time as another call.
  void prefetch(const std::vector<Bytes>& chain);

 private:
  std::shared_ptr<TrustFetchCache> cache_;  // before the clients that share it
  OcspClient ocsp_;
  CrlClient crl_;
};

}  // namespace velmora::sigcard
