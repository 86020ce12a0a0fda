/*
 * Turns the messages between a window and its render helper into frames and back, and moves those
 * frames over a socket. An encoder lays its fields out in a fixed little-endian order through
 * `Writer`, and `writeFrame` sends the payload behind a 16-byte header. On the other side
 * `readFrame` checks the header before taking the payload, and the decoder for that kind reads the
 * fields in the same order through `Reader`, giving a value when every check holds. Payloads carry
 * no field names, so an encoder and its decoder must change together. Calls share no state beyond
 * the `Frame` handed from one to the next.
 */
#include "render_helper/render_protocol.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace velmora::render {
namespace {

// Kind (4 bytes), a reserved zero (4) and the payload's length (8).
constexpr std::size_t kHeaderSize = 16;
// Five u32 fields: drawn, width, height, format and bytes per line. A decoded image also uses this
// as the offset of its first pixel.
constexpr std::uint64_t kImageHeader = 20;
// A word on the wire: its box (four f64), its flags and its text's length.
constexpr std::uint64_t kWordHeader = 40;
constexpr std::uint32_t kSpaceAfter = 1u << 0;
constexpr std::uint32_t kLineEnd = 1u << 1;
// The direction takes bits 8 and 9, so bottomToTop (3) travels as 0x300.
constexpr std::uint32_t kDirectionShift = 8;
// Comes to 0x303; `decodePageText` refuses a word with any other bit set.
constexpr std::uint32_t kKnownFlags = kSpaceAfter | kLineEnd | (3u << kDirectionShift);

class Writer {
 public:
  // Shifting puts the low byte first whatever the machine's own byte order: 0x01020304 goes out as
  // 04 03 02 01.
  void u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(std::uint8_t(value >> shift));
  }
  void u64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(std::uint8_t(value >> shift));
  }
  // Sends the bit pattern, so a value arrives exactly as it was. That includes NaN and infinity,
  // which is why the decoders test for finite numbers.
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
  // The length goes first, in bytes, with no terminator; limits are for the caller to keep.
  void text(const std::string& value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  // Lets the image encoder reserve room and append its pixels in one block.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a payload front to back; any read past its end marks it bad, and a
// decoder accepts a payload only when it was read exactly to its end.
class Reader {
 public:
  // Holds a reference, so the payload must outlive the reader and stay unchanged until the last
  // read.
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint32_t u32() {
    std::uint32_t value = 0;
    // `take` has already moved `at_` past the field, so its bytes lie just behind: a first read
    // leaves `at_` at 4 and uses bytes 0 to 3. A failed read yields 0, which lets a decoder read
    // several fields and check once afterwards.
    if (!take(4)) return 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(bytes_[at_ - 4 + i]) << (8 * i);
    return value;
  }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    if (!take(8)) return 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t(bytes_[at_ - 8 + i]) << (8 * i);
    return value;
  }
  double f64() { return std::bit_cast<double>(u64()); }
  std::string text(std::uint64_t limit) {
    const std::uint32_t size = u32();
    // The limit is checked before anything is copied. If the length itself could not be read,
    // `size` is 0, but `take(0)` still fails because the reader is already bad.
    if (size > limit || !take(size)) {
      bad_ = true;
      return {};
    }
    return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(at_ - size),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
  }
  std::size_t remaining() const { return bytes_.size() - at_; }
  bool take(std::size_t count) {
    // Comparing with what remains, rather than adding `count` to `at_`, cannot overflow. Once bad,
    // the reader stays bad and `at_` stands still, so a shorter read later cannot succeed by
    // chance.
    if (bad_ || remaining() < count) {
      bad_ = true;
      return false;
    }
    at_ += count;
    return true;
  }
  std::size_t at() const { return at_; }
  bool finished() const { return !bad_ && at_ == bytes_.size(); }
  bool good() const { return !bad_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  bool bad_ = false;
};

// Zero is refused here, unlike in `validExtent`: a page must have an area.
bool validPageSide(double side) { return std::isfinite(side) && side > 0 && side <= 1e6; }

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative timeout would make `poll` wait without end, so a deadline already past becomes 0.
  if (left.count() <= 0) return 0;
  // The cap keeps the value within an int; `await` loops, so a longer wait is made of several
  // polls.
  return static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Waits for `events` on `fd`; false at the deadline or on an error.
bool await(int fd, short events, std::chrono::steady_clock::time_point deadline, IoStatus& status) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;  // a hang-up shows in the read or write that follows
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      status = IoStatus::failed;
      return false;
    }
    // A poll that ran out need not mean the deadline has come: with five minutes left it wakes
    // after 60 seconds, and a remainder under a millisecond is rounded down to 0. In both cases
    // the loop polls again.
    if (std::chrono::steady_clock::now() >= deadline) {
      status = IoStatus::timedOut;
      return false;
    }
  }
}

