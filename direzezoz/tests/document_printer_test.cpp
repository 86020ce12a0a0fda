// SPDX-License-Identifier: GPL-3.0-or-later
// File → Print… into PDF files, read back by Poppler's own tools: the printed
// pages carry the document's text page for page (pdftotext), look like the
// pages on show (pdftoppm), and pass qpdf --check; the chosen pages, copies
// and order are the dialog's; a page the renderer cannot draw is told and
// the rest printed; a cancelled or refused job leaves the chosen file as it
// was; under "Show the signed version" that version is printed.

#include "views/document/document_printer.hpp"
#include "app/main_menu_bar.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "lab_anchors.hpp"
#include "services/document_session.hpp"
#include "services/page_source.hpp"
#include "state/app_context.hpp"
#include "state/signing_state.hpp"
#include "tessel_app/app/translations.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "views/document/document_view.hpp"
#include "views/document/pdf_viewer.hpp"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>

namespace velmora::direzezoz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

QByteArray readFile(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Bytes bytesOf(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One page's text as pdftotext reads it, a word broken by a hyphen at a
// line's end joined again (as pdftotext joins it when it reads by the
// layout). `asWritten`: in the order the file writes its words, not the
// order its layout suggests.
QString pageText(const fs::path& pdf, int pageNumber, bool asWritten = false) {
  const auto read = testing::runCommand(
      std::string("pdftotext -q -enc UTF-8 ") + (asWritten ? "-raw " : "") + "-f " +
      std::to_string(pageNumber) + " -l " + std::to_string(pageNumber) + " " + quoted(pdf) + " -");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  QString text = QString::fromStdString(read.output);
  text.replace(QRegularExpression(QStringLiteral("-\\s*\\n\\s*")), QString());
  return text;
}

// The letters alone, in order.
std::string lettersOf(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  return text.toStdString();
}

// The words, in no order.
std::vector<std::string> wordsOf(const QString& text) {
  std::vector<std::string> words;
  for (const QString& word :
       text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    words.push_back(word.toStdString());
  }
  std::sort(words.begin(), words.end());
  return words;
}

int pageCountOf(const fs::path& pdf) {
  const auto info = testing::runCommand("pdfinfo " + quoted(pdf));
  const auto at = info.output.find("Pages:");
  if (info.exitCode != 0 || at == std::string::npos) return -1;
  return std::stoi(info.output.substr(at + 6));
}

// A page as pdftoppm draws it, grey, `width` pixels wide.
QImage pageImage(const fs::path& pdf, int pageNumber, int width, const fs::path& folder) {
  const fs::path stem = folder / ("page-" + std::to_string(pageNumber) + "-" +
                                  std::to_string(std::hash<std::string>{}(pdf.string())));
  const auto drawn = testing::runCommand(
      "pdftoppm -gray -singlefile -png -f " + std::to_string(pageNumber) + " -l " +
      std::to_string(pageNumber) + " -scale-to-x " + std::to_string(width) + " -scale-to-y -1 " +
      quoted(pdf) + " " + quoted(stem));
  EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
  return QImage(QString::fromStdString(stem.string() + ".png"))
      .convertToFormat(QImage::Format_Grayscale8);
}

// How far apart two drawings of a page are: the mean difference of their
// pixels, 0 (the same) to 255.
double meanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* left = a.constScanLine(y);
    const uchar* right = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) sum += std::abs(int(left[x]) - int(right[x]));
  }
  return sum / (double(a.width()) * a.height());
}

std::shared_ptr<const PageSource> sourceOf(const QByteArray& bytes) {
  QString error;
  std::shared_ptr<const PageSource> source = PageSource::open(bytes, &error);
  EXPECT_TRUE(source) << error.toStdString();
  return source;
}

// A printer writing a PDF file on A4 at a resolution that keeps the test
// quick; the page's image is drawn at it.
std::shared_ptr<QPrinter> pdfPrinter(const fs::path& output, int dpi = 150) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(output.string()));
  printer->setResolution(dpi);
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  return printer;
}

