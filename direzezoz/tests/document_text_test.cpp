// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer as a reader, in the real window's document view over real
// files: the find bar finds words on their pages and lights them where
// pdftotext puts them (on pages turned and cropped too), a selected region
// copies as pdftotext writes that region, the find bar's keys step and
// close, and a search over a document that crashes or hangs the helper
// ends with the pages it could read while the window stays.

#include "engine_fixture.hpp"
#include "services/document_session.hpp"
#include "services/find_results.hpp"
#include "services/page_text.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "views/document/document_view.hpp"
#include "views/document/find_bar.hpp"
#include "views/document/pdf_viewer.hpp"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>

#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <memory>

#include <cstdlib>
#include <filesystem>

namespace velmora::direzezoz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Runs of white space as one space: pdftotext and the copy agree on the
// words and where lines break, not on blank lines between blocks.
QString normalised(const QString& text) { return text.simplified(); }

struct BoxedWord {
  QString text;
  QRectF box;
};

// pdftotext's words of one page, boxes in points from the media box's top.
std::vector<BoxedWord> pdftotextWords(const fs::path& file, int page) {
  const auto run = testing::runCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                       std::to_string(page) + " " + shellQuoted(file.string()) +
                                       " - 2>/dev/null");
  std::vector<BoxedWord> words;
  static const QRegularExpression word(QStringLiteral(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re"));
  const QString out = QString::fromStdString(run.output);
  for (auto it = word.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    QString text = m.captured(5);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    words.push_back({text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return words;
}

std::string pdftotextRegion(const fs::path& file, int page, const QRect& region) {
  return testing::runCommand("pdftotext -r 72 -f " + std::to_string(page) + " -l " +
                             std::to_string(page) + " -x " + std::to_string(region.x()) + " -y " +
                             std::to_string(region.y()) + " -W " + std::to_string(region.width()) +
                             " -H " + std::to_string(region.height()) + " " +
                             shellQuoted(file.string()) + " - 2>/dev/null")
      .output;
}

bool near(const QRectF& a, const QRectF& b, double within) {
  return std::abs(a.left() - b.left()) <= within && std::abs(a.top() - b.top()) <= within &&
         std::abs(a.right() - b.right()) <= within && std::abs(a.bottom() - b.bottom()) <= within;
}

std::string describe(const QRectF& box) {
  return "[" + std::to_string(box.left()) + ", " + std::to_string(box.top()) + " - " +
         std::to_string(box.right()) + ", " + std::to_string(box.bottom()) + "]";
}

// Pages of Helvetica lines: each page a list of lines, from the top down.
Bytes linesPdf(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                      std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    std::string content = "BT /F1 20 Tf 72 760 Td 26 TL";
    for (const std::string& line : pages[i]) content += " (" + line + ") Tj T*";
    content += " ET";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    offsets += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n" + offsets;
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(pdf.begin(), pdf.end());
}

class DocumentTextTest : public sigcard::test::LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;
  testing::TempDir dir_;

  // Opens `path` in `view` and waits for its first page.
  static void open(DocumentView& view, const fs::path& path) {
    (void)DocumentSession::open(QString::fromStdString(path.string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewer()->isPageCached(1); }, 20000));
  }

  fs::path write(const std::string& name, const Bytes& pdf) {
    const fs::path path = dir_.path() / name;
    testing::writeBytes(path, pdf);
    return path;
  }

  // Types `query` into the open find bar, searches at once and waits for
  // the search to end.
  static void search(DocumentView& view, const QString& query) {
    view.openFind();
    QLineEdit* field = view.findBar()->field();
    field->selectAll();
    QTest::keyClicks(field, query);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.findRunning(); }, 60000));
    QCoreApplication::processEvents();
  }
};

