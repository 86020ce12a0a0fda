#include "services/service_status.hpp"

#include "http/http_client.hpp"
#include "models/signing_config.hpp"
#include "services/panel_text.hpp"
#include "state/app_context.hpp"
#include "trust/external_signer.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/tsa_client.hpp"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::direzezoz {
namespace {

constexpr std::chrono::milliseconds kPerService{1000};  // two services: 2 s at most

// A service answers when a request of its own kind gets an HTTP answer below
// 500 (a malformed OCSP request still gets a 200 from a working responder).
bool answers(const std::string& url, const std::string& contentType, BytesView body,
             std::chrono::milliseconds wait) {
  try {
    const auto client = http::makeHttpClient();
    const http::Response response = client->post(url, body, {{"Content-Type", contentType}}, wait);
    return response.statusCode > 0 && response.statusCode < 500;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

QProperty<std::optional<ServiceReachability>>& serviceStatus() {
  return AppContext::current().serviceStatus;
}

ServiceReachability probeTrustServices(const std::string& tsaUrl,
                                       const std::optional<std::string>& ocspUrl,
                                       std::chrono::milliseconds perService) {
  ServiceReachability status;
  // A time-stamp request over a digest of nothing in particular.
  const Bytes request =
      sigcard::TimeStampRequest::create(sigcard::calculateSha256(bytesOf("service check"))).toDer();
  status.timestamping = answers(tsaUrl, "application/timestamp-query", request, perService);
  status.revocation =
      ocspUrl && answers(*ocspUrl, "application/ocsp-request", Bytes{0x30, 0x00}, perService);
  return status;
}

QCoro::Task<void> checkServiceStatus() {
  auto& context = AppContext::current();
  const auto ticket = context.serviceChecks.take();
  std::optional<std::string> ocspUrl;
  const auto valid = context.token.validCertificates.value();
  if (!valid.isEmpty()) {
    ocspUrl = sigcard::OcspClient::extractOcspUrl(valid.front().certificate.derData());
  }
  const std::string tsaUrl = sigcard::SigningConfig::defaultTsaUrl();
  ServiceReachability status;
  try {
    QFuture<ServiceReachability> work =
        QtConcurrent::run(&context.probeWorkers, probeTrustServices, tsaUrl, ocspUrl, kPerService);
    status = co_await work;
  } catch (const std::exception&) {
    status = {};
  }
  // The context may have gone while the probe ran: the ticket says whether
  // this answer still belongs to the context in use.
  if (AppContext::stillLatest(&AppContext::serviceChecks, ticket)) serviceStatus() = status;
}

QString serviceStatusText(const ServiceReachability& status) {
  if (status.timestamping && status.revocation) {
    return panelText("Time-stamping and revocation services reachable");
  }
  if (!status.timestamping && !status.revocation) {
    return panelText("Time-stamping and revocation services unreachable: expect PAdES-B-LT");
  }
  if (!status.timestamping)
    return panelText("Time-stamping service unreachable: expect PAdES-B-LTV");
  return panelText("Revocation service unreachable: expect PAdES-B-LT");
}

}  // namespace velmora::direzezoz
