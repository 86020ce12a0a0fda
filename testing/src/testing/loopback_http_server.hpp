#pragma once

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests of code
// that speaks HTTP. Routes are added on `routes()` before `start()`.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmora::testing {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& routes() { return server_; }

  // Lets a connection carry up to `maxRequests` requests, each within
  // `idle` of the one before (before start()). Off by default: a kept-alive
  // connection holds a worker thread until it ends, which slows shutdown.
  void keepConnectionsAlive(std::size_t maxRequests, std::chrono::seconds idle);

  // Binds to 127.0.0.1 (on a free port when `port` is 0) and serves on a
  // background thread.
  void start(int port = 0);
  void stop();

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;

  // For handlers that simulate a slow or hanging peer: waits `duration`, or
  // less when the server is stopping, so that tests never wait on shutdown.
  void pause(std::chrono::milliseconds duration);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopRequested_ = false;
};

}  // namespace velmora::testing
