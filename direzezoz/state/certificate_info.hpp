#pragma once

// What the application shows of one token certificate. Its serial (upper-case
// hexadecimal without leading zeros) keys every per-certificate map of the
// application state.

#include "models/qes_certificate.hpp"

#include <QDateTime>
#include <QString>

namespace velmora::direzezoz {

struct CertificateInfo {
  sigcard::QesCertificate certificate;
  QString serial;
  QString subjectCN;
  QDateTime notAfter;
  bool isExpired = false;  // not valid when the record was built (also: not yet valid)

  static CertificateInfo fromCertificate(
      const sigcard::QesCertificate& certificate,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  friend bool operator==(const CertificateInfo& a, const CertificateInfo& b) {
    return a.serial == b.serial && a.subjectCN == b.subjectCN && a.notAfter == b.notAfter &&
           a.isExpired == b.isExpired && a.certificate.derData() == b.certificate.derData();
  }
};

}  // namespace velmora::direzezoz
