/*
 * Exercises the HTTP client and the URL check, the former against servers started on the local
 * machine. HttpClientTest gives each test a fresh server and an unpooled client, and covers what
 * reaches the server, what comes back and which exception a failure raises. ConnectionPoolTest
 * lets clients share one pool and tells connections apart by the client port the server sees. Both
 * fixtures register their routes before the server starts.
 */
#include "http/http_client.hpp"
#include "http/url.hpp"

#include "testing/loopback_http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora::http {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& routes = server_.routes();
    routes.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      // Counts requests that reach this route, so tests can check that none or just one did.
      ++hits_;
      res.set_content(req.body, "application/octet-stream");
    });
    routes.Get("/unavailable", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 503;
      res.set_content("down", "text/plain");
    });
    routes.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Far longer than the client's time limit in the test that uses this route.
      server_.pause(5s);
      res.set_content("late", "text/plain");
    });
    routes.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    routes.Get("/to-ldap", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ldap://127.0.0.1/cn=x");
    });
    routes.Get("/to-echo", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.url("/binary"));
    });
    routes.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      // The length is given because the text starts with a zero byte, where a plain C string would
      // end.
      res.set_content(std::string("\x00\x01\xFF", 3), "application/pkix-cert");
    });
    server_.start();
  }

  testing::LoopbackHttpServer server_;
  std::atomic<int> hits_{0};
  CurlHttpClient client_;
};

TEST_F(HttpClientTest, PostSendsBodyAndHeadersAndReturnsTheBodyBytes) {
  // Zero and 0xFF bytes show that the body travels by length, not as text.
  const Bytes body = {0x30, 0x03, 0x02, 0x01, 0x00, 0xFF};
  const Response response = client_.post(
      server_.url("/echo"), body,
      {{"Content-Type", "application/timestamp-query"}, {"Accept", "application/timestamp-reply"}});
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.reasonPhrase, "OK");
  EXPECT_EQ(response.body, body);
  EXPECT_EQ(hits_.load(), 1);
}

TEST_F(HttpClientTest, ServerSideSeesExactlyTheHeadersWeSet) {
  std::string contentType;
  std::string accept;
  // An absent header reads as an empty string, so "unset" would remain only if the handler never
  // ran.
  std::string expect = "unset";
  server_.stop();
  testing::LoopbackHttpServer server;
  server.routes().Post("/h", [&](const httplib::Request& req, httplib::Response& res) {
    contentType = req.get_header_value("Content-Type");
    accept = req.get_header_value("Accept");
    expect = req.get_header_value("Expect");
    res.set_content("ok", "text/plain");
  });
  server.start();
  const Bytes body(4096, 0x41);  // large enough that curl would otherwise send Expect: 100-continue
  client_.post(
      server.url("/h"), body,
      {{"Content-Type", "application/ocsp-request"}, {"Accept", "application/ocsp-response"}});
  EXPECT_EQ(contentType, "application/ocsp-request");
  EXPECT_EQ(accept, "application/ocsp-response");
  EXPECT_EQ(expect, "");
}

TEST_F(HttpClientTest, NonSuccessStatusIsAResponseWithItsReasonPhrase) {
  // No exception: only a failed transfer throws.
  const Response response = client_.get(server_.url("/unavailable"));
  EXPECT_EQ(response.statusCode, 503);
  EXPECT_EQ(response.reasonPhrase, "Service Unavailable");
  EXPECT_EQ(textOf(response.body), "down");
}

TEST_F(HttpClientTest, TimeLimitEndsASlowExchangeWithATimedOutTransportError) {
  const auto started = std::chrono::steady_clock::now();
  try {
    client_.get(server_.url("/slow"), 300ms);
    FAIL() << "expected a time-out";
  } catch (const TransportError& error) {
    EXPECT_TRUE(error.timedOut());
  }
  // Under the route's five-second pause, so the client must have given up by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST_F(HttpClientTest, ConnectionRefusedIsATransportError) {
  // Taken before the stop, after which nothing should listen at that address.
  const std::string url = server_.url("/echo");
  server_.stop();
  try {
    client_.get(url, 2s);
    FAIL() << "expected a transport error";
  } catch (const TransportError& error) {
    EXPECT_FALSE(error.timedOut());
  }
}

TEST_F(HttpClientTest, FollowsHttpRedirectsButRefusesEveryOtherScheme) {
  // /to-echo leads to /binary, which does not count hits, so the zero at the end holds.
  EXPECT_EQ(client_.get(server_.url("/to-echo")).body, (Bytes{0x00, 0x01, 0xFF}));
  EXPECT_THROW(client_.get(server_.url("/to-file")), UnsupportedUrlError);
  EXPECT_THROW(client_.get(server_.url("/to-ldap")), UnsupportedUrlError);
  // The first three parse but name another scheme; the last three do not parse at all. send()
  // refuses both kinds before it takes a handle.
  for (const char* url : {"file:///etc/passwd", "ldap://127.0.0.1/cn=x", "ftp://127.0.0.1/x",
                          "not a url", "", "http://"}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(client_.get(url), UnsupportedUrlError);
  }
  EXPECT_EQ(hits_.load(), 0);
}