// `atFrameStart` tells an orderly end from a broken one. A peer that closes before the first
// header byte gives `closed`; one that closes after 5 of the 16 bytes, or anywhere in a payload,
// gives `malformed`.
IoStatus readExactly(int fd, std::uint8_t* into, std::size_t size,
                     std::chrono::steady_clock::time_point deadline, bool atFrameStart) {
  std::size_t done = 0;
  while (done < size) {
    IoStatus status = IoStatus::ok;
    if (!await(fd, POLLIN, deadline, status)) return status;
    // Readiness from `poll` is a hint. Without MSG_DONTWAIT a read that finds nothing after all
    // could block past the deadline; this way it returns EAGAIN and goes back to waiting.
    const ssize_t got = ::recv(fd, into + done, size - done, MSG_DONTWAIT);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return done == 0 && atFrameStart ? IoStatus::closed : IoStatus::malformed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return errno == ECONNRESET ? IoStatus::closed : IoStatus::failed;
  }
  return IoStatus::ok;
}

// Sends first and waits only when the socket's buffer is full, so the deadline is consulted only
// then. A size of 0 sends nothing and succeeds, as for an empty payload.
IoStatus writeExactly(int fd, const std::uint8_t* from, std::size_t size,
                      std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE, reported below as `closed`, where SIGPIPE
    // would by default end the process.
    const ssize_t sent = ::send(fd, from + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EINTR)) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      IoStatus status = IoStatus::ok;
      if (!await(fd, POLLOUT, deadline, status)) return status;
      continue;
    }
    return sent < 0 && (errno == EPIPE || errno == ECONNRESET) ? IoStatus::closed
                                                               : IoStatus::failed;
  }
  return IoStatus::ok;
}

// Negative positions pass, down to and including the limit.
bool validCoordinate(double value) {
  return std::isfinite(value) && value >= -kMaxCoordinate && value <= kMaxCoordinate;
}

// A width or height may be 0 but not negative.
bool validExtent(double value) {
  return std::isfinite(value) && value >= 0 && value <= kMaxCoordinate;
}

// A control character in a word is no letter of it: the helper replaces
// them, so one arriving says the helper is not ours.
bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Where plain char is signed, bytes from 0x80 up would be negative and count as below 0x20,
    // refusing all text beyond ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Tested on the raw number, before `decodePageImage` casts it to the enum.
bool knownFormat(std::uint32_t format) {
  return format == std::uint32_t(PixelFormat::rgb32) ||
         format == std::uint32_t(PixelFormat::argb32) ||
         format == std::uint32_t(PixelFormat::argb32Premultiplied);
}

}  // namespace