// Known words of real manuals and of turned and cropped pages: found on
// their page, the view taken there, and lit where pdftotext puts them. A
// page turned by 90 or 270 degrees has its words where pdftotext puts them
// on the page as shown; a cropped page's are pdftotext's less the crop
// box's corner (pdftotext measures from the media box).
TEST_F(DocumentTextTest, SearchFindsWordsOnTheirPagesWherePdftotextPutsThem) {
  const fs::path corpus = corpusFolder() / "to-sign";
  if (!fs::exists(corpus / "debian-libtasn1-doc-libtasn1.pdf")) GTEST_SKIP() << "no corpus";
  testing::PdfFixtureOptions cropped;
  cropped.cropBox = true;
  const double crop[4] = {50, 100, 545, 800};
  std::copy(std::begin(crop), std::end(crop), cropped.crop);
  cropped.contentExtra = " BT /F1 24 Tf 120 640 Td (Cropland harvest) Tj ET";
  const fs::path croppedFile = write("cropped.pdf", testing::makeClassicPdf(cropped));
  struct Case {
    fs::path file;
    QString query;
    int page;        // the first page with a match
    QPointF offset;  // pdftotext's box less this is the page's
  };
  const std::vector<Case> cases = {
      {corpus / "debian-libtasn1-doc-libtasn1.pdf",
       QStringLiteral("asn1_expand_octet_string"),
       24,
       {}},
      {corpus / "debian-valgrind-valgrind_manual.pdf", QStringLiteral("Helgrind"), 11, {}},
      {corpus / "dss-visualSignature-rotate90-rotated.pdf", QStringLiteral("TOP"), 1, {}},
      {corpus / "dss-visualSignature-test_270.pdf", QStringLiteral("IJKLMNOP"), 1, {}},
      {croppedFile, QStringLiteral("harvest"), 1, {50, 842 - 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + ": " + c.query.toStdString());
    DocumentView view(nullptr);
    view.resize(900, 1000);
    view.show();
    open(view, c.file);
    // Whole words with their case: pdftotext's words are the reference.
    view.openFind();
    view.findBar()->matchCaseButton()->setChecked(true);
    view.findBar()->wholeWordsButton()->setChecked(true);
    search(view, c.query);
    const FindResults& results = view.findResults();
    ASSERT_GT(results.count(), 0);
    const TextMatch* current = results.currentMatch();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->pageNumber, c.page);
    EXPECT_TRUE(results.at(0).pageNumber == c.page);  // none before it
    // The view went to it.
    const QRectF page = view.viewer()->pageRect(c.page);
    EXPECT_TRUE(page.intersects(QRectF(view.viewer()->viewport()->rect())));
    // Each match on the page is in one of pdftotext's words there that
    // holds the query as a whole word (with punctuation, say); where the
    // word is the query alone, the match's box is the word's.
    const QRegularExpression whole(
        QStringLiteral("(^|\\W)%1(\\W|$)").arg(QRegularExpression::escape(c.query)));
    std::vector<QRectF> exact;
    std::vector<QRectF> holding;
    for (const BoxedWord& word : pdftotextWords(c.file, c.page)) {
      if (!whole.match(word.text).hasMatch()) continue;
      const QRectF box = word.box.translated(-c.offset);
      holding.push_back(box);
      if (word.text == c.query) exact.push_back(box);
    }
    ASSERT_FALSE(exact.empty());
    const auto [first, last] = results.onPage(c.page);
    ASSERT_EQ(last - first, static_cast<int>(holding.size()));
    int exactFound = 0;
    for (int i = first; i < last; ++i) {
      ASSERT_EQ(results.at(i).boxes.size(), 1u);
      const QRectF box = results.at(i).boxes.front();
      const bool isExact = std::any_of(exact.begin(), exact.end(),
                                       [&](const QRectF& want) { return near(box, want, 1.5); });
      exactFound += isExact ? 1 : 0;
      const bool inside = std::any_of(holding.begin(), holding.end(), [&](const QRectF& want) {
        return want.adjusted(-1.5, -1.5, 1.5, 1.5).contains(box);
      });
      EXPECT_TRUE(inside) << describe(box) << " lies in no word of pdftotext's, such as "
                          << describe(holding.front());
    }
    EXPECT_EQ(exactFound, static_cast<int>(exact.size()));
  }
}

