#pragma once

// The system's smart-card service (pcsc-lite), taken from libpcsclite.so.1 at
// run time: its functions have the Windows API's names, which our own layer
// exports, so it is never linked in. Without the library or the daemon there
// are simply no readers.

#include "bytes/bytes.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::win32 {

class PcscCard {
 public:
  virtual ~PcscCard() = default;
  virtual std::uint32_t activeProtocol() const = 0;
  virtual std::int32_t transmit(BytesView command, Bytes& response) = 0;
  virtual void disconnect(std::uint32_t disposition) = 0;
};

class PcscLite : public std::enable_shared_from_this<PcscLite> {
 public:
  // Null when the library cannot be loaded.
  static std::shared_ptr<PcscLite> load();
  ~PcscLite();

  // A status as the smart-card API gives it (0, SCARD_E_NO_SERVICE, ...).
  std::int32_t listReaders(std::vector<std::string>& readers);
  std::int32_t connect(const std::string& reader, std::uint32_t shareMode, std::uint32_t protocols,
                       std::unique_ptr<PcscCard>& card);

  struct Functions;

 private:
  PcscLite() = default;
  void* library_ = nullptr;
  std::unique_ptr<Functions> functions_;
};

}  // namespace velmora::win32
