/*
 * Runs an HTTP server that plays a small PKI's time-stamping, OCSP, CRL, certificate and update
 * services, and can be told to misbehave. Each service route goes through handle, which logs the
 * request, takes the endpoint's fault if one is set, and then either sends a canned wrong answer
 * or calls the route's reply builder. The builders sign real answers with OpenSSL and apply the
 * faults that need a genuine reply to spoil. Server threads and the test share faults, statuses,
 * files and the log under mutex_, which handle does not hold while it calls a builder.
 */
#include "testing/trust_services_lab.hpp"

#include "testing/temp_dir.hpp"

#include "asn1/der.hpp"

#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace velmora::testing {
namespace {

// The default policy: a time-stamp request that names no policy of its own is answered under this
// one.
constexpr const char* kTsaPolicy = "1.3.6.1.4.1.59999.1.1";

// Works for any OpenSSL i2d function. Because der starts as null, the function allocates the
// buffer itself and returns its length, so the bytes are copied out and the buffer goes back
// through OPENSSL_free.
template <typename T, typename Encode>
Bytes toDer(T* object, Encode encode) {
  unsigned char* der = nullptr;
  const int length = encode(object, &der);
  checkOpenSsl(length > 0, "DER encoding");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

std::string pemArmour(const char* label, BytesView der) {
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size()));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// A TimeStampResp that holds only a PKIStatusInfo with `status`.
Bytes statusOnlyTimeStampResp(int status) {
  // The outer sequence is the response and the inner one its status info, with no token after it.
  // Status 2 becomes 30 05 30 03 02 01 02.
  return asn1::encodeSequence({asn1::encodeSequence({asn1::encodeInt64(status)})});
}

// Called by OpenSSL for the serial number of a new token. data points at the caller's long long,
// which must live as long as the context; the returned integer belongs to OpenSSL, and null
// reports failure.
ASN1_INTEGER* nextSerial(TS_RESP_CTX*, void* data) {
  auto* counter = static_cast<long long*>(data);
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  if (serial != nullptr) ASN1_INTEGER_set_int64(serial, (*counter)++);
  return serial;
}

}  // namespace

// The lab is built on the first call, once even if threads race for it. Later calls return the
// same object, so faults, statuses, files and the request log carry over from one test to the next
// until they are cleared.
TrustServicesLab& sharedLab() {
  static TrustServicesLab lab;
  // The lab's roots are this process's trust anchors, through the same
  // setting the demo uses (unless a test set it already); the file goes
  // with the process.
  static TempDir roots;
  // A static initialiser makes this run once. The last argument of setenv is 0, so a value already
  // in the environment wins over the lab's file.
  static const bool trusted = [] {
    const auto file = roots.path() / "lab-roots.pem";
    writeBytes(file,
               bytesOf(lab.pki().get(lab::kRootCa).pem() + lab.pki().get(lab::kTsaRootCa).pem()));
    ::setenv("VELMORA_TRUST_ANCHORS", file.c_str(), 0);
    return true;
  }();
  (void)trusted;
  return lab;
}

// Compares names without regard to case, as HTTP requires. An absent header and one with an empty
// value both give "".
std::string LoggedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

// One line per request, such as "POST /tsa :50123". The client's port lets a reader tell whether
// two requests came over the same connection.
std::string requestLogText(const std::vector<LoggedRequest>& requests) {
  std::string text;
  for (const LoggedRequest& request : requests) {
    text += request.method + " " + request.path + " :" + std::to_string(request.remotePort) + "\n";
  }
  return text;
}

// The order matters: routes go in before the server starts, and the PKI comes after it because its
// certificates are loaded or made for the running server's base URL. A stored PKI that cannot be
// loaded for that URL is replaced by a new one and saved. updateFeed_ reads options_, not the
// moved-from parameter, so options_ must be declared before it.
TrustServicesLab::TrustServicesLab(LabOptions options)
    : options_(std::move(options)), updateFeed_(options_.pkiDirectory) {
  if (options_.keepAlive) server_.keepConnectionsAlive(100, std::chrono::seconds(2));
  installRoutes();
  server_.start(options_.port);
  const std::string base = server_.url("");
  std::optional<LabPki> loaded;
  if (!options_.pkiDirectory.empty()) loaded = LabPki::load(options_.pkiDirectory, base);
  if (loaded) {
    pki_ = std::move(*loaded);
  } else {
    pki_ = LabPki::generate(base);
    if (!options_.pkiDirectory.empty()) pki_.save(options_.pkiDirectory);
  }
  // Set last: a handler that sees true also sees the finished pki_. Until then handle answers 503.
  ready_.store(true);
}