// A region selected by Shift + drag copies, with Ctrl+C, what pdftotext
// writes for that region; Ctrl+A then the whole page in view, as pdftotext
// writes the page.
TEST_F(DocumentTextTest, ASelectionCopiesAsPdftotextWritesItsRegion) {
  const fs::path file = corpusFolder() / "to-sign" / "debian-libtasn1-doc-libtasn1.pdf";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  DocumentView view(nullptr);
  view.resize(900, 1000);
  view.show();
  open(view, file);
  PdfViewer* viewer = view.viewer();
  viewer->scrollToPage(24);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->currentPage() == 24; }, 5000));
  // Rectangles round whole words, as one drags over lines of a manual: a
  // paragraph with a word broken at a line's end ("ELE-" "MENT."), one with
  // quoted words, and two paragraphs with a heading between them.
  const std::vector<QRect> regions = {QRect(100, 95, 440, 217), QRect(100, 395, 440, 100),
                                      QRect(60, 545, 480, 175)};
  for (const QRect& region : regions) {
    SCOPED_TRACE(describe(QRectF(region)));
    // Two presses quickly one after the other would be a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QGuiApplication::clipboard()->clear();
    const QRectF page = viewer->pageRect(24);
    const double scale = viewer->scale();
    const auto toView = [&](QPointF point) { return (page.topLeft() + point * scale).toPoint(); };
    // From inside the page to past its edge: the selection stays on it.
    const QPoint from = toView(region.topLeft());
    const QPoint to = toView(QPointF(region.topLeft()) + QPointF(region.width(), region.height()));
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(viewer->viewport(), (from + to) / 2);
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.selectionBoxes().empty(); }, 20000));
    EXPECT_EQ(view.selectionPage(), 24);
    // No badge was placed by the drag.
    EXPECT_FALSE(placementState().signaturePlacement.value());
    viewer->setFocus();
    QTest::keyClick(viewer, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    const QString expected = QString::fromStdString(pdftotextRegion(file, 24, region));
    ASSERT_FALSE(normalised(expected).isEmpty());
    EXPECT_EQ(normalised(copied).toStdString(), normalised(expected).toStdString());
    // The copy keeps pdftotext's line breaks, not one long line.
    EXPECT_EQ(copied.count(QLatin1Char('\n')) > 0, normalised(expected).size() > 80);
  }
  QTest::keyClick(viewer, Qt::Key_A, Qt::ControlModifier);
  const QString whole = QString::fromStdString(
      testing::runCommand("pdftotext -f 24 -l 24 " + shellQuoted(file.string()) + " - 2>/dev/null")
          .output);
  EXPECT_EQ(normalised(view.selectedText()).toStdString(), normalised(whole).toStdString());
  // Escape in the viewer lets the selection go.
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_EQ(view.selectionPage(), 0);
  EXPECT_TRUE(view.selectionBoxes().empty());
}

// The find bar from the keyboard alone: Ctrl+F opens it focused, the
// options change what counts, Enter / Shift+Enter / F3 / Shift+F3 step
// round the ends, the count says where, the current match is lit over the
// cached page, and Escape closes the bar and puts every light out.
TEST_F(DocumentTextTest, TheFindBarsKeysStepCountAndClose) {
  const fs::path file =
      write("words.pdf", linesPdf({{"Sign the signature form.", "SIGN here, then co-sign."},
                                   {"designs", "and signing"}}));
  DocumentView view(nullptr);
  view.resize(700, 900);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  open(view, file);
  PdfViewer* viewer = view.viewer();
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_F, Qt::ControlModifier);
  FindBar* bar = view.findBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), bar->field());
  // Every control says what it is to a screen reader.
  for (QWidget* control : std::initializer_list<QWidget*>{
           bar->field(), bar->previousButton(), bar->nextButton(), bar->matchCaseButton(),
           bar->wholeWordsButton(), bar->closeButton(), bar->countLabel()}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  }

  struct Row {
    bool matchCase;
    bool wholeWords;
    int count;
  };
  // "sign": Sign, signature, SIGN, co-sign / designs, signing.
  for (const Row& row :
       {Row{false, false, 6}, Row{true, false, 4}, Row{false, true, 3}, Row{true, true, 1}}) {
    SCOPED_TRACE(std::to_string(row.matchCase) + std::to_string(row.wholeWords));
    bar->matchCaseButton()->setChecked(row.matchCase);
    bar->wholeWordsButton()->setChecked(row.wholeWords);
    search(view, QStringLiteral("sign"));
    EXPECT_EQ(view.findResults().count(), row.count);
    EXPECT_EQ(bar->countLabel()->text().toStdString(), "1 of " + std::to_string(row.count));
  }
  bar->matchCaseButton()->setChecked(false);
  bar->wholeWordsButton()->setChecked(false);
  search(view, QStringLiteral("sign"));
  ASSERT_EQ(view.findResults().count(), 6);
  QLineEdit* field = bar->field();
  const auto at = [&] { return bar->countLabel()->text().toStdString(); };
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(at(), "2 of 6");
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(at(), "3 of 6");
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(at(), "2 of 6");
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(at(), "1 of 6");
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(at(), "6 of 6");  // round the start
  EXPECT_EQ(view.findResults().currentMatch()->pageNumber, 2);
  // F3 in the pages as well, round the end.
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_F3);
  EXPECT_EQ(at(), "1 of 6");
  EXPECT_EQ(view.findResults().currentMatch()->pageNumber, 1);

  // The current match is lit, multiplied into the page, where it is.
  const auto litPixels = [&] {
    QCoreApplication::processEvents();
    const QImage shown = viewer->viewport()->grab().toImage();
    const QRectF box = view.findResults().currentMatch()->boxes.front();
    const QRectF page = viewer->pageRect(1);
    const QRect onScreen =
        QRectF(page.topLeft() + box.topLeft() * viewer->scale(), box.size() * viewer->scale())
            .toAlignedRect()
            .intersected(shown.rect());
    int lit = 0;
    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y) {
      for (int x = onScreen.left(); x <= onScreen.right(); ++x) {
        if (QColor(shown.pixel(x, y)) == QColor(0xFF, 0x9A, 0x3C)) ++lit;
      }
    }
    return std::pair{lit, onScreen.width() * onScreen.height()};
  };
  const auto [lit, area] = litPixels();
  EXPECT_GT(lit, area / 3);
  const int renders = viewer->renderCount();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(view.findResults().count(), 0);
  EXPECT_EQ(QApplication::focusWidget(), viewer);
  // No light is left, and none of it needed a page drawn again.
  QCoreApplication::processEvents();
  const QImage after = viewer->viewport()->grab().toImage();
  int left = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      const QColor colour(after.pixel(x, y));
      if (colour == QColor(0xFF, 0x9A, 0x3C) || colour == QColor(0xFF, 0xE0, 0x4D)) ++left;
    }
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(viewer->renderCount(), renders);
  // Opened again over the same words, Enter looks for them again.
  ASSERT_EQ(view.findResults().count(), 0);
  QTest::keyClick(viewer, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar->isVisible());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.findResults().count() > 0; }, 10000));
}

