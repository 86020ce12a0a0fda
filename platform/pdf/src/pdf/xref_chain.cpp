#include "pdf/xref_chain.hpp"

#include "pdf/incremental_layout.hpp"
#include "pdf/object_encryption.hpp"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace velmora::pdf {

std::size_t headerOffsetOf(BytesView pdf) {
  const std::size_t at = textOf(pdf.first(std::min<std::size_t>(pdf.size(), 1024))).find("%PDF-");
  return at == std::string_view::npos ? 0 : at;
}

bool objectHeaderAt(std::string_view text, std::size_t offset, int number, int generation) {
  std::size_t at = offset;
  auto space = [&] {
    const std::size_t start = at;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at > start;
  };
  auto integer = [&](long long expected) {
    const std::size_t start = at;
    long long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           at - start < 12) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    return at > start && value == expected;
  };
  space();
  if (!integer(number) || !space() || !integer(generation)) return false;
  space();
  return text.substr(at).starts_with("obj");
}

namespace {

// A real file has a few dozen revisions; past this many markers the file is
// taken as QPDF reads it rather than opened once per revision.
constexpr std::size_t kMaxSections = 1024;
constexpr int kMaxNesting = 32;
// How far a "startxref" may miss its section and still be taken for it.
constexpr std::size_t kSlack = 32;

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

std::optional<long long> integerOf(std::string_view raw) {
  if (raw.empty() || raw.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : raw) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The top-level entries of one dictionary, each value as its raw text: all
// a chain walk needs (/Prev, /XRefStm, /Type), without building objects.
class DictionaryReader {
 public:
  DictionaryReader(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::optional<std::map<std::string, std::string_view, std::less<>>> entries() {
    space();
    if (!startsWith("<<")) return std::nullopt;
    at_ += 2;
    std::map<std::string, std::string_view, std::less<>> out;
    while (out.size() < 4096) {
      space();
      if (startsWith(">>")) return out;
      const std::size_t key = at_;
      if (!name()) return std::nullopt;
      const std::string keyText(text_.substr(key, at_ - key));
      space();
      const std::size_t value = at_;
      if (!skipValue(1)) return std::nullopt;
      out[keyText] = text_.substr(value, at_ - value);
    }
    return std::nullopt;
  }

 private:
  bool startsWith(std::string_view what) const { return text_.substr(at_).starts_with(what); }

  void space() {
    while (at_ < text_.size()) {
      if (isSpace(text_[at_])) {
        ++at_;
      } else if (text_[at_] == '%') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
  }
  std::string_view token() {
    const std::size_t start = at_;
    while (at_ < text_.size() && !isSpace(text_[at_]) && !isDelimiter(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  bool name() {
    if (at_ >= text_.size() || text_[at_] != '/') return false;
    ++at_;
    token();
    return true;
  }
  bool literalString() {
    int nesting = 0;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++nesting;
      } else if (c == ')' && --nesting == 0) {
        ++at_;
        return true;
      }
    }
    return false;
  }
  bool skipValue(int depth) {
    if (depth > kMaxNesting) return false;
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (startsWith("<<")) {
      at_ += 2;
      for (;;) {
        space();
        if (startsWith(">>")) {
          at_ += 2;
          return true;
        }
        if (!name() || !skipValue(depth + 1)) return false;
      }
    }
    if (c == '<') {
      const std::size_t close = text_.find('>', at_);
      if (close == std::string_view::npos) return false;
      at_ = close + 1;
      return true;
    }
    if (c == '(') return literalString();
    if (c == '[') {
      ++at_;
      for (;;) {
        space();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          return true;
        }
        if (!skipValue(depth + 1)) return false;
      }
    }
    if (c == '/') return name();
    if (isDelimiter(c)) return false;
    const std::string_view first = token();
    if (integerOf(first)) {
      // "n g R" is one value.
      const std::size_t after = at_;
      space();
      const std::string_view generation = token();
      space();
      const std::string_view keyword = token();
      if (!integerOf(generation) || keyword != "R") at_ = after;
    }
    return !first.empty();
  }

  std::string_view text_;
  std::size_t at_;
};

// One cross-reference section: a table with its trailer, or a stream.
struct Section {
  std::size_t at = 0;
  std::optional<long long> previous;    // /Prev
  std::optional<long long> xrefStream;  // a hybrid file's /XRefStm
};

class Survey {
 public:
  Survey(std::string_view text, std::vector<std::size_t> trailers)
      : text_(text), trailers_(std::move(trailers)) {}

  // The section that starts at `offset` (after white space), if one does.
  std::optional<Section> at(std::size_t offset) const {
    const std::size_t start = skipSpace(text_, offset);
    if (start >= text_.size()) return std::nullopt;
    // A section starts a token: "2 0 obj" inside "12 0 obj" is none.
    if (start > 0 && !isSpace(text_[start - 1]) && !isDelimiter(text_[start - 1])) {
      return std::nullopt;
    }
    std::size_t dictionary = 0;
    const bool table = text_.substr(start).starts_with("xref") && start + 4 < text_.size() &&
                       isSpace(text_[start + 4]);
    if (table) {
      const auto next = std::upper_bound(trailers_.begin(), trailers_.end(), start);
      if (next == trailers_.end()) return std::nullopt;
      dictionary = *next + 7;
    } else {
      std::size_t p = start;
      auto number = [&] {
        const std::size_t from = p;
        while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) ++p;
        return p > from && p - from <= 10;
      };
      auto gap = [&] {
        const std::size_t from = p;
        p = skipSpace(text_, p);
        return p > from;
      };
      if (!number() || !gap() || !number() || !gap() || !text_.substr(p).starts_with("obj")) {
        return std::nullopt;
      }
      dictionary = p + 3;
    }
    const auto entries = DictionaryReader(text_, dictionary).entries();
    if (!entries) return std::nullopt;
    if (!table) {
      const auto type = entries->find("/Type");
      if (type == entries->end() || type->second != "/XRef") return std::nullopt;
    }
    Section section{start, std::nullopt, std::nullopt};
    if (const auto prev = entries->find("/Prev"); prev != entries->end()) {
      section.previous = integerOf(prev->second);
    }
    if (const auto stream = entries->find("/XRefStm"); table && stream != entries->end()) {
      section.xrefStream = integerOf(stream->second);
    }
    return section;
  }

  // The nearest section to a value that misses it by a few bytes.
  std::optional<Section> near(std::size_t offset) const {
    if (auto exact = at(offset)) return exact;
    for (std::size_t d = 1; d <= kSlack; ++d) {
      if (offset >= d) {
        if (auto before = at(offset - d)) return before;
      }
      if (auto after = at(offset + d)) return after;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> trailers_;
};

// A "startxref" and the revision it ends.
struct Marker {
  long long value = 0;
  std::size_t end = 0;  // after its "%%EOF" line
};

std::vector<Marker> markersOf(std::string_view text, const std::vector<std::size_t>& startxrefs) {
  std::vector<Marker> out;
  for (const std::size_t at : startxrefs) {
    std::size_t p = skipSpace(text, at + 9);
    const std::size_t digits = p;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    const auto value = integerOf(text.substr(digits, p - digits));
    if (!value) continue;
    const std::size_t eof = skipSpace(text, p);
    if (text.substr(eof).starts_with("%%EOF")) {
      p = eof + 5;
      while (p < text.size() && (text[p] == '\r' || text[p] == '\n')) ++p;
    }
    out.push_back({*value, p});
  }
  return out;
}

std::unique_ptr<QPDF> openQuietly(BytesView bytes, const std::string& password) {
  auto qpdf = std::make_unique<QPDF>();
  qpdf->setSuppressWarnings(true);
  qpdf->processMemoryFile("revision.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                          password.empty() ? nullptr : password.c_str());
  return qpdf;
}

// The newest definition of each object found by any reading of the file.
class NewestDefinitions {
 public:
  NewestDefinitions(std::string_view text, std::size_t headerOffset)
      : text_(text), headerOffset_(headerOffset) {}

  // A later definition wins, by where it is in the file (an update is
  // appended after what it replaces); an entry that points at no such object
  // counts for nothing.
  void take(QPDF& qpdf) {
    const auto table = qpdf.getXRefTable();
    for (const auto& [objGen, entry] : table) {
      std::optional<std::size_t> position;
      XrefEntry written;
      if (entry.getType() == 1) {
        position = positionOf(objGen, entry);
        written = {static_cast<std::size_t>(entry.getOffset()) + headerOffset_, objGen.getGen(),
                   false};
      } else if (entry.getType() == 2) {
        const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
        if (stream != table.end() && stream->second.getType() == 1) {
          position = positionOf(stream->first, stream->second);
        }
        written = {static_cast<std::size_t>(entry.getObjStreamNumber()), entry.getObjStreamIndex(),
                   true};
      }
      if (!position) continue;
      const auto held = newest_.find(objGen.getObj());
      if (held == newest_.end() || *position >= held->second.position) {
        newest_[objGen.getObj()] = {written, *position};
      }
    }
  }

  // Whether one reading lists every object where this one does.
  bool sameAs(QPDF& qpdf) const {
    std::map<int, XrefEntry> listed;
    for (const auto& [objGen, entry] : qpdf.getXRefTable()) {
      if (entry.getType() == 1) {
        listed[objGen.getObj()] = {static_cast<std::size_t>(entry.getOffset()) + headerOffset_,
                                   objGen.getGen(), false};
      } else if (entry.getType() == 2) {
        listed[objGen.getObj()] = {static_cast<std::size_t>(entry.getObjStreamNumber()),
                                   entry.getObjStreamIndex(), true};
      }
    }
    for (const auto& [number, definition] : newest_) {
      const auto found = listed.find(number);
      if (found == listed.end() || found->second.offset != definition.entry.offset ||
          found->second.generation != definition.entry.generation ||
          found->second.compressed != definition.entry.compressed) {
        return false;
      }
    }
    return true;
  }

  std::map<int, XrefEntry> entries() const {
    std::map<int, XrefEntry> out;
    for (const auto& [number, definition] : newest_) out[number] = definition.entry;
    return out;
  }

 private:
  std::optional<std::size_t> positionOf(QPDFObjGen objGen, const QPDFXRefEntry& entry) const {
    const auto at = static_cast<std::size_t>(entry.getOffset()) + headerOffset_;
    if (!objectHeaderAt(text_, at, objGen.getObj(), objGen.getGen())) return std::nullopt;
    return at;
  }

  struct Definition {
    XrefEntry entry;
    std::size_t position = 0;
  };
  std::string_view text_;
  std::size_t headerOffset_;
  std::map<int, Definition> newest_;
};

constexpr std::string_view kStartxref = "startxref";
constexpr std::string_view kTrailer = "trailer";

// Whether every word recorded for the first `length` bytes still stands there.
bool stillThere(std::string_view text, const std::vector<std::size_t>& at, std::string_view word) {
  return std::all_of(at.begin(), at.end(), [&](std::size_t position) {
    return position + word.size() > text.size() || text.substr(position, word.size()) == word;
  });
}

std::vector<std::size_t> within(const std::vector<std::size_t>& at, std::size_t length,
                                std::string_view word) {
  std::vector<std::size_t> out;
  for (const std::size_t position : at) {
    if (position + word.size() <= length) out.push_back(position);
  }
  return out;
}

}  // namespace

void CrossReferenceScan::readFrom(std::string_view text, std::size_t from) {
  // A word that the earlier end cut off is found again whole.
  auto find = [&](std::string_view word, std::vector<std::size_t>& into) {
    const std::size_t start = from >= word.size() ? from - word.size() + 1 : 0;
    for (std::size_t at = text.find(word, start); at != std::string_view::npos;
         at = text.find(word, at + word.size())) {
      into.push_back(at);
    }
  };
  find(kStartxref, words_.startxrefs);
  find(kTrailer, words_.trailers);
  length_ = text.size();
}

CrossReferenceScan::Words CrossReferenceScan::wordsOf(BytesView pdf) {
  const std::string_view text = textOf(pdf);
  const bool same = data_ != nullptr && data_ == pdf.data() &&
                    stillThere(text, words_.startxrefs, kStartxref) &&
                    stillThere(text, words_.trailers, kTrailer);
  if (!same) {
    data_ = pdf.data();
    words_ = {};
    readFrom(text, 0);
    return words_;
  }
  if (pdf.size() <= length_) {
    return {within(words_.startxrefs, pdf.size(), kStartxref),
            within(words_.trailers, pdf.size(), kTrailer)};
  }
  // Only what lies past the bytes read before; the words within them stay.
  words_ = {within(words_.startxrefs, length_, kStartxref),
            within(words_.trailers, length_, kTrailer)};
  readFrom(text, length_);
  return words_;
}

CrossReferenceScan CrossReferenceScan::firstBytes(std::size_t length) const {
  CrossReferenceScan out;
  out.data_ = data_;
  out.length_ = std::min(length, length_);
  out.words_ = {within(words_.startxrefs, out.length_, kStartxref),
                within(words_.trailers, out.length_, kTrailer)};
  return out;
}

std::optional<Bytes> withCompleteCrossReference(BytesView pdf, std::size_t headerOffset,
                                                const std::string& password,
                                                CrossReferenceScan* scan) {
  const std::string_view text = textOf(pdf);
  CrossReferenceScan fresh;
  CrossReferenceScan::Words words = (scan != nullptr ? *scan : fresh).wordsOf(pdf);
  const std::vector<Marker> markers = markersOf(text, words.startxrefs);
  if (markers.empty() || markers.size() > kMaxSections) return std::nullopt;
  const Survey survey(text, std::move(words.trailers));
  auto target = [&](long long value) -> std::optional<std::size_t> {
    // 0 is no section: the header is there (and linearized files write it
    // after their first-page trailer).
    if (value <= 0 || static_cast<unsigned long long>(value) >= pdf.size() - headerOffset) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(value) + headerOffset;
  };

  // The chain as readers follow it, from the last "startxref". One that
  // misses its section by a few bytes is read from the section it meant:
  // QPDF would rebuild from the file's oldest trailer instead, or not at all
  // when the sections are streams.
  const auto last = target(markers.back().value);
  std::optional<Section> head = last ? survey.at(*last) : std::nullopt;
  const bool headMissed = !head && last;
  if (headMissed) head = survey.near(*last);
  // The sections a chain reaches from `section`, loops cut.
  auto walk = [&](std::optional<Section> section, std::set<std::size_t>& into) {
    for (std::size_t steps = 0; section && steps < kMaxSections; ++steps) {
      if (!into.insert(section->at).second) break;
      if (const auto stream = section->xrefStream ? target(*section->xrefStream) : std::nullopt) {
        if (const auto hybrid = survey.at(*stream)) into.insert(hybrid->at);
      }
      const auto previous = section->previous ? target(*section->previous) : std::nullopt;
      section = previous ? survey.at(*previous) : std::nullopt;
    }
  };
  std::set<std::size_t> reached;
  walk(head, reached);
  std::vector<const Marker*> leftOut;
  for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
    const auto at = target(markers[i].value);
    const auto section = at ? survey.at(*at) : std::nullopt;
    if (section && !reached.contains(section->at)) leftOut.push_back(&markers[i]);
  }
  Bytes pointed;
  if (headMissed && head) {
    pointed.assign(pdf.begin(), pdf.end());
    const std::string tail =
        "\nstartxref\n" + std::to_string(head->at - headerOffset) + "\n%%EOF\n";
    pointed.insert(pointed.end(), tail.begin(), tail.end());
    if (leftOut.empty()) return pointed;
  }
  if (leftOut.empty()) return std::nullopt;

  std::unique_ptr<QPDF> newest;
  try {
    newest = openQuietly(pointed.empty() ? pdf : BytesView(pointed), password);
  } catch (const std::exception&) {
    return std::nullopt;  // the caller's own open reports why
  }

  // Each revision left out is read as its own readers read it, newest
  // first; one whose sections an already read revision's chain reached adds
  // nothing (the usual break, at the last update, costs one reading).
  NewestDefinitions definitions(text, headerOffset);
  std::set<std::size_t> read;
  for (auto marker = leftOut.rbegin(); marker != leftOut.rend(); ++marker) {
    const auto section = survey.at(*target((*marker)->value));
    if (read.contains(section->at)) continue;
    walk(section, read);
    try {
      const auto revision = openQuietly(pdf.first((*marker)->end), password);
      definitions.take(*revision);
    } catch (const std::exception&) {
      // A revision that cannot be read adds nothing.
    }
  }
  definitions.take(*newest);
  if (definitions.sameAs(*newest)) return std::nullopt;

  // The newest trailer's entries, as written (a reference stays one even
  // when the chain lost the object it names).
  QPDFObjectHandle trailer = newest->getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (!root.isIndirect()) return std::nullopt;
  IncrementTrailer written;
  written.root = root.unparse();
  if (trailer.getKey("/Info").isIndirect()) written.info = trailer.getKey("/Info").unparse();
  if (trailer.getKey("/ID").isArray()) written.id = trailer.getKey("/ID").unparse();
  written.headerOffset = headerOffset;
  if (trailer.hasKey("/Encrypt")) {
    // The section has no objects to encrypt: only its /Encrypt is written.
    written.encryption = std::make_shared<const ObjectEncryption>(
        std::string(), 0, 0, CipherMethod::none, CipherMethod::none,
        trailer.getKey("/Encrypt").unparse());
  }

  std::map<int, XrefEntry> listed = definitions.entries();
  if (listed.empty()) return std::nullopt;
  const int highest = listed.rbegin()->first;
  const bool compressed = std::any_of(listed.begin(), listed.end(),
                                      [](const auto& item) { return item.second.compressed; });
  Bytes completed;
  reserveLarge(completed, pdf.size() + 64 + 24 * listed.size());
  completed.assign(pdf.begin(), pdf.end());
  if (!completed.empty() && completed.back() != '\n' && completed.back() != '\r') {
    completed.push_back('\n');
  }
  if (compressed) {
    writeXrefSection(completed, std::move(listed), std::nullopt, highest + 2, written, highest + 1,
                     headerOffset);
  } else {
    writeXrefSection(completed, std::move(listed), std::nullopt, highest + 1, written, std::nullopt,
                     headerOffset);
  }
  return completed;
}

bool processWithEverySection(QPDF& qpdf, BytesView pdf, const char* description,
                             const std::string& password, CrossReferenceScan* scan) {
  std::optional<Bytes> completed;
  try {
    completed = withCompleteCrossReference(pdf, headerOffsetOf(pdf), password, scan);
  } catch (const std::exception&) {
    completed.reset();  // read as QPDF reads it
  }
  const char* secret = password.empty() ? nullptr : password.c_str();
  if (!completed) {
    qpdf.processMemoryFile(description, reinterpret_cast<const char*>(pdf.data()), pdf.size(),
                           secret);
    return false;
  }
  qpdf.processInputSource(std::make_shared<BufferInputSource>(
                              description, std::string(completed->begin(), completed->end())),
                          secret);
  return true;
}

}  // namespace velmora::pdf