std::uint64_t maxPayload(FrameKind kind) {
  switch (kind) {
    case FrameKind::hello:
      return 16 + kMaxLogText;
    case FrameKind::opened:
      return 8 + std::uint64_t(kMaxPages) * 16;
    case FrameKind::image:
      // 20 + 8192 * 8192 * 4 = 268,435,476 bytes.
      return kImageHeader + std::uint64_t(kMaxImageSide) * kMaxImageSide * 4;
    case FrameKind::log:
      return 4 + kMaxLogText;
    case FrameKind::open:
      return 4 + kMaxPassword;
    case FrameKind::render:
      return 16;
    case FrameKind::pageText:
      // Status and count, then the fixed part of the largest number of words, then their text: 8 +
      // 65,536 * 40 + 1,048,576 = 3,670,024 bytes.
      return 8 + std::uint64_t(kMaxPageWords) * kWordHeader + kMaxPageTextBytes;
    case FrameKind::text:
      return 8;
  }
  // Reached for numbers outside the enum, which `readFrame` passes in straight from the wire.
  return 0;
}

Frame encode(const Hello& hello) {
  Writer writer;
  writer.u32(hello.version);
  writer.u32(hello.sandbox.noNewPrivileges ? 1 : 0);
  writer.u32(hello.sandbox.seccomp ? 1 : 0);
  writer.u32(hello.sandbox.landlockAbi);
  writer.text(hello.sandbox.problem.substr(0, kMaxLogText));
  return {FrameKind::hello, writer.take()};
}

// Status and pages must agree before they come here: `decodeOpened` refuses an opened document
// without pages, and pages with any other status.
Frame encode(const Opened& opened) {
  Writer writer;
  writer.u32(static_cast<std::uint32_t>(opened.status));
  writer.u32(static_cast<std::uint32_t>(opened.pages.size()));
  for (const PageSize& page : opened.pages) {
    writer.f64(page.width);
    writer.f64(page.height);
  }
  return {FrameKind::opened, writer.take()};
}

// The password goes out whole; one past `kMaxPassword` is refused at the receiving end.
Frame encode(const OpenRequest& request) {
  Writer writer;
  writer.text(request.password);
  return {FrameKind::open, writer.take()};
}

Frame encode(const RenderRequest& request) {
  Writer writer;
  writer.u32(request.page);
  writer.u32(request.width);
  writer.u32(request.height);
  writer.u32(request.budgetMs);
  return {FrameKind::render, writer.take()};
}

Frame encode(const PageImage& image) {
  Writer writer;
  // The pixels start at `offset`. Taking the smaller of the two keeps the subtraction from
  // wrapping: with 100 bytes and an offset of 120 the size is 0.
  const std::size_t size = image.pixels.size() - std::min(image.offset, image.pixels.size());
  writer.bytes().reserve(kImageHeader + size);
  writer.u32(image.drawn ? 1 : 0);
  writer.u32(image.width);
  writer.u32(image.height);
  writer.u32(static_cast<std::uint32_t>(image.format));
  writer.u32(image.drawn ? image.width * 4 : 0);
  // An image that was not drawn is the header alone, as `decodePageImage` demands.
  if (image.drawn) {
    writer.bytes().insert(
        writer.bytes().end(),
        image.pixels.begin() + static_cast<std::ptrdiff_t>(image.pixels.size() - size),
        image.pixels.end());
  }
  return {FrameKind::image, writer.take()};
}

Frame encodeLog(const std::string& text) {
  Writer writer;
  // Cut to 4096 bytes, which with the length field makes 4100, exactly what `maxPayload` grants a
  // log frame.
  writer.text(text.substr(0, kMaxLogText));
  return {FrameKind::log, writer.take()};
}

Frame encode(const TextRequest& request) {
  Writer writer;
  writer.u32(request.page);
  writer.u32(request.budgetMs);
  return {FrameKind::text, writer.take()};
}