// A document whose second page crashes or hangs the helper: the search ends
// with the other pages' matches and says a page could not be read; the
// window stays, and shows its pages.
TEST_F(DocumentTextTest, ASearchOverAPageThatCrashesOrHangsTheHelperEnds) {
  for (const std::string trigger : {"crash", "hang"}) {
    SCOPED_TRACE(trigger);
    testing::PdfFixtureOptions options;
    options.pages = 3;
    // Object 4 is the file's information dictionary.
    const Bytes pdf = testing::appendIncrementalUpdate(
        testing::makeClassicPdf(options),
        {{4, "<< /Subject (velmora-render-test: " + trigger + " on page 2) >>"}});
    DocumentView view(nullptr);
    view.resize(800, 900);
    view.show();
    // Long enough for a new helper to start and read on a busy machine.
    view.viewer()->setRenderBudget(2s);
    view.textSearch().setBudget(2s);
    open(view, write(trigger + ".pdf", pdf));
    const auto started = std::chrono::steady_clock::now();
    search(view, QStringLiteral("test page"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    const FindResults& results = view.findResults();
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results.at(0).pageNumber, 1);
    EXPECT_EQ(results.at(1).pageNumber, 3);
    EXPECT_EQ(view.findBar()->countLabel()->text().toStdString(),
              "1 of 2 (1 page(s) could not be read)");
    // The window is still here and its pages still come.
    EXPECT_TRUE(view.isVisible());
    view.viewer()->scrollToPage(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.viewer()->isPageCached(3); }, 10000));
    // A second search reads no page again: the hostile one is not retried.
    const auto again = std::chrono::steady_clock::now();
    search(view, QStringLiteral("Velmora"));
    EXPECT_EQ(view.findResults().count(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 2s);
  }
}

// The window closing (or the document going) while a search reads a page
// that hangs the helper: the worker posts nothing to a view that is gone,
// and the next view searches as if nothing happened.
TEST_F(DocumentTextTest, AViewThatGoesDuringASearchHearsNothingAfter) {
  testing::PdfFixtureOptions options;
  options.pages = 40;
  const Bytes pdf = testing::appendIncrementalUpdate(
      testing::makeClassicPdf(options),
      {{4, "<< /Subject (velmora-render-test: hang on page 30) >>"}});
  const fs::path path = write("hangs-late.pdf", pdf);
  for (int round = 0; round < 3; ++round) {
    auto view = std::make_unique<DocumentView>(nullptr);
    view->resize(800, 900);
    view->show();
    view->textSearch().setBudget(2s);
    open(*view, path);
    view->findBar()->open();
    QTest::keyClicks(view->findBar()->findChild<QLineEdit*>(), QStringLiteral("page"));
    QTest::keyClick(view->findBar()->findChild<QLineEdit*>(), Qt::Key_Return);
    // Some pages found, the worker busy reading the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findResults().count() > 0; }, 10000));
    view.reset();
    QTest::qWait(100 * (round + 1));
  }
  // Reports of the gone views would arrive here, if any were posted.
  QTest::qWait(2500);
  DocumentView next(nullptr);
  next.resize(800, 900);
  next.show();
  open(next, write("good.pdf", testing::makeClassicPdf()));
  search(next, QStringLiteral("Velmora"));
  EXPECT_EQ(next.findResults().count(), 1);
}

}  // namespace
}  // namespace velmora::direzezoz
