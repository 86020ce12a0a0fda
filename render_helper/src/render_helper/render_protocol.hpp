#pragma once

// What the window and its render helper say to each other over their one
// socket: frames of a fixed header (kind, length) and a payload. The helper
// is treated as hostile once it has read a document: every frame it sends is
// checked for kind, length and content before a byte of it is used, and a
// frame that is wrong in any way ends the helper.
//
// The document itself does not travel through the socket: it is a sealed
// memory file the helper maps read-only, so a restarted helper reads the same
// bytes and no helper can change them for the next.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::render {

// Raised on every change of a frame's layout: both ends come from one build.
inline constexpr std::uint32_t kProtocolVersion = 1;

enum class FrameKind : std::uint32_t {
  // helper -> window
  hello = 1,   // the helper is confined and waits for the document
  opened = 2,  // the document's pages, or why it could not be opened
  image = 3,   // one page's pixels, or why they could not be drawn
  log = 4,     // a complaint of Poppler's about the file, for the developer log
  // window -> helper
  open = 16,    // open the mapped document (with a password)
  render = 17,  // draw one page
};

// The largest frames either side accepts: a page image of the viewer's
// largest side, the page sizes of a very long document, a line of log.
inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint32_t kMaxPages = 1'000'000;
inline constexpr std::uint64_t kMaxLogText = 4096;
inline constexpr std::uint64_t kMaxPassword = 4096;

struct Frame {
  FrameKind kind{};
  std::vector<std::uint8_t> payload;
};

// The layers of confinement the helper reports it is under.
struct SandboxLayers {
  bool noNewPrivileges = false;
  bool seccomp = false;
  std::uint32_t landlockAbi = 0;
  std::string problem;  // why a layer is missing; empty when all are up
};

struct Hello {
  std::uint32_t version = 0;
  SandboxLayers sandbox;
};

enum class OpenStatus : std::uint32_t { opened = 0, notPdf = 1, locked = 2, noPages = 3 };

struct PageSize {
  double width = 0;  // points, the crop box turned by the page's rotation
  double height = 0;
};

struct Opened {
  OpenStatus status = OpenStatus::notPdf;
  std::vector<PageSize> pages;  // empty unless opened
};

struct OpenRequest {
  std::string password;
};

struct RenderRequest {
  std::uint32_t page = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t budgetMs = 0;
};

// Pixels as QImage holds them: 32 bits a pixel, rows without padding.
enum class PixelFormat : std::uint32_t { rgb32 = 4, argb32 = 5, argb32Premultiplied = 6 };

struct PageImage {
  bool drawn = false;  // false: the page could not be drawn (in time)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::argb32Premultiplied;
  // width * 4 * height bytes from `offset` on when drawn: a decoded image
  // keeps the frame it came in, so its pixels are never copied on the way.
  std::vector<std::uint8_t> pixels;
  std::size_t offset = 0;
};

Frame encode(const Hello& hello);
Frame encode(const Opened& opened);
Frame encode(const OpenRequest& request);
Frame encode(const RenderRequest& request);
Frame encode(const PageImage& image);
Frame encodeLog(const std::string& text);

// Each reads its own kind only and checks every field; empty when the frame
// is not exactly a well-formed frame of that kind.
std::optional<Hello> decodeHello(const Frame& frame);
std::optional<Opened> decodeOpened(const Frame& frame);
std::optional<OpenRequest> decodeOpenRequest(const Frame& frame);
std::optional<RenderRequest> decodeRenderRequest(const Frame& frame);
// A page image must be the size that was asked for.
std::optional<PageImage> decodePageImage(Frame&& frame, std::uint32_t width, std::uint32_t height);
std::optional<std::string> decodeLog(const Frame& frame);

// The largest payload a frame of this kind may have; frames of unknown kinds
// have none and are refused before their payload is read.
std::uint64_t maxPayload(FrameKind kind);

enum class IoStatus { ok, closed, timedOut, malformed, failed };

// Reads or writes one whole frame on `fd`, giving up at `deadline` (a
// frame half read then is a failed one). Writes never raise SIGPIPE.
IoStatus readFrame(int fd, Frame& frame, std::chrono::steady_clock::time_point deadline);
IoStatus writeFrame(int fd, const Frame& frame, std::chrono::steady_clock::time_point deadline);

}  // namespace velmora::render
