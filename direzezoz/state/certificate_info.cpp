/*
 * Turns a token certificate into the record the views show, with its serial normalised to serve as
 * a map key.
 */
#include "state/certificate_info.hpp"

namespace velmora::direzezoz {

CertificateInfo CertificateInfo::fromCertificate(const sigcard::QesCertificate& certificate,
                                                 std::chrono::system_clock::time_point now) {
  CertificateInfo info{certificate, {}, {}, {}, false};
  QString serial;
  // Two digits per byte keep the inner zeros: bytes 00 0A 05 give "000A05", which the trimming
  // below cuts to "A05".
  for (const std::uint8_t byte : certificate.serialNumber()) {
    serial += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
  }
  while (serial.size() > 1 && serial.startsWith(QLatin1Char('0'))) serial.remove(0, 1);
  info.serial = serial.isEmpty() ? QStringLiteral("0") : serial;
  info.subjectCN = QString::fromStdString(certificate.subjectCN());
  info.notAfter = QDateTime::fromSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::seconds>(certificate.notAfter().time_since_epoch())
          .count());
  // Judged once against `now`; the flag does not follow the clock afterwards.
  info.isExpired = !certificate.isValidAt(now);
  return info;
}

}  // namespace velmora::direzezoz