// The route handlers capture this, so the server has to stop before the members they use are
// destroyed.
TrustServicesLab::~TrustServicesLab() { server_.stop(); }

// Replaces the endpoint's earlier fault as a whole; settings of two calls are not merged.
void TrustServicesLab::setFault(Endpoint endpoint, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[endpoint] = fault;
}

void TrustServicesLab::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Overrides what ocspReply would say of this serial, and a revoked one is also listed by crlReply.
// The key must be the big-endian number without leading zero bytes, because that is the form
// ocspReply looks up: 256 is 01 00, and zero is a single 00.
void TrustServicesLab::setOcspStatus(const Bytes& serial, OcspCertStatus status) {
  std::lock_guard lock(mutex_);
  ocspStatus_[serial] = status;
}

// Read afresh for each OCSP reply, so it takes effect with the next one. It matters only for
// answers on behalf of lab::kIssuingCa.
void TrustServicesLab::setDelegatedOcspResponder(bool delegated) {
  std::lock_guard lock(mutex_);
  options_.delegatedOcspResponder = delegated;
}

void TrustServicesLab::serveFile(const std::string& name, Bytes body) {
  std::lock_guard lock(mutex_);
  files_[name] = std::move(body);
}

std::vector<LoggedRequest> TrustServicesLab::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Filters the copy that requests() returns, so moving entries out leaves log_ intact. It takes no
// lock itself, since requests() locks the same mutex.
std::vector<LoggedRequest> TrustServicesLab::requests(Endpoint endpoint) const {
  std::vector<LoggedRequest> out;
  for (LoggedRequest& entry : requests()) {
    if (entry.endpoint == endpoint) out.push_back(std::move(entry));
  }
  return out;
}

void TrustServicesLab::clearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Returns a copy of the endpoint's fault and uses up one of its turns. With count 2 the first call
// leaves 1, the second reaches 0 and erases the fault, and the third finds none. A count of 0 is
// never decremented, so that fault stays until it is replaced or cleared.
std::optional<Fault> TrustServicesLab::takeFault(Endpoint endpoint) {
  std::lock_guard lock(mutex_);
  const auto found = faults_.find(endpoint);
  if (found == faults_.end()) return std::nullopt;
  Fault fault = found->second;
  if (found->second.count > 0 && --found->second.count == 0) faults_.erase(found);
  return fault;
}

