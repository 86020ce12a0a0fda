// SPDX-License-Identifier: GPL-3.0-or-later
// What a later revision changed, on small files that each carry one trick
// from the published attacks on PDF signatures (or one thing real producers
// do that is no change at all): every case names exactly the changes the
// comparison must report, no more and no fewer.

#include "pdf/revision_analysis.hpp"

#include "testing/pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velmora::pdf::test {
namespace {

using Kind = RevisionChange::Kind;

// One change as the table states it.
struct Expected {
  Kind kind;
  // Counted from 1. A change that belongs to the file as a whole, such as a catalog entry or a
  // filled field, is stated with 0; a widget that goes wrong on its page carries that page's
  // number.
  int page = 0;
  std::string detail = {};
  // True on rows where a signed signature's widget paints something. An unsigned field that paints
  // is stated by a formChanged row instead and leaves this false.
  bool drawn = false;
};

// Turns a kind into the word that enters the comparison text, so two kinds sharing a word could no
// longer be told apart by a test. The switch has no default, which lets a compiler that warns
// about unhandled enumerators point out a new kind here.
std::string kindName(Kind kind) {
  switch (kind) {
    case Kind::dss:
      return "dss";
    case Kind::signatureFieldAdded:
      return "signatureFieldAdded";
    case Kind::signatureFieldSigned:
      return "signatureFieldSigned";
    case Kind::signatureChanged:
      return "signatureChanged";
    case Kind::formFilled:
      return "formFilled";
    case Kind::formChanged:
      return "formChanged";
    case Kind::annotationAdded:
      return "annotationAdded";
    case Kind::annotationChanged:
      return "annotationChanged";
    case Kind::annotationRemoved:
      return "annotationRemoved";
    case Kind::pageContent:
      return "pageContent";
    case Kind::pageResources:
      return "pageResources";
    case Kind::pageChanged:
      return "pageChanged";
    case Kind::pageAdded:
      return "pageAdded";
    case Kind::pageRemoved:
      return "pageRemoved";
    case Kind::catalogChanged:
      return "catalogChanged";
    case Kind::metadata:
      return "metadata";
    case Kind::signatureOverlaps:
      return "signatureOverlaps";
  }
  return "?";
}

// Folds all four fields into one line of text, so comparing lines compares whole changes. A filled
// field gives "formFilled p0 [invoice.amount]", a visible new signature "signatureFieldAdded p0
// [Seal] drawn".
std::string shown(Kind kind, int page, const std::string& detail, bool drawn) {
  return kindName(kind) + " p" + std::to_string(page) + " [" + detail + "]" +
         (drawn ? " drawn" : "");
}

// A multiset drops the order in which changes were found but keeps repeats, so the same change
// reported twice fails a row that names it once.
std::multiset<std::string> shown(const std::vector<RevisionChange>& changes) {
  std::multiset<std::string> out;
  for (const auto& change : changes)
    out.insert(shown(change.kind, change.pageNumber, change.detail, change.drawn));
  return out;
}

std::multiset<std::string> shown(const std::vector<Expected>& changes) {
  std::multiset<std::string> out;
  for (const auto& change : changes)
    out.insert(shown(change.kind, change.page, change.detail, change.drawn));
  return out;
}

std::string listed(const std::multiset<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += "\n  " + item;
  return out.empty() ? "\n  (none)" : out;
}

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// An update with objects of any generation: the fixtures' own writer knows
// generation 0 only, and a renumbered object is one of the tricks.
Bytes appendWithGenerations(const Bytes& pdf,
                            const std::vector<std::tuple<int, int, std::string>>& objects) {
  const std::string text(pdf.begin(), pdf.end());
  // An updated file holds a startxref for each revision, and the last is the newest. The 9 skips
  // the word itself, stoll passes over the line break after it, and the number becomes this
  // update's /Prev. The input must therefore end like a finished PDF.
  const std::size_t marker = text.rfind("startxref");
  const long long previous = std::stoll(text.substr(marker + 9));
  std::string out = text;
  if (out.back() != '\n') out += "\n";
  std::vector<std::pair<int, std::pair<int, std::size_t>>> offsets;
  for (const auto& [number, generation, value] : objects) {
    // The offset is taken before the object is appended, so it points at the first digit of its
    // number, where a cross-reference entry has to lead.
    offsets.push_back({number, {generation, out.size()}});
    out +=
        std::to_string(number) + " " + std::to_string(generation) + " obj\n" + value + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list. Entries of a classic table are 20 bytes long, which is
  // why these lines end in both a carriage return and a line feed.
  out += "xref\n0 1\n0000000000 65535 f\r\n";
  int size = 0;
  for (const auto& [number, entry] : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu %05d n\r\n", entry.second, entry.first);
    // Each object gets a subsection of its own, such as "10 1", so the numbers need be neither
    // sorted nor consecutive.
    out += std::to_string(number) + " 1\n" + line;
    size = std::max(size, number + 1);
  }
  // /Size may not fall below what the earlier revision used: rewriting object 10 alone would give
  // 11, although the invoice already has an object 11.
  size = std::max(size, testing::nextObjectNumber(pdf));
  // The catalog is named as object 1 and the information dictionary as object 4, so the function
  // fits only files laid out like the fixtures.
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 4 0 R /Prev " +
         std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

// /Length counts the bytes of `data` alone, without the line break put before endstream, so the
// text must be passed exactly as it should be read.
std::string stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The default box is 200 by 30, the size of the amount's rectangle [200 300 400 330]; cases that
// paint over the page pass the page's own size. The font resource is the fixture's object 3 under
// the name /Helv, which the drawn text selects.
std::string form(const std::string& data, const char* box = "0 0 200 30") {
  return stream(std::string("/Type /XObject /Subtype /Form /BBox [") + box +
                    "] /Resources << /Font << /Helv 3 0 R >> >>",
                data);
}

// A one-page invoice: a parent field "invoice" whose value its field
// "amount" inherits, the amount's widget, a form XObject the page draws, a
// reference to an XObject the file does not define (40), and a widget whose
// /Parent is the invoice but which the invoice does not list.
//   7 invoice, 8 amount (field and widget), 9 its appearance, 10 the
//   page's form XObject, 11 the unlisted widget.
Bytes invoice() {
  // The rows below write these object numbers out, so the list of objects must keep its order. The
  // form's /Fields names only the parent, object 7; the parent lists the amount, object 8, and
  // object 11 is reached only from the page's /Annots.
  testing::PdfFixtureOptions options;
  options.pageExtra = "/Annots [8 0 R 11 0 R]";
  // /Xu points at object 40, which is not written, yet the page's content draws it as well as /X1.
  // A reference to an undefined object counts as null in PDF, so nothing shows for it until an
  // update defines the object.
  options.resourcesExtra = "/XObject << /X1 10 0 R /Xu 40 0 R >>";
  options.contentExtra = " q /X1 Do Q q /Xu Do Q";
  options.extra = [](int first) {
    // One page takes the objects up to 6, so the extras begin at 7. A fixture that used more
    // numbers would make the literal references below point at the wrong objects, and this check
    // shows that directly.
    EXPECT_EQ(first, 7);
    return std::pair{
        std::string("/AcroForm << /Fields [7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 "
                    "R >> >> >>"),
        std::vector<std::string>{
            "<< /T (invoice) /FT /Tx /V (1000 EUR) /Kids [8 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (amount) /F 4 /P 5 0 R "
            "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) /AP << /N 9 0 R >> >>",
            form("/Tx BMC BT /Helv 12 Tf 4 8 Td (1000 EUR) Tj ET EMC"),
            form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20"),
            "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /F 4 /P 5 0 R /Rect [0 0 0 0] >>",
        }};
  };
  return testing::makeClassicPdf(options);
}

// The amount's widget without its appearance, which `more` brings along with whatever else the
// case changes. The fixed part repeats invoice(), so a difference found in the object comes from
// `more`; with only the old /AP the object would say the same as before.
std::string amountWidget(const std::string& more) {
  return "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (amount) /F 4 /P 5 0 R "
         "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) " +
         more + " >>";
}

// The invoice's catalog with the form's entries replaced.
std::string invoiceCatalog(const std::string& form) {
  return "<< /Type /Catalog /Pages 2 0 R /AcroForm << " + form + " >> >>";
}

// The entries as invoice() writes them. Rows that add a field cut the leading /Fields entry off
// with substr and put their own list before the rest, so that entry has to stay first and keep its
// exact spelling.
const std::string kInvoiceForm =
    "/Fields [7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >>";

// The page with more annotations.
std::string invoicePage(const std::string& annots) {
  // Repeats the invoice's page with its two annotations and puts `annots` after them. Box,
  // resources and contents have to match what the fixture wrote; a difference would show up as an
  // extra page change in the rows that use it.
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [8 0 R 11 0 R " + annots +
         "] /Resources << /Font << /F1 3 0 R >> /XObject << /X1 10 0 R /Xu 40 0 R >> >> "
         "/Contents 6 0 R >>";
}

struct Case {
  const char* name;
  Bytes earlier;
  Bytes later;
  // The full list of changes to expect. In the large table an empty list also keeps the row out of
  // the loop, so a row expecting no change belongs in a check of its own.
  std::vector<Expected> changes;
};

void check(const Case& row) {
  SCOPED_TRACE(row.name);
  const auto found = shown(compareRevisions(row.earlier, row.later));
  const auto expected = shown(row.changes);
  EXPECT_EQ(found, expected) << "found:" << listed(found) << "\nexpected:" << listed(expected);
}

// The rows work on two starting files. Those on `base` alter the invoice and take new numbers from
// `next`; those in a lambda mostly begin with the plain one-page file and build their own earlier
// revision with an update. That first update is part of the state compared against, so only what
// the second one does may be reported.
TEST(RevisionAnalysisTest, EachPublishedTrickIsAChangeNamedByWhatItTouches) {
  const Bytes base = invoice();
  const int next = testing::nextObjectNumber(base);
  // White over the full A4 page and then a new sum on top, so an appearance with this content
  // replaces what the reader sees without the page's own content stream changing.
  const std::string whiteBox =
      "1 1 1 rg 0 0 595 842 re f BT /Helv 18 Tf 72 400 Td (Pay 1000000 "
      "EUR) Tj ET";
  // The expected kind follows from what a change does to the reader's view. The rows on the amount
  // show it: a new value with a new appearance in the same rectangle is formFilled, while a larger
  // rectangle, a script or a value inherited from a changed parent is formChanged.
  const std::vector<Case> cases = {
      {"an XObject the signed page refers to, undefined, is defined later",
       base,
       testing::appendIncrementalUpdate(
           base, {{40, form("BT /Helv 12 Tf 0 5 Td (Fee: 250000 EUR) Tj ET", "0 0 300 20")}}),
       {{Kind::pageResources, 1, "an object it refers to was defined later"}}},
      {"an XObject the signed page names is defined as null, then redefined",
       [&] {
         // The earlier file already holds the null, so the update turns a defined null into a
         // form. The expected row is the same as for an object that was not defined at all.
         return testing::appendIncrementalUpdate(base, {{40, "null"}});
       }(),
       testing::appendIncrementalUpdate(
           testing::appendIncrementalUpdate(base, {{40, "null"}}),
           {{40, form("BT /Helv 12 Tf 0 5 Td (Fee: 250000 EUR) Tj ET", "0 0 300 20")}}),
       {{Kind::pageResources, 1, "an object it refers to was defined later"}}},
      {"a widget no field lists gets a page-sized appearance",
       base,
       testing::appendIncrementalUpdate(
           base, {{11,
                   "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /F 4 /P 5 0 R /Rect [0 0 "
                   "595 842] /AP << /N " +
                       ref(next) + " >> >>"},
                  {next, form(whiteBox, "0 0 595 842")}}),
       {{Kind::formChanged, 1, "a widget of no field"}}},
      {"the page's XObject written again under a new generation",
       base,
       appendWithGenerations(base, {{10, 1, form("", "0 0 300 20")}}),
       {{Kind::pageResources, 1, "an object it uses was renumbered"}}},
      {"the value a field inherits from its parent",
       base,
       testing::appendIncrementalUpdate(
           base, {{7, "<< /T (invoice) /FT /Tx /V (1000000 EUR) /Kids [8 0 R] >>"}}),
       {{Kind::formChanged, 0, "invoice"}, {Kind::formChanged, 0, "invoice.amount"}}},
      {"the form's default appearance",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R] /DA (/Helv 30 Tf 1 0 0 rg) /DR << /Font << "
                                     "/Helv 3 0 R >> >>")}}),
       {{Kind::formChanged, 0, "/DA"}}},
      {"the form's default font replaced by one whose digits are remapped",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
                                     ref(next) + " >> >>")},
                  {next, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}),
       {{Kind::formChanged, 0, "/DR"}}},
      {"a value filled while its widget grows over the page",
       base,
       testing::appendIncrementalUpdate(
           base, {{8,
                   "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (amount) /V (1 EUR) /F "
                   "4 /P 5 0 R /Rect [0 0 595 842] /DA (/Helv 12 Tf 0 g) /AP << /N 9 0 R >> "
                   ">>"}}),
       {{Kind::formChanged, 0, "invoice.amount"}}},
      {"JavaScript put in a widget's additional actions",
       base,
       testing::appendIncrementalUpdate(
           base, {{8, amountWidget("/AP << /N 9 0 R >> /AA << /PO << /S /JavaScript /JS "
                                   "(this.getField\\('amount'\\).value = 1) >> >>")}}),
       {{Kind::formChanged, 0, "invoice.amount"}}},
      {"a field filled: its value and its own appearance",
       base,
       testing::appendIncrementalUpdate(
           base, {{8, amountWidget("/V (1200 EUR) /AP << /N " + ref(next) + " >>")},
                  {next, form("/Tx BMC BT /Helv 12 Tf 4 8 Td (1200 EUR) Tj ET EMC")}}),
       {{Kind::formFilled, 0, "invoice.amount"}}},
      {"an unsigned signature field whose appearance paints over the page",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) +
                                     "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >>")},
                  {5, invoicePage(ref(next))},
                  {next,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /F 4 /P 5 0 R "
                   "/Rect [0 0 595 842] /AP << /N " +
                       ref(next + 1) + " >> >>"},
                  {next + 1, form(whiteBox, "0 0 595 842")}}),
       {{Kind::formChanged, 1, "an unsigned signature field draws: Approval"},
        {Kind::signatureFieldAdded, 0, "Approval"}}},
      {"an invisible document timestamp",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) + "] /SigFlags 3 " +
                                     kInvoiceForm.substr(std::string("/Fields [7 0 R]").size()))},
                  {5, invoicePage(ref(next))},
                  {next,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (DocTS) /F 132 /P 5 0 R "
                   "/Rect [0 0 0 0] /V " +
                       ref(next + 1) + " >>"},
                  {next + 1, "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00> >>"}}),
       {{Kind::signatureFieldAdded, 0, "DocTS"}}},
      {"a visible signature laid over the amount's widget",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) + "] /SigFlags 3 " +
                                     kInvoiceForm.substr(std::string("/Fields [7 0 R]").size()))},
                  {5, invoicePage(ref(next))},
                  {next,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal) /F 4 /P 5 0 R "
                   "/Rect [250 290 450 340] /V " +
                       ref(next + 1) + " /AP << /N " + ref(next + 2) + " >> >>"},
                  {next + 1, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                  {next + 2, form("0 0 1 rg 0 0 200 50 re f")}}),
       {{Kind::signatureFieldAdded, 0, "Seal", true}, {Kind::signatureOverlaps, 1, "Seal"}}},
      {"the page's content replaced",
       base,
       testing::appendIncrementalUpdate(base, {{6, stream("",
                                                          "BT /F1 18 Tf 72 400 Td (Void) Tj "
                                                          "ET")}}),
       {{Kind::pageContent, 1}}},
      // Objects a rule explains in one role, used by a page in another.
      [&] {
        // Objects 1 to 6 are the catalog, the page tree, the font, the document information, the
        // page and its content, so 7 is the first free number in the rows built on the plain file.
        const Bytes plain = testing::makeClassicPdf();
        // Object 7 is the /XObject dictionary of the form's default resources and of the page
        // alike. The page draws /X1 through it, while the form has no field that could draw with
        // it.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /XObject "
                     "7 0 R >> >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject 7 0 R >> /Contents 6 0 R >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /X1 Do Q")},
                    {7, "<< /X1 8 0 R >>"},
                    {8, form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20")}});
        // Pointing /X1 at object 9 swaps what the page paints although neither the page object nor
        // its content stream is written again. The row names the page's resources and no form
        // change.
        return Case{"the form's default resources share the page's XObject dictionary",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /X1 9 0 R >>"}, {9, form(whiteBox, "0 0 595 842")}}),
                    {{Kind::pageResources, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR 7 0 R >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 7 0 R "
                     "/Contents 6 0 R >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /X1 Do Q")},
                    {7, "<< /Font << /F1 3 0 R >> /XObject << /X1 8 0 R >> >>"},
                    {8, form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20")}});
        // The shared object is now the whole resource dictionary. Its font entry stays as it was
        // and only /X1 moves from 8 to 9, so the page's resources are the one thing to report.
        return Case{"the form's default resources are the page's resources",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /Font << /F1 3 0 R >> /XObject << /X1 9 0 R >> >>"},
                                  {9, form(whiteBox, "0 0 595 842")}}),
                    {{Kind::pageResources, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 7 0 R /Annots 7 0 R >>"},
                    {7, "[6 0 R]"}});
        // Object 7 is read by /Contents as a list of streams and by /Annots as a list of
        // annotations. The new entry, object 8, is a stream the page runs after object 6, so the
        // row expects pageContent and no annotationAdded beside it.
        return Case{"the page's annotation list is also its content array",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "[6 0 R 8 0 R]"},
                                  {8, stream("",
                                             "1 1 1 rg 0 0 595 842 re f BT /F1 18 Tf 72 400 "
                                             "Td (Pay 1000000 EUR) Tj ET")}}),
                    {{Kind::pageContent, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 7 0 R >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 7 0 R >>"},
                    {7, "[6 0 R]"}});
        // Read from the form, the longer array looks like an added field. Read from the page it
        // adds a stream that covers the text, and that is the only change expected.
        return Case{"the form's field list is also the page's content array",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "[6 0 R 8 0 R]"},
                                  {8, stream("",
                                             "1 1 1 rg 0 0 595 842 re f BT /F1 18 Tf 72 400 "
                                             "Td (Pay 1000000 EUR) Tj ET")}}),
                    {{Kind::pageContent, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The page's /XObject is the catalog itself, object 1, so `/Metadata Do` in the content
        // draws whatever the catalog's /Metadata entry names. In this revision that is an XMP
        // stream and not a form.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject 1 0 R >> /Contents 6 0 R >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /Metadata Do Q")},
                    {7, stream("/Type /Metadata /Subtype /XML",
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")}});
        // The new /Metadata is a form. The catalog's side is reported as metadata, as it would be
        // for an ordinary update, and the page's side separately as a resource change.
        return Case{"the catalog is also the page's XObject dictionary",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>"},
                                  {8, form(whiteBox, "0 0 595 842")}}),
                    {{Kind::metadata, 0, "/Metadata"}, {Kind::pageResources, 1}}};
      }(),
      // Objects the tags, the security store or the document information
      // also name: what else they are decides.
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>"},
                    {4, "<< /Producer (Velmora test fixtures) /Action 7 0 R >>"},
                    {7, "<< /S /GoTo /D [5 0 R /Fit] >>"}});
        // A changed information dictionary alone counts as metadata. Object 7 also decides what
        // happens when the file opens, so the row asks for the catalog change and for no /Info
        // entry.
        return Case{"an open action the document information also names",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}}),
                    {{Kind::catalogChanged, 0, "/OpenAction"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // Object 7 is the name tree of the document's scripts and also an entry in the structure
        // tree's class map. It begins empty, so the earlier file gets no script from it.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 7 0 R >> "
                     "/StructTreeRoot 8 0 R >>"},
                    {7, "<< /Names [] >>"},
                    {8, "<< /Type /StructTreeRoot /K [] /ClassMap << /C 7 0 R >> >>"}});
        // The update leaves the catalog object alone; the change is still stated under /Names, the
        // catalog key through which the scripts are reached.
        return Case{"the document's scripts, which the structure tree also names",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /Names [(x) 9 0 R] >>"},
                                  {9, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}}),
                    {{Kind::catalogChanged, 0, "/Names"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The page's text sits between BDC and EMC under layer /oc1, object 8. Object 7 is the
        // default layer configuration that turns this layer on, and the security store's /VRI
        // names the same object.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1,
              "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [8 0 R] /D 7 0 R "
              ">> /DSS << /VRI << /ABC 7 0 R >> >> >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> /Properties << /oc1 8 0 R >> >> /Contents 6 0 R >>"},
             {6, stream("", "/OC /oc1 BDC BT /F1 12 Tf 72 300 Td (Secret clause) Tj ET EMC")},
             {7, "<< /ON [8 0 R] /Order [8 0 R] >>"},
             {8, "<< /Type /OCG /Name (Clauses) >>"}});
        // With object 8 under /OFF instead of /ON the clause disappears while the page's stream
        // stays the same. No dss change is expected beside the catalog's, although the store's
        // entry leads to the rewritten object.
        return Case{
            "the layers shown, a configuration the security store also names",
            earlier,
            testing::appendIncrementalUpdate(earlier, {{7, "<< /OFF [8 0 R] /Order [8 0 R] >>"}}),
            {{Kind::catalogChanged, 0, "/OCProperties"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{4, "<< /Producer (Velmora test fixtures) /Action 7 0 R >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [8 0 R] >>"},
                    {7, "<< /S /URI /URI (https://example.org/) >>"},
                    {8, "<< /Type /Annot /Subtype /Link /Rect [72 390 300 420] /A 7 0 R >>"}});
        // The annotation object is not written again, only the action it refers to, which turns
        // from a web address into a script. The change is stated on page 1, where the link stands.
        return Case{"a link's action, which the document information also names",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}}),
                    {{Kind::annotationChanged, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // Object 7 is field and widget in one; flag 65536 makes the /Btn field a push button,
        // which holds no value.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>"},
                    {4, "<< /Producer (Velmora test fixtures) /Action 8 0 R >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /F 4 /P 5 0 "
                     "R /Rect [200 300 400 330] /A 8 0 R >>"},
                    {8, "<< /S /URI /URI (https://example.org/) >>"}});
        // With no value to hold, the button cannot be filled in: its action changed, and the row
        // expects formChanged under the field's name, on no page.
        return Case{"a push button's action, which the document information also names",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{8, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}}),
                    {{Kind::formChanged, 0, "go"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject << /Xu 40 0 R >> >> /Contents 6 0 R >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /Xu Do Q")},
                    {7, "<< /Type /StructTreeRoot /K [40 0 R] >>"}});
        // Defining object 40 makes the page's `/Xu Do` paint. The detail is the same as for the
        // invoice's undefined object, so the second reference from the structure tree makes no
        // difference.
        return Case{
            "an undefined XObject of the page, also a kid of the structure tree, defined",
            earlier,
            testing::appendIncrementalUpdate(earlier, {{40, form(whiteBox, "0 0 595 842")}}),
            {{Kind::pageResources, 1, "an object it refers to was defined later"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{2, "<< /Type /Pages /Kids [5 0 R] /Count 1 /CropBox 7 0 R >>"},
                    {4, "<< /Producer (Velmora test fixtures) /Box 7 0 R >>"},
                    {7, "[0 0 595 842]"}});
        // The page has no crop box of its own and takes the one its parent, object 2, refers to,
        // which shrinks from the full page to 10 by 10 units. Neither page nor parent is
        // rewritten, yet the change is stated on the inheriting page, with the key as detail.
        return Case{"the crop box pages inherit, which the document information also names",
                    earlier,
                    testing::appendIncrementalUpdate(earlier, {{7, "[0 0 10 10]"}}),
                    {{Kind::pageChanged, 1, "/CropBox"}}};
      }(),
      // A field or an annotation the page draws with.
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The field dictionary in object 7 doubles as the page's /XObject dictionary, so `/V Do`
        // draws the field's value, a form.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject 7 0 R >> /Contents 6 0 R >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /V Do Q")},
                    {7, "<< /FT /Tx /T (note) /V 8 0 R >>"},
                    {8, form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20")}});
        // Both roles count here: to the form a new value is a filling, to the page it is another
        // picture. The first row alone would not say that the page is painted over.
        return Case{
            "a field whose value (a stream) the page draws as an XObject, filled",
            earlier,
            testing::appendIncrementalUpdate(earlier, {{7, "<< /FT /Tx /T (note) /V 9 0 R >>"},
                                                       {9, form(whiteBox, "0 0 595 842")}}),
            {{Kind::formFilled, 0, "note"}, {Kind::pageResources, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject 7 0 R >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /X1 Do Q")},
                    {7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /X1 8 0 R >>"},
                    {8, form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20")}});
        return Case{
            "an annotation that is also the page's XObject dictionary, changed",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /X1 9 0 R >>"},
                          {9, form(whiteBox, "0 0 595 842")}}),
            // What the page draws changed: that the annotation is the same
            // object says nothing more.
            {{Kind::pageResources, 1}}};
      }(),
      [&] {
        // Starts from the invoice. The free-text note covers the page and uses object 9, the
        // amount's own appearance, so the two show the same drawing.
        const Bytes earlier = testing::appendIncrementalUpdate(
            base, {{5, invoicePage(ref(next))},
                   {next,
                    "<< /Type /Annot /Subtype /FreeText /Rect [0 0 595 842] /DA (/Helv 12 "
                    "Tf 0 g) /Contents (note) /AP << /N 9 0 R >> >>"}});
        // Object 9 is rewritten in place, so the amount still inherits 1000 EUR while its
        // appearance draws 1000000 EUR. Unlike the rows for a filled field, this one carries a
        // page number.
        return Case{
            "an appearance a widget shares with another annotation, changed in place",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{9, form("/Tx BMC BT /Helv 12 Tf 4 8 Td (1000000 EUR) Tj ET EMC")}}),
            // Not a filling: the same appearance shows on a comment too.
            {{Kind::formChanged, 1, "invoice.amount"}}};
      }(),
      // What a reader resolves to nothing, and the page tree as readers walk it.
      {"the page's content written again as null",
       base,
       testing::appendIncrementalUpdate(base, {{6, "null"}}),
       {{Kind::pageContent, 1}}},
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{2, "<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 2 >>"},
                    {7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 8 0 R >>"},
                    {8, stream("", "BT /F1 18 Tf 72 400 Td (Page 2: liability) Tj ET")}});
        // /Kids still lists both pages, but with /Count 1 a reader that goes by the count shows
        // only the first, so the second is stated as removed.
        return Case{"the page count lowered under the same kids",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{2, "<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 1 >>"}}),
                    {{Kind::pageRemoved, 2}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The plain file is the earlier revision itself. Object 7 slips in between the page tree's
        // root and the page, whose /Parent still names object 2, so only a walk down through /Kids
        // meets the /Rotate and /CropBox it brings. Each of the two keys gets its own row.
        return Case{"a page tree node put above the page through /Kids alone",
                    plain,
                    testing::appendIncrementalUpdate(
                        plain, {{2, "<< /Type /Pages /Kids [7 0 R] /Count 1 >>"},
                                {7,
                                 "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate "
                                 "180 /CropBox [0 0 100 100] >>"}}),
                    {{Kind::pageChanged, 1, "/Rotate"}, {Kind::pageChanged, 1, "/CropBox"}}};
      }(),
      // The form's tree, its defaults, and widgets leaving their page.
      {"a field taken out of its parent's kids",
       base,
       testing::appendIncrementalUpdate(base,
                                        {{7, "<< /T (invoice) /FT /Tx /V (1000 EUR) /Kids [] >>"}}),
       {{Kind::formChanged, 0, "invoice"},
        {Kind::formChanged, 0, "field removed: invoice.amount"}}},
      {"a parent with another value put between a field and its parent",
       base,
       testing::appendIncrementalUpdate(
           base, {{7, "<< /T (invoice) /FT /Tx /V (1000 EUR) /Kids [" + ref(next) + "] >>"},
                  {next, "<< /T (due) /Parent 7 0 R /V (1000000 EUR) /Kids [8 0 R] >>"}}),
       {{Kind::formChanged, 0, "invoice"}, {Kind::formChanged, 0, "invoice.amount"}}},
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The form has no /DR, and the field's /DA asks for a font /Amt that is defined nowhere.
        // /NeedAppearances is set and the widget has no /AP, so drawing the value is left to the
        // reader.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                     "/NeedAppearances true >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000000) /F 4 "
                     "/P 5 0 R /Rect [200 300 400 330] /DA (/Amt 12 Tf 0 g) >>"}});
        // The new font maps code 48, the digit 0, to a space, so the unchanged value 1000000 would
        // be drawn as a lone 1. The field object is not touched; the change is stated under the
        // form's /DR.
        return Case{
            "default resources given where there were none define a font fields name",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{1,
                           "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                           "/NeedAppearances true /DR << /Font << /Amt 8 0 R >> >> >> >>"},
                          {8,
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
                           "/BaseEncoding /WinAnsiEncoding /Differences [48 /space] >> >>"}}),
            {{Kind::formChanged, 0, "/DR"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // Neither the field nor the form has a /DA, so nothing says in which font, size or colour
        // the value is drawn.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                     "/NeedAppearances true /DR << /Font << /Helv 3 0 R >> >> >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000000) /F 4 "
                     "/P 5 0 R /Rect [200 300 400 330] >>"}});
        // The form's /DA reaches the field by inheritance: at 40 points and in red the value is
        // drawn differently although its own object stays as it was.
        return Case{"a default appearance given where there was none, for a field without one",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{1,
                                   "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                                   "/NeedAppearances true /DR << /Font << /Helv 3 0 R >> >> "
                                   "/DA (/Helv 40 Tf 1 0 0 rg) >> >>"}}),
                    {{Kind::formChanged, 0, "/DA"}}};
      }(),
      {"a field's widget taken off its page",
       base,
       testing::appendIncrementalUpdate(
           base, {{5,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [11 0 R] "
                   "/Resources << /Font << /F1 3 0 R >> /XObject << /X1 10 0 R /Xu 40 0 R >> "
                   ">> /Contents 6 0 R >>"}}),
       {{Kind::formChanged, 1, "invoice.amount"}}},
      // What a new signature field brings besides its signature.
      {"a new document timestamp whose widget runs JavaScript when the page opens",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) + "] /SigFlags 3 " +
                                     kInvoiceForm.substr(std::string("/Fields [7 0 R]").size()))},
                  {5, invoicePage(ref(next))},
                  {next,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (DocTS) /F 132 /P 5 0 R "
                   "/Rect [0 0 0 0] /V " +
                       ref(next + 1) +
                       " /AA << /PO << /S /JavaScript /JS (this.getField\\('amount'\\).value = "
                       "1) >> >> >>"},
                  {next + 1, "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00> >>"}}),
       {{Kind::signatureFieldAdded, 0, "DocTS"},
        {Kind::formChanged, 1, "actions on signature field DocTS"}}},
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The signature's widget has the page's size and its appearance paints white and a new
        // sum. One row states the added field with `drawn`, the other that it lies over the page's
        // content. The entries in the catalog and the page that hook the field in add no rows of
        // their own.
        return Case{
            "a new signature whose appearance covers the signed page's text",
            plain,
            testing::appendIncrementalUpdate(
                plain,
                {{1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 3 >> "
                  ">>"},
                 {5,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                  "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                 {7,
                  "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal) /F 4 /P 5 0 R /Rect [0 "
                  "0 595 842] /V 8 0 R /AP << /N 9 0 R >> >>"},
                 {8, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                 {9, form(whiteBox, "0 0 595 842")}}),
            {{Kind::signatureFieldAdded, 0, "Seal", true}, {Kind::signatureOverlaps, 1, "Seal"}}};
      }(),
      // What a second review found.
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 7 0 R >> /Names << "
                     "/JavaScript << /Names 7 0 R >> >> >>"},
                    {7, "[]"}});
        // Read as the form's /Fields, the list in object 7 gains object 8, a signature field named
        // x. Read as a name tree, it pairs the name (x) with a script. Object 8 has the entries
        // for both readings, so both changes must appear.
        return Case{
            "the field list is also the document's script list: a script added as a field",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{7, "[(x) 8 0 R]"},
                          {8, "<< /FT /Sig /T (x) /S /JavaScript /JS (app.alert\\(1\\)) >>"}}),
            {{Kind::signatureFieldAdded, 0, "x"}, {Kind::catalogChanged, 0, "/Names"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // Object 7 lists the form's fields and also the layers turned off; object 8 is a layer
        // that carries /FT and /T like a field.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1,
              "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 7 0 R >> "
              "/OCProperties << /OCGs [8 0 R] /D << /OFF 7 0 R >> >> >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> /Properties << /oc1 8 0 R >> >> /Contents 6 0 R >>"},
             {6, stream("", "/OC /oc1 BDC BT /F1 12 Tf 72 300 Td (Secret clause) Tj ET EMC")},
             {7, "[]"},
             {8, "<< /Type /OCG /Name (Clauses) /FT /Sig /T (Clauses) >>"}});
        // Adding object 8 to the shared array hides the text marked with /oc1. Were the new entry
        // taken for a signature field and nothing more, the hidden clause would go unreported.
        return Case{"the field list is also the layers turned off: a layer hidden as a field",
                    earlier,
                    testing::appendIncrementalUpdate(earlier, {{7, "[8 0 R]"}}),
                    {{Kind::signatureFieldAdded, 0, "Clauses"},
                     {Kind::catalogChanged, 0, "/OCProperties"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
             {7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /S /GoTo /D [5 0 R /Fit] >>"}});
        // Object 7 is a comment on the page and the action run on opening. Its turn from /GoTo to
        // /JavaScript matters through the catalog, so only /OpenAction is named and no
        // annotationChanged row stands beside it.
        return Case{"an annotation that is also the open action, changed",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7,
                                   "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /S "
                                   "/JavaScript /JS (app.alert\\(1\\)) >>"}}),
                    {{Kind::catalogChanged, 0, "/OpenAction"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The stream in object 8 is both the widget's appearance and the script text of
        // /OpenAction. It begins empty, so it neither draws nor runs anything.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> "
                     "/OpenAction << /S /JavaScript /JS 8 0 R >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /F 4 /P 5 0 R "
                     "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) /AP << /N 8 0 R >> >>"},
                    {8, form("")}});
        // Rewriting the appearance in place passes for filling the field, hence formFilled, but
        // the same bytes are now a script, hence the second row.
        return Case{"a field's appearance that is also the open action's script, changed in place",
                    earlier,
                    testing::appendIncrementalUpdate(earlier, {{8, form("app.alert(1);")}}),
                    {{Kind::formFilled, 0, "note"}, {Kind::catalogChanged, 0, "/OpenAction"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        std::string annots, junk;
        // These are comments in objects 20 to 129. They share the appearance dictionary in object
        // 10, whose /D is an array of 20,000 zeros; walking it anew for each comment would mean
        // 2,200,000 numbers.
        for (int i = 0; i < 110; ++i) annots += " " + ref(20 + i);
        for (int i = 0; i < 20000; ++i) junk += "0 ";
        std::vector<std::pair<int, std::string>> objects{
            {1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /XObject 7 0 R >> >> "
             ">>"},
            {5,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 "
             "R >> /XObject 7 0 R >> /Contents 6 0 R /Annots [" +
                 annots + "] >>"},
            {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /X1 Do Q")},
            {7, "<< /X1 8 0 R >>"},
            {8, form("BT /Helv 12 Tf 0 5 Td (Terms: net 30 days) Tj ET", "0 0 300 20")},
            {10, "<< /N 11 0 R /D [" + junk + "] >>"},
            {11, form("")}};
        for (int i = 0; i < 110; ++i)
          objects.push_back(
              {20 + i, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /AP 10 0 R >>"});
        const Bytes earlier = testing::appendIncrementalUpdate(plain, objects);
        // The update changes only what /X1 names. A comparison with a limit on its work has to
        // report the page's resources even when the comments cost that much.
        return Case{"comments that share a long appearance use up the walk before the page's",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{7, "<< /X1 9 0 R >>"}, {9, form(whiteBox, "0 0 595 842")}}),
                    {{Kind::pageResources, 1}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                     "/NeedAppearances true /DR << /Font << /Helv 3 0 R >> >> >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000000) /F 4 "
                     "/P 5 0 R /Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) >>"}});
        // The field has a value but no /AP, so the flag is what asks a reader to draw it, and
        // without it the amount may stay blank. This is formChanged, whereas setting the flag
        // together with a new value, in a later row, is formFilled.
        return Case{"appearances no longer asked for where a field has none",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{1,
                                   "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                                   "/DR << /Font << /Helv 3 0 R >> >> >> >>"}}),
                    {{Kind::formChanged, 0, "/NeedAppearances"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        // The paragraph is marked in the content with MCID 0, and object 8 in the structure tree
        // ties that mark to the page through /Pg and /K. Its /ActualText repeats the drawn words.
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1,
              "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 7 0 R "
              ">>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> >> /Contents 6 0 R /StructParents 0 >>"},
             {6,
              stream("", "/P << /MCID 0 >> BDC BT /F1 18 Tf 72 400 Td (Pay 1000 EUR) Tj ET EMC")},
             {7, "<< /Type /StructTreeRoot /K [8 0 R] >>"},
             {8,
              "<< /Type /StructElem /S /P /P 7 0 R /Pg 5 0 R /K 0 /ActualText (Pay 1000 EUR) >>"}});
        // The drawn page stays the same, but copying the text or having it read aloud would now
        // give 1000000. It is stated as content of page 1, with the key as detail.
        return Case{"the text a tagged paragraph is read and copied as, changed",
                    earlier,
                    testing::appendIncrementalUpdate(
                        earlier, {{8,
                                   "<< /Type /StructElem /S /P /P 7 0 R /Pg 5 0 R /K 0 "
                                   "/ActualText (Pay 1000000 EUR) >>"}}),
                    {{Kind::pageContent, 1, "/ActualText"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        std::string junk;
        // The page gets this array three times, as /Z1 to /Z3, so it holds 270,000 numbers without
        // showing anything more.
        for (int i = 0; i < 90000; ++i) junk += "0 ";
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> /XObject << /Xu 40 0 R >> >> /Contents 6 0 R /Z1 [" +
                         junk + "] /Z2 [" + junk + "] /Z3 [" + junk + "] >>"},
                    {6, stream("", "BT /F1 18 Tf 72 400 Td (Page 1) Tj ET q /Xu Do Q")},
                    {40, "null"}});
        // The length of the page must not keep the reference to object 40 from being noticed: the
        // row has the same kind and detail as the one for the invoice's null.
        return Case{
            "an XObject the page names as null defined past long arrays of the page",
            earlier,
            testing::appendIncrementalUpdate(earlier, {{40, form(whiteBox, "0 0 595 842")}}),
            {{Kind::pageResources, 1, "an object it refers to was defined later"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 3 >> >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
             {7,
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 4 /P 5 0 R "
              "/Rect [72 100 272 140] >>"}});
        // 132 is 128 + 4, the lock bit added to the print bit the field had before. The new flags,
        // the value and the appearance belong to the signing, so they make up one row, and the
        // painted rectangle sets `drawn`.
        return Case{
            "an empty signature field signed as one producer does: locked, its page named",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{7,
                           "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 132 "
                           "/P 5 0 R /Rect [72 100 272 140] /V 8 0 R /AP << /N 9 0 R >> >>"},
                          {8, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                          {9, form("0 0 1 rg 0 0 200 40 re f")}}),
            {{Kind::signatureFieldSigned, 0, "Approver", true}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 3 >> >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
             {7,
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 4 /P 5 0 R "
              "/Rect [72 100 272 140] >>"}});
        // The rectangle [72 100 272 140] collapses to zero size and the appearance has no
        // operators, so the signature is expected without `drawn`. Emptying the rectangle while
        // signing brings no form change.
        return Case{
            "an empty signature field signed invisibly: its rectangle made empty",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{7,
                           "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 4 "
                           "/P 5 0 R /Rect [0 0 0 0] /V 8 0 R /AP << /N 9 0 R >> >>"},
                          {8, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                          {9, form("", "0 0 0 0")}}),
            {{Kind::signatureFieldSigned, 0, "Approver"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain,
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 3 >> >>"},
             {5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
              "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
             {7,
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 4 /P 5 0 R "
              "/Rect [0 0 595 842] >>"}});
        // The page-sized rectangle was there before the signing, but the appearance that now
        // paints in it is new, so the overlap with page 1 is stated as well.
        return Case{
            "a page-sized empty signature field signed with an appearance over the text",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{7,
                           "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approver) /F 4 "
                           "/P 5 0 R /Rect [0 0 595 842] /V 8 0 R /AP << /N 9 0 R >> >>"},
                          {8, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                          {9, form(whiteBox, "0 0 595 842")}}),
            {{Kind::signatureFieldSigned, 0, "Approver", true},
             {Kind::signatureOverlaps, 1, "Approver"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P 5 0 R "
                     "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) /V 8 0 R >>"},
                    {8, "()"}});
        // Only the string in object 8 is written again. The change still has to be traced to the
        // field whose /V refers to it and counted as a filling.
        return Case{"a field whose value is an object of its own, filled in place",
                    earlier,
                    testing::appendIncrementalUpdate(earlier, {{8, "(Jane Doe)"}}),
                    {{Kind::formFilled, 0, "name"}}};
      }(),
      [&] {
        const Bytes plain = testing::makeClassicPdf();
        const Bytes earlier = testing::appendIncrementalUpdate(
            plain, {{1,
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /DR << /Font << "
                     "/Helv 3 0 R >> >> >> >>"},
                    {5,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                     "<< /F1 3 0 R >> >> /Contents 6 0 R /Annots [7 0 R] >>"},
                    {7,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P 5 0 R "
                     "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) >>"}});
        // The update writes a value but no appearance and sets the flag so that readers draw it.
        // The flag goes with the filling and is expected as formFilled under its own key, next to
        // the field's row.
        return Case{
            "a field filled by a tool that asks readers to draw it",
            earlier,
            testing::appendIncrementalUpdate(
                earlier, {{1,
                           "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] "
                           "/NeedAppearances true /DR << /Font << /Helv 3 0 R >> >> >> >>"},
                          {7,
                           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P 5 0 R "
                           "/Rect [200 300 400 330] /DA (/Helv 12 Tf 0 g) /V (Jane Doe) >>"}}),
            {{Kind::formFilled, 0, "name"}, {Kind::formFilled, 0, "/NeedAppearances"}}};
      }(),
      {"an unsigned signature field that paints over the page when printed only",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) +
                                     "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >>")},
                  {5, invoicePage(ref(next))},
                  {next,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /F 36 /P 5 0 R "
                   "/Rect [0 0 595 842] /AP << /N " +
                       ref(next + 1) + " >> >>"},
                  {next + 1, form(whiteBox, "0 0 595 842")}}),
       {{Kind::formChanged, 1, "an unsigned signature field draws: Approval"},
        {Kind::signatureFieldAdded, 0, "Approval"}}},
      {"a document timestamp whose widget paints over the page when pressed",
       base,
       testing::appendIncrementalUpdate(
           base,
           {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) + "] /SigFlags 3 " +
                               kInvoiceForm.substr(std::string("/Fields [7 0 R]").size()))},
            {5, invoicePage(ref(next))},
            {next,
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (DocTS) /F 4 /P 5 0 R "
             "/Rect [0 0 595 842] /V " +
                 ref(next + 1) + " /AP << /N " + ref(next + 2) + " /D " + ref(next + 3) + " >> >>"},
            {next + 1, "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00> >>"},
            {next + 2, form("", "0 0 595 842")},
            {next + 3, form(whiteBox, "0 0 595 842")}}),
       {{Kind::signatureFieldAdded, 0, "DocTS", true}, {Kind::signatureOverlaps, 1, "DocTS"}}},
      {"two new signature fields under one name",
       base,
       testing::appendIncrementalUpdate(
           base, {{1, invoiceCatalog("/Fields [7 0 R " + ref(next) + " " + ref(next + 2) +
                                     "] /SigFlags 3 " +
                                     kInvoiceForm.substr(std::string("/Fields [7 0 R]").size()))},
                  {next, "<< /FT /Sig /T (DocTS) /V " + ref(next + 1) + " >>"},
                  {next + 1, "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00> >>"},
                  {next + 2, "<< /FT /Sig /T (DocTS) /V " + ref(next + 3) + " >>"},
                  {next + 3, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"}}),
       {{Kind::signatureFieldAdded, 0, "DocTS"}, {Kind::formChanged, 0, "two fields named DocTS"}}},
      {"the trailer pointed at a new catalog with a new page tree",
       base,
       testing::appendIncrementalUpdate(
           base, {{next, "<< /Type /Catalog /Pages " + ref(next + 1) + " /AcroForm << " +
                             kInvoiceForm + " >> >>"},
                  {next + 1, "<< /Type /Pages /Kids [" + ref(next + 2) + "] /Count 1 >>"},
                  {next + 2, "<< /Type /Page /Parent " + ref(next + 1) +
                                 " /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
                                 ">> /Contents " +
                                 ref(next + 3) + " >>"},
                  {next + 3, stream("", "BT /F1 18 Tf 72 400 Td (Another text) Tj ET")}}),
       {}},
  };
  // The one row with an empty list is the last, the new catalog. Its update is appended with a
  // trailer that still names object 1, so running it here would not test what its name says.
  for (const Case& row : cases) {
    if (row.changes.empty()) continue;  // checked below: the root moves in its trailer
    check(row);
  }
  // A new catalog is a new trailer's /Root: the appended update above still
  // names the old one, so write the trailer that names the new catalog.
  {
    // This takes the last row of the table, so new rows have to go before it.
    const Bytes& later = cases.back().later;
    std::string text(later.begin(), later.end());
    const std::size_t root = text.rfind("/Root 1 0 R");
    ASSERT_NE(root, std::string::npos);
    // 11 is the length of "/Root 1 0 R". The trailer comes after the update's objects and its
    // cross-reference table, so a longer reference here shifts none of the recorded offsets.
    text.replace(root, 11, "/Root " + ref(next));
    const auto found = shown(compareRevisions(base, Bytes(text.begin(), text.end())));
    // Looks for this one change among those found and ignores the rest, unlike check(), which
    // compares the whole list.
    EXPECT_TRUE(found.count(shown(Kind::pageContent, 1, "page replaced", false)) == 1)
        << listed(found);
  }
}

// The first check shows that routine updates are still reported, but only as metadata; the second
// that objects rewritten with equal contents give no row at all.
TEST(RevisionAnalysisTest, WhatProducersWriteAgainWithoutChangingItIsNoChange) {
  const Bytes plain = testing::makeClassicPdf();
  const int next = testing::nextObjectNumber(plain);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><xmp:ModifyDate>2026-12-19</xmp:ModifyDate>"
      "</x:xmpmeta>";
  // /Metadata, /Version and the information dictionary each get a row of their own, and adding the
  // first two to the catalog brings no catalogChanged row.
  check({"metadata, document information and the version updated",
         plain,
         testing::appendIncrementalUpdate(
             plain,
             {{1, "<< /Type /Catalog /Pages 2 0 R /Version /2.0 /Metadata " + ref(next) + " >>"},
              {next, stream("/Type /Metadata /Subtype /XML", xmp)},
              {4, "<< /Producer (Velmora test fixtures) /ModDate (D:20261219120000Z) >>"}}),
         {{Kind::metadata, 0, "/Metadata"},
          {Kind::metadata, 0, "/Version"},
          {Kind::metadata, 0, "/Info"}}});
  // Numbers have to be compared by value, so that 595.0 equals 595, and dictionaries by key, so
  // that the font's entries may come in any order. The empty list is really compared here, since
  // check() is called without the loop that skips such rows.
  check({"objects written again, 595 written 595.0, an unchanged font twice",
         plain,
         testing::appendIncrementalUpdate(
             plain, {{5,
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0.0 0 595.0 842.00] /Resources "
                      "<< /Font << /F1 3 0 R >> >> /Contents 6 0 R >>"},
                     {3, "<< /Subtype /Type1 /Type /Font /BaseFont /Helvetica >>"}}),
         {}});
}

