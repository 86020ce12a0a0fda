/*
 * Keeps the list of unexpired certificates current and answers PIN questions from the retry
 * counts.
 */
#include "state/token_state.hpp"

namespace velmora::direzezoz {

TokenState::TokenState() {
  validCertificates.setBinding([this] {
    QList<CertificateInfo> valid;
    for (const auto& certificate : certificates.value()) {
      if (!certificate.isExpired) valid.append(certificate);
    }
    return valid;
  });
}

std::optional<int> getPinRetries(const QString& key) {
  const auto counts = tokenState().pinRetryCounts.value();
  const auto entry = counts.constFind(key);
  // Empty both for an unknown key and for a count that could not be read.
  return entry == counts.cend() ? std::nullopt : *entry;
}

bool isPinBlocked(const QString& key) {
  const auto count = getPinRetries(key);
  // An unknown count does not block.
  return count && *count < 3;
}

}  // namespace velmora::direzezoz