// The printed file, read back: its pages hold `pages` (numbers from 1) of
// the original in order, with the same text each. The printer writes each
// page's words in the order the document reads (pdftotext's order): read in
// the order the file has them, the letters are the document's, in order.
// Read by the layout, the words are the document's, parted where its words
// part. (Not the same reading order: a reader ordering by the layout groups
// words by their fonts too, which a page printed in one face does not keep,
// so the columns of a table may come out row by row; and the spaces a
// reader following the file's order puts in depend on the face's size.)
void expectSameText(const fs::path& original, const fs::path& printed,
                    const std::vector<int>& pages) {
  ASSERT_EQ(pageCountOf(printed), static_cast<int>(pages.size()));
  for (std::size_t at = 0; at < pages.size(); ++at) {
    SCOPED_TRACE("printed page " + std::to_string(at + 1) + ", page " + std::to_string(pages[at]) +
                 " of the document");
    const int sheet = static_cast<int>(at) + 1;
    const QString document = pageText(original, pages[at]);
    EXPECT_EQ(lettersOf(pageText(printed, sheet, true)), lettersOf(document));
    EXPECT_EQ(wordsOf(pageText(printed, sheet)), wordsOf(document));
  }
  std::string check;
  EXPECT_TRUE(testing::qpdfCheckPasses(testing::readBytes(printed), &check)) << check;
}

PrintOutcome printNow(const PageSource& source, QPrinter& printer, const std::vector<int>& pages,
                      const std::function<void(int)>& progress = nullptr) {
  std::atomic<bool> cancelled{false};
  return printPages(source, printer, pages, cancelled, progress, 30s);
}

class DocumentPrinterTest : public ::testing::Test {
 protected:
  AppContext context_;
  testing::TempDir dir_;
};

// A real manual, pages chosen out of order as a range list would not give
// them: each printed page reads as the page it came from, text and all, and
// looks like it.
TEST_F(DocumentPrinterTest, PrintedPagesCarryTheDocumentsTextAndLook) {
  const fs::path original = corpusFolder() / "to-sign" / "debian-fontconfig-fontconfig-user.pdf";
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->pageCount(), 15);
  const fs::path printed = dir_ / "printed.pdf";
  auto printer = pdfPrinter(printed);
  const std::vector<int> pages = {0, 1, 2, 6, 14};
  std::vector<int> progress;
  const PrintOutcome outcome =
      printNow(*source, *printer, pages, [&](int sheets) { progress.push_back(sheets); });
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(outcome))
      << printOutcomeText(outcome).toStdString();
  EXPECT_EQ(std::get<PrintFinished>(outcome).sheets, 5);
  EXPECT_TRUE(std::get<PrintFinished>(outcome).undrawn.empty());
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(printer->outputFileName(), QString::fromStdString(printed.string()));
  expectSameText(original, printed, {1, 2, 3, 7, 15});
  EXPECT_FALSE(pageText(printed, 1).trimmed().isEmpty());

  // The words are invisible: the printed sheet is the page's picture, placed
  // in the printable area with its proportions, not the picture and the
  // words over it. Compared inside the margins, at the same scale.
  const QSizeF points = source->pagePointSize(6);
  const QImage sheet = pageImage(printed, 4, 595, dir_.path());
  const QImage page = pageImage(original, 7, qRound(points.width()), dir_.path());
  ASSERT_FALSE(sheet.isNull());
  ASSERT_FALSE(page.isNull());
  const QRectF area = printer->pageLayout().paintRectPoints();
  const double scale = std::min(area.width() / points.width(), area.height() / points.height());
  const QSize fitted(qRound(points.width() * scale), qRound(points.height() * scale));
  const QPoint corner(qRound(area.left() + (area.width() - fitted.width()) / 2),
                      qRound(area.top() + (area.height() - fitted.height()) / 2));
  // Both a quarter as fine: the comparison is of where the ink lies, not of
  // how two renderers smooth the edges of letters.
  const QSize coarse = fitted / 4;
  const auto seen = [&](const QImage& image) {
    return image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  };
  const QImage placed = seen(sheet.copy(QRect(corner, fitted)));
  const QImage expected = seen(page);
  EXPECT_LT(meanDifference(placed, expected), 6.0);
  // A different page is far from it: the measure tells pages apart.
  const QImage other = seen(pageImage(original, 8, qRound(points.width()), dir_.path()));
  EXPECT_GT(meanDifference(placed, other), 2 * meanDifference(placed, expected));
}