// The engine's own update on the files whose catalog reaches the page by
// another road than /Pages: only the signature it adds.
TEST(RevisionAnalysisTest, ASignatureOnAPageTheCatalogReachesOtherwiseAddsOnlyItself) {
  for (const auto& [name, pdf] : testing::pdfsReachingThePageFromTheCatalog()) {
    const int next = testing::nextObjectNumber(pdf);
    // The page and the catalog are taken as text and extended, so whatever other road leads to the
    // page stays in them as it was. The last >> closes the outer dictionary, which puts the new
    // entry on its top level; this assumes a page that has no /Annots yet.
    std::string page = testing::objectText(pdf, 5);
    page.insert(page.rfind(">>"), " /Annots [" + ref(next) + "] ");
    std::string catalog = testing::objectText(pdf, 1);
    catalog.insert(catalog.rfind(">>"),
                   " /AcroForm << /Fields [" + ref(next) + "] /SigFlags 3 >> ");
    // A walk from the catalog can arrive at the page, and so at its new /Annots, by a key other
    // than /Pages. The expected list leaves no room for a catalog change: only the signature,
    // which paints a blue box and so has `drawn`.
    check({name,
           pdf,
           testing::appendIncrementalUpdate(
               pdf, {{1, catalog},
                     {5, page},
                     {next, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 4 /P " +
                                ref(5) + " /Rect [72 700 272 740] /V " + ref(next + 1) +
                                " /AP << /N " + ref(next + 2) + " >> >>"},
                     {next + 1, "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Contents <00> >>"},
                     {next + 2, form("0 0 1 rg 0 0 200 40 re f")}}),
           {{Kind::signatureFieldAdded, 0, "Signature1", true}}});
  }
}

