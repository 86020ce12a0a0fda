/*
 * Turns values, method calls and replies into bytes and back. Writer appends to a message and
 * Reader moves a bounds-checked position through a span; both put or expect one type byte ahead of
 * each value and recurse through lists and maps. Padding is counted from the start of the whole
 * message, envelope byte included, so both sides must agree on every preceding byte. Each decoder
 * reads the parts in the order its encoder wrote them and then refuses leftover bytes. The
 * describe functions render the same values as text.
 */
#include "channels/standard_codec.hpp"

#include <cstring>

namespace velmora::channels {
namespace {

// These numbers are the wire format and can't be reassigned. Writer emits no kLargeInt and no
// typed list except kUint8List; Reader turns the other typed lists into plain lists, so they are
// encoded again as kList.
enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Deeper nesting than this is refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Appends to a message it doesn't own, so several values can follow one another in the same
// buffer, as in encodeMethodCall.
class Writer {
 public:
  explicit Writer(Message& out) : out_(out) {}

  void byte(std::uint8_t value) { out_.push_back(value); }
  template <typename T>
  void little(T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // the targets (x86-64, ARM64) are little-endian
    out_.insert(out_.end(), raw, raw + sizeof(T));
  }
  // Pads with zeros up to a multiple of the alignment. A double alone has its type byte at offset
  // 0, then seven zeros, and its data at offset 8; behind a reply's envelope byte only six zeros
  // are needed.
  void align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }
  // Lengths up to 253 take one byte; 254 and 255 are markers for a 16-bit or 32-bit length that
  // follows. So 253 is written as FD, 300 as FE 2C 01 and 70000 as FF 70 11 01 00.
  void size(std::size_t value) {
    if (value < 254) {
      byte(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
      byte(254);
      little(static_cast<std::uint16_t>(value));
    } else if (value <= 0xFFFFFFFFu) {
      byte(255);
      little(static_cast<std::uint32_t>(value));
    } else {
      throw CodecError("value too large for the codec");
    }
  }
  void bytes(const void* data, std::size_t length) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), begin, begin + length);
  }

  void value(const EncodableValue& v) {
    struct Visitor {
      Writer& w;
      void operator()(std::monostate) const { w.byte(kNull); }
      // The type byte is the whole value; no payload follows.
      void operator()(bool b) const { w.byte(b ? kTrue : kFalse); }
      void operator()(std::int32_t i) const {
        w.byte(kInt32);
        w.little(i);
      }
      void operator()(std::int64_t i) const {
        w.byte(kInt64);
        w.little(i);
      }
      void operator()(double d) const {
        w.byte(kFloat64);
        w.align(8);
        w.little(d);
      }
      void operator()(const std::string& s) const {
        w.byte(kString);
        // The length counts bytes, not characters.
        w.size(s.size());
        w.bytes(s.data(), s.size());
      }
      void operator()(const std::vector<std::uint8_t>& b) const {
        w.byte(kUint8List);
        w.size(b.size());
        w.bytes(b.data(), b.size());
      }
      void operator()(const EncodableList& list) const {
        w.byte(kList);
        w.size(list.size());
        for (const auto& item : list) w.value(item);
      }
      void operator()(const EncodableMap& map) const {
        w.byte(kMap);
        // Counts entries, so twice as many values follow, each key directly before its item.
        w.size(map.size());
        for (const auto& [key, item] : map) {
          w.value(key);
          w.value(item);
        }
      }
    };
    std::visit(Visitor{*this}, v.variant());
  }

 private:
  Message& out_;
};