// The common path of the service routes. normal builds the genuine answer and runs only when no
// canned fault applies; it receives the fault so that it can spoil a signed reply from within.
void TrustServicesLab::handle(Endpoint endpoint, const httplib::Request& request,
                              httplib::Response& response,
                              const std::function<Answer(const std::optional<Fault>&)>& normal) {
  {
    // The entry is filled in before the lock is taken, so the mutex covers only the push. Logging
    // comes first so that requests answered with 503 or a fault are recorded too.
    LoggedRequest entry{endpoint,
                        request.method,
                        request.path,
                        {},
                        bytesOf(request.body),
                        std::chrono::steady_clock::now(),
                        request.remote_port};
    for (const auto& [name, value] : request.headers) entry.headers.emplace(name, value);
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }
  if (!ready_.load()) {
    response.status = 503;
    response.set_content("lab is starting", "text/plain");
    return;
  }
  // Taken after the readiness check, so a request turned away during start does not use up a
  // counted fault.
  const std::optional<Fault> fault = takeFault(endpoint);
  // The pause runs without the mutex, so other requests and the test's own calls go on meanwhile.
  if (fault && fault->delay.count() > 0) server_.pause(fault->delay);

  Answer answer;
  // The first match wins, so a fault with both a status and a body sends the status. Delay, PEM
  // and drip are handled outside this chain and can be combined with it.
  if (fault && fault->httpStatus) {
    answer = {*fault->httpStatus, "text/plain", bytesOf("lab fault")};
  } else if (fault && fault->body) {
    answer = {200, "application/octet-stream", *fault->body};
  } else if (fault && fault->emptyBody) {
    answer = {200, "application/octet-stream", {}};
  } else if (fault && fault->malformedDer) {
    // Opens a SEQUENCE and announces two length bytes, of which only one follows, so a DER reader
    // runs out of input in the header.
    answer = {200, "application/octet-stream", {0x30, 0x82, 0x01}};
  } else if (fault && endpoint == Endpoint::tsa && fault->tsaStatus) {
    answer = {200, "application/timestamp-reply", statusOnlyTimeStampResp(*fault->tsaStatus)};
  } else if (fault && endpoint == Endpoint::tsa && fault->tsaGrantedWithoutToken) {
    answer = {200, "application/timestamp-reply", statusOnlyTimeStampResp(0)};
  } else if (fault && endpoint == Endpoint::ocsp && fault->ocspResponseStatus) {
    // An OCSPResponse with its status alone and no response bytes. Status 3 gives 30 03 0A 01 03.
    answer = {200, "application/ocsp-response",
              asn1::encodeSequence({asn1::encodeElement(
                  asn1::tag::kEnumerated,
                  Bytes{static_cast<std::uint8_t>(*fault->ocspResponseStatus)})})};
  } else {
    // An exception from a builder, such as a failed OpenSSL call or an unreachable token size,
    // turns into a 500 with its text, so the test can see the cause.
    try {
      answer = normal(fault);
    } catch (const std::exception& error) {
      answer = {500, "text/plain", bytesOf(std::string("lab error: ") + error.what())};
    }
  }
  // Wraps the finished answer, whether canned or genuine, but leaves error replies as they are.
  if (fault && fault->pemBody && answer.status == 200) {
    answer.body =
        bytesOf(pemArmour(endpoint == Endpoint::crl ? "X509 CRL" : "CERTIFICATE", answer.body));
    answer.contentType = "application/x-pem-file";
  }
  response.status = answer.status;
  if (fault && fault->drip) {
    // A peer that keeps the connection alive with one byte a second.
    auto body = std::make_shared<std::string>(textOf(answer.body));
    response.set_chunked_content_provider(
        answer.contentType, [this, body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          server_.pause(std::chrono::seconds(1));
          return sink.write(body->data() + offset, 1);
        });
    return;
  }
  response.set_content(std::string(textOf(answer.body)), answer.contentType);
}

// Matches exactly, including case. "ca" is a short form of "caIssuers"; an unknown name gives
// nullopt, which the control route reports as 400.
std::optional<Endpoint> endpointFromName(std::string_view name) {
  if (name == "tsa") return Endpoint::tsa;
  if (name == "ocsp") return Endpoint::ocsp;
  if (name == "crl") return Endpoint::crl;
  if (name == "ca" || name == "caIssuers") return Endpoint::caIssuers;
  if (name == "files") return Endpoint::files;
  if (name == "updates") return Endpoint::updates;
  return std::nullopt;
}

// Reads a comma-separated list of key or key=value items. "status=503,count=2" is cut at position
// 10 into status 503 and count 2. An empty setting gives a default Fault, and an unknown key or a
// bad number throws std::invalid_argument.
Fault parseFaultSpec(std::string_view setting) {
  Fault fault;
  auto number = [](std::string_view key, std::string_view text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "", "5s" and "-1" are all refused.
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) {
      throw std::invalid_argument("fault " + std::string(key) + " needs a number, not '" +
                                  std::string(text) + "'");
    }
    return value;
  };
  std::size_t pos = 0;
  while (pos < setting.size()) {
    // Without another comma, find returns npos and min turns it into the end of the text. pos then
    // lands one past the end, which stops the loop.
    const std::size_t comma = std::min(setting.find(',', pos), setting.size());
    const std::string_view item = setting.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    // For a bare flag equals is npos, so substr takes the whole item as the key.
    const std::string_view key = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
    if (key == "status") {
      fault.httpStatus = static_cast<int>(number(key, value));
    } else if (key == "count") {
      fault.count = static_cast<int>(number(key, value));
    } else if (key == "delay") {
      fault.delay = std::chrono::milliseconds(number(key, value));
    } else if (key == "drip") {
      fault.drip = true;
    } else if (key == "empty") {
      fault.emptyBody = true;
    } else if (key == "malformed") {
      fault.malformedDer = true;
    } else if (key == "pem") {
      fault.pemBody = true;
    } else if (key == "tsa-status") {
      fault.tsaStatus = static_cast<int>(number(key, value));
    } else if (key == "tsa-no-token") {
      fault.tsaGrantedWithoutToken = true;
    } else if (key == "oversized") {
      fault.oversizedTokenBytes = static_cast<std::size_t>(number(key, value));
    } else if (key == "tsa-wrong-imprint") {
      fault.tsaWrongImprint = true;
    } else if (key == "tsa-wrong-nonce") {
      fault.tsaWrongNonce = true;
    } else if (key == "tsa-bad-signature") {
      fault.tsaBadSignature = true;
    } else if (key == "ocsp-other-serial") {
      fault.ocspOtherSerial = true;
    } else if (key == "ocsp-bad-signature") {
      fault.ocspBadSignature = true;
    } else if (key == "crl-bad-signature") {
      fault.crlBadSignature = true;
    } else if (key == "html") {
      fault.body = bytesOf("<!DOCTYPE html><html><body><h1>Service moved</h1></body></html>");
    } else if (key == "ocsp-status") {
      fault.ocspResponseStatus = static_cast<int>(number(key, value));
    } else {
      throw std::invalid_argument("unknown fault setting '" + std::string(key) + "'");
    }
  }
  return fault;
}

