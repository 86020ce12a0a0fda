/*
 * Adds a revision to a PDF without changing its existing bytes. layOutIncrement finds the last
 * cross-reference section through lastStartXref, lets isXrefStreamAt decide whether the new
 * section is a table or a stream, then copies the original and writes the objects while recording
 * where each one starts. Those recorded offsets feed the section, so the objects must be written
 * before it. The old section's offset becomes /Prev, which chains the revisions together.
 */
#include "incremental_layout.hpp"

#include "pdf_errors.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

namespace velmora::pdf {
namespace {

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Runs of consecutive object numbers, as xref subsections and /Index pairs.
std::vector<std::pair<int, int>> subsections(const std::map<int, std::size_t>& offsets) {
  // Relies on the map's ascending order: a number extends the last run when it equals first +
  // count. Keys 4, 5, 9 give (4,1), then (4,2) because 4 + 1 is 5, then a new run (9,1).
  std::vector<std::pair<int, int>> runs;
  for (const auto& [number, offset] : offsets) {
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
  // Each revision ends with its own startxref, so the search runs from the end to find the newest
  // one.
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
  // No digits, or an offset at or past the end, counts as no section. isXrefStreamAt relies on
  // this, because its substr throws for an offset beyond the end.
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

LaidOutIncrement layOutIncrement(BytesView original, const PdfObjectWriter& objects,
                                 const IncrementTrailer& trailer) {
  const auto previous = lastStartXref(original);
  if (!previous) throw PdfError("The PDF has no cross-reference section to update");
  const bool stream = isXrefStreamAt(original, *previous);

  std::size_t estimate = original.size() + 1024;
  for (const auto& [number, body] : objects.objects()) estimate += body.text.size() + 32;
  LaidOutIncrement laid;
  Bytes& out = laid.bytes;
  reserveLarge(out, estimate);
  out.insert(out.end(), original.begin(), original.end());
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.push_back('\n');

  std::map<int, int> generations;
  for (const auto& [number, body] : objects.objects()) {
    laid.objectOffsets[number] = out.size();
    generations[number] = body.generation;
    append(out, std::to_string(number) + " " + std::to_string(body.generation) + " obj\n");
    append(out, body.text);
    append(out, "\nendobj\n");
  }

  const int xrefNumber = objects.nextNumber();  // used only by the stream form
  // /Size is one more than the highest object number. With nextNumber() at 12, a table states 12,
  // while the stream takes number 12 for itself and states 13.
  const int size = stream ? xrefNumber + 1 : xrefNumber;
  std::string trailerEntries = "/Size " + std::to_string(size) + " /Root " + trailer.root;
  if (trailer.info) trailerEntries += " /Info " + *trailer.info;
  if (trailer.id) trailerEntries += " /ID " + *trailer.id;
  trailerEntries += " /Prev " + std::to_string(*previous);

  const std::size_t xrefOffset = out.size();
  if (!stream) {
    append(out, "xref\n");
    for (const auto& [first, count] : subsections(laid.objectOffsets)) {
      append(out, std::to_string(first) + " " + std::to_string(count) + "\n");
      for (int number = first; number < first + count; ++number) {
        char entry[32];
        // Table entries have a fixed length of 20 bytes so that readers can seek to them by
        // number: 10 + 1 + 5 + 1 + 1, and 2 for the line end.
        std::snprintf(entry, sizeof(entry), "%010zu %05d n\r\n", laid.objectOffsets[number],
                      generations[number]);
        append(out, entry);
      }
    }
    append(out, "trailer\n<< " + trailerEntries + " >>\n");
  } else {
    std::map<int, std::size_t> entries = laid.objectOffsets;
    entries[xrefNumber] = xrefOffset;
    generations[xrefNumber] = 0;
    // The stream's own offset is the largest, since it follows the objects, so it alone decides
    // the width.
    const int offsetWidth = xrefOffset > 0xFFFFFFFFu ? 8 : 4;
    Bytes rows;
    std::string index;
    for (const auto& [first, count] : subsections(entries)) {
      index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
      for (int number = first; number < first + count; ++number) {
        rows.push_back(1);
        const std::size_t offset = entries[number];
        // High byte first: with width 4, offset 123456 is written as 00 01 E2 40.
        for (int shift = (offsetWidth - 1) * 8; shift >= 0; shift -= 8) {
          rows.push_back(static_cast<std::uint8_t>((offset >> shift) & 0xFF));
        }
        rows.push_back(static_cast<std::uint8_t>((generations[number] >> 8) & 0xFF));
        rows.push_back(static_cast<std::uint8_t>(generations[number] & 0xFF));
      }
    }
    append(out, std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef " + trailerEntries +
                    " /Index [" + index + "] /W [1 " + std::to_string(offsetWidth) +
                    " 2] /Length " + std::to_string(rows.size()) + " >>\nstream\n");
    out.insert(out.end(), rows.begin(), rows.end());
    append(out, "\nendstream\nendobj\n");
  }
  append(out, "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
  return laid;
}

}  // namespace velmora::pdf
