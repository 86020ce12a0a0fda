/*
 * Reads the end of an existing PDF revision and writes a further one after it, using plain text
 * scans instead of a full parser. openIncrement finds the newest cross-reference section, takes
 * the root, size and trailer text from it and copies the file into a buffer. The caller then adds
 * objects with writeObject, which records where each one starts, and calls closeIncrement last to
 * turn those offsets into a cross-reference section. The recorded offsets count from the start of
 * the buffer, so nothing may be inserted ahead of an object once it is written.
 */
#include "signing/incremental_update.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace velmora::sigcard::incremental {
namespace {

// PDF object numbers stay far below this (ISO 32000 suggests 8,388,607).
// PDF's largest object number (ISO 32000-1, Annex C).
constexpr long long kMaxObjectNumber = 8'388'607;

// The cast matters for bytes above 127: where char is signed they would be negative, which
// std::isspace and std::isdigit do not accept.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The whole text must be one number: "", "12a" and a value too large for long long all give
// nullopt. A leading minus is accepted, so a caller that has not limited the text to digits must
// check the sign itself.
std::optional<long long> parseNumber(std::string_view digits) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The number in the first "key\s+\d+" of `text`: "/Prev 700" gives 700.
std::optional<long long> numberAfter(std::string_view text, std::string_view key) {
  // An occurrence of the key without white space and digits behind it is passed over, and the
  // search resumes one character further on. This also skips longer names that merely begin with
  // the key.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t pos = at + key.size();
    const std::size_t spaceStart = pos;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const std::size_t digitStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (digitStart > spaceStart && pos > digitStart) {
      return parseNumber(text.substr(digitStart, pos - digitStart));
    }
  }
  return std::nullopt;
}

// Runs of consecutive object numbers.
std::vector<std::pair<int, std::vector<std::size_t>>> runsOf(
    const std::map<int, std::size_t>& offsets) {
  std::vector<std::pair<int, std::vector<std::size_t>>> runs;
  int previous = -2;
  for (const auto& [number, offset] : offsets) {
    // A gap in the numbers opens a new run. Offsets {4: 100, 5: 180, 9: 260} give the runs 4 with
    // [100, 180] and 9 with [260]. The map's ascending order is what makes comparing with the
    // previous number enough.
    if (runs.empty() || number != previous + 1) runs.push_back({number, {}});
    runs.back().second.push_back(offset);
    previous = number;
  }
  return runs;
}

}  // namespace

// The fixed width is what a classic cross-reference entry requires: 1234 becomes "0000001234".
std::string pad10(std::size_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%010zu", value);
  return buffer;
}

std::string normaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the LF of a CR LF pair so that the pair yields one line break; "a\r\n\rb" becomes
      // "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// For a classic table this is the text from "trailer" up to the next "startxref", or to the end if
// there is none. Otherwise it is the text before the first "stream", which covers the dictionary
// of a cross-reference stream, or at most 512 characters when that word is missing. An offset at
// or past the end gives an empty string.
std::string extractTrailerDict(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "";
  const std::string_view rest = text.substr(offset);
  if (rest.starts_with("xref")) {
    const std::size_t trailer = rest.find("trailer");
    if (trailer != std::string_view::npos) {
      const std::size_t end = rest.find("startxref", trailer);
      return std::string(rest.substr(
          trailer, end == std::string_view::npos ? std::string_view::npos : end - trailer));
    }
  }
  const std::size_t stream = rest.find("stream");
  if (stream != std::string_view::npos) return std::string(rest.substr(0, stream));
  return std::string(rest.substr(0, 512));
}

// Recognises the section by its object header alone, such as "12 0 obj", and does not look at the
// dictionary. The header has to fit in the 30 characters examined.
bool isXrefStreamAt(std::string_view text, long long offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= text.size()) return false;
  const std::string_view head = text.substr(static_cast<std::size_t>(offset), 30);
  if (head.starts_with("xref")) return false;
  // ^\d+\s+\d+\s+obj
  std::size_t pos = 0;
  auto digits = [&] {
    const std::size_t start = pos;
    while (pos < head.size() && isDigit(head[pos])) ++pos;
    return pos > start;
  };
  auto spaces = [&] {
    const std::size_t start = pos;
    while (pos < head.size() && isSpace(head[pos])) ++pos;
    return pos > start;
  };
  return digits() && spaces() && digits() && spaces() && head.substr(pos).starts_with("obj");
}

