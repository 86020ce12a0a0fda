// The plugin's PIN path against a real PC/SC daemon: pcscd started here with
// either no reader or vsmartcard's virtual reader (vpcd), and on that reader a
// card emulated by this test over vpcd's socket protocol, answering VERIFY
// the way the cards of the field do. Everything between runs for real: our
// Windows-API layer, pcsc-lite, pcscd, the reader driver.
#include "pin_retry_counter.h"
#include "pkcs11_backend.hpp"
#include "testing/temp_dir.hpp"
#include "utf16.hpp"
#include "win32_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::win32 {
namespace {

namespace fs = std::filesystem;

// vpcd's port: below the range the system hands out for outgoing and
// port-0 sockets (32768 and up), so that no other test's connection can be
// holding it when the driver binds it.
constexpr std::uint16_t kVpcdPort = 0x5F3D;  // 24381

// A card on vpcd's virtual reader: vpcd listens on 127.0.0.1:kVpcdPort; each
// message is a two-byte length and its bytes; one byte alone is a control
// (0 off, 1 on, 2 reset, 4 "send your ATR"), anything longer an APDU.
class EmulatedCard {
 public:
  explicit EmulatedCard(std::map<std::uint8_t, Bytes> verifyAnswers)
      : answers_(std::move(verifyAnswers)), thread_([this] { run(); }) {}
  ~EmulatedCard() {
    stop_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
  }
  bool connected() const { return connected_; }
  // The VERIFY references the card was asked about, in order.
  std::vector<std::uint8_t> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  void run() {
    for (int attempt = 0; attempt < 100 && !stop_ && !connected_; ++attempt) {
      socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(kVpcdPort);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        connected_ = true;
        break;
      }
      ::close(socket_);
      socket_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (!stop_ && connected_) {
      Bytes message;
      if (!receive(message)) break;
      if (message.size() == 1) {
        if (message[0] == 4) send({0x3B, 0x80, 0x80, 0x01, 0x01});  // a plain T=1 ATR
        continue;
      }
      if (message.size() == 4 && message[0] == 0x00 && message[1] == 0x20 && message[2] == 0x00) {
        {
          std::lock_guard lock(mutex_);
          asked_.push_back(message[3]);
        }
        const auto found = answers_.find(message[3]);
        send(found != answers_.end() ? found->second : Bytes{0x6A, 0x88});
      } else {
        send({0x6D, 0x00});
      }
    }
    if (socket_ >= 0) ::close(socket_);
  }
  bool readAll(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(socket_, data + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool receive(Bytes& message) {
    std::uint8_t length[2];
    if (!readAll(length, 2)) return false;
    message.assign(static_cast<std::size_t>(length[0] << 8 | length[1]), 0);
    return message.empty() || readAll(message.data(), message.size());
  }
  void send(const Bytes& payload) {
    Bytes framed{static_cast<std::uint8_t>(payload.size() >> 8),
                 static_cast<std::uint8_t>(payload.size())};
    framed.insert(framed.end(), payload.begin(), payload.end());
    (void)::send(socket_, framed.data(), framed.size(), MSG_NOSIGNAL);
  }

  std::map<std::uint8_t, Bytes> answers_;
  std::mutex mutex_;
  std::vector<std::uint8_t> asked_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  int socket_ = -1;
  std::thread thread_;
};

class PcscDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No PKCS#11 token in the way: an empty SoftHSM store among p11-kit's modules.
    fs::create_directories(dir_ / "tokens");
    std::ofstream(dir_ / "softhsm2.conf")
        << "directories.tokendir = " << (dir_ / "tokens").string() << "\n";
    setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
    setBackend(makePkcs11Backend());
  }
  void TearDown() override {
    stopDaemon();
    setBackend(nullptr);
    unsetenv("SOFTHSM2_CONF");
  }