Frame encode(const PageText& text) {
  Writer writer;
  writer.u32(static_cast<std::uint32_t>(text.status));
  const bool read = text.status != TextStatus::unread;
  // An unread page is sent with a count of 0 even if words were collected, since the decoder
  // refuses the two together.
  writer.u32(read ? static_cast<std::uint32_t>(text.words.size()) : 0);
  if (read) {
    for (const TextWord& word : text.words) {
      writer.f64(word.x);
      writer.f64(word.y);
      writer.f64(word.width);
      writer.f64(word.height);
      // A word running top to bottom with a space after it becomes 0x1 | 1 << 8 = 0x101.
      writer.u32((word.spaceAfter ? kSpaceAfter : 0) | (word.lineEnd ? kLineEnd : 0) |
                 (static_cast<std::uint32_t>(word.direction) << kDirectionShift));
      writer.text(word.text);
    }
  }
  return {FrameKind::pageText, writer.take()};
}

// Decodes one code point at a time and tests the result. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
// which is accepted; an empty string is valid.
bool validUtf8(const std::string& text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    const unsigned char lead = *at;
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 are left out because they could only begin overlong forms.
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;  // a continuation byte first, an overlong lead, or past U+10FFFF
    }
    // Checked before the continuation bytes are touched, so a sequence cut off at the end is not
    // read past it.
    if (static_cast<std::size_t>(end - at) < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((at[i] & 0xC0) != 0x80) return false;
      point = (point << 6) | (at[i] & 0x3F);
    }
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Catches what the lead byte alone does not show: E0 80 80 gives 0, below 0x800; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the last code point.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

std::optional<Hello> decodeHello(const Frame& frame) {
  if (frame.kind != FrameKind::hello) return std::nullopt;
  Reader reader(frame.payload);
  Hello hello;
  // Returned as it came; comparing it with `kProtocolVersion` is left to the caller.
  hello.version = reader.u32();
  const std::uint32_t noNewPrivileges = reader.u32();
  const std::uint32_t seccomp = reader.u32();
  hello.sandbox.landlockAbi = reader.u32();
  hello.sandbox.problem = reader.text(kMaxLogText);
  // The flags must be exactly 0 or 1, so another number is refused rather than taken as true.
  if (!reader.finished() || noNewPrivileges > 1 || seccomp > 1) return std::nullopt;
  hello.sandbox.noNewPrivileges = noNewPrivileges == 1;
  hello.sandbox.seccomp = seccomp == 1;
  return hello;
}

std::optional<Opened> decodeOpened(const Frame& frame) {
  if (frame.kind != FrameKind::opened) return std::nullopt;
  Reader reader(frame.payload);
  Opened opened;
  const std::uint32_t status = reader.u32();
  const std::uint32_t count = reader.u32();
  // The status is compared as a number before the cast, so the enum holds a named value.
  if (status > std::uint32_t(OpenStatus::noPages) || count > kMaxPages) return std::nullopt;
  opened.status = static_cast<OpenStatus>(status);
  // Pages come only with an opened document, and an opened one has some.
  if ((opened.status == OpenStatus::opened) != (count > 0)) return std::nullopt;
  // The count must match the bytes present before room is reserved for it: 3 pages need exactly 48
  // bytes.
  if (reader.remaining() != std::uint64_t(count) * 16) return std::nullopt;
  opened.pages.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Braces evaluate left to right, so the width is read first; arguments of an ordinary function
    // call would have no such order.
    PageSize page{reader.f64(), reader.f64()};
    if (!validPageSide(page.width) || !validPageSide(page.height)) return std::nullopt;
    opened.pages.push_back(page);
  }
  // Also catches a payload cut short after the status: the count then reads as 0, which on its own
  // fits a document that was not opened.
  if (!reader.finished()) return std::nullopt;
  return opened;
}

std::optional<OpenRequest> decodeOpenRequest(const Frame& frame) {
  if (frame.kind != FrameKind::open) return std::nullopt;
  Reader reader(frame.payload);
  OpenRequest request;
  // An empty password is a valid request of four zero bytes.
  request.password = reader.text(kMaxPassword);
  if (!reader.finished()) return std::nullopt;
  return request;
}