// Shapes a hostile file uses to make a comparison run out of stack or time:
// each ends in an answer.
TEST(RevisionAnalysisTest, LongChainsOfReferencesEndInAnAnswer) {
  constexpr int kChain = 20'000;
  testing::PdfFixtureOptions options;
  options.extra = [](int first) {
    std::vector<std::string> chain;
    // Link i is object first + i and points at the next one. With first = 7 the links are objects
    // 7 to 20006, and the empty dictionary that ends the chain is 20007.
    for (int i = 0; i < kChain; ++i) chain.push_back("<< /Next " + ref(first + i + 1) + " /I 0 >>");
    chain.push_back("<< >>");
    return std::pair{"/X " + ref(first), chain};
  };
  const Bytes base = testing::makeClassicPdf(options);
  // The catalog's entry moved one link along: every pair of links differs
  // somewhere down the chain.
  std::string catalog = testing::objectText(base, 1);
  // 8 is the length of "/X 7 0 R", which assumes the chain starts at object 7; if find does not
  // succeed, replace throws.
  catalog.replace(catalog.find("/X 7 0 R"), 8, "/X 8 0 R");
  // Old object 7 now faces new object 8, 8 faces 9 and so on. The pairs have the same shape until
  // the 20,000th, where link 20006 faces the empty 20007 and the first plain difference lies. One
  // row for the catalog entry is expected, not one for each link.
  check({"a catalog entry moved along a chain of twenty thousand objects",
         base,
         testing::appendIncrementalUpdate(base, {{1, catalog}}),
         {{Kind::catalogChanged, 0, "/X"}}});
}

