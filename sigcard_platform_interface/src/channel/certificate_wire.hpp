#pragma once

// The certificate maps of a "getCertificates" reply turned into records.

#include "channels/encodable_value.hpp"
#include "models/qes_certificate.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace velmora::sigcard {

// A reply value of the wrong type or form: the whole call fails with it.
class ChannelFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SerialRadix { hexadecimal, decimal };

// Non-negative integer text in the radix, as a big-endian magnitude (zero is
// empty). Upper- and lower-case hexadecimal digits are both accepted.
Bytes parseSerialNumber(std::string_view text, SerialRadix radix);

// A reply without a value gives no certificates.
std::vector<QesCertificate> certificatesFromReply(const channels::EncodableValue& reply,
                                                  SerialRadix radix);

}  // namespace velmora::sigcard
