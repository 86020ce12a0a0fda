/*
 * Tests whether a certificate ends less than 30 days after `now`; exactly 30 days gives false.
 */
#include "models/qes_certificate.hpp"

namespace velmora::sigcard {

bool QesCertificate::isExpiringSoon(TimePoint now) const {
  constexpr auto kWarningPeriod = std::chrono::seconds(30 * 86'400);
  return f_.notAfter < now + kWarningPeriod;
}

}  // namespace velmora::sigcard
