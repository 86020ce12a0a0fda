/*
 * Appends a revision to a PDF, in a new buffer or in place, and can write a complete
 * cross-reference section from recovered entries. layOutIncrement and appendIncrement both reserve
 * room and hand over to writeIncrement, which picks table or stream, writes the objects and passes
 * their positions to writeXrefSection. Object offsets reach that function as positions in the
 * buffer, and it subtracts headerOffset from them; the previous section's offset is already
 * counted from the header and is written unchanged.
 */
#include "pdf/incremental_layout.hpp"

#include "pdf/pdf_errors.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace velmora::pdf {
namespace {

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Runs of consecutive object numbers, as xref subsections and /Index pairs.
std::vector<std::pair<int, int>> subsections(const std::map<int, XrefEntry>& entries) {
  std::vector<std::pair<int, int>> runs;
  // Depends on the map's ascending order. Keys 0, 1, 2, 7 give the runs (0,3) and (7,1).
  for (const auto& [number, entry] : entries) {
    if (!runs.empty() && runs.back().first + runs.back().second == number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(number, 1);
    }
  }
  return runs;
}

}  // namespace

std::optional<std::size_t> lastStartXref(BytesView pdf) {
  const std::string_view text = textOf(pdf);
  const std::size_t at = text.rfind("startxref");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + 9;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  std::size_t value = 0;
  const std::size_t start = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + static_cast<std::size_t>(text[pos] - '0');
    ++pos;
  }
  // Tests the value as the file states it, counted from the header; writeIncrement repeats the
  // range check after adding headerOffset.
  if (pos == start || value >= pdf.size()) return std::nullopt;
  return value;
}

bool isXrefStreamAt(BytesView pdf, std::size_t offset) {
  std::string_view text = textOf(pdf).substr(offset);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return !text.starts_with("xref");
}