// One step back in the chain of revisions; nullopt marks the first revision, whose trailer has no
// /Prev, as well as a value that can't be read.
std::optional<std::size_t> findPrevXrefOffset(std::string_view text, std::size_t offset) {
  const std::string trailer = extractTrailerDict(text, offset);
  const auto value = numberAfter(trailer, "/Prev");
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

// Walks the table line by line, subsection by subsection. With the header "4 2", object 5 is
// described by the second line after it. A section that does not begin with "xref", such as a
// cross-reference stream, gives nullopt, and /Prev is not followed.
std::optional<std::size_t> findObjectOffsetInXref(std::string_view text, std::size_t sectionOffset,
                                                  int number) {
  if (sectionOffset >= text.size() || !text.substr(sectionOffset).starts_with("xref")) {
    return std::nullopt;
  }
  std::size_t lineStart = text.find('\n', sectionOffset);
  // Between calls lineStart rests on the line feed that ended the last line, or is npos once the
  // text has run out. The line handed back is trimmed at both ends, so a CR before the line feed
  // does no harm.
  auto nextLine = [&](std::string_view& line) {
    if (lineStart == std::string_view::npos || lineStart + 1 > text.size()) return false;
    ++lineStart;
    const std::size_t end = text.find('\n', lineStart);
    line = text.substr(lineStart,
                       end == std::string_view::npos ? std::string_view::npos : end - lineStart);
    lineStart = end;
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    return true;
  };
  std::string_view line;
  while (nextLine(line)) {
    if (line.empty() || line.starts_with("trailer")) return std::nullopt;
    // A subsection header: two numbers separated by white space, nothing else.
    const std::size_t gap = line.find_first_of(" \t\r\f\v");
    if (gap == std::string_view::npos) continue;
    std::string_view second = line.substr(gap);
    while (!second.empty() && isSpace(second.front())) second.remove_prefix(1);
    const auto first = parseNumber(line.substr(0, gap));
    const auto count = parseNumber(second);
    // The signs are checked because parseNumber lets a minus through, and the upper bounds keep
    // the entry loop and the sum of first and k within range.
    if (!first || !count || *first < 0 || *count < 0 || *first > kMaxObjectNumber ||
        *count > kMaxObjectNumber) {
      continue;
    }
    for (long long k = 0; k < *count; ++k) {
      std::string_view entry;
      if (!nextLine(entry)) return std::nullopt;
      // Entries of other objects are still consumed, one line each, so that the next subsection
      // header is read from the right line. The length check also makes the fixed 10-digit access
      // below valid.
      if (*first + k != number || entry.size() <= 16) continue;
      // ^(\d{10})\s+\d{5}\s+([nf])
      if (!std::all_of(entry.begin(), entry.begin() + 10, isDigit)) continue;
      std::size_t pos = 10;
      const std::size_t s1 = pos;
      while (pos < entry.size() && isSpace(entry[pos])) ++pos;
      if (pos == s1 || entry.size() < pos + 5 ||
          !std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(pos),
                       entry.begin() + static_cast<std::ptrdiff_t>(pos + 5), isDigit)) {
        continue;
      }
      pos += 5;
      const std::size_t s2 = pos;
      while (pos < entry.size() && isSpace(entry[pos])) ++pos;
      if (pos == s2 || pos >= entry.size()) continue;
      // A free entry ("f") carries no usable offset, so the search goes on in case a later
      // subsection lists the number as in use.
      if (entry[pos] != 'n') continue;
      return static_cast<std::size_t>(*parseNumber(entry.substr(0, 10)));
    }
  }
  return std::nullopt;
}

