// A cross-reference scan kept from one opening to the next must answer what a
// fresh pass over the bytes answers: over real files, their revisions (each a
// prefix of the file), the same buffer grown by appending, a word cut in two
// where the earlier reading ended, and another buffer of the same length.

#include "pdf/xref_chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pdf {

bool operator==(const CrossReferenceScan::Words& a, const CrossReferenceScan::Words& b) {
  return a.startxrefs == b.startxrefs && a.trailers == b.trailers;
}

namespace {

namespace fs = std::filesystem;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<fs::path> corpusPdfs() {
  std::vector<fs::path> out;
  for (const char* folder : {"to-sign", "signed"}) {
    const fs::path dir = corpusFolder() / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".pdf") out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

CrossReferenceScan::Words freshWords(BytesView pdf) { return CrossReferenceScan().wordsOf(pdf); }

// Where each revision of a file ends: after every "%%EOF" line.
std::vector<std::size_t> revisionEnds(BytesView pdf) {
  const std::string_view text = textOf(pdf);
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find("%%EOF"); at != std::string_view::npos;
       at = text.find("%%EOF", at + 5)) {
    std::size_t end = at + 5;
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
    ends.push_back(end);
  }
  return ends;
}

TEST(CrossReferenceScanTest, OneScanServesEveryRevisionOfARealFileAsAFreshPassWould) {
  const auto files = corpusPdfs();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusFolder();
  std::size_t withRevisions = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = readFile(path);
    const BytesView whole(file);
    CrossReferenceScan scan;
    // The whole file first, then each revision (as the validator reads
    // them), then the whole again: never a pass beyond what is new.
    EXPECT_EQ(scan.wordsOf(whole), freshWords(whole));
    const auto ends = revisionEnds(whole);
    if (ends.size() > 1) ++withRevisions;
    for (const std::size_t end : ends) {
      EXPECT_EQ(scan.wordsOf(whole.first(std::min(end, whole.size()))),
                freshWords(whole.first(std::min(end, whole.size()))));
    }
    EXPECT_EQ(scan.wordsOf(whole), freshWords(whole));
    // What the completion of a chain makes of the file is the same with the
    // scan as without it, revision by revision.
    const std::size_t header = headerOffsetOf(whole);
    CrossReferenceScan reused;
    for (const std::size_t end : ends) {
      const BytesView revision = whole.first(std::min(end, whole.size()));
      EXPECT_EQ(withCompleteCrossReference(revision, header, {}, &reused),
                withCompleteCrossReference(revision, header, {}));
    }
    EXPECT_EQ(withCompleteCrossReference(whole, header, {}, &reused),
              withCompleteCrossReference(whole, header, {}));
  }
  EXPECT_GT(withRevisions, 0u) << "the corpus should hold files with incremental updates";
}

TEST(CrossReferenceScanTest, AGrownBufferIsReadOnlyPastWhatWasReadAndFindsACutWord) {
  const auto files = corpusPdfs();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusFolder();
  for (const auto& path : files) {
    const Bytes file = readFile(path);
    const auto ends = revisionEnds(file);
    if (ends.size() < 2) continue;
    SCOPED_TRACE(path.filename().string());
    // The file grows in one buffer, revision by revision, as the engine
    // appends its own; the buffer never moves.
    Bytes buffer;
    buffer.reserve(file.size());
    CrossReferenceScan scan;
    std::size_t done = 0;
    for (const std::size_t end : ends) {
      buffer.insert(buffer.end(), file.begin() + static_cast<std::ptrdiff_t>(done),
                    file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())));
      done = buffer.size();
      EXPECT_EQ(scan.wordsOf(buffer), freshWords(buffer));
    }
    EXPECT_EQ(scan.length(), buffer.size());
    // A reading that stopped inside a word ("start|xref", "trai|ler") finds
    // it whole once the rest is there.
    const std::string_view text = textOf(file);
    for (const std::string_view word :
         {std::string_view("startxref"), std::string_view("trailer")}) {
      const std::size_t at = text.rfind(word);
      if (at == std::string_view::npos) continue;
      for (std::size_t cut = 1; cut < word.size(); ++cut) {
        CrossReferenceScan partial;
        partial.wordsOf(BytesView(file).first(at + cut));
        EXPECT_EQ(partial.wordsOf(file), freshWords(file)) << word << " cut after " << cut;
      }
    }
    // Cut down to the first bytes, a scan knows no word past them.
    CrossReferenceScan cut = scan.firstBytes(ends.front());
    EXPECT_EQ(cut.length(), ends.front());
    EXPECT_EQ(cut.wordsOf(BytesView(buffer).first(ends.front())),
              freshWords(BytesView(buffer).first(ends.front())));
    EXPECT_EQ(cut.wordsOf(buffer), freshWords(buffer));
    return;
  }
  FAIL() << "no corpus file has two revisions";
}

TEST(CrossReferenceScanTest, AnotherBufferOrChangedBytesAreReadAfresh) {
  const auto files = corpusPdfs();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusFolder();
  const Bytes file = readFile(files.front());
  const std::string_view text = textOf(file);
  const std::size_t at = text.rfind("startxref");
  ASSERT_NE(at, std::string_view::npos);

  // Another buffer of the same length whose words stand elsewhere.
  Bytes other = file;
  other[at] = 'S';  // "Startxref" is no word
  const std::size_t trailer = text.rfind("trailer");
  if (trailer != std::string_view::npos) other[trailer] = 'T';
  CrossReferenceScan scan;
  scan.wordsOf(file);
  EXPECT_EQ(scan.wordsOf(other), freshWords(other));
  EXPECT_NE(freshWords(other), freshWords(file));
  EXPECT_EQ(scan.wordsOf(file), freshWords(file));

  // The same buffer rewritten where a word stood: read afresh as well.
  Bytes buffer = file;
  CrossReferenceScan same;
  same.wordsOf(buffer);
  buffer[at] = 'S';
  EXPECT_EQ(same.wordsOf(buffer), freshWords(buffer));
}

}  // namespace
}  // namespace velmora::pdf
