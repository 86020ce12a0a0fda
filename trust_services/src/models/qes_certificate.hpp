#pragma once

#include "bytes/bytes.hpp"

#include <chrono>
#include <string>

namespace velmora::sigcard {

using TimePoint = std::chrono::system_clock::time_point;

// One certificate whose private key lives on the token, as the token plugin lists it.
class QesCertificate {
 public:
  struct Fields {
    Bytes keyId;            // opaque: only handed back to the plugin
    std::string subjectCN;  // the signer's name
    std::string issuerCN;
    Bytes serialNumber;  // non-negative, big-endian magnitude
    TimePoint notBefore;
    TimePoint notAfter;
    Bytes derData;
  };

  explicit QesCertificate(Fields fields) : f_(std::move(fields)) {}

  const Bytes& keyId() const { return f_.keyId; }
  const std::string& subjectCN() const { return f_.subjectCN; }
  const std::string& issuerCN() const { return f_.issuerCN; }
  const Bytes& serialNumber() const { return f_.serialNumber; }
  TimePoint notBefore() const { return f_.notBefore; }
  TimePoint notAfter() const { return f_.notAfter; }
  const Bytes& derData() const { return f_.derData; }

  // Strictly inside (notBefore, notAfter): both bounds themselves are invalid.
  bool isValidAt(TimePoint time) const { return time > f_.notBefore && time < f_.notAfter; }

  // notAfter falls before now + 30 days. An expired certificate counts as well;
  // callers test validity first.
  bool isExpiringSoon(TimePoint now) const;
  bool isExpiringSoon() const { return isExpiringSoon(std::chrono::system_clock::now()); }

 private:
  Fields f_;
};

}  // namespace velmora::sigcard
