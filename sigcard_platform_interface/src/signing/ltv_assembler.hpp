#pragma once

// Gathers the validation material of a signature (certificates, OCSP responses,
// CRLs) for its Document Security Store, and computes its VRI key.

#include "bytes.hpp"
#include "signing/crl_client.hpp"
#include "signing/ocsp_client.hpp"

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
};

struct VriKeyCalculator {
  static std::string calculateVriKey(BytesView signatureBytes);
};

class LtvAssembler {
 public:
  LtvAssembler();
  virtual ~LtvAssembler() = default;
  LtvAssembler(const LtvAssembler&) = delete;
  LtvAssembler& operator=(const LtvAssembler&) = delete;

  // OCSP for the chain first, then CRLs for the certificates no response covers.
  virtual LtvData assemble(const std::vector<Bytes>& certs, BytesView signatureBytes);

 private:
  OcspClient ocsp_;
  CrlClient crl_;
};

}  // namespace velmora::sigcard
