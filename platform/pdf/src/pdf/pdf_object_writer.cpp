/*
 * Keeps numbered PDF objects as finished text and spells numbers, names, strings, references and
 * compressed data in PDF syntax. setStream builds a stream's dictionary and body, then goes
 * through set, so plain objects and streams share one map and one order list. A new object's
 * number comes from reserve before its body is set, so other objects can refer to it early.
 */
#include "pdf/pdf_object_writer.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_font.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdio>

namespace velmora::pdf {

// Setting a number again replaces its body and generation but keeps its first place in the order.
void PdfObjectWriter::set(int number, std::string text, int generation) {
  if (!objects_.contains(number)) order_.push_back(number);
  objects_[number] = PdfObjectBody{generation, std::move(text), std::nullopt};
}

void PdfObjectWriter::setStream(int number, std::string_view entries, BytesView data, bool compress,
                                int generation) {
  PdfObjectBody::Stream stream;
  stream.data = compress ? deflate(data) : Bytes(data.begin(), data.end());
  stream.entries = std::string(entries);
  if (compress) stream.entries += " /Filter /FlateDecode";
  std::string text = streamDictionary(stream.entries, stream.data.size()) + "\nstream\n";
  text.append(reinterpret_cast<const char*>(stream.data.data()), stream.data.size());
  text += "\nendstream";
  set(number, std::move(text), generation);
  // Must follow set, which stores a body without a stream and would wipe these parts.
  objects_[number].stream = std::move(stream);
}

std::string pdfNumber(double value) {
  if (!std::isfinite(value)) throw PdfError("A coordinate is not a finite number");
  // Without this, -0.00003 would print as -0.0000 and be trimmed to -0.
  if (std::fabs(value) < 0.00005) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.4f", value);
  // The format always prints a point, so only decimals are trimmed: 12.5000 becomes 12.5, and
  // 100.0000 becomes 100.
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string streamDictionary(std::string_view entries, std::size_t length) {
  if (entries.empty()) return "<</Length " + std::to_string(length) + ">>";
  return "<< " + std::string(entries) + " /Length " + std::to_string(length) + " >>";
}

std::string pdfReference(int number, int generation) {
  return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string pdfTextString(std::string_view utf8) {
  bool plain = true;
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) plain = false;
  }
  if (plain) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out + ")";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](unsigned value) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
  };
  for (char32_t cp : decodeUtf8(utf8)) {
    // Above U+FFFF a character takes two units: U+1F600 leaves v = 0xF600, which gives D83D and
    // DE00.
    if (cp >= 0x10000) {
      const unsigned v = static_cast<unsigned>(cp) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
  }
  return out + ">";
}

std::string pdfName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Judged byte by byte: a space becomes #20, and a UTF-8 character outside ASCII becomes one
    // escape per byte.
    const bool regular = byte > 0x20 && byte < 0x7F &&
                         std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos;
    if (regular) {
      out.push_back(c);
    } else {
      out.push_back('#');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

Bytes deflate(BytesView data) {
  // compressBound gives the worst case; compress2 then overwrites capacity with the size used, and
  // out is cut to it.
  uLongf capacity = compressBound(static_cast<uLong>(data.size()));
  Bytes out(capacity);
  if (compress2(out.data(), &capacity, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
    throw PdfError("zlib compression failed");
  }
  out.resize(capacity);
  return out;
}

}  // namespace velmora::pdf