// Depth starts at 1 because the opening "<<" is already behind `start`. In "/A <</B 1>> /C 2>>"
// the inner "<<" raises it to 2, the first ">>" brings it back to 1 and the last one ends the
// scan, giving "/A <</B 1>> /C 2".
std::string extractDictContent(std::string_view text, std::size_t start) {
  // Strings are skipped whole: a ">" or ">>" inside "(...)" or at the end of a
  // hex string "<...>" would otherwise end the dictionary early, and the
  // rewritten object (a catalog with /Lang <656E>, say) would be corrupt.
  int depth = 1;
  std::size_t pos = start;
  while (pos + 1 < text.size()) {
    const char c = text[pos];
    if (c == '(') {
      int nesting = 1;
      ++pos;
      while (pos < text.size() && nesting > 0) {
        if (text[pos] == '\\') {
          // Steps over the backslash and the character after it, so an escaped parenthesis does
          // not change the nesting.
          pos += 2;
          continue;
        }
        if (text[pos] == '(') ++nesting;
        if (text[pos] == ')') --nesting;
        ++pos;
      }
    } else if (c == '<' && text[pos + 1] == '<') {
      ++depth;
      pos += 2;
    } else if (c == '<') {
      const std::size_t close = text.find('>', pos + 1);
      pos = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '>' && text[pos + 1] == '>') {
      if (depth == 1) break;
      --depth;
      pos += 2;
    } else {
      ++pos;
    }
  }
  if (pos + 1 >= text.size()) pos = text.empty() ? 0 : std::max(start, text.size() - 1);
  return std::string(text.substr(start, pos - start));
}

void writeAscii(Bytes& buffer, std::string_view text) {
  buffer.insert(buffer.end(), text.begin(), text.end());
}

std::vector<std::string> carryOverTrailerEntries(std::string_view trailerText) {
  static const std::regex kInfo(R"(/Info\s+(\d+\s+\d+\s+R))");
  static const std::regex kId(R"(/ID\s*(\[[^\]]+\]))");
  std::vector<std::string> entries;
  const std::string text(trailerText);
  std::smatch match;
  if (std::regex_search(text, match, kInfo)) entries.push_back("/Info " + match[1].str());
  if (std::regex_search(text, match, kId)) entries.push_back("/ID " + match[1].str());
  return entries;
}

// Searches backwards because each revision adds its own "startxref" and the last one belongs to
// the newest. One without a readable number behind it is passed over in favour of the one before.
std::optional<std::size_t> lastStartXref(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0) {
    // The limit of at - 1 makes each round find a strictly earlier occurrence, so the loop ends.
    at = text.rfind("startxref", at - 1);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + 9;
    const std::size_t spaceStart = pos;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const std::size_t digitStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (digitStart > spaceStart && pos > digitStart) {
      if (const auto value = parseNumber(text.substr(digitStart, pos - digitStart))) {
        return static_cast<std::size_t>(*value);
      }
    }
    if (at == 0) break;
  }
  return std::nullopt;
}

void OpenedIncrement::writeObject(int number, std::string_view body) {
  // The offset has to be taken before the header is written, as the cross-reference entry must
  // point at the object number. Writing the same number again replaces its offset, so the later
  // object counts.
  offsets[number] = buffer.size();
  writeAscii(buffer, std::to_string(number) + " 0 obj\n");
  writeAscii(buffer, body);
  writeAscii(buffer, "\nendobj\n");
}

// Needs a readable "startxref" whose section names a /Root; both the root number and /Size must
// stay within the object number limit. The trailer text is copied into the increment because
// closeIncrement reads /Info and /ID from it later.
std::optional<OpenedIncrement> openIncrement(BytesView pdf,
                                             std::optional<int> highestObjectNumber) {
  const std::string_view text = textOf(pdf);
  const auto previous = lastStartXref(text);
  if (!previous) return std::nullopt;
  OpenedIncrement increment;
  increment.previousOffset = *previous;
  increment.trailerText = extractTrailerDict(text, *previous);
  static const std::regex kRoot(R"(/Root\s+(\d+)\s+(\d+)\s+R)");
  std::smatch match;
  if (!std::regex_search(increment.trailerText, match, kRoot)) return std::nullopt;
  const auto root = parseNumber(match[1].str());
  if (!root || *root < 0 || *root > kMaxObjectNumber) return std::nullopt;
  increment.rootNumber = static_cast<int>(*root);
  static const std::regex kSize(R"(/Size\s+(\d+))");
  if (std::regex_search(increment.trailerText, match, kSize)) {
    const auto size = parseNumber(match[1].str());
    if (!size || *size < 1 || *size > kMaxObjectNumber) return std::nullopt;
    increment.size = static_cast<int>(*size);
  } else {
    // Without /Size, new numbers go above every number in use.
    increment.size = highestObjectNumber ? *highestObjectNumber + 1 : 0;
    // New numbers must lie above the root's. Without a highest number from the caller the size is
    // 0, so this check fails for every root and the file is not opened.
    if (increment.size <= increment.rootNumber) return std::nullopt;
  }
  increment.previousIsStream = isXrefStreamAt(text, static_cast<long long>(*previous));
  reserveLarge(increment.buffer, pdf.size() + 64 * 1024);
  increment.buffer.assign(pdf.begin(), pdf.end());
  // Keeps the first appended object header from running into the last line of the input.
  if (!pdf.empty() && pdf.back() != '\n' && pdf.back() != '\r') increment.buffer.push_back('\n');
  return increment;
}