// The control routes under /_lab answer directly, while the service routes go through handle. That
// way a fault can be set before the PKI is ready, and cannot block its own removal.
void TrustServicesLab::installRoutes() {
  auto& routes = server_.routes();
  // Loopback-only control of the standalone program: POST sets a fault,
  // DELETE clears them all.
  routes.Post("/_lab/fault", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const auto endpoint = endpointFromName(req.get_param_value("endpoint"));
      if (!endpoint)
        throw std::invalid_argument("endpoint must be tsa, ocsp, crl, ca, files or updates");
      // The request comes as the body (curl --data), or as the "fault" parameter.
      setFault(*endpoint,
               parseFaultSpec(req.body.empty() ? req.get_param_value("fault") : req.body));
      res.set_content("ok\n", "text/plain");
    } catch (const std::exception& error) {
      res.status = 400;
      res.set_content(std::string(error.what()) + "\n", "text/plain");
    }
  });
  routes.Delete("/_lab/fault", [this](const httplib::Request&, httplib::Response& res) {
    clearFaults();
    res.set_content("ok\n", "text/plain");
  });
  // The log of the services' requests (these control requests are not in it),
  // for benchmarks that run the standalone program; DELETE empties it.
  routes.Get("/_lab/requests", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(requestLogText(requests()), "text/plain");
  });
  routes.Delete("/_lab/requests", [this](const httplib::Request&, httplib::Response& res) {
    clearRequests();
    res.set_content("ok\n", "text/plain");
  });
  routes.Post("/tsa", [this](const httplib::Request& req, httplib::Response& res) {
    handle(Endpoint::tsa, req, res, [&](const std::optional<Fault>& fault) {
      return Answer{200, "application/timestamp-reply",
                    timeStampReply(bytesOf(req.body), lab::kTsa, fault)};
    });
  });
  // Another time-stamping unit of the lab's PKI, by certificate name.
  routes.Post(R"(/tsa/([a-z0-9-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string signer = req.matches[1];
    handle(Endpoint::tsa, req, res, [&](const std::optional<Fault>& fault) {
      // Checked inside the builder, so a request for an unknown unit is still logged. Only these
      // names can sign time-stamps; any other certificate of the PKI gives 404.
      if (signer != lab::kTsa && signer != lab::kIssuingCaTsa && signer != lab::kShortLivedTsa) {
        return Answer{404, "text/plain", bytesOf("no such time-stamping unit")};
      }
      return Answer{200, "application/timestamp-reply",
                    timeStampReply(bytesOf(req.body), signer, fault)};
    });
  });
  routes.Post(R"(/ocsp/([a-z0-9-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ca = req.matches[1];
    handle(Endpoint::ocsp, req, res, [&](const std::optional<Fault>& fault) {
      return ocspReply(ca, bytesOf(req.body), fault);
    });
  });
  routes.Get(R"(/crl/([a-z0-9-]+)\.crl)",
             [this](const httplib::Request& req, httplib::Response& res) {
               const std::string ca = req.matches[1];
               handle(Endpoint::crl, req, res,
                      [&](const std::optional<Fault>& fault) { return crlReply(ca, fault); });
             });
  routes.Get(R"(/ca/([a-z0-9-]+)\.cer)",
             [this](const httplib::Request& req, httplib::Response& res) {
               const std::string name = req.matches[1];
               // This route ignores the fault argument, as do the update and file routes: for them
               // only the faults that handle applies itself have an effect.
               handle(Endpoint::caIssuers, req, res, [&](const std::optional<Fault>&) {
                 if (!pki_.has(name))
                   return Answer{404, "text/plain", bytesOf("no such certificate")};
                 return Answer{200, "application/pkix-cert", pki_.get(name).der()};
               });
             });
  // One feed for every system: each item says which system it is for.
  routes.Get(R"(/appcast/direzezoz/stable/(linux|windows))",
             [this](const httplib::Request& req, httplib::Response& res) {
               handle(Endpoint::updates, req, res, [&](const std::optional<Fault>&) {
                 return Answer{200, "application/rss+xml", bytesOf(updateFeed_.appcast(baseUrl()))};
               });
             });
  routes.Get(R"(/updates/([A-Za-z0-9._-]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
               const std::string name = req.matches[1];
               handle(Endpoint::updates, req, res, [&](const std::optional<Fault>&) {
                 auto archive = updateFeed_.archive(name);
                 if (!archive) return Answer{404, "text/plain", bytesOf("no such update")};
                 return Answer{200, "application/octet-stream", std::move(*archive)};
               });
             });
  routes.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    handle(Endpoint::files, req, res, [&](const std::optional<Fault>&) {
      // Locking here is possible because handle has released mutex_ before it calls this. The lock
      // lasts until the body is copied into the answer, since serveFile may replace it at any
      // time.
      std::lock_guard lock(mutex_);
      const auto found = files_.find(name);
      if (found == files_.end()) return Answer{404, "text/plain", bytesOf("no such file")};
      return Answer{200, "application/octet-stream", found->second};
    });
  });
}

