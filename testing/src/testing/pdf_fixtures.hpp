#pragma once

// Real PDF files for tests, made in code: a hand-written classic file (cross-
// reference table) with options for the shapes that matter, and QPDF's
// rewrite of any file with object streams and a cross-reference stream.

#include "bytes/bytes.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct PdfFixtureOptions {
  int pages = 1;
  double mediaBox[4] = {0, 0, 595, 842};
  bool cropBox = false;
  double crop[4] = {0, 0, 0, 0};
  int rotate = 0;
  bool inlineAcroForm = false;   // an AcroForm dictionary inside the catalog, no fields
  std::size_t paddingBytes = 0;  // an unreferenced-from-text stream of incompressible bytes
  bool trailingNewline = true;
  // More of the file, given the first free object number: entries appended to
  // the catalog dictionary, and objects numbered from that first number on.
  std::function<std::pair<std::string, std::vector<std::string>>(int first)> extra = nullptr;
  std::optional<long long> trailerSize = std::nullopt;  // a /Size other than the true one
  std::string contentExtra = "";                        // appended to every page's content stream
  std::string pageExtra = "";                           // entries appended to every page dictionary
  std::string resourcesExtra = "";  // entries appended to every page's resources
  std::string bodyComment = "";     // a line written after the header, before the objects
};

// A classic PDF written by hand: catalog, pages, text content, Helvetica.
Bytes makeClassicPdf(const PdfFixtureOptions& options = {});

// One-page files whose catalog reaches the page by another way than /Pages,
// as most producers write them: an update that joins a widget to the page's
// /Annots must not read as a change to what these entries point at.
// An /OpenAction [page /Fit].
Bytes makePdfWithOpenAction();
// Tagged: /MarkInfo, a /StructTreeRoot with a /ParentTree, one paragraph
// element whose /Pg is the page, the page's /StructParents and marked content.
Bytes makeTaggedPdf();
// One bookmark: /Outlines with one item whose /Dest names the page.
Bytes makePdfWithBookmark();
struct NamedPdf {
  const char* name;
  Bytes pdf;
};
// The three above, by name, for tables of cases.
std::vector<NamedPdf> pdfsReachingThePageFromTheCatalog();

// The same document as QPDF writes it with object streams (and therefore a
// cross-reference stream).
Bytes rewriteWithObjectStreams(BytesView pdf);

// An incremental update appended to `pdf` that defines `objects` (number and
// value text, new or replacing), with a classic cross-reference section and a
// trailer that points back at the last one: the input stays the prefix.
Bytes appendIncrementalUpdate(BytesView pdf,
                              const std::vector<std::pair<int, std::string>>& objects);

// The value of object `number` as QPDF reads it (nested objects as references).
std::string objectText(BytesView pdf, int number);

// One above the highest object number the file uses.
int nextObjectNumber(BytesView pdf);

}  // namespace velmora::testing
