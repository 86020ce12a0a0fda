#pragma once

#include "models/qes_certificate.hpp"

namespace velmora::sigcard::test {

// A certificate record valid in [notBefore, notAfter]; the DER is not a real certificate.
inline QesCertificate certificateValidBetween(TimePoint notBefore, TimePoint notAfter) {
  return QesCertificate({.keyId = {0x01, 0x02},
                         .subjectCN = "Petar Petrović",
                         .issuerCN = "Test CA",
                         .serialNumber = {0x01, 0x00, 0xAB},
                         .notBefore = notBefore,
                         .notAfter = notAfter,
                         .derData = {0x30, 0x00}});
}

}  // namespace velmora::sigcard::test