// A page turned by its /Rotate prints the way it is shown; a landscape page
// on portrait paper is turned a quarter, as readers print it, and keeps its
// text; so does a portrait page on landscape paper.
TEST_F(DocumentPrinterTest, TurnedPagesAndPaperKeepTheirText) {
  for (const char* name : {"dss-visualSignature-rotate90-rotated.pdf",
                           "dss-visualSignature-test_270.pdf", "dss-sample.pdf"}) {
    for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
      SCOPED_TRACE(std::string(name) +
                   (orientation == QPageLayout::Portrait ? " on portrait" : " on landscape"));
      const fs::path original = corpusFolder() / "to-sign" / name;
      const auto source = sourceOf(readFile(original));
      ASSERT_TRUE(source);
      const fs::path printed = dir_ / "turned.pdf";
      auto printer = pdfPrinter(printed, 100);
      printer->setPageOrientation(orientation);
      const PrintOutcome outcome = printNow(*source, *printer, {0});
      ASSERT_TRUE(std::holds_alternative<PrintFinished>(outcome));
      expectSameText(original, printed, {1});
      // The sheet is the paper as chosen, whichever way the page lies.
      const QImage sheet = pageImage(printed, 1, 200, dir_.path());
      EXPECT_EQ(sheet.width() > sheet.height(), orientation == QPageLayout::Landscape);
      // The page's ink is on the sheet, turned or not: the sheet drawn from
      // the page's picture is not blank.
      EXPECT_LT(sheet.convertToFormat(QImage::Format_Grayscale8)
                    .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .pixelColor(0, 0)
                    .lightness(),
                255);
    }
  }
}

// What the dialog asks for, as pages in paper order: all, a list of ranges,
// the current page, the last page first, and copies the printer does not
// make itself (a PDF file has one page per sheet), collated or not.
TEST_F(DocumentPrinterTest, TheDialogsChoiceBecomesThePagesInOrder) {
  struct Case {
    const char* what;
    QPrinter::PrintRange range;
    const char* ranges;
    QPrinter::PageOrder order;
    int copies;
    bool collate;
    int current;
    std::vector<int> pages;
  };
  const std::vector<Case> cases = {
      {"all", QPrinter::AllPages, "", QPrinter::FirstPageFirst, 1, true, 1, {0, 1, 2, 3, 4}},
      {"ranges", QPrinter::PageRange, "2-3,5", QPrinter::FirstPageFirst, 1, true, 1, {1, 2, 4}},
      {"past the end", QPrinter::PageRange, "4-9", QPrinter::FirstPageFirst, 1, true, 1, {3, 4}},
      {"current", QPrinter::CurrentPage, "", QPrinter::FirstPageFirst, 1, true, 3, {2}},
      {"last first", QPrinter::PageRange, "1-3", QPrinter::LastPageFirst, 1, true, 1, {2, 1, 0}},
      {"collated", QPrinter::PageRange, "1-2", QPrinter::FirstPageFirst, 2, true, 1, {0, 1, 0, 1}},
      {"uncollated",
       QPrinter::PageRange,
       "1-2",
       QPrinter::FirstPageFirst,
       2,
       false,
       1,
       {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    ASSERT_FALSE(printer.supportsMultipleCopies());
    printer.setPrintRange(c.range);
    if (*c.ranges != '\0') {
      printer.setPageRanges(QPageRanges::fromString(QString::fromLatin1(c.ranges)));
    }
    printer.setPageOrder(c.order);
    printer.setCopyCount(c.copies);
    printer.setCollateCopies(c.collate);
    EXPECT_EQ(pagesToPrint(printer, 5, c.current), c.pages);
  }
}

// Copies are printed as the dialog set them: the file holds two sets.
TEST_F(DocumentPrinterTest, CopiesArePrintedWhereThePrinterCannotMakeThem) {
  const fs::path original = corpusFolder() / "to-sign" / "debian-fontconfig-fontconfig-user.pdf";
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);
  const fs::path printed = dir_ / "copies.pdf";
  auto printer = pdfPrinter(printed, 72);
  printer->setPrintRange(QPrinter::PageRange);
  printer->setPageRanges(QPageRanges::fromString(QStringLiteral("3-4")));
  printer->setCopyCount(2);
  printer->setCollateCopies(true);
  const PrintOutcome outcome =
      printNow(*source, *printer, pagesToPrint(*printer, source->pageCount(), 1));
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(outcome));
  expectSameText(original, printed, {3, 4, 3, 4});
}

