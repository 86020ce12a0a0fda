// direzezoz-render: the window's page renderer, in a process of its own.
//
// Started by the window with its socket on descriptor 0 and the document, a
// sealed memory file, on descriptor 3. Before it reads a byte of the
// document it loads all it will need (Poppler, the font configuration and
// its caches, by drawing a page of its own), then confines itself for good:
// from then on it cannot write a file, open a socket, start a program, load
// a library or reach the token, and it reads only fonts and its own data.
//
//   direzezoz-render --check-sandbox [--write-into DIR] [--connect PORT]
//                    [--load LIBRARY] [--read FILE]
// confines a child of its own the same way, which tries each of these, and
// says how each ended (exit status 0 only when every attempt was refused).

#include "render_helper/page_renderer.hpp"
#include "render_helper/render_sandbox.hpp"
#include "render_helper/render_server.hpp"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace velmora::render;

// Confined helpers have room for a very large page and its document, not
// for the whole machine.
constexpr std::uint64_t kAddressSpace = std::uint64_t(8) << 30;

// A page with text in a font it does not embed: drawing it once loads the
// font configuration, its caches and a system font before confinement.
QByteArray warmUpDocument() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      nullptr,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  const std::string content = "BT /F1 24 Tf 8 30 Td (Aa) Tj ET";
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  for (int i = 0; i < 5; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    offsets += line;
    pdf += std::to_string(i + 1) + " 0 obj\n";
    if (objects[i]) {
      pdf += objects[i];
    } else {
      pdf += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
             "\nendstream";
    }
    pdf += "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n" + offsets;
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return QByteArray(pdf.data(), static_cast<qsizetype>(pdf.size()));
}

void warmUp() {
  PageRenderer::routeMessages([](const QString&) {});
  const QByteArray bytes = warmUpDocument();
  const PageRenderer renderer(bytes, QString());
  renderer.render(RenderRequest{0, 16, 16, 5000});
  // And reads its text once: what Poppler's text layer loads, it loads now.
  renderer.text(TextRequest{0, 5000});
}

SandboxLayers confine() {
  warmUp();
  SandboxOptions options;
  options.readable = defaultReadablePaths();
  options.addressSpaceLimit = kAddressSpace;
  const SandboxState state = enterSandbox(options);
  return SandboxLayers{state.noNewPrivileges, state.seccomp,
                       static_cast<std::uint32_t>(state.landlockAbi), state.problem};
}

int checkSandbox(int argc, char** argv) {
  std::filesystem::path writable = "/tmp";
  std::uint16_t port = 1;
  // A PKCS#11 module the helper has not loaded: p11-kit's proxy, through
  // which the window reaches every configured token, or SoftHSM's.
  std::filesystem::path library = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";
  if (!std::filesystem::exists(library)) library = "/usr/lib/softhsm/libsofthsm2.so";
  std::filesystem::path secret = "/etc/hostname";
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--write-into") writable = argv[i + 1];
    if (flag == "--connect") port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
    if (flag == "--load") library = argv[i + 1];
    if (flag == "--read") secret = argv[i + 1];
  }
  // A confined process can write no file, not even a report redirected to
  // one: a child is confined and tries, and this process says how it went.
  int report[2];
  if (::pipe(report) != 0) return 2;
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    ::close(report[0]);
    const SandboxLayers layers = confine();
    std::string lines = "no-new-privileges " + std::to_string(layers.noNewPrivileges) +
                        "\nseccomp " + std::to_string(layers.seccomp) + "\nlandlock " +
                        std::to_string(layers.landlockAbi) + "\n";
    if (!layers.problem.empty()) lines += "problem " + layers.problem + "\n";
    bool allRefused = layers.noNewPrivileges && layers.seccomp;
    for (const ProbeResult& result : probeSandbox(writable, port, library, secret)) {
      lines += result.attempt + ": " +
               (result.error == 0 ? std::string("ALLOWED") : std::strerror(result.error)) + "\n";
      // A library loaded before confinement was not refused: nothing is shown.
      if (result.error == 0 || result.error == EEXIST) allRefused = false;
    }
    for (std::size_t done = 0; done < lines.size();) {
      const ssize_t written = ::write(report[1], lines.data() + done, lines.size() - done);
      if (written <= 0) ::_exit(2);
      done += static_cast<std::size_t>(written);
    }
    ::_exit(allRefused ? 0 : 1);
  }
  ::close(report[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::fflush(stdout);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

int serveWindow() {
  struct stat channel {};
  struct stat document {};
  int type = 0;
  socklen_t length = sizeof type;
  if (::fstat(0, &channel) != 0 || !S_ISSOCK(channel.st_mode) ||
      ::getsockopt(0, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
      ::fstat(3, &document) != 0 || !S_ISREG(document.st_mode)) {
    std::fputs("direzezoz-render draws pages for the signer's window, which starts it.\n", stderr);
    return 2;
  }
  const auto size = static_cast<std::size_t>(document.st_size);
  const void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, 3, 0) : nullptr;
  if (mapped == MAP_FAILED) return 2;
  ::close(3);
  // The mapping stays for the helper's life; Poppler reads it in place.
  const QByteArray bytes =
      QByteArray::fromRawData(static_cast<const char*>(mapped), static_cast<qsizetype>(size));
  const SandboxLayers layers = confine();
  return serve(0, bytes, layers);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--check-sandbox") return checkSandbox(argc, argv);
  const int status = serveWindow();
  // No destructors or exit handlers of libraries after confinement.
  std::fflush(nullptr);
  ::_exit(status);
}
