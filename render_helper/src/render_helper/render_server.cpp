#include "render_helper/render_server.hpp"

#include "render_helper/page_renderer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace velmora::render {
namespace {

// Poppler can complain about every object of a broken file: the window's log
// gets the first complaints of each request, which say what is wrong.
constexpr int kLogLinesPerRequest = 64;

// Far enough never to end a wait for the window's next request.
std::chrono::steady_clock::time_point never() {
  return std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
}

// A frame to the window must arrive whole or the helper is of no use.
void send(int channel, const Frame& frame) {
  if (writeFrame(channel, frame, std::chrono::steady_clock::now() + std::chrono::seconds(30)) !=
      IoStatus::ok) {
    ::_exit(0);
  }
}

#ifdef VELMORA_RENDER_TEST_HOOKS
// Builds for tests only: a document whose subject asks for it makes this
// helper crash or hang on one page (drawing it or reading its text), as a
// hostile page would.
struct TestTrigger {
  enum { none, crash, hang } what = none;
  std::uint32_t page = 0;
};

TestTrigger triggerOf(const PageRenderer& renderer) {
  const QString subject = renderer.info(QStringLiteral("Subject"));
  static const QString crash = QStringLiteral("velmora-render-test: crash on page ");
  static const QString hang = QStringLiteral("velmora-render-test: hang on page ");
  TestTrigger trigger;
  bool ok = false;
  if (subject.startsWith(crash)) {
    trigger.page = subject.mid(crash.size()).toUInt(&ok) - 1;
    if (ok) trigger.what = TestTrigger::crash;
  } else if (subject.startsWith(hang)) {
    trigger.page = subject.mid(hang.size()).toUInt(&ok) - 1;
    if (ok) trigger.what = TestTrigger::hang;
  }
  return trigger;
}

// And one whose subject says "describe" makes it say what it holds: its
// open descriptors and the names in its environment, which must be the
// channel and the standard streams, and the fonts' and sanitizers' names.
void describe(const PageRenderer& renderer, int channel) {
  if (renderer.info(QStringLiteral("Subject")) != QStringLiteral("velmora-render-test: describe")) {
    return;
  }
  std::string descriptors = "descriptors:";
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) descriptors += " " + std::to_string(fd);
  }
  send(channel, encodeLog(descriptors));
  std::string names = "environment:";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    names += " " + std::string(variable.substr(0, variable.find('=')));
  }
  send(channel, encodeLog(names));
}

void pullTrigger(const TestTrigger& trigger, std::uint32_t page) {
  if (trigger.page != page) return;
  if (trigger.what == TestTrigger::crash) std::raise(SIGSEGV);
  if (trigger.what == TestTrigger::hang) {
    for (;;) ::pause();
  }
}
#endif

}  // namespace

int serve(int channel, const QByteArray& document, const SandboxLayers& sandbox) {
  // The window may die without closing anything: a helper drawing a page
  // nobody waits for ends as soon as its socket has no one at the other end.
  std::thread([channel] {
    for (;;) {
      pollfd entry{channel, POLLRDHUP, 0};
      if (::poll(&entry, 1, -1) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        ::_exit(0);
      }
    }
  }).detach();

  int logLines = 0;
  PageRenderer::routeMessages([channel, &logLines](const QString& message) {
    if (logLines++ < kLogLinesPerRequest) send(channel, encodeLog(message.toStdString()));
  });

  send(channel, encode(Hello{kProtocolVersion, sandbox}));
  std::unique_ptr<PageRenderer> renderer;
#ifdef VELMORA_RENDER_TEST_HOOKS
  TestTrigger trigger;
#endif
  for (;;) {
    Frame frame;
    const IoStatus status = readFrame(channel, frame, never());
    if (status == IoStatus::closed) return 0;
    if (status != IoStatus::ok) return 3;
    logLines = 0;
    if (const auto open = decodeOpenRequest(frame)) {
      if (renderer) return 3;  // one document a helper
      renderer = std::make_unique<PageRenderer>(document, QString::fromStdString(open->password));
#ifdef VELMORA_RENDER_TEST_HOOKS
      trigger = triggerOf(*renderer);
      describe(*renderer, channel);
#endif
      send(channel, encode(renderer->opened()));
    } else if (const auto render = decodeRenderRequest(frame)) {
      if (!renderer) return 3;
#ifdef VELMORA_RENDER_TEST_HOOKS
      pullTrigger(trigger, render->page);
#endif
      send(channel, encode(renderer->render(*render)));
    } else if (const auto text = decodeTextRequest(frame)) {
      if (!renderer) return 3;
#ifdef VELMORA_RENDER_TEST_HOOKS
      pullTrigger(trigger, text->page);
#endif
      send(channel, encode(renderer->text(*text)));
    } else {
      return 3;
    }
  }
}

}  // namespace velmora::render