  // pcscd in the foreground with the reader configuration of `readers`.
  void startDaemon(bool withVirtualReader) {
    const fs::path config = dir_ / "reader.conf.d";
    fs::create_directories(config);
    if (withVirtualReader) {
      std::ofstream(config / "vpcd")
          << "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:0x5F3D\n"
             "LIBPATH /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID 0x5F3D\n";
    }
    // One pcscd per machine: a daemon already there would answer instead of ours.
    ASSERT_NE(std::system("pidof pcscd >/dev/null 2>&1"), 0)
        << "another pcscd is running; stop it to run these tests";
    daemon_ = fork();
    ASSERT_GE(daemon_, 0);
    if (daemon_ == 0) {
      const std::string configPath = config.string();
      execlp("pcscd", "pcscd", "--foreground", "--error", "-c", configPath.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready when it answers: a list of readers, or "none".
    for (int i = 0; i < 100; ++i) {
      std::vector<std::string> readers;
      SCARDCONTEXT context = 0;
      if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
        LPWSTR names = nullptr;
        DWORD size = SCARD_AUTOALLOCATE;
        const LONG status =
            SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&names), &size);
        if (names != nullptr) SCardFreeMemory(context, names);
        SCardReleaseContext(context);
        if (status != SCARD_E_NO_SERVICE && (!withVirtualReader || status == SCARD_S_SUCCESS)) {
          // And it is ours that answers, still running.
          int exitStatus = 0;
          ASSERT_EQ(::waitpid(daemon_, &exitStatus, WNOHANG), 0) << "our pcscd has stopped";
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "pcscd did not come up (is another pcscd running?)";
  }
  void stopDaemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
    daemon_ = -1;
  }

  testing::TempDir dir_;
  pid_t daemon_ = -1;
};

TEST_F(PcscDaemonTest, WithoutAReaderThereAreNoReaders) {
  startDaemon(false);
  SCARDCONTEXT context = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
  LPWSTR names = nullptr;
  DWORD size = SCARD_AUTOALLOCATE;
  EXPECT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&names), &size),
            SCARD_E_NO_READERS_AVAILABLE);
  if (names != nullptr) SCardFreeMemory(context, names);
  SCardReleaseContext(context);
  EXPECT_EQ(sigcard_windows::readPinRetryCounter(u"Virtual PCD 00 00"),
            sigcard_windows::kPinCountUnknown);
  EXPECT_EQ(openHandleCount(), 0u);
}

TEST_F(PcscDaemonTest, VerifyWithoutDataReadsTheEmulatedCounter) {
  startDaemon(true);
  struct Case {
    std::map<std::uint8_t, Bytes> answers;
    int count;
    std::vector<std::uint8_t> asked;  // the references VERIFY went to
  };
  const Case cases[] = {
      {{{0x00, {0x63, 0xC3}}}, 3, {0x00}},
      // Global reference refused, the specific one answers.
      {{{0x00, {0x6A, 0x86}}, {0x80, {0x6A, 0x86}}, {0x01, {0x63, 0xC2}}}, 2, {0x00, 0x80, 0x01}},
      {{{0x00, {0x69, 0x83}}}, 0, {0x00}},
      {{{0x00, {0x90, 0x00}}}, sigcard_windows::kPinAlreadyVerified, {0x00}},
      {{{0x00, {0x63, 0x00}}, {0x80, {0x63, 0x00}}, {0x01, {0x63, 0x00}}, {0x81, {0x63, 0x00}}},
       sigcard_windows::kPinCountUnknown,
       {0x00, 0x80, 0x01, 0x81}},
  };
  for (const auto& c : cases) {
    EmulatedCard card(c.answers);
    int count = sigcard_windows::kPinCountUnknown - 1;
    // The driver notices the card within its polling interval; until then the
    // reader is empty, which also reads as "unknown": the card must have been asked.
    for (int i = 0; i < 50; ++i) {
      count = sigcard_windows::readPinRetryCounter(u"Virtual PCD 00 00");
      if (count == c.count && card.asked().size() >= c.asked.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(card.connected());
    EXPECT_EQ(count, c.count);
    // The answer came from the card: the last read asked it these, in order.
    const auto asked = card.asked();
    ASSERT_GE(asked.size(), c.asked.size());
    EXPECT_EQ(std::vector<std::uint8_t>(asked.end() - static_cast<std::ptrdiff_t>(c.asked.size()),
                                        asked.end()),
              c.asked);
    EXPECT_EQ(openHandleCount(), 0u);
  }
}

}  // namespace
}  // namespace velmora::win32
