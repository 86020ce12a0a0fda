// What a hostile render helper can send the window: arbitrary bytes on the
// socket, read frame by frame as the window reads them and handed to every
// decoder. A frame that decodes must encode back to the same frame, so no
// decoder accepts more than the protocol says.

#include "render_helper/render_protocol.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace velmora::render;

template <typename Value>
void roundTrip(const std::optional<Value>& value, const Frame& frame) {
  if (!value) return;
  if (encode(*value).payload != frame.payload) std::abort();
}

void decodeEach(const Frame& frame) {
  roundTrip(decodeHello(frame), frame);
  roundTrip(decodeOpened(frame), frame);
  roundTrip(decodeOpenRequest(frame), frame);
  roundTrip(decodeRenderRequest(frame), frame);
  if (const auto log = decodeLog(frame); log && encodeLog(*log).payload != frame.payload) {
    std::abort();
  }
  // An image is only ever read for the size that was asked: take the size
  // it claims, and one it does not.
  for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {1, 1}}) {
    std::uint32_t w = width;
    std::uint32_t h = height;
    if (width == 0 && frame.payload.size() >= 12) {
      w = std::uint32_t(frame.payload[4]) | std::uint32_t(frame.payload[5]) << 8 |
          std::uint32_t(frame.payload[6]) << 16 | std::uint32_t(frame.payload[7]) << 24;
      h = std::uint32_t(frame.payload[8]) | std::uint32_t(frame.payload[9]) << 8 |
          std::uint32_t(frame.payload[10]) << 16 | std::uint32_t(frame.payload[11]) << 24;
    }
    Frame copy = frame;
    if (const auto image = decodePageImage(std::move(copy), w, h)) {
      if (image->drawn && image->pixels.size() - image->offset != std::size_t(w) * 4 * h) {
        std::abort();
      }
      if (encode(*image).payload.size() != frame.payload.size()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;  // within one socket buffer, written before it is read
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  const int bufferSize = 1 << 18;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(ends[0], data + done, size - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::close(ends[0]);
  for (int frames = 0; frames < 64; ++frames) {
    Frame frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (readFrame(ends[1], frame, deadline) != IoStatus::ok) break;
    decodeEach(frame);
  }
  ::close(ends[1]);
  return 0;
}
