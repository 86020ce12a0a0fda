#include "testing/loopback_http_server.hpp"

#include <stdexcept>

namespace velmora::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  // One request per connection: a kept-alive connection would hold a worker
  // thread for seconds after a test ends and slow every shutdown.
  server_.set_keep_alive_max_count(1);
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::keepConnectionsAlive(std::size_t maxRequests, std::chrono::seconds idle) {
  server_.set_keep_alive_max_count(maxRequests);
  server_.set_keep_alive_timeout(static_cast<time_t>(idle.count()));
  // An answer goes out in several writes; on a connection past its first
  // exchange, Nagle's algorithm would hold the later ones until the client's
  // delayed acknowledgement (tens of milliseconds), as real servers avoid.
  server_.set_tcp_nodelay(true);
}

void LoopbackHttpServer::start(int port) {
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) {
    throw std::runtime_error("could not bind " +
                             (port == 0 ? std::string("a port") : "port " + std::to_string(port)) +
                             " on 127.0.0.1");
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("loopback server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LoopbackHttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  stopping_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, duration, [this] { return stopRequested_; });
}

}  // namespace velmora::testing