// A page that crashes the renderer prints as an empty page with its note,
// the user is told which, and the other pages are printed with their text.
TEST_F(DocumentPrinterTest, APageThatCannotBeDrawnIsToldAndTheRestPrinted) {
#ifndef VELMORA_RENDER_TEST_HOOKS
  GTEST_SKIP() << "the render helper of this build obeys no test documents";
#endif
  testing::PdfFixtureOptions options;
  options.pages = 3;
  // Object 4 is the file's information dictionary.
  const Bytes pdf = testing::appendIncrementalUpdate(
      testing::makeClassicPdf(options),
      {{4, "<< /Subject (velmora-render-test: crash on page 2) >>"}});
  const fs::path original = dir_ / "crashing.pdf";
  testing::writeBytes(original, pdf);
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);

  QWidget window;
  DocumentPrinter printer(&window);
  const fs::path printed = dir_ / "crashing-printed.pdf";
  printer.start(source, pdfPrinter(printed, 100), 1);
  EXPECT_TRUE(printer.busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.busy(); }, 60000));
  const PrintOutcome& outcome = printer.lastOutcome();
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(outcome));
  EXPECT_EQ(std::get<PrintFinished>(outcome).undrawn, std::vector<int>{2});
  ASSERT_EQ(pageCountOf(printed), 3);
  for (const int drawn : {1, 3}) {
    EXPECT_EQ(pageText(printed, drawn).simplified(), pageText(original, drawn).simplified());
    EXPECT_FALSE(pageText(printed, drawn).trimmed().isEmpty());
  }
  EXPECT_EQ(pageText(printed, 2).simplified(),
            QStringLiteral("Page 2 could not be drawn for printing."));
  // Told at the end, in a message over the window.
  auto* told = window.findChild<QMessageBox*>(QStringLiteral("printOutcome"));
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->text().startsWith(QStringLiteral("Page 2 could not be drawn.")))
      << told->text().toStdString();
  EXPECT_EQ(printer.progressDialog(), nullptr);
}