// Answers with one signed reply, or, when a size is asked for, signs again with a corrected
// padding until the token has exactly that size.
Bytes TrustServicesLab::timeStampReply(BytesView request, const std::string& signerName,
                                       const std::optional<Fault>& fault) {
  const std::size_t target = fault ? fault->oversizedTokenBytes : 0;
  if (target == 0) return signedTimeStampReply(request, signerName, fault, 0);
  // A valid token of exactly `target` bytes: an unsigned attribute of the
  // token's SignerInfo (outside what is signed) is grown until it fits.
  auto tokenSize = [&](const Bytes& reply) {
    const auto items = asn1::readElement(reply).children();
    return items.size() < 2 ? std::size_t{0} : items[1].encoded.size();
  };
  std::size_t padding = 0;
  for (int tries = 0; tries < 8; ++tries) {
    // The filler has padding + 1 bytes, so the attribute is already there on the first try and its
    // fixed cost is part of the measured size.
    Bytes reply = signedTimeStampReply(request, signerName, fault, padding + 1);
    const std::size_t size = tokenSize(reply);
    if (size == target) return reply;
    if (size > target && padding == 0) {
      throw std::invalid_argument("a token of " + std::to_string(target) + " bytes is too small");
    }
    // Moves the padding by the remaining difference. For a target of 8000, a first token of 6000
    // gives padding 2000. If longer DER length fields then make it 8004, the next padding is 1996.
    // That is why one correction may not be enough, and the loop allows eight tries.
    const auto next = static_cast<long long>(padding) + static_cast<long long>(target) -
                      static_cast<long long>(size);
    padding = next < 0 ? 0 : static_cast<std::size_t>(next);
  }
  throw std::runtime_error("no token of exactly " + std::to_string(target) + " bytes");
}