// Reads from a span it doesn't own, which must stay valid while it is used. The position never
// passes the end of the input; need() depends on that for its subtraction.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }

  std::uint8_t byte() {
    need(1);
    return in_[pos_++];
  }
  template <typename T>
  T little() {
    need(sizeof(T));
    T value;
    // Copied rather than read through a cast pointer, because 32-bit and 64-bit integers may start
    // at an unaligned offset.
    std::memcpy(&value, in_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }
  void align(std::size_t alignment) {
    // The outer modulo turns a full step into none: at position 8 with alignment 8 the padding is
    // 0, at position 2 it is 6.
    const std::size_t padding = (alignment - pos_ % alignment) % alignment;
    need(padding);
    pos_ += padding;
  }
  std::size_t size() {
    const std::uint8_t first = byte();
    // Longer forms of a small length are accepted too: FE 05 00 reads as 5.
    if (first < 254) return first;
    if (first == 254) return little<std::uint16_t>();
    return little<std::uint32_t>();
  }
  // The returned span points into the message, so callers copy the bytes out.
  std::span<const std::uint8_t> take(std::size_t length) {
    need(length);
    auto part = in_.subspan(pos_, length);
    pos_ += length;
    return part;
  }

  EncodableValue value(int depth = 0) {
    // The outermost value has depth 0, so a number inside 256 lists is still read and one inside
    // 257 is refused. A level costs as little as two bytes, so without the limit a modest message
    // could exhaust the stack.
    if (depth > kMaxDepth) throw CodecError("values nested too deeply");
    const std::uint8_t type = byte();
    switch (type) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return little<std::int32_t>();
      case kInt64:
        return little<std::int64_t>();
      case kFloat64:
        align(8);
        return little<double>();
      case kString: {
        const auto text = take(size());
        // The bytes are taken as they are; nothing checks that they form valid text.
        return std::string(reinterpret_cast<const char*>(text.data()), text.size());
      }
      case kUint8List: {
        const auto data = take(size());
        return std::vector<std::uint8_t>(data.begin(), data.end());
      }
      case kInt32List:
        return typedList<std::int32_t>(4);
      case kInt64List:
        return typedList<std::int64_t>(8);
      case kFloat64List:
        return typedList<double>(8);
      case kFloat32List: {
        const std::size_t count = size();
        align(4);
        need(count * 4);
        EncodableList list;
        for (std::size_t i = 0; i < count; ++i)
          list.emplace_back(static_cast<double>(little<float>()));
        return list;
      }
      case kList: {
        const std::size_t count = size();
        need(count);  // every element takes at least one byte
        EncodableList list;
        // Comes after the check, so a huge count in a short message is refused before memory is
        // reserved for it.
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return list;
      }
      case kMap: {
        const std::size_t count = size();
        // Every entry needs at least a type byte for its key and one for its item.
        need(count * 2);
        EncodableMap map;
        for (std::size_t i = 0; i < count; ++i) {
          // The key gets its own statement because its bytes come first; in a single assignment
          // the right-hand side is evaluated first and would read the key as the item. A repeated
          // key keeps its last item.
          EncodableValue key = value(depth + 1);
          map[std::move(key)] = value(depth + 1);
        }
        return map;
      }
      case kLargeInt:
        throw CodecError("integers beyond 64 bits are not supported");
      default:
        throw CodecError("unknown value type " + std::to_string(type));
    }
  }

 private:
  template <typename T>
  EncodableValue typedList(std::size_t alignment) {
    const std::size_t count = size();
    align(alignment);
    // A count is at most 32 bits wide, so the product fits the 64-bit size_t of the targets.
    // Checking here refuses a false count before the list grows.
    need(count * sizeof(T));
    EncodableList list;
    for (std::size_t i = 0; i < count; ++i) list.emplace_back(little<T>());
    return list;
  }
  void need(std::size_t length) const {
    // Compares with the bytes left instead of adding to the position, since a sum could wrap
    // around for a large length.
    if (length > in_.size() - pos_) throw CodecError("message truncated");
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

}  // namespace

Message encodeValue(const EncodableValue& value) {
  Message out;
  Writer(out).value(value);
  return out;
}

EncodableValue decodeValue(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue value = reader.value();
  if (!reader.atEnd()) throw CodecError("trailing bytes after the value");
  return value;
}

Message encodeMethodCall(const MethodCall& call) {
  Message out;
  Writer writer(out);
  // The name and arguments are two values back to back with no wrapper. Method "x" with null
  // arguments becomes 07 01 78 00.
  writer.value(call.method);
  writer.value(call.arguments);
  return out;
}

MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const EncodableValue method = reader.value();
  if (!method.is<std::string>()) throw CodecError("method call without a method name");
  // The arguments must be present even when null; a message ending after the name is refused as
  // truncated.
  MethodCall call{method.get<std::string>(), reader.value()};
  if (!reader.atEnd()) throw CodecError("trailing bytes after the method call");
  return call;
}