// Cancelling stops after the page being drawn: nothing is handed on, and a
// file already at the chosen name stays as it was; so does it when the job
// fails. The words of a failure name the file.
TEST_F(DocumentPrinterTest, ACancelledOrRefusedJobLeavesTheChosenFileAsItWas) {
  const fs::path original = corpusFolder() / "to-sign" / "debian-nettle-dev-nettle.pdf";
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);
  const fs::path chosen = dir_ / "earlier.pdf";
  const Bytes earlier = testing::makeClassicPdf();
  testing::writeBytes(chosen, earlier);

  // Stopped by the flag the progress dialog sets, read before each sheet.
  {
    auto printer = pdfPrinter(chosen, 72);
    std::atomic<bool> cancelled{false};
    const PrintOutcome outcome = printPages(
        *source, *printer, {0, 1, 2, 3, 4, 5}, cancelled,
        [&](int sheets) {
          if (sheets == 2) cancelled = true;
        },
        30s);
    ASSERT_TRUE(std::holds_alternative<PrintCancelled>(outcome));
    EXPECT_EQ(std::get<PrintCancelled>(outcome).sheets, 2);
    EXPECT_EQ(testing::readBytes(chosen), earlier);
    EXPECT_TRUE(printOutcomeText(outcome).isEmpty());
  }
  // Through the window's job: its progress dialog's Cancel, or Escape. The
  // dialog is not hidden while the page being drawn is finished (nor closed
  // by the window's close button): the window stays blocked and says why.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    QWidget window;
    DocumentPrinter printer(&window);
    printer.setShowsOutcome(false);
    printer.start(source, pdfPrinter(chosen, 72), 1);
    ASSERT_NE(printer.progressDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.progressDialog()->value() >= 1; }, 60000));
    QProgressDialog* progress = printer.progressDialog();
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    if (escape) {
      QTest::keyClick(progress, Qt::Key_Escape);
    } else {
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->labelText(), QStringLiteral("Stopping after this page…"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(progress->close());
    EXPECT_TRUE(progress->isVisible());
    bool shownWhileBusy = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (printer.busy()) {
            shownWhileBusy = shownWhileBusy && printer.progressDialog() != nullptr &&
                             printer.progressDialog()->isVisible() &&
                             printer.progressDialog()->labelText() ==
                                 QStringLiteral("Stopping after this page…");
          }
          return !printer.busy();
        },
        60000));
    EXPECT_TRUE(shownWhileBusy);
    EXPECT_TRUE(QTest::qWaitFor([&] { return printer.progressDialog() == nullptr; }, 5000));
    ASSERT_TRUE(std::holds_alternative<PrintCancelled>(printer.lastOutcome()));
    EXPECT_LT(std::get<PrintCancelled>(printer.lastOutcome()).sheets, 111);
    EXPECT_EQ(testing::readBytes(chosen), earlier);
  }
  // A file that cannot be written: said in words naming it, nothing left.
  {
    const fs::path nowhere = dir_ / "no-such-folder" / "printed.pdf";
    auto printer = pdfPrinter(nowhere, 72);
    const PrintOutcome outcome = printNow(*source, *printer, {0});
    ASSERT_TRUE(std::holds_alternative<PrintFailed>(outcome));
    EXPECT_TRUE(printOutcomeText(outcome).contains(QStringLiteral("printed.pdf")))
        << printOutcomeText(outcome).toStdString();
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  }
}

// Qt's PDF writer goes on when a write fails (a full disk) and ends as if
// all went well. The file cut short anywhere, or holding other pages than
// the job printed, is not put in place: the job fails in words naming the
// chosen file, which keeps its bytes. The whole file is.
TEST_F(DocumentPrinterTest, APrintedFileCutShortIsNotPutInPlace) {
  const fs::path original = corpusFolder() / "to-sign" / "debian-fontconfig-fontconfig-user.pdf";
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);
  const fs::path whole = dir_ / "whole.pdf";
  auto printer = pdfPrinter(whole, 72);
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(printNow(*source, *printer, {0, 1, 2})));
  const Bytes printed = testing::readBytes(whole);
  ASSERT_GT(printed.size(), 4096u);
  const std::string table = "xref";
  const auto tableAt = static_cast<std::size_t>(
      std::find_end(printed.begin(), printed.end(), table.begin(), table.end()) - printed.begin());
  ASSERT_LT(tableAt, printed.size());
  // The job's own folder beside the chosen file is gone with the job.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".printing"), std::string::npos)
        << entry.path();
  }

  const fs::path chosen = dir_ / "earlier.pdf";
  const Bytes earlier = testing::makeClassicPdf();
  struct Case {
    const char* what;
    std::size_t kept;  // bytes of the printed file
    int sheets;        // the job's
  };
  const std::vector<Case> cases = {
      {"empty", 0, 3},
      {"its first bytes", 1000, 3},
      {"half", printed.size() / 2, 3},
      {"all but its table", tableAt, 3},
      {"all but its last bytes", printed.size() - 40, 3},
      {"one page more than in it", printed.size(), 4},
      {"one page fewer", printed.size(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeBytes(chosen, earlier);
    const fs::path cut = dir_ / "cut.pdf";
    testing::writeBytes(cut, Bytes(printed.begin(), printed.begin() + std::ptrdiff_t(c.kept)));
    const PrintOutcome outcome =
        handOverPrintedFile(QString::fromStdString(cut.string()),
                            QString::fromStdString(chosen.string()), PrintFinished{c.sheets, {}});
    ASSERT_TRUE(std::holds_alternative<PrintFailed>(outcome));
    EXPECT_TRUE(printOutcomeText(outcome).contains(QStringLiteral("earlier.pdf")))
        << printOutcomeText(outcome).toStdString();
    EXPECT_EQ(testing::readBytes(chosen), earlier);
  }
  testing::writeBytes(chosen, earlier);
  const PrintOutcome outcome =
      handOverPrintedFile(QString::fromStdString(whole.string()),
                          QString::fromStdString(chosen.string()), PrintFinished{3, {2}});
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(outcome));
  EXPECT_EQ(std::get<PrintFinished>(outcome).undrawn, std::vector<int>{2});
  EXPECT_EQ(testing::readBytes(chosen), printed);
}