// Builds the response context, alters the request if a fault asks for it, lets OpenSSL sign, and
// then changes parts of the finished token. paddingBytes of 0 adds no attribute.
Bytes TrustServicesLab::signedTimeStampReply(BytesView request, const std::string& signerName,
                                             const std::optional<Fault>& fault,
                                             std::size_t paddingBytes) {
  const IssuedCertificate& tsa = pki_.get(signerName);
  UniqueHandle<TS_RESP_CTX> ctx(TS_RESP_CTX_new());
  checkOpenSsl(ctx != nullptr, "TS_RESP_CTX_new");
  checkOpenSsl(TS_RESP_CTX_set_signer_cert(ctx.get(), tsa.x509()) == 1, "TSA certificate");
  checkOpenSsl(TS_RESP_CTX_set_signer_key(ctx.get(), tsa.key()) == 1, "TSA key");
  UniqueX509Stack chain(sk_X509_new_null());
  const IssuedCertificate& tsaCa = pki_.get(pki_.issuerOf(signerName));
  checkOpenSsl(sk_X509_push(chain.get(), tsaCa.x509()) > 0, "TSA chain");
  // sk_X509_push stores the pointer without taking a reference, so the stack's own one is added
  // here. pki_ keeps its certificate when the stack is freed.
  X509_up_ref(tsaCa.x509());
  checkOpenSsl(TS_RESP_CTX_set_certs(ctx.get(), chain.get()) == 1, "TSA chain");
  UniqueHandle<ASN1_OBJECT> policy(OBJ_txt2obj(kTsaPolicy, 1));
  checkOpenSsl(TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) == 1, "TSA policy");
  // SHA-256 is the only imprint digest accepted. A request with another one gets a rejection
  // without a token.
  checkOpenSsl(TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) == 1, "TSA digest");
  checkOpenSsl(TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) == 1, "TSA signer digest");
  checkOpenSsl(TS_RESP_CTX_set_ess_cert_id_digest(ctx.get(), EVP_sha256()) == 1, "ESS digest");
  // The shared counter moves on under the lock, and the callback then works on this local copy,
  // which outlives ctx's use of it. Each signing takes a new serial, including each try for a
  // padded token.
  long long serial = 0;
  {
    std::lock_guard lock(mutex_);
    serial = nextTimestampSerial_++;
  }
  TS_RESP_CTX_set_serial_cb(ctx.get(), &nextSerial, &serial);

  // Faults in what is stamped: the request is altered before it is answered.
  Bytes answered(request.begin(), request.end());
  if (fault && (fault->tsaWrongImprint || fault->tsaWrongNonce)) {
    const unsigned char* cursor = request.data();
    UniqueHandle<TS_REQ> parsed(d2i_TS_REQ(nullptr, &cursor, static_cast<long>(request.size())));
    checkOpenSsl(parsed != nullptr, "TimeStampReq");
    if (fault->tsaWrongImprint) {
      ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(parsed.get()));
      Bytes other(ASN1_STRING_get0_data(message),
                  ASN1_STRING_get0_data(message) + ASN1_STRING_length(message));
      // Inverting each byte, as 0x0F to 0xF0, changes the digest but keeps its length, so the
      // request is still accepted. The result is a correctly signed token over other data.
      for (auto& byte : other) byte = static_cast<std::uint8_t>(byte ^ 0xFF);
      ASN1_OCTET_STRING_set(message, other.data(), static_cast<int>(other.size()));
    }
    if (fault->tsaWrongNonce) {
      UniqueHandle<ASN1_STRING> nonce(ASN1_INTEGER_new());
      ASN1_INTEGER_set_int64(nonce.get(), 424242);
      TS_REQ_set_nonce(parsed.get(), nonce.get());
    }
    answered = toDer(parsed.get(), &i2d_TS_REQ);
  }
  // The memory BIO reads straight from answered without copying it, so that buffer must stay alive
  // until the response is made.
  UniqueHandle<BIO> in(BIO_new_mem_buf(answered.data(), static_cast<int>(answered.size())));
  UniqueHandle<TS_RESP> response(TS_RESP_create_response(ctx.get(), in.get()));
  // A refused request still yields a response, one with a rejection status and no token. The steps
  // below that edit the token therefore check for it first.
  checkOpenSsl(response != nullptr, "TS_RESP_create_response");
  if (fault && fault->tsaBadSignature) {
    // The token names the TSA's certificate, but its signature value is not
    // what that key made.
    PKCS7* token = TS_RESP_get_token(response.get());
    checkOpenSsl(token != nullptr, "granted token");
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token), 0);
    auto* value = const_cast<unsigned char*>(ASN1_STRING_get0_data(signerInfo->enc_digest));
    // Flips one bit in the middle, byte 128 of a 256-byte signature. The length stays the same, so
    // the token still parses and fails only when its signature is verified.
    value[ASN1_STRING_length(signerInfo->enc_digest) / 2] ^= 0x01;
  }
  if (paddingBytes > 0) {
    PKCS7* token = TS_RESP_get_token(response.get());
    checkOpenSsl(token != nullptr, "granted token");
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token), 0);
    ASN1_OCTET_STRING* filler = ASN1_OCTET_STRING_new();
    const Bytes zeros(paddingBytes, 0x5A);
    ASN1_OCTET_STRING_set(filler, zeros.data(), static_cast<int>(zeros.size()));
    // The attribute is added after signing and is not covered by the signature. On success it owns
    // filler, which must not be freed here.
    checkOpenSsl(PKCS7_add_attribute(signerInfo, NID_pkcs9_unstructuredName, V_ASN1_OCTET_STRING,
                                     filler) == 1,
                 "padding attribute");
  }
  return toDer(response.get(), &i2d_TS_RESP);
}

