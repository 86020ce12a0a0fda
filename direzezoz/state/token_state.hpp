#pragma once

// What the token search found: its state, the certificates and their PIN
// counters. Observables of the application's context on the UI thread.

#include "state/certificate_info.hpp"

#include <QList>
#include <QMap>
#include <QProperty>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

enum class TokenSearchState { idle, searching, found, notFound, error };

struct TokenState {
  QProperty<TokenSearchState> tokenSearchState{TokenSearchState::idle};
  QProperty<std::optional<QString>> tokenError;
  QProperty<QList<CertificateInfo>> certificates;
  // An entry without a count: reading the count failed.
  QProperty<QMap<QString, std::optional<int>>> pinRetryCounts;
  QProperty<QList<CertificateInfo>> validCertificates;  // derived: the unexpired, in order

  TokenState();
};

// The application context's (state/app_context.hpp).
TokenState& tokenState();

std::optional<int> getPinRetries(const QString& key);
// 2, 1 or 0 attempts left: the plugin refuses to sign, so the card does too.
bool isPinBlocked(const QString& key);

}  // namespace velmora::direzezoz