// The open document is never printed over. The print dialog proposes a name
// of its own beside it ("<name> (printed).pdf", then numbered when taken),
// not the document's own; and a job told to write the open file, by its
// path, another path or a link to it, refuses before writing anything.
TEST_F(DocumentPrinterTest, TheOpenDocumentIsNeverPrintedOver) {
  const fs::path open = dir_ / "contract.pdf";
  testing::PdfFixtureOptions options;
  options.pages = 2;
  const Bytes document = testing::makeClassicPdf(options);
  testing::writeBytes(open, document);
  (void)DocumentSession::open(QString::fromStdString(open.string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 20000));
  const auto source = sourceOf(readFile(open));
  ASSERT_TRUE(source);

  EXPECT_EQ(printedFileName(QString::fromStdString(open.string())).toStdString(),
            (dir_ / "contract (printed).pdf").string());
  testing::writeBytes(dir_ / "contract (printed).pdf", testing::makeClassicPdf());
  const fs::path proposed =
      fs::path(printedFileName(QString::fromStdString(open.string())).toStdString());
  EXPECT_EQ(proposed.parent_path(), dir_.path());
  EXPECT_NE(proposed.filename(), "contract (printed).pdf");
  EXPECT_NE(proposed.filename(), "contract.pdf");
  EXPECT_FALSE(fs::exists(proposed));
  {
    QWidget window;
    window.show();
    DocumentPrinter printer(&window);
    printer.print(source, 1);
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = window.findChild<QPrintDialog*>()) && dialog->isVisible(); }, 5000));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text().toStdString(), proposed.string());
    dialog->reject();
  }

  fs::create_directory(dir_ / "elsewhere");
  fs::create_symlink(open, dir_ / "elsewhere" / "link.pdf");
  const std::vector<QString> keep = {QString::fromStdString(open.string())};
  for (const fs::path& chosen :
       {open, dir_ / "elsewhere" / ".." / "contract.pdf", dir_ / "elsewhere" / "link.pdf"}) {
    SCOPED_TRACE(chosen.string());
    auto printer = pdfPrinter(chosen, 72);
    std::atomic<bool> cancelled{false};
    const PrintOutcome outcome = printPages(*source, *printer, {0}, cancelled, nullptr, 30s, keep);
    ASSERT_TRUE(std::holds_alternative<PrintFailed>(outcome));
    EXPECT_TRUE(printOutcomeText(outcome).contains(QStringLiteral("is the document being printed")))
        << printOutcomeText(outcome).toStdString();
    EXPECT_EQ(testing::readBytes(open), document);
  }
  // The window's job knows the open file itself.
  {
    QWidget window;
    DocumentPrinter printer(&window);
    printer.setShowsOutcome(false);
    printer.start(source, pdfPrinter(dir_ / "elsewhere" / "link.pdf", 72), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.busy(); }, 60000));
    EXPECT_TRUE(std::holds_alternative<PrintFailed>(printer.lastOutcome()));
    EXPECT_EQ(testing::readBytes(open), document);
  }
  // Another file beside it is printed into.
  auto printer = pdfPrinter(proposed, 72);
  std::atomic<bool> cancelled{false};
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(
      printPages(*source, *printer, {0, 1}, cancelled, nullptr, 30s, keep)));
  EXPECT_EQ(pageCountOf(proposed), 2);
  EXPECT_EQ(testing::readBytes(open), document);
  DocumentSession::close();
}