void writeXrefSection(Bytes& out, std::map<int, XrefEntry> entries,
                      std::optional<std::size_t> previousOffset, int size,
                      const IncrementTrailer& trailer, std::optional<int> streamNumber,
                      std::size_t headerOffset) {
  std::string trailerEntries = "/Size " + std::to_string(size) + " /Root " + trailer.root;
  if (previousOffset) trailerEntries += " /Prev " + std::to_string(*previousOffset);
  std::string carried;
  if (trailer.info) carried += " /Info " + *trailer.info;
  if (trailer.id) carried += " /ID " + *trailer.id;
  if (trailer.encryption) carried += " /Encrypt " + trailer.encryption->encryptEntry();
  // With headerOffset 10, an object at position 5010 is listed as 5000. A compressed entry holds
  // the number of its object stream in this field, so it must not shift.
  for (auto& [number, entry] : entries) {
    if (!entry.compressed) entry.offset -= headerOffset;
  }

  // Taken before anything is written, because startxref and the stream's entry for itself must
  // both name the section's first byte.
  const std::size_t sectionOffset = out.size() - headerOffset;
  if (!streamNumber) {
    // Every entry is checked before a byte is written: a table entry is
    // exactly 20 bytes, and an eleventh offset digit or a sixth generation
    // digit would shift every entry after it.
    for (const auto& [number, entry] : entries) {
      if (entry.compressed) throw PdfError("A table cannot list compressed objects");
      if (entry.offset > 9'999'999'999ULL) {
        throw PdfError("The PDF is too large for its cross-reference table");
      }
      if (entry.generation < 0 || entry.generation > 65535) {
        throw PdfError("The PDF has an object with an impossible generation");
      }
    }
    append(out, "xref\n");
    // A complete section has to list object 0, the head of the free list; an update gets it from
    // the older sections through /Prev.
    if (!previousOffset) append(out, "0 1\n0000000000 65535 f \n");
    for (const auto& [first, count] : subsections(entries)) {
      append(out, std::to_string(first) + " " + std::to_string(count) + "\n");
      for (int number = first; number < first + count; ++number) {
        char line[40];
        // The space before the newline makes the line end two bytes long and the entry 20: offset
        // 1234 gives 0000001234 00000 n, then space and newline.
        std::snprintf(line, sizeof(line), "%010zu %05d n \n", entries[number].offset,
                      entries[number].generation);
        append(out, line);
      }
    }
    append(out, "trailer\n<< " + trailerEntries + carried + " >>\n");
  } else {
    // Added after the loop above, since sectionOffset is already counted from the header and must
    // not be reduced twice.
    entries[*streamNumber] = XrefEntry{sectionOffset, 0, false};
    if (!previousOffset) entries[0] = XrefEntry{0, 0xFFFF, false};
    // Four bytes of offset while they suffice, eight beyond 4 GB; one byte of
    // generation (or index) unless a larger one must be written.
    std::size_t largestOffset = 0;
    int largestGeneration = 0;
    for (const auto& [number, entry] : entries) {
      largestOffset = std::max(largestOffset, entry.offset);
      // Object 0 is left out so that its 0xFFFF does not widen the field in all rows; in a
      // complete section its row gets 0 instead.
      if (number != 0) largestGeneration = std::max(largestGeneration, entry.generation);
    }
    const int offsetWidth = largestOffset > 0xFFFFFFFFu ? 8 : 4;
    const int generationWidth = largestGeneration > 0xFF ? 2 : 1;
    Bytes rows;
    std::string index;
    for (const auto& [first, count] : subsections(entries)) {
      index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
      for (int number = first; number < first + count; ++number) {
        const XrefEntry& entry = entries[number];
        // Object 0 is the head of the free list: type 0.
        rows.push_back(number == 0 && !previousOffset ? 0 : entry.compressed ? 2 : 1);
        // High byte first. With widths 4 and 1, an object at index 2 of object stream 30 becomes
        // 02 00 00 00 1E 02.
        for (int shift = (offsetWidth - 1) * 8; shift >= 0; shift -= 8) {
          rows.push_back(static_cast<std::uint8_t>((entry.offset >> shift) & 0xFF));
        }
        const int generation = number == 0 && !previousOffset ? 0 : entry.generation;
        for (int shift = (generationWidth - 1) * 8; shift >= 0; shift -= 8) {
          rows.push_back(static_cast<std::uint8_t>((generation >> shift) & 0xFF));
        }
      }
    }
    std::string dictionary = "/Type /XRef /W [1 " + std::to_string(offsetWidth) + " " +
                             std::to_string(generationWidth) + "] /Index [" + index + "] " +
                             trailerEntries + " /Length " + std::to_string(rows.size()) + carried;
    append(out, std::to_string(*streamNumber) + " 0 obj\n<<" + dictionary + ">>\nstream\n");
    out.insert(out.end(), rows.begin(), rows.end());
    append(out, "\nendstream\nendobj\n");
  }
  append(out, "startxref\n" + std::to_string(sectionOffset) + "\n%%EOF\n");
}