// A negative `streamNumber` selects the classic table, otherwise a cross-reference stream is
// written under that number. `size` must be greater than every number in `offsets`, the stream's
// own included. /Prev links the new section to the previous one, through which unchanged objects
// are still found.
void writeIncrementalXrefAndTrailer(Bytes& buffer, std::size_t previousOffset, int rootNumber,
                                    int size, std::string_view previousTrailer,
                                    std::map<int, std::size_t>& offsets, int streamNumber) {
  const std::vector<std::string> carried = carryOverTrailerEntries(previousTrailer);
  std::size_t sectionOffset = buffer.size();
  if (streamNumber < 0) {
    writeAscii(buffer, "xref\n");
    for (const auto& [first, entries] : runsOf(offsets)) {
      writeAscii(buffer, std::to_string(first) + " " + std::to_string(entries.size()) + "\n");
      // Each entry is exactly 20 bytes, as the format demands: 10 digits, 5 generation digits, the
      // separators, "n", and a space before the line feed.
      for (std::size_t offset : entries) writeAscii(buffer, pad10(offset) + " 00000 n \n");
    }
    writeAscii(buffer, "trailer\n");
    std::string trailer = "<< /Size " + std::to_string(size) + " /Root " +
                          std::to_string(rootNumber) + " 0 R /Prev " +
                          std::to_string(previousOffset);
    for (const std::string& entry : carried) trailer += " " + entry;
    writeAscii(buffer, trailer + " >>\n");
  } else {
    sectionOffset = buffer.size();
    // The stream lists itself, so its offset must be in the map before the runs are formed. This
    // is why `offsets` is not const.
    offsets[streamNumber] = sectionOffset;
    Bytes data;
    std::string index;
    for (const auto& [first, entries] : runsOf(offsets)) {
      index +=
          (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(entries.size());
      for (std::size_t offset : entries) {
        if (offset > 0xFFFFFFFFu) throw std::length_error("offset does not fit 4 bytes");
        // Each entry takes 6 bytes, matching /W [1 4 1] below: type 1 for an object in use, the
        // offset with its high byte first, and generation 0. Offset 300 becomes 01 00 00 01 2C 00.
        // An offset above 4 bytes throws before its entry is written.
        data.push_back(1);
        for (int shift = 24; shift >= 0; shift -= 8) {
          data.push_back(static_cast<std::uint8_t>((offset >> shift) & 0xFF));
        }
        data.push_back(0);
      }
    }
    std::string entries = "/Type /XRef /W [1 4 1] /Index [" + index + "] /Size " +
                          std::to_string(size) + " /Root " + std::to_string(rootNumber) +
                          " 0 R /Prev " + std::to_string(previousOffset) + " /Length " +
                          std::to_string(data.size());
    for (const std::string& entry : carried) entries += " " + entry;
    writeAscii(buffer, std::to_string(streamNumber) + " 0 obj\n<<" + entries + ">>\nstream\n");
    buffer.insert(buffer.end(), data.begin(), data.end());
    // The line feed before "endstream" is not part of the data and is not counted in /Length.
    writeAscii(buffer, "\nendstream\nendobj\n");
  }
  writeAscii(buffer, "startxref\n" + std::to_string(sectionOffset) + "\n%%EOF\n");
}

// The new section takes the same form as the previous one. With nextNumber 42, a table gets /Size
// 42, while a stream becomes object 42 itself and needs /Size 43. Call this once, after the last
// writeObject; the buffer then holds the complete file.
void closeIncrement(OpenedIncrement& increment, int nextNumber) {
  if (increment.previousIsStream) {
    writeIncrementalXrefAndTrailer(increment.buffer, increment.previousOffset, increment.rootNumber,
                                   nextNumber + 1, increment.trailerText, increment.offsets,
                                   nextNumber);
  } else {
    writeIncrementalXrefAndTrailer(increment.buffer, increment.previousOffset, increment.rootNumber,
                                   nextNumber, increment.trailerText, increment.offsets, -1);
  }
}

}  // namespace velmora::sigcard::incremental
