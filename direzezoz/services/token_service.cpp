/*
 * Looks for a token, lists its certificates and reads their PIN retry counts, publishing the
 * results in the shared token state. searchTokens drives the steps in order, because
 * checkPinRetryCounts takes its list from the state that loadCertificates has just written. The
 * steps are coroutines and the context may end during a wait, so writes after a wait follow a
 * check that it still holds.
 */
#include "services/token_service.hpp"

#include "channel/sig_card_platform.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "services/service_status.hpp"
#include "sigcard/sig_card.hpp"
#include "state/app_context.hpp"
#include "state/token_state.hpp"

#include <QCoreApplication>

namespace velmora::direzezoz {
namespace {

// The token service's error prefixes live in the signing service's table.
QString signingText(const char* english) {
  return QCoreApplication::translate("SigningService", english);
}

// Empties the list as well, so certificates from an earlier search do not stand beside the error.
void failSearch(const QString& error) {
  auto& state = tokenState();
  state.certificates = QList<CertificateInfo>();
  state.tokenSearchState = TokenSearchState::error;
  state.tokenError = error;
}

// A std::exception ends here as the error state and does not reach searchTokens, which carries on
// with the PIN counts.
QCoro::Task<void> loadCertificates() {
  const ContextLifetime context = AppContext::lifetime();
  auto& state = tokenState();  // valid while `context` holds
  try {
    auto listing = sigcard::SigCard::getCertificates();
    const std::vector<sigcard::QesCertificate> listed = co_await std::move(listing);
    if (!context.holds()) co_return;
    QList<CertificateInfo> certificates;
    // One instant for the whole list, so every entry is built against the same time.
    const auto now = std::chrono::system_clock::now();
    for (const auto& certificate : listed) {
      certificates.append(CertificateInfo::fromCertificate(certificate, now));
    }
    // The list goes in before the state, so `found` is not set while the previous list is still
    // there.
    state.certificates = certificates;
    state.tokenSearchState =
        certificates.isEmpty() ? TokenSearchState::notFound : TokenSearchState::found;
  } catch (const std::exception& error) {
    // The list stays as the last search left it.
    if (!context.holds()) co_return;
    state.tokenSearchState = TokenSearchState::error;
    state.tokenError = signingText("Certificate loading error: ") + QString::fromUtf8(error.what());
  }
}

QCoro::Task<void> checkPinRetryCounts() {
  // A copy: a search that replaces the list during a wait does not disturb the loop.
  const QList<CertificateInfo> certificates = tokenState().certificates.value();
  if (certificates.isEmpty()) co_return;
  const ContextLifetime context = AppContext::lifetime();
  const auto platform = sigcard::SigCardPlatform::instance();
  QMap<QString, std::optional<int>> counts;
  // One after another: a token answers one request at a time.
  for (const auto& certificate : certificates) {
    // Stays empty without a platform. The entry is inserted all the same, so a serial without a
    // number means the count is unknown.
    std::optional<int> count;
    try {
      if (platform) {
        auto reading = platform->getPinRetryCount(certificate.certificate.keyId());
        count = co_await std::move(reading);
      }
    } catch (const std::exception&) {
      count = std::nullopt;  // unreadable: the certificate stays usable
    }
    counts.insert(certificate.serial, count);
  }
  if (context.holds()) tokenState().pinRetryCounts = counts;
}

}  // namespace

QCoro::Task<void> initializeTokenService() { co_await searchTokens(); }

QCoro::Task<void> searchTokens() {
  const ContextLifetime context = AppContext::lifetime();
  auto& state = tokenState();  // valid while `context` holds
  state.tokenSearchState = TokenSearchState::searching;
  state.tokenError = std::nullopt;
  // The handlers only note what happened; the single context check after them covers the state
  // changes that follow.
  std::optional<QString> failure;
  bool notFound = false;
  try {
    auto asking = sigcard::SigCard::isTokenAvailable();
    const bool available = co_await std::move(asking);
    if (!context.holds()) co_return;
    if (!available) {
      notFound = true;
    } else {
      auto loading = loadCertificates();
      co_await std::move(loading);
      auto counting = checkPinRetryCounts();
      co_await std::move(counting);
    }
  } catch (const sigcard::TokenNotFoundException&) {
    notFound = true;
  } catch (const sigcard::SigCardException& error) {
    failure = signingText("Initialization error: ") + QString::fromStdString(error.message());
  } catch (const std::exception& error) {
    failure = signingText("Token search error: ") + QString::fromUtf8(error.what());
  }
  if (!context.holds()) co_return;
  // With neither set, loadCertificates has already written found, notFound or error, and that
  // result stands.
  if (notFound) {
    state.certificates = QList<CertificateInfo>();
    state.tokenSearchState = TokenSearchState::notFound;
    state.tokenError = std::nullopt;
  } else if (failure) {
    failSearch(*failure);
  }
  // With certificates listed, say whether the trust services answer; the
  // check runs on its own and never holds anything up.
  if (state.tokenSearchState.value() == TokenSearchState::found) (void)checkServiceStatus();
}

}  // namespace velmora::direzezoz
