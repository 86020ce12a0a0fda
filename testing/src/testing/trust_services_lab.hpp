#pragma once

// The trust-services lab: what a real PKI serves, on 127.0.0.1. RFC 3161
// time-stamping, OCSP (signed by the issuer or a delegated responder), CRLs and
// CA certificates for the lab PKI, plus any bytes a test wants served, with
// per-endpoint fault injection and a log of every request.

#include "bytes/bytes.hpp"
#include "testing/lab_pki.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/update_feed.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::testing {

enum class Endpoint { tsa, ocsp, crl, caIssuers, files, updates };

// What the next requests to one endpoint get instead of the normal answer.
struct Fault {
  int count = -1;                                // how many requests it affects; -1 for all
  std::optional<int> httpStatus = std::nullopt;  // 503, 404, 500 ... (with a short text body)
  std::chrono::milliseconds delay{0};            // wait before answering (a hang when long)
  bool drip = false;                             // send the answer one byte a second
  bool emptyBody = false;                        // 200 with no body
  bool malformedDer = false;                     // 200 with bytes that are not DER
  bool pemBody = false;                          // the normal answer, PEM-armoured
  std::optional<int> tsaStatus = std::nullopt;   // a TimeStampResp with only this status
  bool tsaGrantedWithoutToken = false;           // status 0 and no token
  std::size_t oversizedTokenBytes = 0;  // granted, with a valid token padded to this many bytes
  bool tsaWrongImprint = false;         // a valid token over another digest
  bool tsaWrongNonce = false;           // a valid token with another nonce
  bool tsaBadSignature = false;         // a token whose signature does not verify
  bool ocspOtherSerial = false;         // a signed response about another serial
  bool ocspBadSignature = false;        // a response whose signature does not verify
  bool crlBadSignature = false;         // a CRL signed with a key that is not the CA's
  std::optional<int> ocspResponseStatus =
      std::nullopt;  // a bare OCSPResponse with this status (6 unauthorized)
  std::optional<Bytes> body = std::nullopt;  // 200 with exactly these bytes
};

// One lab for the whole test program (PKI generation takes a while, above all
// under sanitizers); tests reset its faults and request log in SetUp.
class TrustServicesLab;
TrustServicesLab& sharedLab();

// "tsa", "ocsp", "crl", "ca", "files".
std::optional<Endpoint> endpointFromName(std::string_view name);
// A fault from text such as "status=503,count=3" or "delay=12000" or
// "tsa-status=2" (keys: status, count, delay, drip, empty, malformed, pem, tsa-status,
// tsa-no-token, oversized, tsa-wrong-imprint, tsa-wrong-nonce, tsa-bad-signature,
// ocsp-status, ocsp-other-serial, ocsp-bad-signature, crl-bad-signature, html).
// std::invalid_argument for anything else.
Fault parseFaultSpec(std::string_view setting);

enum class OcspCertStatus { good, revoked, unknown };

struct LoggedRequest {
  Endpoint endpoint;
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  Bytes body;
  std::chrono::steady_clock::time_point at;
  // The client's port: requests on one kept-alive connection share it.
  int remotePort = 0;

  std::string header(const std::string& name) const;
};

// One line per request, "METHOD /path :port", in the order they came: what
// GET /_lab/requests answers and what tests print when a count is off.
std::string requestLogText(const std::vector<LoggedRequest>& requests);

struct LabOptions {
  int port = 0;                         // 0: a free port
  std::string pkiDirectory;             // empty: keep the PKI in memory only
  bool delegatedOcspResponder = false;  // sign issuing-ca's OCSP with the responder certificate
  // Let clients keep a connection open for further requests, as real
  // services do (see LoopbackHttpServer::keepConnectionsAlive).
  bool keepAlive = false;
};

class TrustServicesLab {
 public:
  explicit TrustServicesLab(LabOptions options = {});
  ~TrustServicesLab();
  TrustServicesLab(const TrustServicesLab&) = delete;
  TrustServicesLab& operator=(const TrustServicesLab&) = delete;

  const LabPki& pki() const { return pki_; }
  std::string baseUrl() const { return server_.url(""); }
  std::string url(std::string_view path) const { return server_.url(path); }
  std::string tsaUrl() const { return pki_.tsaUrl(); }
  int port() const { return server_.port(); }

  void setFault(Endpoint endpoint, Fault fault);
  void clearFaults();
  void setOcspStatus(const Bytes& serial, OcspCertStatus status);
  void setDelegatedOcspResponder(bool delegated);
  // Serves `body` at GET /files/<name> (for chain walks over hand-made certificates).
  void serveFile(const std::string& name, Bytes body);
  std::string fileUrl(const std::string& name) const { return url("/files/" + name); }

  // The update server: GET /appcast/direzezoz/stable/{linux,windows} and
  // /updates/<archive>.
  UpdateFeed& updateFeed() { return updateFeed_; }
  std::string updateFeedUrl() const { return url("/appcast/direzezoz/stable/linux"); }

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(Endpoint endpoint) const;
  void clearRequests();

  // Builds a time-stamp reply for a DER TimeStampReq, as the /tsa endpoint does
  // (signed by the lab's TSA, or by the named time-stamping certificate as
  // /tsa/<name> does), shaped by the token faults of `fault`.
  Bytes timeStampReply(BytesView request, const std::string& signerName = lab::kTsa,
                       const std::optional<Fault>& fault = std::nullopt);

 private:
  struct Answer {
    int status = 200;
    std::string contentType;
    Bytes body;
  };
  void installRoutes();
  void handle(Endpoint endpoint, const httplib::Request& request, httplib::Response& response,
              const std::function<Answer(const std::optional<Fault>&)>& normal);
  std::optional<Fault> takeFault(Endpoint endpoint);
  Answer ocspReply(const std::string& caName, BytesView request, const std::optional<Fault>& fault);
  Answer crlReply(const std::string& caName, const std::optional<Fault>& fault);
  Bytes signedTimeStampReply(BytesView request, const std::string& signerName,
                             const std::optional<Fault>& fault, std::size_t paddingBytes);

  LabOptions options_;
  LoopbackHttpServer server_;
  LabPki pki_;
  mutable std::mutex mutex_;
  std::map<Endpoint, Fault> faults_;
  std::map<Bytes, OcspCertStatus> ocspStatus_;
  std::map<std::string, Bytes> files_;
  UpdateFeed updateFeed_;
  std::vector<LoggedRequest> log_;
  long long nextTimestampSerial_ = 1;
  std::atomic<bool> ready_{false};
};

}  // namespace velmora::testing