// The menu's Print… follows the document without the menu being opened (its
// key works as soon as a document is open), and not while one is signed.
TEST_F(DocumentPrinterTest, ThePrintItemFollowsTheDocument) {
  QMainWindow window;
  auto* bar = new MainMenuBar(&window);
  window.setMenuBar(bar);
  QAction* print = bar->item(QStringLiteral("print"));
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
  EXPECT_EQ(print->text(), QStringLiteral("&Print…"));
  const QList<QAction*> items = bar->fileMenu()->actions();
  const auto at = items.indexOf(print);
  ASSERT_GT(at, 0);
  EXPECT_EQ(items[at - 1], bar->item(QStringLiteral("close")));
  EXPECT_TRUE(items[at + 1]->isSeparator());
  EXPECT_FALSE(print->isEnabled());

  testing::writeBytes(dir_ / "open.pdf", testing::makeClassicPdf());
  (void)DocumentSession::open(QString::fromStdString((dir_ / "open.pdf").string()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return print->isEnabled(); }, 20000));
  signingState().isSigning = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !print->isEnabled(); }, 5000));
  signingState().isSigning = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return print->isEnabled(); }, 5000));
  DocumentSession::close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !print->isEnabled(); }, 5000));
}

// A contract changed after it was signed, shown as it was signed: what is
// printed is that version, the page as the signer saw it.
class SignedVersionPrintTest : public sigcard::test::LabTest {
 protected:
  AppContext context_;
  testing::TempDir dir_;
  test::LabAnchors anchors_{lab_, dir_.path()};
};

TEST_F(SignedVersionPrintTest, TheSignedVersionOnShowIsWhatIsPrinted) {
  testing::PdfFixtureOptions options;
  options.contentExtra = " BT /F1 14 Tf 72 300 Td (Amount to pay: 1000 EUR) Tj ET";
  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
  auto result = engine.sign(sigcard::test::configFor(sigcard::test::labSigner()),
                            testing::makeClassicPdf(options), sigcard::test::labSigningCallback());
  engine.dispose();
  ASSERT_TRUE(result.success());
  // The page's content replaced in an update appended after signing.
  const Bytes changed = testing::appendIncrementalUpdate(
      result.signedPdfBytes(),
      {{6,
        "<< /Length 58 >>\nstream\nBT /F1 14 Tf 72 300 Td (Amount to pay: 1000000 EUR) "
        "Tj ET\nendstream"}});
  const fs::path path = dir_ / "contract.pdf";
  testing::writeBytes(path, changed);
  (void)DocumentSession::open(QString::fromStdString(path.string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 20000));
  DocumentView view(nullptr);
  view.resize(700, 900);
  view.show();
  PdfViewer* viewer = view.viewer();
  QWidget window;
  DocumentPrinter printer(&window);
  const auto printShown = [&](const fs::path& printed) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 1; }, 20000));
    printer.start(viewer->pageSource(), pdfPrinter(printed, 100), viewer->currentPage());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !printer.busy(); }, 60000));
    EXPECT_TRUE(std::holds_alternative<PrintFinished>(printer.lastOutcome()));
    return pageText(printed, 1).simplified();
  };
  const QString current = printShown(dir_ / "current.pdf");
  EXPECT_TRUE(current.contains(QStringLiteral("Amount to pay: 1000000 EUR")))
      << current.toStdString();

  const auto signatures =
      documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
  ASSERT_EQ(signatures.size(), 1);
  DocumentSession::showSignedVersion(signatures[0]);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return viewer->documentBytes().size() < static_cast<qsizetype>(changed.size()); },
      10000));
  const fs::path printed = dir_ / "signed.pdf";
  const QString signedText = printShown(printed);
  EXPECT_TRUE(signedText.contains(QStringLiteral("Amount to pay: 1000 EUR")))
      << signedText.toStdString();
  EXPECT_FALSE(signedText.contains(QStringLiteral("1000000")));
  // Its signature's appearance is on the sheet as on the page shown: the
  // printed file is read as it was signed, not as it reads now.
  const fs::path shown = dir_ / "shown.pdf";
  testing::writeBytes(shown, bytesOf(viewer->documentBytes()));
  EXPECT_EQ(pageText(printed, 1).simplified(), pageText(shown, 1).simplified());
}