// Answers each certificate asked about in one signed response. An unknown CA is an HTTP 404, but
// an unreadable request is reported in OCSP's own terms, as malformedRequest with HTTP 200.
TrustServicesLab::Answer TrustServicesLab::ocspReply(const std::string& caName, BytesView request,
                                                     const std::optional<Fault>& fault) {
  if (!pki_.has(caName)) return {404, "text/plain", bytesOf("no such CA")};
  const IssuedCertificate& ca = pki_.get(caName);
  const unsigned char* cursor = request.data();
  UniqueHandle<OCSP_REQUEST> parsed(
      d2i_OCSP_REQUEST(nullptr, &cursor, static_cast<long>(request.size())));
  if (!parsed) {
    UniqueHandle<OCSP_RESPONSE> malformed(
        OCSP_response_create(OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, nullptr));
    return {200, "application/ocsp-response", toDer(malformed.get(), &i2d_OCSP_RESPONSE)};
  }
  UniqueHandle<OCSP_BASICRESP> basic(OCSP_BASICRESP_new());
  UniqueHandle<ASN1_STRING> thisUpdate(X509_gmtime_adj(nullptr, 0));
  UniqueHandle<ASN1_STRING> nextUpdate(X509_gmtime_adj(nullptr, 7 * 24 * 3600));
  UniqueHandle<ASN1_STRING> revokedAt(X509_gmtime_adj(nullptr, -3600));

  // The serials this CA issued are good by default and others unknown, unless setOcspStatus says
  // otherwise.
  std::set<Bytes> labSerials;
  for (const char* name : lab::kAllNames) {
    if (pki_.issuerOf(name) == caName) labSerials.insert(pki_.get(name).serial());
  }
  const int count = OCSP_request_onereq_count(parsed.get());
  for (int i = 0; i < count; ++i) {
    OCSP_CERTID* id = OCSP_onereq_get0_id(OCSP_request_onereq_get0(parsed.get(), i));
    ASN1_INTEGER* serialInteger = nullptr;
    OCSP_id_get0_info(nullptr, nullptr, nullptr, &serialInteger, id);
    if (fault && fault->ocspOtherSerial) {
      // Answer about the next serial number instead of the one asked.
      UniqueHandle<BIGNUM> other(ASN1_INTEGER_to_BN(serialInteger, nullptr));
      BN_add_word(other.get(), 1);
      BN_to_ASN1_INTEGER(other.get(), serialInteger);
    }
    UniqueHandle<BIGNUM> serialNumber(ASN1_INTEGER_to_BN(serialInteger, nullptr));
    Bytes serial(static_cast<std::size_t>(BN_num_bytes(serialNumber.get())));
    BN_bn2bin(serialNumber.get(), serial.data());
    // BN_bn2bin writes no bytes for zero, so zero gets one 00 byte as its key.
    if (serial.empty()) serial.push_back(0);

    OcspCertStatus status =
        labSerials.contains(serial) ? OcspCertStatus::good : OcspCertStatus::unknown;
    {
      std::lock_guard lock(mutex_);
      if (const auto found = ocspStatus_.find(serial); found != ocspStatus_.end()) {
        status = found->second;
      }
    }
    const int code = status == OcspCertStatus::good      ? V_OCSP_CERTSTATUS_GOOD
                     : status == OcspCertStatus::revoked ? V_OCSP_CERTSTATUS_REVOKED
                                                         : V_OCSP_CERTSTATUS_UNKNOWN;
    // The reason and the revocation time count only for a revoked certificate; the time is an hour
    // ago. Each status is valid from now for seven days.
    checkOpenSsl(
        OCSP_basic_add1_status(basic.get(), id, code, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
                               status == OcspCertStatus::revoked ? revokedAt.get() : nullptr,
                               thisUpdate.get(), nextUpdate.get()) != nullptr,
        "OCSP status");
  }
  bool delegated = false;
  {
    std::lock_guard lock(mutex_);
    delegated = options_.delegatedOcspResponder && caName == lab::kIssuingCa;
  }
  // Only the issuing CA has a delegated responder; other CAs sign their own answers. The signer's
  // certificate travels in the response, as no flag leaves it out, so a client can find the
  // delegate.
  const IssuedCertificate& signer = delegated ? pki_.get(lab::kOcspResponder) : ca;
  checkOpenSsl(
      OCSP_basic_sign(basic.get(), signer.x509(), signer.key(), EVP_sha256(), nullptr, 0) == 1,
      "OCSP signature");
  if (fault && fault->ocspBadSignature) {
    auto* signature = const_cast<ASN1_OCTET_STRING*>(OCSP_resp_get0_signature(basic.get()));
    auto* data = const_cast<unsigned char*>(ASN1_STRING_get0_data(signature));
    // Changed after signing, as in the time-stamp token: the response still parses, but its
    // signature no longer verifies.
    data[ASN1_STRING_length(signature) / 2] ^= 0x01;
  }
  UniqueHandle<OCSP_RESPONSE> response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  return {200, "application/ocsp-response", toDer(response.get(), &i2d_OCSP_RESPONSE)};
}

