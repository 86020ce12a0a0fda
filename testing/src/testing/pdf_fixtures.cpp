/*
 * Builds PDF files in memory as text and extends or reads them through QPDF. makeClassicPdf
 * collects numbered object texts in a map, writes them in number order while recording byte
 * offsets, and derives the cross-reference table from those offsets; the small named fixtures only
 * fill in options and call it. The later functions accept finished PDF bytes:
 * appendIncrementalUpdate lets QPDF read the trailer and object numbers but writes the new section
 * by hand, so the original bytes stay unchanged at the front.
 */
#include "testing/pdf_fixtures.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace velmora::testing {
namespace {

// %g drops trailing zeros, so 595.0 becomes "595", and keeps six significant digits. From 1000000
// up it switches to exponent form, which PDF syntax does not have, so coordinates must stay below
// that.
std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", value);
  return buffer;
}

std::string box(const double (&values)[4]) {
  return "[" + number(values[0]) + " " + number(values[1]) + " " + number(values[2]) + " " +
         number(values[3]) + "]";
}

}  // namespace

Bytes makeClassicPdf(const PdfFixtureOptions& options) {
  std::map<int, std::string> objects;
  const int pagesRef = 2;
  const int fontRef = 3;
  const int infoRef = 4;
  // Numbers 1 to 4 are fixed, so page i gets 5 + 2i and its content 6 + 2i. Two pages use 5 to 8
  // and leave next at 9.
  int next = 5;
  std::string kids;
  for (int i = 0; i < options.pages; ++i) {
    const int page = next++;
    const int content = next++;
    kids += std::to_string(page) + " 0 R ";
    std::string pageText = "<< /Type /Page /Parent 2 0 R /MediaBox " + box(options.mediaBox);
    if (options.cropBox) pageText += " /CropBox " + box(options.crop);
    if (options.rotate != 0) pageText += " /Rotate " + std::to_string(options.rotate);
    if (!options.pageExtra.empty()) pageText += " " + options.pageExtra;
    pageText += " /Resources << /Font << /F1 3 0 R >> " + options.resourcesExtra +
                " >> /Contents " + std::to_string(content) + " 0 R >>";
    objects[page] = pageText;
    // The text position is relative to the lower left corner of the media box, so a box that does
    // not start at 0 0 still shows the text.
    const std::string stream = "BT /F1 18 Tf " + number(options.mediaBox[0] + 72) + " " +
                               number(options.mediaBox[1] + 400) + " Td (Velmora test page " +
                               std::to_string(i + 1) + ") Tj ET" + options.contentExtra;
    // /Length counts the stream bytes alone, without the line break before endstream.
    objects[content] =
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  }
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (options.inlineAcroForm) catalog += " /AcroForm << /Fields [] /DA (/Helv 0 Tf 0 g) >>";
  if (options.paddingBytes > 0) {
    const int padding = next++;
    std::string data(options.paddingBytes, '\0');
    // The fixed seed gives the same padding on every run, so files of equal options are byte for
    // byte equal.
    std::mt19937 random(42);
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    objects[padding] =
        "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    // The reference from the catalog keeps the padding reachable; QPDFWriter drops objects that
    // nothing refers to.
    catalog +=
        " /PieceInfo << /VelmoraPadding << /Private " + std::to_string(padding) + " 0 R >> >>";
  }
  if (options.extra) {
    // The callback must build its references from the number it is given, because its objects are
    // numbered from there in the order returned. With one page and no padding that number is 7;
    // padding moves it to 8.
    auto [catalogEntries, extraObjects] = options.extra(next);
    catalog += " " + catalogEntries;
    for (std::string& text : extraObjects) objects[next++] = std::move(text);
  }
  catalog += " >>";
  // Stored only now, because the padding and the extra entries above still add to the catalog
  // text.
  objects[1] = catalog;
  objects[pagesRef] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(options.pages) + " >>";
  objects[fontRef] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[infoRef] = "<< /Producer (Velmora test fixtures) >>";

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  if (!options.bodyComment.empty()) out += options.bodyComment + "\n";
  // Indexed by object number. Slot 0 stays unused, since object 0 is the head of the free list and
  // is written separately.
  std::vector<std::size_t> offsets(static_cast<std::size_t>(next), 0);
  for (const auto& [id, text] : objects) {
    offsets[static_cast<std::size_t>(id)] = out.size();
    out += std::to_string(id) + " 0 obj\n" + text + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Each table entry must be exactly 20 bytes: ten digits, a space, five digits, a space, a letter
  // and the two-byte line end. Readers find entries by multiplying, so a shorter line end would
  // break the table.
  out += "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f\r\n";
  for (int id = 1; id < next; ++id) {
    char entry[32];
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n",
                  offsets[static_cast<std::size_t>(id)]);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(options.trailerSize.value_or(next)) +
         " /Root 1 0 R /Info 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
         "<0123456789ABCDEF0123456789ABCDEF>] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF";
  if (options.trailingNewline) out += "\n";
  return bytesOf(out);
}

namespace {

// makeClassicPdf numbers the catalog 1, the page tree 2, the font 3, the
// information dictionary 4 and the first page 5.
constexpr int kFirstPage = 5;
const std::string kPage = std::to_string(kFirstPage) + " 0 R";

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

}  // namespace

Bytes makePdfWithOpenAction() {
  PdfFixtureOptions options;
  options.extra = [](int) {
    return std::pair{"/OpenAction [" + kPage + " /Fit]", std::vector<std::string>{}};
  };
  return makeClassicPdf(options);
}

// The zeros belong together: the page's /StructParents 0 selects key 0 in the parent tree, and
// /MCID 0 selects the first item of the array there, which is the paragraph. The paragraph points
// back with /K 0.
Bytes makeTaggedPdf() {
  PdfFixtureOptions options;
  options.pageExtra = "/StructParents 0 /Tabs /S";
  options.contentExtra =
      " /P << /MCID 0 >> BDC BT /F1 12 Tf 72 360 Td (A tagged paragraph) Tj "
      "ET EMC";
  options.extra = [](int first) {
    const int root = first;
    const int paragraph = first + 1;
    const int parentTree = first + 2;
    return std::pair{
        "/MarkInfo << /Marked true >> /StructTreeRoot " + ref(root) + " /Lang (en)",
        std::vector<std::string>{
            "<< /Type /StructTreeRoot /K [" + ref(paragraph) + "] /ParentTree " + ref(parentTree) +
                " /ParentTreeNextKey 1 >>",
            "<< /Type /StructElem /S /P /P " + ref(root) + " /Pg " + kPage + " /K 0 >>",
            "<< /Nums [0 [" + ref(paragraph) + "]] >>",
        }};
  };
  return makeClassicPdf(options);
}

Bytes makePdfWithBookmark() {
  PdfFixtureOptions options;
  options.extra = [](int first) {
    const int outlines = first;
    const int item = first + 1;
    return std::pair{
        "/Outlines " + ref(outlines) + " /PageMode /UseOutlines",
        std::vector<std::string>{
            "<< /Type /Outlines /First " + ref(item) + " /Last " + ref(item) + " /Count 1 >>",
            "<< /Title (Page 1) /Parent " + ref(outlines) + " /Dest [" + kPage + " /Fit] >>",
        }};
  };
  return makeClassicPdf(options);
}

std::vector<NamedPdf> pdfsReachingThePageFromTheCatalog() {
  std::vector<NamedPdf> out;
  out.push_back({"open action", makePdfWithOpenAction()});
  out.push_back({"structure tree", makeTaggedPdf()});
  out.push_back({"bookmark", makePdfWithBookmark()});
  return out;
}

Bytes rewriteWithObjectStreams(BytesView pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("fixture.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  // A static /ID instead of a generated one keeps the output the same from run to run.
  writer.setStaticID(true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

namespace {

// QPDF reads from the caller's memory without copying it, so the bytes behind pdf must outlive the
// returned object.
std::unique_ptr<QPDF> openFixture(BytesView pdf) {
  auto qpdf = std::make_unique<QPDF>();
  qpdf->setSuppressWarnings(true);
  qpdf->processMemoryFile("fixture.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  return qpdf;
}

}  // namespace

int nextObjectNumber(BytesView pdf) {
  auto qpdf = openFixture(pdf);
  int highest = 0;
  for (const auto& [id, entry] : qpdf->getXRefTable()) highest = std::max(highest, id.getObj());
  auto size = qpdf->getTrailer().getKey("/Size");
  // Takes the larger of the two, so a new object collides neither with a used number nor with a
  // declared /Size. Highest object 6 with /Size 7 gives 7; with /Size 20 it gives 20.
  return std::max(highest + 1, size.isInteger() ? static_cast<int>(size.getIntValue()) : 0);
}

std::string objectText(BytesView pdf, int number) {
  auto qpdf = openFixture(pdf);
  // unparseResolved writes the object's own value; a plain unparse would give only its reference,
  // such as "6 0 R".
  return qpdf->getObjectByID(number, 0).unparseResolved();
}

Bytes appendIncrementalUpdate(BytesView pdf,
                              const std::vector<std::pair<int, std::string>>& objects) {
  auto qpdf = openFixture(pdf);
  const std::string text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  const std::size_t marker = text.rfind("startxref");
  // The last startxref belongs to the newest section, and the number after its nine letters
  // becomes /Prev. The input must contain one; stoll skips the line break before the digits.
  const long long previous = std::stoll(text.substr(marker + 9));
  int size = nextObjectNumber(pdf);
  std::string out = text;
  // Must come before any offset is taken, as it moves everything appended by one byte.
  if (out.back() != '\n') out += "\n";
  std::vector<std::pair<int, std::size_t>> offsets;
  for (const auto& [number, value] : objects) {
    offsets.emplace_back(number, out.size());
    out += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
    // Replacing object 6 in a file of size 7 leaves 7; adding object 12 raises it to 13.
    size = std::max(size, number + 1);
  }
  const std::size_t xref = out.size();
  out += "xref\n";
  for (const auto& [number, offset] : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", offset);
    // Each object gets a subsection of its own, so the numbers need not be consecutive.
    out += std::to_string(number) + " 1\n" + entry;
  }
  // As every writer of updates does, the document information stays.
  const std::string info = qpdf->getTrailer().hasKey("/Info")
                               ? " /Info " + qpdf->getTrailer().getKey("/Info").unparse()
                               : "";
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " +
         qpdf->getTrailer().getKey("/Root").unparse() + info + " /Prev " +
         std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytesOf(out);
}

}  // namespace velmora::testing