// File → Print… as the user meets it: Qt's dialog offers this document's
// pages and the current one; its answer is what is printed.
TEST_F(DocumentPrinterTest, ThePrintDialogsAnswerIsPrinted) {
  const fs::path original = corpusFolder() / "to-sign" / "debian-fontconfig-fontconfig-user.pdf";
  const auto source = sourceOf(readFile(original));
  ASSERT_TRUE(source);
  QWidget window;
  window.show();
  DocumentPrinter printer(&window);
  printer.setShowsOutcome(false);
  printer.print(source, 3);
  QPrintDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        dialog = window.findChild<QPrintDialog*>(QStringLiteral("printDialog"));
        return dialog != nullptr && dialog->isVisible();
      },
      5000));
  EXPECT_EQ(dialog->minPage(), 1);
  EXPECT_EQ(dialog->maxPage(), 15);
  EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintCurrentPage));
  EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
  // Asked again while it is open: one dialog.
  printer.print(source, 3);
  EXPECT_EQ(window.findChildren<QPrintDialog*>().size(), 1);

  // Into a file, the current page.
  const fs::path printed = dir_ / "asked.pdf";
  auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
  auto* current = dialog->findChild<QRadioButton*>(QStringLiteral("printCurrentPage"));
  ASSERT_TRUE(file && current);
  EXPECT_TRUE(current->isEnabled());
  if (!file->isEnabled()) GTEST_SKIP() << "a printer is installed: the dialog offers no file";
  file->setText(QString::fromStdString(printed.string()));
  current->setChecked(true);
  // The dialog checks the answer and asks in a box of its own should it be
  // wrong: that would be the test's fault, said and closed.
  QString objection;
  QTimer::singleShot(2000, &window, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      objection = box->text();
      box->reject();
    }
  });
  dialog->accept();
  ASSERT_TRUE(objection.isEmpty()) << objection.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return printer.busy(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.busy(); }, 60000));
  ASSERT_TRUE(std::holds_alternative<PrintFinished>(printer.lastOutcome()))
      << printOutcomeText(printer.lastOutcome()).toStdString();
  expectSameText(original, printed, {3});
}

// Printing speaks the interface language: our words from our tables, Qt's
// print dialog from Qt's (Russian from the system's, Serbian from ours).
TEST_F(DocumentPrinterTest, PrintingSpeaksTheInterfaceLanguage) {
  const auto source = sourceOf(readFile(corpusFolder() / "to-sign" / "dss-sample.pdf"));
  ASSERT_TRUE(source);
  struct Case {
    const char* language;
    const char* toFile;    // the dialog's choice of a PDF file
    const char* progress;  // the start of the progress dialog's words
  };
  for (const Case& c : {Case{"sr", "Štampaj u fajl (PDF)", "Štampa lista 1 od 1"},
                        Case{"ru", "Печать в файл (PDF)", "Печать листа 1 из 1"}}) {
    SCOPED_TRACE(c.language);
    tessel::Translations tables(QStringLiteral(":/i18n/direzezoz"));
    ASSERT_TRUE(tables.apply(QString::fromLatin1(c.language)));
    QWidget window;
    window.show();
    DocumentPrinter printer(&window);
    printer.setShowsOutcome(false);
    printer.print(source, 1);
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = window.findChild<QPrintDialog*>()) && dialog->isVisible(); }, 5000));
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    if (c.language == std::string("ru") && tables.qtTable().isEmpty()) {
      GTEST_SKIP() << "Qt's Russian table (qt6-translations-l10n) is not installed";
    }
    EXPECT_GE(printers->findText(QString::fromUtf8(c.toFile)), 0);
    dialog->reject();

    printer.start(source, pdfPrinter(dir_ / "spoken.pdf", 72), 1);
    ASSERT_NE(printer.progressDialog(), nullptr);
    EXPECT_TRUE(printer.progressDialog()->labelText().startsWith(QString::fromUtf8(c.progress)))
        << printer.progressDialog()->labelText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.busy(); }, 60000));
  }
}

}  // namespace
}  // namespace velmora::direzezoz
