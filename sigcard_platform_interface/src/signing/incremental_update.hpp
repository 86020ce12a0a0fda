#pragma once

// The engine's own incremental updates (the DSS revision and the document
// timestamp): reading the previous revision from the file text and writing
// the cross-reference section, trailer, "startxref" and "%%EOF". Everything
// works on the document text (one character per byte), by plain scans.

#include "bytes.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sigcard::incremental {

// The trailer (or cross-reference stream dictionary) text of the section at `offset`.
std::string extractTrailerDict(std::string_view text, std::size_t offset);
bool isXrefStreamAt(std::string_view text, long long offset);
std::optional<std::size_t> findPrevXrefOffset(std::string_view text, std::size_t offset);
// The offset of in-use object `number` in the classic table at `sectionOffset` only.
std::optional<std::size_t> findObjectOffsetInXref(std::string_view text, std::size_t sectionOffset,
                                                  int number);
// The content of a dictionary whose "<<" ends just before `start`, up to its ">>".
std::string extractDictContent(std::string_view text, std::size_t start);
void writeAscii(Bytes& buffer, std::string_view text);
// Every CR LF pair and every lone CR turned into LF.
std::string normaliseLineEnds(std::string_view text);
// Decimal, padded on the left with "0" to 10 digits.
std::string pad10(std::size_t value);
// "/Info n g R" and "/ID [...]" of the previous trailer, in that order, when present.
std::vector<std::string> carryOverTrailerEntries(std::string_view trailerText);
// The number after the last "startxref" that is followed by white space and digits.
std::optional<std::size_t> lastStartXref(std::string_view text);

struct OpenedIncrement {
  std::size_t previousOffset = 0;
  std::string trailerText;
  int rootNumber = 0;
  int size = 0;  // the first new object number
  bool previousIsStream = false;
  Bytes buffer;  // the input, plus "\n" when it ended without a line break
  std::map<int, std::size_t> offsets;

  // Records the object's offset and writes "N 0 obj\n" + body + "\nendobj\n".
  void writeObject(int number, std::string_view body);
};

// Opens an increment on `pdf`; nullopt without "startxref" or /Root. For a
// trailer without /Size, `highestObjectNumber` tells where new numbers start.
std::optional<OpenedIncrement> openIncrement(BytesView pdf,
                                             std::optional<int> highestObjectNumber = std::nullopt);

// Appends the section for the objects in `offsets` (a table, or a stream object
// numbered `streamNumber` when it is 0 or more), the trailer and "startxref".
void writeIncrementalXrefAndTrailer(Bytes& buffer, std::size_t previousOffset, int rootNumber,
                                    int size, std::string_view previousTrailer,
                                    std::map<int, std::size_t>& offsets, int streamNumber);

// Closes an opened increment whose new objects end before `nextNumber`: a
// table with /Size nextNumber, or a stream object nextNumber with /Size nextNumber + 1.
void closeIncrement(OpenedIncrement& increment, int nextNumber);

}  // namespace velmora::sigcard::incremental