TEST(RevisionAnalysisTest, AFieldLockIsReadFromTheSignatureOrItsField) {
  // Builds a file with one signature field named Sig1. `sigEntries` goes into the signature
  // dictionary, the field's /V, and `fieldEntries` into the field itself, so a test can put the
  // lock in either place or in neither.
  const auto withLock = [](const std::string& sigEntries, const std::string& fieldEntries) {
    testing::PdfFixtureOptions options;
    options.extra = [&](int first) {
      return std::pair{"/AcroForm << /Fields [" + ref(first) + "] >>",
                       std::vector<std::string>{"<< /FT /Sig /T (Sig1) /V " + ref(first + 1) + " " +
                                                    fieldEntries + " >>",
                                                "<< /Type /Sig " + sigEntries + " >>"}};
    };
    return testing::makeClassicPdf(options);
  };
  const Bytes reference = withLock(
      "/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Action "
      "/Include /Fields [(amount) (iban)] >> >>]",
      "");
  const Bytes onField = withLock("",
                                 "/Lock << /Type /SigFieldLock /Action /Exclude /Fields "
                                 "[(notes)] >>");
  const auto locked = fieldLockOf(reference, "Sig1");
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->locks("amount"));
  // A listed name covers the fields below it: "iban" locks "iban.country" too. With /Include, a
  // name that is not listed stays open.
  EXPECT_TRUE(locked->locks("iban.country"));
  EXPECT_FALSE(locked->locks("notes"));
  const auto excluded = fieldLockOf(onField, "Sig1");
  ASSERT_TRUE(excluded);
  // /Exclude turns the list round: "amount" is locked because it is not named, and "notes" is the
  // one left open.
  EXPECT_TRUE(excluded->locks("amount"));
  EXPECT_FALSE(excluded->locks("notes"));
  // With no lock in either place the result is empty, so a caller has to test it before asking
  // locks().
  EXPECT_FALSE(fieldLockOf(withLock("", ""), "Sig1"));
}

}  // namespace
}  // namespace velmora::pdf::test