MethodReply MethodReply::success(EncodableValue value) {
  MethodReply reply;
  reply.kind = Kind::success;
  reply.value = std::move(value);
  return reply;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message,
                               EncodableValue details) {
  MethodReply reply;
  reply.kind = Kind::error;
  reply.errorCode = std::move(code);
  reply.errorMessage = std::move(message);
  reply.errorDetails = std::move(details);
  return reply;
}

MethodReply MethodReply::notImplemented() { return MethodReply{}; }

Message encodeReply(const MethodReply& reply) {
  Message out;
  // Every other reply has an envelope byte, so the length alone marks this one.
  if (reply.kind == MethodReply::Kind::notImplemented) return out;
  Writer writer(out);
  if (reply.kind == MethodReply::Kind::success) {
    writer.byte(0);
    writer.value(reply.value);
  } else {
    writer.byte(1);
    writer.value(reply.errorCode);
    // A missing message is written as null rather than left out, so the details stay the third
    // value.
    writer.value(reply.errorMessage ? EncodableValue(*reply.errorMessage) : EncodableValue());
    writer.value(reply.errorDetails);
  }
  return out;
}

MethodReply decodeReply(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return MethodReply::notImplemented();
  Reader reader(bytes);
  const std::uint8_t envelope = reader.byte();
  if (envelope == 0) {
    MethodReply reply = MethodReply::success(reader.value());
    if (!reader.atEnd()) throw CodecError("trailing bytes after the reply");
    return reply;
  }
  if (envelope != 1) throw CodecError("unknown reply envelope " + std::to_string(envelope));
  const EncodableValue code = reader.value();
  const EncodableValue message = reader.value();
  EncodableValue details = reader.value();
  // The extra value is discarded but must still decode.
  if (!reader.atEnd()) reader.value();  // an optional stack trace some senders add
  if (!reader.atEnd()) throw CodecError("trailing bytes after the error reply");
  if (!code.is<std::string>()) throw CodecError("error reply without a code");
  if (!message.isNull() && !message.is<std::string>()) throw CodecError("error message not text");
  return MethodReply::error(
      code.get<std::string>(),
      message.isNull() ? std::nullopt : std::optional<std::string>(message.get<std::string>()),
      std::move(details));
}

std::string describe(const EncodableValue& value) {
  struct Describer {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    // The suffix shows the width: a 32-bit 7 prints as 7, a 64-bit one as 7L.
    std::string operator()(std::int64_t v) const { return std::to_string(v) + "L"; }
    std::string operator()(double v) const { return std::to_string(v); }
    std::string operator()(const std::string& v) const { return "\"" + v + "\""; }
    std::string operator()(const std::vector<std::uint8_t>& v) const {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string text = "bytes[";
      // Shows at most 64 bytes, two hex digits each, high half first: 0x1F gives "1f". Exactly 64
      // bytes print in full, without the dots.
      for (std::size_t i = 0; i < v.size() && i < 64; ++i) {
        text.push_back(kDigits[v[i] >> 4]);
        text.push_back(kDigits[v[i] & 0x0F]);
      }
      return text + (v.size() > 64 ? "...]" : "]");
    }
    std::string operator()(const EncodableList& v) const {
      std::string text = "[";
      // Text longer than the opening bracket means an item is already there, so a comma is due.
      for (const auto& item : v) text += (text.size() > 1 ? ", " : "") + describe(item);
      return text + "]";
    }
    std::string operator()(const EncodableMap& v) const {
      std::string text = "{";
      for (const auto& [key, item] : v) {
        text += (text.size() > 1 ? ", " : "") + describe(key) + ": " + describe(item);
      }
      return text + "}";
    }
  };
  return std::visit(Describer{}, value.variant());
}

std::string describe(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::success:
      return "success(" + describe(reply.value) + ")";
    case MethodReply::Kind::error:
      return "error(" + reply.errorCode + ", " +
             (reply.errorMessage ? "\"" + *reply.errorMessage + "\"" : std::string("null")) + ", " +
             describe(reply.errorDetails) + ")";
    case MethodReply::Kind::notImplemented:
      break;
  }
  return "notImplemented";
}

}  // namespace velmora::channels