namespace {

// The increment after `out`, whose first `originalSize` bytes are the file.
std::map<int, std::size_t> writeIncrement(Bytes& out, std::size_t originalSize,
                                          const PdfObjectWriter& objects,
                                          const IncrementTrailer& trailer,
                                          const RecoveredBase* recovered) {
  // This view points into out and is valid only until out grows, so the previous section is looked
  // up before the first push_back.
  const BytesView original(out.data(), originalSize);
  std::optional<std::size_t> previous;
  bool stream = false;
  const std::size_t headerOffset = trailer.headerOffset;
  if (recovered == nullptr) {
    previous = lastStartXref(original);
    if (!previous || *previous + headerOffset >= original.size()) {
      throw PdfError("The PDF has no cross-reference section to update");
    }
    stream = isXrefStreamAt(original, *previous + headerOffset);
  } else {
    // A table cannot list compressed objects, so a single one forces a stream. previous stays
    // empty here, which makes writeXrefSection write a complete section.
    for (const auto& [number, entry] : recovered->entries) stream = stream || entry.compressed;
  }
  // The increment has to start on a new line, and a file may end directly after %%EOF. The byte is
  // added before the first offset is recorded.
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.push_back('\n');

  std::map<int, std::size_t> offsets;
  std::map<int, XrefEntry> entries;
  if (recovered != nullptr) {
    for (const auto& [number, entry] : recovered->entries) {
      XrefEntry absolute = entry;
      // writeXrefSection takes headerOffset off again: with 10 bytes before the header, 5000
      // becomes 5010 here and 5000 in the section.
      if (!absolute.compressed) absolute.offset += headerOffset;
      entries[number] = absolute;
    }
  }
  // Runs after the recovered entries are copied, so an object rewritten in this revision replaces
  // its recovered entry. The offsets returned to the caller remain positions in the buffer.
  for (const int number : objects.order()) {
    const PdfObjectBody& body = objects.objects().at(number);
    offsets[number] = out.size();
    entries[number] = XrefEntry{out.size(), body.generation, false};
    append(out, std::to_string(number) + " " + std::to_string(body.generation) + " obj\n");
    append(out, trailer.encryption ? trailer.encryption->encryptedText(number, body) : body.text);
    append(out, "\nendobj\n");
  }
  int next = objects.nextNumber();
  // Recovered numbers can exceed the writer's. With nextNumber() at 12 and a highest recovered
  // object 40, next is 41: a table states /Size 41, while a stream takes number 41 and states 42.
  if (!entries.empty()) next = std::max(next, entries.rbegin()->first + 1);
  if (stream) {
    writeXrefSection(out, std::move(entries), previous, next + 1, trailer, next, headerOffset);
  } else {
    writeXrefSection(out, std::move(entries), previous, next, trailer, std::nullopt, headerOffset);
  }
  return offsets;
}

std::size_t incrementEstimate(const PdfObjectWriter& objects, const RecoveredBase* recovered) {
  // A rough figure for reserving memory, not a limit: 20 is the length of one table entry, and 32
  // allows for the lines around an object.
  std::size_t estimate = 1024;
  for (const auto& [number, body] : objects.objects()) estimate += body.text.size() + 32;
  if (recovered != nullptr) estimate += 20 * recovered->entries.size();
  return estimate;
}

}  // namespace

LaidOutIncrement layOutIncrement(BytesView original, const PdfObjectWriter& objects,
                                 const IncrementTrailer& trailer, const RecoveredBase* recovered) {
  LaidOutIncrement laid;
  Bytes& out = laid.bytes;
  // Room for a later revision (a document timestamp) too: appending it in
  // place then never moves the whole file.
  reserveLarge(out,
               original.size() + incrementEstimate(objects, recovered) + kRoomForLaterRevision);
  out.insert(out.end(), original.begin(), original.end());
  laid.objectOffsets = writeIncrement(out, original.size(), objects, trailer, recovered);
  return laid;
}

std::map<int, std::size_t> appendIncrement(Bytes& file, const PdfObjectWriter& objects,
                                           const IncrementTrailer& trailer,
                                           const RecoveredBase* recovered) {
  const std::size_t originalSize = file.size();
  // The checks in writeXrefSection can throw after the objects have been appended, so a failure
  // has to cut the file back to its old length.
  try {
    const std::size_t needed = originalSize + incrementEstimate(objects, recovered);
    // Spare room from an earlier call is used first. Only when it runs short is more reserved,
    // again with room for a later revision.
    if (file.capacity() < needed) reserveLarge(file, needed + kRoomForLaterRevision);
    return writeIncrement(file, originalSize, objects, trailer, recovered);
  } catch (...) {
    file.resize(originalSize);  // the file as it was
    throw;
  }
}

}  // namespace velmora::pdf
