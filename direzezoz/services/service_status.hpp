#pragma once

// Before the PIN is asked, the panel says whether the trust services answer:
// the time-stamping service and the signer's OCSP responder, each asked once
// off the UI thread with a bounded wait. It only informs; signing never waits
// for it.

#include "state/service_reachability.hpp"

#include <QCoro/QCoroTask>
#include <QProperty>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace velmora::direzezoz {

// The last check's outcome, in the application's context; absent before the first.
QProperty<std::optional<ServiceReachability>>& serviceStatus();

// Blocking: a service counts as reachable when a request of its kind (a
// time-stamp request, an OCSP request) gets an HTTP answer below 500 within
// `perService`. No OCSP address: revocation counts as unreachable.
ServiceReachability probeTrustServices(const std::string& tsaUrl,
                                       const std::optional<std::string>& ocspUrl,
                                       std::chrono::milliseconds perService);
// Probes the configured TSA and the first valid certificate's responder on a
// worker (at most 2 s in all) and publishes the outcome. Never fails.
QCoro::Task<void> checkServiceStatus();
// The panel's line: what answers, and which level to expect otherwise.
QString serviceStatusText(const ServiceReachability& status);

}  // namespace velmora::direzezoz
