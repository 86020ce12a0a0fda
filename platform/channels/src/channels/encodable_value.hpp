#pragma once

// The values that cross a channel between the application and its plugins:
// null, booleans, 32- and 64-bit integers, doubles, UTF-8 text, byte arrays,
// lists and maps (with any value as key).

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velmora::channels {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

class EncodableValue {
 public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                               std::string, std::vector<std::uint8_t>, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool value) : value_(value) {}
  EncodableValue(std::int32_t value) : value_(value) {}
  EncodableValue(std::int64_t value) : value_(value) {}
  EncodableValue(double value) : value_(value) {}
  EncodableValue(const char* value) : value_(std::string(value)) {}
  EncodableValue(std::string value) : value_(std::move(value)) {}
  EncodableValue(std::vector<std::uint8_t> value) : value_(std::move(value)) {}
  EncodableValue(EncodableList value) : value_(std::move(value)) {}
  EncodableValue(EncodableMap value) : value_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // std::bad_variant_access when the value holds another type.
  template <typename T>
  const T& get() const {
    return std::get<T>(value_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&value_);
  }
  const Variant& variant() const { return value_; }

  friend bool operator==(const EncodableValue&, const EncodableValue&) = default;
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return a.value_ < b.value_;
  }

 private:
  Variant value_;
};

}  // namespace velmora::channels