std::optional<RenderRequest> decodeRenderRequest(const Frame& frame) {
  if (frame.kind != FrameKind::render) return std::nullopt;
  Reader reader(frame.payload);
  RenderRequest request;
  request.page = reader.u32();
  request.width = reader.u32();
  request.height = reader.u32();
  request.budgetMs = reader.u32();
  // Sides from 1 to 8192 pass. The page number and budget are not judged here, as the frame does
  // not say how many pages there are.
  if (!reader.finished() || request.width == 0 || request.height == 0 ||
      request.width > kMaxImageSide || request.height > kMaxImageSide) {
    return std::nullopt;
  }
  return request;
}

// Takes the frame by rvalue to move its payload into the image. That happens only for an accepted,
// drawn image; otherwise the payload stays where it was.
std::optional<PageImage> decodePageImage(Frame&& frame, std::uint32_t width, std::uint32_t height) {
  if (frame.kind != FrameKind::image) return std::nullopt;
  Reader reader(frame.payload);
  PageImage image;
  const std::uint32_t drawn = reader.u32();
  image.width = reader.u32();
  image.height = reader.u32();
  const std::uint32_t format = reader.u32();
  const std::uint32_t bytesPerLine = reader.u32();
  // A failed read does not advance, so any position other than 20 means the header was cut short.
  if (drawn > 1 || reader.at() != kImageHeader) return std::nullopt;
  image.drawn = drawn == 1;
  if (!image.drawn) {
    // A page that could not be drawn carries nothing.
    if (reader.remaining() != 0) return std::nullopt;
    // Width and height are as the sender wrote them, not compared with what was asked for.
    return image;
  }
  // For 100 by 50 pixels a row must be 400 bytes and 20,000 bytes must follow the header, no more
  // and no fewer. The 64-bit products cannot wrap into a match.
  if (image.width != width || image.height != height || !knownFormat(format) ||
      std::uint64_t(bytesPerLine) != std::uint64_t(width) * 4 ||
      reader.remaining() != std::uint64_t(bytesPerLine) * height) {
    return std::nullopt;
  }
  image.format = static_cast<PixelFormat>(format);
  // Must come after the last read, because `reader` refers to this vector. The header stays in
  // front of the pixels, hence the offset.
  image.pixels = std::move(frame.payload);
  image.offset = kImageHeader;
  return image;
}

std::optional<std::string> decodeLog(const Frame& frame) {
  if (frame.kind != FrameKind::log) return std::nullopt;
  Reader reader(frame.payload);
  std::string text = reader.text(kMaxLogText);
  if (!reader.finished()) return std::nullopt;
  return text;
}

std::optional<TextRequest> decodeTextRequest(const Frame& frame) {
  if (frame.kind != FrameKind::text) return std::nullopt;
  Reader reader(frame.payload);
  TextRequest request;
  request.page = reader.u32();
  request.budgetMs = reader.u32();
  if (!reader.finished()) return std::nullopt;
  return request;
}

std::optional<PageText> decodePageText(const Frame& frame) {
  if (frame.kind != FrameKind::pageText) return std::nullopt;
  Reader reader(frame.payload);
  PageText text;
  const std::uint32_t status = reader.u32();
  const std::uint32_t count = reader.u32();
  if (status > std::uint32_t(TextStatus::cutShort) || count > kMaxPageWords) return std::nullopt;
  text.status = static_cast<TextStatus>(status);
  // A page that could not be read carries nothing.
  if (text.status == TextStatus::unread && count != 0) return std::nullopt;
  // Each word takes its header at least: a count the payload cannot hold is
  // refused before anything is reserved for it.
  if (reader.remaining() < std::uint64_t(count) * kWordHeader) return std::nullopt;
  text.words.reserve(count);
  std::uint64_t textBytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    TextWord word;
    word.x = reader.f64();
    word.y = reader.f64();
    word.width = reader.f64();
    word.height = reader.f64();
    const std::uint32_t flags = reader.u32();
    word.text = reader.text(kMaxPageTextBytes);
    // Reads past the end yield zeros, which would pass the coordinate checks, so a short payload
    // is turned away before its values are judged.
    if (!reader.good()) return std::nullopt;
    // The limit holds for the page, not just for a word: two words of 600,000 bytes each pass
    // `reader.text`, but the second brings the sum to 1,200,000, past 1,048,576.
    textBytes += word.text.size();
    if (!validCoordinate(word.x) || !validCoordinate(word.y) || !validExtent(word.width) ||
        !validExtent(word.height) || (flags & ~kKnownFlags) != 0 || word.text.empty() ||
        textBytes > kMaxPageTextBytes || !validUtf8(word.text) || hasControlCharacter(word.text)) {
      return std::nullopt;
    }
    word.spaceAfter = (flags & kSpaceAfter) != 0;
    word.lineEnd = (flags & kLineEnd) != 0;
    // Two bits cover exactly the four directions, so no range check is needed.
    word.direction = static_cast<WordDirection>((flags >> kDirectionShift) & 3u);
    text.words.push_back(std::move(word));
  }
  if (!reader.finished()) return std::nullopt;
  return text;
}

