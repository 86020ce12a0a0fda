#pragma once

// The objects of one incremental update, collected before they are laid out:
// new objects get numbers above every number in use; changed objects keep
// their number and generation.

#include "bytes/bytes.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pdf {

struct PdfObjectBody {
  int generation = 0;
  std::string text;  // the complete serialisation between "obj" and "endobj"
  // A stream's parts, from which `text` is made: its dictionary's entries
  // but /Length, and its data as written (filtered).
  struct Stream {
    std::string entries;
    Bytes data;
  };
  std::optional<Stream> stream;
};

class PdfObjectWriter {
 public:
  explicit PdfObjectWriter(int firstNewNumber) : next_(firstNewNumber) {}

  int reserve() { return next_++; }
  int nextNumber() const { return next_; }

  // `dictionary` is the text of a dictionary or any other object.
  void set(int number, std::string text, int generation = 0);
  // A stream; `entries` are dictionary entries other than /Length and /Filter.
  void setStream(int number, std::string_view entries, BytesView data, bool compress,
                 int generation = 0);

  const std::map<int, PdfObjectBody>& objects() const { return objects_; }
  // Object numbers in the order they were first set: the order of the file.
  const std::vector<int>& order() const { return order_; }

 private:
  int next_;
  std::map<int, PdfObjectBody> objects_;
  std::vector<int> order_;
};

// Serialisation helpers.
std::string pdfNumber(double value);                       // at most 4 decimals, no exponent
std::string pdfReference(int number, int generation = 0);  // "12 0 R"
// A stream's dictionary: "<< entries /Length n >>", or "<</Length n>>" alone.
std::string streamDictionary(std::string_view entries, std::size_t length);
// A text string: a literal string for printable ASCII, otherwise UTF-16BE with
// a byte order mark, as a hexadecimal string.
std::string pdfTextString(std::string_view utf8);
// A name from arbitrary text: "#xx" for bytes outside the regular characters.
std::string pdfName(std::string_view text);
Bytes deflate(BytesView data);

}  // namespace velmora::pdf