TEST_F(HttpClientTest, ClosedClientRefusesFurtherRequests) {
  client_.close();
  // UnsupportedUrlError is a std::logic_error too, so the URL has to be a valid one for this to
  // test close().
  EXPECT_THROW(client_.get(server_.url("/binary")), std::logic_error);
}

TEST(Url, HttpUrlAcceptanceTable) {
  struct Case {
    const char* url;
    bool http;
  };
  // Covers an upper-case scheme, a port, other schemes, a missing scheme and a space in the host.
  const Case cases[] = {{"http://tsa.example/", true},      {"HTTPS://TSA.EXAMPLE/tsr", true},
                        {"https://127.0.0.1:8443/x", true}, {"ftp://tsa.example/", false},
                        {"tsa.example/tsr", false},         {"::garbage::", false},
                        {"http//missing-colon", false},     {"ldap://dir.example/", false},
                        {"http://exa mple/", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isHttpUrl(c.url), c.http);
  }
  EXPECT_EQ(parseUrl("HTTP://Example.org/a")->scheme, "http");
}

// Clients of one operation on one pool, against a server that keeps
// connections open as real services do.
class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.keepConnectionsAlive(100, 2s);
    auto& routes = server_.routes();
    routes.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      // Two answers with the same port came over the same connection.
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    routes.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // Above the small client's limit of 16 bytes and far below the roomy one's.
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    routes.Get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.url("/port"));
    });
    routes.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    server_.start();
  }
  static std::string text(const Response& response) {
    return std::string(response.body.begin(), response.body.end());
  }

  testing::LoopbackHttpServer server_;
  std::shared_ptr<ConnectionPool> pool_ = std::make_shared<ConnectionPool>();
};

TEST_F(ConnectionPoolTest, PooledClientsShareAConnectionAndEachKeepsItsOwnLimits) {
  CurlHttpClient roomy(CurlHttpClient::kDefaultMaxBodyBytes, {}, pool_);
  CurlHttpClient small(16, {}, pool_);
  const std::string port = text(roomy.get(server_.url("/port")));
  EXPECT_EQ(text(small.get(server_.url("/port"))), port) << "a second connection was opened";

  // The handle that served the roomy client does not lend it its limits.
  EXPECT_THROW(small.get(server_.url("/big")), TransportError);
  EXPECT_EQ(roomy.get(server_.url("/big")).body.size(), 1000u);
  // The https-only rule is set on the handle, and the small client's request below shows that it
  // did not stay there.
  Request httpsOnly;
  httpsOnly.url = server_.url("/to-plain");
  httpsOnly.httpsRedirectsOnly = true;
  EXPECT_THROW(roomy.send(httpsOnly), UnsupportedUrlError);
  EXPECT_EQ(small.get(server_.url("/to-plain")).statusCode, 200);
  EXPECT_GE(pool_->idleCount(), 1u);

  // Closed, a pooled client refuses as any other does; the pool lives on.
  roomy.close();
  EXPECT_THROW(roomy.get(server_.url("/port")), std::logic_error);
  EXPECT_EQ(small.get(server_.url("/port")).statusCode, 200);

  // Apart, two clients open two connections.
  CurlHttpClient first;
  CurlHttpClient second;
  // Each has a handle of its own and keeps its connection open, so the server sees two ports.
  EXPECT_NE(text(first.get(server_.url("/port"))), text(second.get(server_.url("/port"))));
}

TEST_F(ConnectionPoolTest, ClientsOnSeveralThreadsEachGetTheirOwnAnswers) {
  // More threads than the pool keeps idle handles (12 against 8), so handles may be closed as they
  // come back.
  constexpr int kThreads = 12;
  constexpr int kRequests = 15;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CurlHttpClient client(CurlHttpClient::kDefaultMaxBodyBytes, {}, pool_);
      for (int i = 0; i < kRequests; ++i) {
        // Differs for each request, such as "3:7", so an answer meant for another one is noticed.
        const std::string sent = std::to_string(t) + ":" + std::to_string(i);
        try {
          const Response response = client.post(server_.url("/echo"), bytesOf(sent), {});
          if (text(response) != sent) ++wrong;
        } catch (const std::exception&) {
          // An exception leaving the thread would end the program, so it is counted and checked
          // after the join.
          ++failed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_LE(pool_->idleCount(), ConnectionPool::kMaxIdle);
  // Whatever was closed on the way, the handle given back last stays in the pool.
  EXPECT_GE(pool_->idleCount(), 1u);
}

}  // namespace
}  // namespace velmora::http
