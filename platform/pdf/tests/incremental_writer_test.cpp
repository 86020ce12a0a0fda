// The incremental writer, the signature slot and repair by append, on real
// files read back by QPDF: whatever the engine writes goes through these, so
// a fault here breaks every signature, DSS and document timestamp at once.
#include "pdf/incremental_layout.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_object_writer.hpp"
#include "pdf/signature_slot.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>

namespace velmora::pdf {
namespace {

std::string textOf(BytesView bytes) { return std::string(bytes.begin(), bytes.end()); }

bool startsWith(BytesView bytes, BytesView prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The number after `key` in the last cross-reference section's trailer (the
// table's trailer or the stream's dictionary), or -1.
long long lastTrailerNumber(BytesView pdf, const std::string& key) {
  const auto start = lastStartXref(pdf);
  if (!start) return -1;
  const std::string section = textOf(pdf.subspan(*start));
  std::smatch match;
  if (!std::regex_search(section, match, std::regex(key + " (\\d+)"))) return -1;
  return std::stoll(match[1]);
}

Bytes withJunkBeforeHeader(BytesView pdf) {
  Bytes out = bytesOf("junk a mail gateway left\n");
  out.insert(out.end(), pdf.begin(), pdf.end());
  return out;
}

TEST(IncrementalWriterTest, AppendsAnUpdateOfTheKindOfTheFilesLastSection) {
  struct Case {
    const char* name;
    Bytes file;
    bool streamSection;
  };
  const Bytes classic = testing::makeClassicPdf();
  const Case cases[] = {
      {"classic table", classic, false},
      {"cross-reference stream", testing::rewriteWithObjectStreams(classic), true},
      {"bytes before the header", withJunkBeforeHeader(classic), false},
      {"an update on an update", testing::appendIncrementalUpdate(classic, {{3, "<< /Kept 1 >>"}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = PdfDocument::open(c.file);
    // New numbers start above every number in use (an xref stream's own too).
    const int first = document->firstNewObjectNumber();
    EXPECT_EQ(first, testing::nextObjectNumber(c.file));

    PdfObjectWriter objects(first);
    const int data = objects.reserve();
    const int holder = objects.reserve();
    EXPECT_EQ(holder, first + 1);
    objects.setStream(data, "/Type /Probe", bytesOf(std::string(2000, 'x')), true);
    objects.set(holder, "<< /Data " + pdfReference(data) + " >>");
    const auto catalog = document->catalogWith("/Probe", pdfReference(holder));
    objects.set(catalog.number, catalog.text, catalog.generation);

    const LaidOutIncrement laid = layOutIncrement(c.file, objects, document->incrementTrailer());
    const Bytes& out = laid.bytes;
    EXPECT_TRUE(startsWith(out, c.file)) << "the original stays the prefix";
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &qpdf)) << qpdf;

    const std::size_t headerOffset = document->incrementTrailer().headerOffset;
    const auto section = lastStartXref(out);
    ASSERT_TRUE(section);
    EXPECT_EQ(isXrefStreamAt(out, *section + headerOffset), c.streamSection);
    EXPECT_EQ(lastTrailerNumber(out, "/Prev"), static_cast<long long>(*lastStartXref(c.file)));
    for (const auto& [number, offset] : laid.objectOffsets) {
      const std::string head = std::to_string(number) + " ";
      EXPECT_EQ(textOf(BytesView(out).subspan(offset, head.size())), head) << number;
    }
    EXPECT_EQ(testing::objectText(out, holder), "<< /Data " + pdfReference(data) + " >>");
    EXPECT_NE(testing::objectText(out, catalog.number).find("/Probe"), std::string::npos);
    EXPECT_FALSE(PdfDocument::open(out)->wasRecovered());
  }
}

TEST(IncrementalWriterTest, WritesEveryOffsetItIsGivenOrRefuses) {
  IncrementTrailer trailer;
  trailer.root = "1 0 R";
  const std::size_t above4Gb = 0x1'2345'6789ULL;

  // A stream section widens its offset field to eight bytes; the values
  // round-trip, the compressed entry keeps its stream number and index.
  Bytes stream = bytesOf("%PDF-1.5\n");
  writeXrefSection(stream, {{1, {above4Gb, 0, false}}, {2, {15, 0, false}}, {3, {2, 7, true}}},
                   std::nullopt, 5, trailer, 4);
  const std::string text = textOf(stream);
  EXPECT_NE(text.find("/W [1 8 1]"), std::string::npos) << text;
  const std::size_t data = text.find("stream\n") + 7;
  const auto field = [&](std::size_t row, std::size_t from, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | stream[data + row * 10 + from + i];
    return value;
  };
  // Rows for objects 0 to 4: type, offset, generation.
  EXPECT_EQ(field(0, 0, 1), 0u);
  EXPECT_EQ(field(1, 0, 1), 1u);
  EXPECT_EQ(field(1, 1, 8), above4Gb);
  EXPECT_EQ(field(2, 1, 8), 15u);
  EXPECT_EQ(field(3, 0, 1), 2u);
  EXPECT_EQ(field(3, 1, 8), 2u);
  EXPECT_EQ(field(3, 9, 1), 7u);
  EXPECT_EQ(field(4, 1, 8), 9u) << "the section lists itself where it starts";

  // Below 4 GB four bytes do.
  Bytes small = bytesOf("%PDF-1.5\n");
  writeXrefSection(small, {{1, {15, 0, false}}}, std::nullopt, 3, trailer, 2);
  EXPECT_NE(textOf(small).find("/W [1 4 1]"), std::string::npos);

  // A table has ten digits per offset: more would shift every later entry.
  Bytes table = bytesOf("%PDF-1.4\n");
  writeXrefSection(table, {{1, {9'999'999'999ULL, 0, false}}}, 100, 2, trailer, std::nullopt);
  EXPECT_NE(textOf(table).find("9999999999 00000 n \n"), std::string::npos);
  Bytes tooFar = bytesOf("%PDF-1.4\n");
  EXPECT_THROW(
      writeXrefSection(tooFar, {{1, {10'000'000'000ULL, 0, false}}}, 100, 2, trailer, std::nullopt),
      PdfError);
  EXPECT_EQ(textOf(tooFar), "%PDF-1.4\n") << "nothing is written before the refusal";
  EXPECT_THROW(writeXrefSection(tooFar, {{1, {2, 0, true}}}, 100, 2, trailer, std::nullopt),
               PdfError)
      << "a table cannot list an object inside a stream";
}

TEST(IncrementalWriterTest, AFailedAppendLeavesTheFileAsItWas) {
  // The objects are written, then the section cannot be: an offset beyond
  // what a table can hold. Nothing of the half-written increment stays.
  Bytes file = testing::makeClassicPdf();
  const Bytes before = file;
  const auto document = PdfDocument::open(file);
  RecoveredBase base;
  base.entries[1] = XrefEntry{10'000'000'000ULL, 0, false};
  PdfObjectWriter objects(document->firstNewObjectNumber());
  objects.set(objects.reserve(), "<< /New true >>");
  EXPECT_THROW(appendIncrement(file, objects, document->incrementTrailer(), &base), PdfError);
  EXPECT_EQ(file, before);

  // No cross-reference section to follow at all.
  Bytes bare = bytesOf("%PDF-1.7\n1 0 obj\n<< >>\nendobj\n");
  const Bytes bareBefore = bare;
  IncrementTrailer trailer;
  trailer.root = "1 0 R";
  EXPECT_THROW(appendIncrement(bare, objects, trailer), PdfError);
  EXPECT_EQ(bare, bareBefore);
}

TEST(IncrementalWriterTest, RepairsADamagedFileByAppendingACompleteSection) {
  // Every offset of the table one byte off: readers must rebuild it.
  std::string damaged = textOf(testing::makeClassicPdf());
  const std::size_t table = damaged.find("xref\n0 ");
  for (std::size_t at = damaged.find(" 00000 n", table); at != std::string::npos;
       at = damaged.find(" 00000 n", at + 1)) {
    damaged[at - 1] = damaged[at - 1] == '9' ? '0' : static_cast<char>(damaged[at - 1] + 1);
  }
  const Bytes file = bytesOf(damaged);
  const auto document = PdfDocument::open(file);
  ASSERT_TRUE(document->wasRecovered());
  std::string qpdf;
  ASSERT_FALSE(testing::qpdfCheckPasses(file, &qpdf)) << "the fixture is damaged";

  // Where the objects really are, as recovery finds them.
  RecoveredBase base;
  for (int number = 1; number < testing::nextObjectNumber(file); ++number) {
    const std::size_t at = damaged.find("\n" + std::to_string(number) + " 0 obj");
    ASSERT_NE(at, std::string::npos) << number;
    base.entries[number] = XrefEntry{at + 1, 0, false};
  }
  PdfObjectWriter objects(document->firstNewObjectNumber());
  const int added = objects.reserve();
  objects.set(added, "<< /Repaired true >>");
  const LaidOutIncrement laid = layOutIncrement(file, objects, document->incrementTrailer(), &base);
  EXPECT_TRUE(startsWith(laid.bytes, file)) << "a damaged file is never rewritten";
  EXPECT_TRUE(testing::qpdfCheckPasses(laid.bytes, &qpdf)) << qpdf;
  EXPECT_FALSE(PdfDocument::open(laid.bytes)->wasRecovered());
  EXPECT_EQ(lastTrailerNumber(laid.bytes, "/Prev"), -1) << "nothing points at the broken table";
  EXPECT_EQ(testing::objectText(laid.bytes, added), "<< /Repaired true >>");
}

// A cross-reference stream whose dictionary QPDF reads only by guessing (a
// token it does not know, found by fuzzing) is as damaged as a rebuilt
// table: a signature's update must not take its sections as written.
TEST(IncrementalWriterTest, ACrossReferenceStreamReadInPartIsDamage) {
  std::string text = textOf(testing::rewriteWithObjectStreams(testing::makeClassicPdf()));
  EXPECT_FALSE(PdfDocument::open(bytesOf(text))->wasRecovered());
  const std::size_t dictionary = text.find("/Type /XRef");
  ASSERT_NE(dictionary, std::string::npos);
  text.insert(dictionary, "n&ob ");
  EXPECT_TRUE(PdfDocument::open(bytesOf(text))->wasRecovered());
}

Bytes sha256(BytesView a, BytesView b) {
  Bytes both(a.begin(), a.end());
  both.insert(both.end(), b.begin(), b.end());
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(both.data(), both.size(), digest.data(), &length, EVP_sha256(), nullptr);
  digest.resize(length);
  return digest;
}

// A file nothing can rebuild is refused in QPDF's words, without the name
// the library was given for bytes that have none.
TEST(IncrementalWriterTest, AnUnreadableFileIsRefusedInWordsAboutIt) {
  const std::string broken = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  try {
    pdf::PdfDocument::open(Bytes(broken.begin(), broken.end()));
    ADD_FAILURE() << "opened";
  } catch (const pdf::PdfError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("Cannot open the PDF: ")) << message;
    EXPECT_EQ(message.find("input.pdf"), std::string::npos) << message;
  }
}

TEST(SignatureSlotTest, CoversEverythingButTheHexStringAndKeepsTheDerInside) {
  const std::string head = "%PDF-1.7\n7 0 obj\n";
  Bytes laid = bytesOf(head + "<< /Type /Sig " + slotEntries(32) + " >>\nendobj\ntrailer\n");
  const SignatureSlot slot =
      SignatureSlot::find(laid, head.size() - std::string("7 0 obj\n").size());
  EXPECT_EQ(slot.capacity(), 16u) << "32 hex digits hold 16 bytes";
  EXPECT_EQ(laid[slot.contentsOpen], '<');
  EXPECT_EQ(laid[slot.contentsClose], '>');

  const std::size_t size = laid.size();
  slot.writeByteRange(laid);
  EXPECT_EQ(laid.size(), size) << "the range is written in place";
  char range[64];
  std::snprintf(range, sizeof range, "[0 %010zu %010zu %010zu]", slot.contentsOpen,
                slot.contentsClose + 1, size - slot.contentsClose - 1);
  EXPECT_NE(textOf(laid).find(range), std::string::npos) << textOf(laid);

  const BytesView all(laid);
  PrefixDigest kept;
  const Bytes digest = slot.digest(laid, nullptr, &kept);
  EXPECT_EQ(digest, sha256(all.first(slot.contentsOpen), all.subspan(slot.contentsClose + 1)));
  EXPECT_EQ(kept.length(), slot.contentsOpen);

  // The DER in lower-case hex, the rest "0"; nothing outside the string moves.
  const Bytes before = laid;
  slot.fill(laid, Bytes{0xAB, 0x01});
  EXPECT_EQ(textOf(BytesView(laid).subspan(slot.contentsOpen, 9)), "<ab010000");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(slot.contentsOpen),
                         laid.begin()));
  EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(slot.contentsClose), before.end(),
                         laid.begin() + static_cast<long>(slot.contentsClose)));
  const Bytes filled = laid;
  EXPECT_THROW(slot.fill(laid, Bytes(17, 0x11)), PdfError);
  EXPECT_EQ(laid, filled) << "a DER that does not fit changes nothing";

  // A later slot over a longer file with the same first bytes: the kept
  // state gives the same digest as hashing from the start.
  Bytes longer = laid;
  const std::size_t second = longer.size();
  const std::string tail = "8 0 obj\n<< /Type /Sig " + slotEntries(16) + " >>\nendobj\n";
  longer.insert(longer.end(), tail.begin(), tail.end());
  const SignatureSlot later = SignatureSlot::find(longer, second);
  later.writeByteRange(longer);
  const Bytes whole = later.digest(longer);
  EXPECT_NE(kept.length(), 0u);
  EXPECT_EQ(later.digest(longer, &kept), whole);

  EXPECT_THROW(SignatureSlot::find(bytesOf("1 0 obj\n<< /Type /Sig >>\nendobj\n"), 0), PdfError);
}

TEST(SignatureSlotTest, NothingPreparedIsNeverCompleted) {
  // A value never prepared, or one whose bytes were moved on (its slot still
  // names a placeholder): the signature is refused instead of being written
  // outside the bytes.
  PreparedSignature movedOn;
  movedOn.slot.contentsOpen = 100;
  movedOn.slot.contentsClose = 229;
  movedOn.signedAttributes = Bytes{0x31, 0x00};
  movedOn.certificates = {Bytes{0x30, 0x00}};
  EXPECT_THROW(completeSignature(PreparedSignature{}, Bytes(64, 0x11)), PdfError);
  EXPECT_THROW(completeSignature(std::move(movedOn), Bytes(64, 0x11)), PdfError);
}

}  // namespace
}  // namespace velmora::pdf
