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
inline constexpr std::uint32_t kProtocolVersion = 2;

enum class FrameKind : std::uint32_t {
  // helper -> window
  hello = 1,     // the helper is confined and waits for the document
  opened = 2,    // the document's pages, or why it could not be opened
  image = 3,     // one page's pixels, or why they could not be drawn
  log = 4,       // a complaint of Poppler's about the file, for the developer log
  pageText = 5,  // one page's words and where they are, or why they could not be read
  // window -> helper
  open = 16,    // open the mapped document (with a password)
  render = 17,  // draw one page
  text = 18,    // read one page's words
};

// The largest frames either side accepts: a page image of the viewer's
// largest side, the page sizes of a very long document, a line of log.
inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint32_t kMaxPages = 1'000'000;
inline constexpr std::uint64_t kMaxLogText = 4096;
inline constexpr std::uint64_t kMaxPassword = 4096;
// A page's text: more words, or more bytes of them, than any real page has
// (a dense page of small print holds a few thousand words). The helper cuts
// a page's text short there; the window refuses a reply past either.
inline constexpr std::uint32_t kMaxPageWords = 65'536;
inline constexpr std::uint64_t kMaxPageTextBytes = 1 << 20;
// Page coordinates further out than this are no page's.
inline constexpr double kMaxCoordinate = 1e6;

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

struct TextRequest {
  std::uint32_t page = 0;
  std::uint32_t budgetMs = 0;
};

// The way a word's letters run on the visible page: what a match inside a
// word needs to light up only its own letters.
enum class WordDirection : std::uint32_t {
  leftToRight = 0,
  topToBottom = 1,
  rightToLeft = 2,
  bottomToTop = 3
};

struct TextWord {
  std::string text;  // UTF-8, never empty
  // Points on the visible page (crop box, rotation applied), from its
  // top-left corner with y downwards, as the viewer measures.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool spaceAfter = false;  // a space follows it on its line
  bool lineEnd = false;     // the last word of its line
  WordDirection direction = WordDirection::leftToRight;
};

enum class TextStatus : std::uint32_t {
  unread = 0,    // the page's text could not be read (in time)
  read = 1,      // all of it
  cutShort = 2,  // read up to kMaxPageWords or kMaxPageTextBytes
};

// Words in reading order, as pdftotext puts them.
struct PageText {
  TextStatus status = TextStatus::unread;
  std::vector<TextWord> words;  // empty unless read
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
Frame encode(const TextRequest& request);
Frame encode(const PageText& text);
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
std::optional<TextRequest> decodeTextRequest(const Frame& frame);
// Words of valid UTF-8 (no control characters) in boxes of finite points,
// no more than the limits allow; empty otherwise.
std::optional<PageText> decodePageText(const Frame& frame);
// Whether `text` is UTF-8 as the standard writes it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool validUtf8(const std::string& text);

// The largest payload a frame of this kind may have; frames of unknown kinds
// have none and are refused before their payload is read.
std::uint64_t maxPayload(FrameKind kind);

enum class IoStatus { ok, closed, timedOut, malformed, failed };

// Reads or writes one whole frame on `fd`, giving up at `deadline` (a
// frame half read then is a failed one). A frame longer than its kind
// allows, or than `limit` (what the reader asked for can fill), is refused
// before its payload is read. Writes never raise SIGPIPE.
IoStatus readFrame(int fd, Frame& frame, std::chrono::steady_clock::time_point deadline,
                   std::uint64_t limit = UINT64_MAX);
IoStatus writeFrame(int fd, const Frame& frame, std::chrono::steady_clock::time_point deadline);

}  // namespace velmora::render