// Use `frame` only on `ok`: after a failure it may hold the new kind with an old or partly filled
// payload, and the stream may stand in the middle of a frame.
IoStatus readFrame(int fd, Frame& frame, std::chrono::steady_clock::time_point deadline,
                   std::uint64_t limit) {
  std::uint8_t header[kHeaderSize];
  if (const IoStatus status = readExactly(fd, header, kHeaderSize, deadline, true);
      status != IoStatus::ok) {
    return status;
  }
  std::uint32_t kind = 0;
  std::uint32_t reserved = 0;
  std::uint64_t length = 0;
  for (int i = 0; i < 4; ++i) kind |= std::uint32_t(header[i]) << (8 * i);
  for (int i = 0; i < 4; ++i) reserved |= std::uint32_t(header[4 + i]) << (8 * i);
  for (int i = 0; i < 8; ++i) length |= std::uint64_t(header[8 + i]) << (8 * i);
  // The enum has a fixed underlying type, so any 32-bit number may be held. An unknown kind with a
  // length of 0 gets through here and is left to the decoders, which compare the kind first.
  frame.kind = static_cast<FrameKind>(kind);
  // An unknown kind has no room at all: its length is never trusted.
  if (reserved != 0 || length > std::min(maxPayload(frame.kind), limit)) {
    return IoStatus::malformed;
  }
  // The payload grows as it arrives: a sender that announces a large frame
  // and stops costs a chunk, not the length it announced.
  constexpr std::uint64_t kChunk = 1 << 20;
  // Drops whatever an earlier read left in a reused frame; with a length of 0 the loop below does
  // not run and the payload stays empty.
  frame.payload.clear();
  while (frame.payload.size() < length) {
    const std::size_t done = frame.payload.size();
    // A payload of 2.5 MiB arrives as two chunks of 1 MiB and one of 0.5 MiB, all against the same
    // deadline.
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    frame.payload.resize(done + chunk);
    if (const IoStatus status =
            readExactly(fd, frame.payload.data() + done, chunk, deadline, false);
        status != IoStatus::ok) {
      return status;
    }
  }
  return IoStatus::ok;
}

// Header and payload go out separately, so two writers on one socket could interleave their
// frames. After a failure part of a frame may have been sent, and the peer would take a following
// frame for the rest of it.
IoStatus writeFrame(int fd, const Frame& frame, std::chrono::steady_clock::time_point deadline) {
  Writer header;
  header.u32(static_cast<std::uint32_t>(frame.kind));
  // The reserved field; `readFrame` refuses anything but 0.
  header.u32(0);
  header.u64(frame.payload.size());
  const auto bytes = header.take();
  if (const IoStatus status = writeExactly(fd, bytes.data(), bytes.size(), deadline);
      status != IoStatus::ok) {
    return status;
  }
  return writeExactly(fd, frame.payload.data(), frame.payload.size(), deadline);
}

}  // namespace velmora::render