// Makes a new CRL for each request from the current statuses, so a revocation shows up in the next
// download.
TrustServicesLab::Answer TrustServicesLab::crlReply(const std::string& caName,
                                                    const std::optional<Fault>& fault) {
  if (!pki_.has(caName)) return {404, "text/plain", bytesOf("no such CA")};
  const IssuedCertificate& ca = pki_.get(caName);
  UniqueHandle<X509_CRL> crl(X509_CRL_new());
  // The field counts from zero: 1 stands for version 2.
  checkOpenSsl(X509_CRL_set_version(crl.get(), 1) == 1, "CRL version");
  checkOpenSsl(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.x509())) == 1,
               "CRL issuer");
  // Dated a minute back, so a client whose clock runs slightly behind does not see a CRL from the
  // future.
  UniqueHandle<ASN1_STRING> lastUpdate(X509_gmtime_adj(nullptr, -60));
  UniqueHandle<ASN1_STRING> nextUpdate(X509_gmtime_adj(nullptr, 7 * 24 * 3600));
  X509_CRL_set1_lastUpdate(crl.get(), lastUpdate.get());
  X509_CRL_set1_nextUpdate(crl.get(), nextUpdate.get());
  // Held until the function returns, so the statuses cannot change while the list is built.
  std::lock_guard lock(mutex_);
  for (const auto& [serial, status] : ocspStatus_) {
    if (status != OcspCertStatus::revoked) continue;
    UniqueHandle<X509_REVOKED> revoked(X509_REVOKED_new());
    UniqueHandle<BIGNUM> number(BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
    UniqueHandle<ASN1_STRING> serialInteger(BN_to_ASN1_INTEGER(number.get(), nullptr));
    X509_REVOKED_set_serialNumber(revoked.get(), serialInteger.get());
    X509_REVOKED_set_revocationDate(revoked.get(), lastUpdate.get());
    // Takes ownership only on success. Until the release below, the handle still frees the entry
    // if the check fails.
    checkOpenSsl(X509_CRL_add0_revoked(crl.get(), revoked.get()) == 1, "CRL entry");
    (void)revoked.release();  // the CRL owns it now
  }
  // Sorts the entries by serial. This has to come before signing, because the signature covers the
  // list in its final order.
  X509_CRL_sort(crl.get());
  // The fault signs with the key of an unrelated certificate while the issuer name stays the CA's.
  // The signature is well formed but does not verify with the CA's key.
  EVP_PKEY* key = fault && fault->crlBadSignature ? pki_.get(lab::kSigner).key() : ca.key();
  checkOpenSsl(X509_CRL_sign(crl.get(), key, EVP_sha256()) > 0, "CRL signature");
  return {200, "application/pkix-crl", toDer(crl.get(), &i2d_X509_CRL)};
}

}  // namespace velmora::testing
