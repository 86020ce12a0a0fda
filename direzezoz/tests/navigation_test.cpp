// The reader's ways through a document on the offscreen platform: the side
// panel's thumbnails and bookmarks (a real manual's outline against what
// qpdf reads of it, positions on rotated pages against where Poppler puts
// the page's words), the typed page number, Fit page and the zoom box.

#include "pdf/pdf_outline.hpp"
#include "services/document_session.hpp"
#include "services/outline_model.hpp"
#include "services/page_source.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "views/document/document_view.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/page_thumbnails.hpp"
#include "views/document/pdf_viewer.hpp"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace velmora::direzezoz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

bool waitForLoad() {
  return QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000);
}

std::string ref(int number) { return std::to_string(number) + " 0 R"; }
std::string pageRef(int index) { return ref(5 + 2 * index); }  // the fixture's page objects

// A fixture whose top-level bookmarks are `items` (each its entries besides
// /Parent and /Next).
Bytes withBookmarks(testing::PdfFixtureOptions options, const std::vector<std::string>& items) {
  options.extra = [&](int first) {
    const int count = static_cast<int>(items.size());
    std::vector<std::string> objects{"<< /Type /Outlines /First " + ref(first + 1) + " /Count " +
                                     std::to_string(count) + " >>"};
    for (int i = 0; i < count; ++i) {
      std::string item = "<< /Parent " + ref(first) + " " + items[static_cast<std::size_t>(i)];
      if (i + 1 < count) item += " /Next " + ref(first + i + 2);
      objects.push_back(item + " >>");
    }
    return std::pair{"/Outlines " + ref(first), objects};
  };
  return testing::makeClassicPdf(options);
}

class NavigationTest : public ::testing::Test {
 protected:
  QString write(const std::string& name, BytesView bytes) {
    testing::writeBytes(dir_ / name, bytes);
    return QString::fromStdString((dir_ / name).string());
  }
  // Opens the file in a shown document view of this size.
  std::unique_ptr<DocumentView> show(const QString& path, QSize size = {760, 700}) {
    (void)DocumentSession::open(path);
    EXPECT_TRUE(waitForLoad());
    auto view = std::make_unique<DocumentView>(nullptr);
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->viewer()->pageCount() > 0; }, 10000));
    return view;
  }
  static void openPanel(DocumentView& view) {
    view.navigationPanel()->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.navigationPanel()->readingOutline(); }, 10000));
  }

  AppContext context_;
  testing::TempDir dir_;
};

struct ExpectedItem {
  QString title;
  int page = 0;  // from 1; 0: none
  std::vector<ExpectedItem> children;
};

// The outline as qpdf's JSON gives it, each item's page found among the
// document's pages by its object.
std::vector<ExpectedItem> outlineByQpdf(const fs::path& file) {
  const auto run = testing::runCommand("qpdf --json --json-key=outlines --json-key=pages '" +
                                       file.string() + "' 2>/dev/null");
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object();
  std::map<QString, int> pages;
  const QJsonArray pageList = json.value("pages").toArray();
  for (int i = 0; i < pageList.size(); ++i) {
    pages[pageList[i].toObject().value("object").toString()] = i + 1;
  }
  std::function<std::vector<ExpectedItem>(const QJsonArray&)> read = [&](const QJsonArray& items) {
    std::vector<ExpectedItem> out;
    for (const QJsonValue& value : items) {
      const QJsonObject item = value.toObject();
      ExpectedItem expected;
      expected.title = item.value("title").toString();
      QJsonValue dest = item.value("dest");
      if (dest.isObject()) dest = dest.toObject().value("/D");  // a GoTo action
      if (dest.isArray() && !dest.toArray().isEmpty()) {
        const auto found = pages.find(dest.toArray().first().toString());
        if (found != pages.end()) expected.page = found->second;
      }
      expected.children = read(item.value("kids").toArray());
      out.push_back(std::move(expected));
    }
    return out;
  };
  return read(json.value("outlines").toArray());
}

void expectSameTree(const OutlineModel& model, const QModelIndex& parent,
                    const std::vector<ExpectedItem>& expected, int& compared) {
  ASSERT_EQ(model.rowCount(parent), static_cast<int>(expected.size()));
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    const ExpectedItem& want = expected[static_cast<std::size_t>(row)];
    EXPECT_EQ(index.data().toString(), want.title);
    EXPECT_EQ(index.data(OutlineModel::kPageRole).toInt(), want.page) << want.title.toStdString();
    ++compared;
    expectSameTree(model, index, want.children, compared);
  }
}

TEST_F(NavigationTest, ARealManualsBookmarksAreItsChaptersAndLeadToTheirPages) {
  const fs::path file = corpusFolder() / "to-sign" / "debian-nettle-dev-nettle.pdf";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  const std::vector<ExpectedItem> expected = outlineByQpdf(file);
  ASSERT_GE(expected.size(), 5u) << "qpdf reads chapters";
  auto view = show(QString::fromStdString(file.string()));
  NavigationPanel& panel = *view->navigationPanel();
  openPanel(*view);
  ASSERT_TRUE(panel.hasBookmarks());
  EXPECT_TRUE(panel.tabs()->isTabVisible(1));
  int compared = 0;
  expectSameTree(panel.outline(), {}, expected, compared);
  EXPECT_EQ(compared, 112);  // every item, as qpdf counts them

  // A click on a chapter shows its page, the destination's top at the top.
  panel.tabs()->setCurrentWidget(panel.outlineTree()->parentWidget());
  QTreeView* tree = panel.outlineTree();
  const QModelIndex chapter = panel.outline().index(4, 0);
  const int page = chapter.data(OutlineModel::kPageRole).toInt();
  ASSERT_GT(page, 1);
  PdfViewer* viewer = view->viewer();
  tree->scrollTo(chapter);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(chapter).center());
  EXPECT_EQ(viewer->currentPage(), page);
  const double top = chapter.data(OutlineModel::kTopRole).toDouble();
  EXPECT_NEAR(viewer->pageRect(page).top() + top * viewer->scale(), 0, 1.0);
  EXPECT_EQ(view->pageBox()->text(), QString::number(page));

  // The keyboard: Tab reaches the tree, the arrows move, Enter goes.
  viewer->setFocus();
  for (int i = 0; i < 40 && QApplication::focusWidget() != tree; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), tree) << "Tab reaches the bookmarks";
  tree->setCurrentIndex(panel.outline().index(0, 0));
  QTest::keyClick(tree, Qt::Key_Down);
  QTest::keyClick(tree, Qt::Key_Down);
  const QModelIndex third = panel.outline().index(2, 0);
  EXPECT_EQ(tree->currentIndex(), third);
  EXPECT_EQ(viewer->currentPage(), page) << "the arrows alone go nowhere";
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(viewer->currentPage(), third.data(OutlineModel::kPageRole).toInt());
}

TEST_F(NavigationTest, ABookmarkOnARotatedPageLandsWhereThePageShowsItsText) {
  // The fixture writes "Velmora test page N" from (72, 400) of user space;
  // a bookmark to that point must find the words there on the page as the
  // viewer shows it (Poppler's rotation and crop against QPDF's).
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    testing::PdfFixtureOptions options;
    options.pages = 2;
    options.rotate = rotate;
    options.cropBox = true;
    const double crop[4] = {20, 30, 560, 800};
    std::copy(std::begin(crop), std::end(crop), options.crop);
    const Bytes pdf =
        withBookmarks(options, {"/Title (There) /Dest [" + pageRef(1) + " /XYZ 72 400 null]"});
    const pdf::Outline outline = pdf::readOutline(pdf);
    ASSERT_EQ(outline.items.size(), 1u);
    const auto& destination = outline.items[0].destination;
    ASSERT_TRUE(destination && destination->top && destination->left);
    QString error;
    const auto source = PageSource::open(
        QByteArray(reinterpret_cast<const char*>(pdf.data()), static_cast<qsizetype>(pdf.size())),
        &error);
    ASSERT_TRUE(source) << error.toStdString();
    const auto text = source->text(1, 10s);
    ASSERT_TRUE(text && !text->words.empty());
    const QRectF word = text->words.front().box;
    EXPECT_EQ(text->words.front().text, QStringLiteral("Velmora"));
    // The point is where the word starts, on its baseline: on the word's
    // box, at one of its edges.
    const QPointF point(*destination->left, *destination->top);
    EXPECT_TRUE(word.adjusted(-2, -2, 2, 2).contains(point))
        << "point " << point.x() << "," << point.y() << " word " << word.left() << "," << word.top()
        << " " << word.width() << "x" << word.height();
  }
}

TEST_F(NavigationTest, ABookmarkOnARotatedPageInTheViewerPutsItsPointAtTheTop) {
  testing::PdfFixtureOptions options;
  options.pages = 8;
  options.rotate = 90;
  const QString path = write(
      "rotated.pdf",
      withBookmarks(options, {"/Title (Third) /Dest [" + pageRef(2) + " /XYZ 300 400 null]"}));
  auto view = show(path);
  openPanel(*view);
  NavigationPanel& panel = *view->navigationPanel();
  ASSERT_TRUE(panel.hasBookmarks());
  PdfViewer* viewer = view->viewer();
  EXPECT_DOUBLE_EQ(viewer->pageSize(3).width(), 842);  // turned: wider than high
  const QModelIndex item = panel.outline().index(0, 0);
  EXPECT_EQ(item.data(OutlineModel::kTopRole).toDouble(), 300.0);  // x of user space, downwards
  panel.tabs()->setCurrentIndex(1);
  QTest::mouseClick(panel.outlineTree()->viewport(), Qt::LeftButton, {},
                    panel.outlineTree()->visualRect(item).center());
  const auto atTop = viewer->pageAt(QPoint(viewer->viewport()->width() / 2, 1));
  ASSERT_TRUE(atTop);
  EXPECT_EQ(atTop->pageNumber, 3);
  EXPECT_NEAR(atTop->point.y(), 300, 2.0);
}

TEST_F(NavigationTest, HostileOutlinesShowWhatWasReadAndSaySoAndNoOutlineShowsOnlyPages) {
  testing::PdfFixtureOptions options;
  options.pages = 3;
  // The second item's /Next leads back to the first; the third refers to nothing.
  options.extra = [](int first) {
    return std::pair{
        "/Outlines " + ref(first),
        std::vector<std::string>{
            "<< /First " + ref(first + 1) + " >>",
            "<< /Title (One) /Dest [" + pageRef(0) + " /Fit] /Next " + ref(first + 2) + " >>",
            "<< /Title (Two) /Dest [" + pageRef(2) + " /Fit] /First 999 0 R /Next " +
                ref(first + 1) + " >>",
        }};
  };
  auto view = show(write("looped.pdf", testing::makeClassicPdf(options)));
  openPanel(*view);
  NavigationPanel& panel = *view->navigationPanel();
  ASSERT_TRUE(panel.hasBookmarks());
  EXPECT_EQ(panel.outline().itemCount(), 2);
  EXPECT_EQ(panel.outline().index(1, 0).data(OutlineModel::kPageRole).toInt(), 3);
  panel.tabs()->setCurrentIndex(1);
  const auto notes = panel.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](QLabel* label) {
    return label->isVisible() && label->text().contains(QStringLiteral("not shown"));
  }));

  // Another document, without an outline: the pages only.
  view.reset();
  auto plain = show(write("plain.pdf", testing::makeClassicPdf(options = {})));
  openPanel(*plain);
  EXPECT_FALSE(plain->navigationPanel()->hasBookmarks());
  EXPECT_FALSE(plain->navigationPanel()->tabs()->isTabVisible(1));
  EXPECT_TRUE(plain->navigationPanel()->thumbnails()->isVisible());
}

TEST_F(NavigationTest, ThumbnailsAreDrawnOnlyForTheRowsInViewAndFollowThePage) {
  testing::PdfFixtureOptions options;
  options.pages = 60;
  auto view = show(write("sixty.pdf", testing::makeClassicPdf(options)));
  openPanel(*view);
  PageThumbnails* thumbnails = view->navigationPanel()->thumbnails();
  const auto allVisibleDrawn = [&] {
    const auto [first, last] = thumbnails->visiblePages();
    if (first < 1) return false;
    for (int page = first; page <= last; ++page) {
      if (!thumbnails->isThumbnailDrawn(page)) return false;
    }
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(allVisibleDrawn, 20000));
  // Drawn by a helper of their own, never queued behind the viewer's pages.
  ASSERT_NE(thumbnails->renderingSource(), nullptr);
  EXPECT_NE(thumbnails->renderingSource(), view->viewer()->pageSource().get());
  EXPECT_NE(thumbnails->renderingSource()->helperPid(), 0);
  EXPECT_NE(thumbnails->renderingSource()->helperPid(), view->viewer()->pageSource()->helperPid());
  EXPECT_EQ(thumbnails->currentIndex().row(), 0) << "the page in view is lit";
  auto [first, last] = thumbnails->visiblePages();
  EXPECT_EQ(first, 1);
  EXPECT_LT(last, 10) << "a few rows in view, not the document";
  for (const int page : thumbnails->requestedPages()) {
    EXPECT_TRUE(page >= first && page <= last) << "page " << page << " was never in view";
  }

  // The viewer's page is lit and brought into view; the rows passed over
  // on the way are never drawn.
  PdfViewer* viewer = view->viewer();
  viewer->scrollToPage(45);
  EXPECT_EQ(thumbnails->currentIndex().row(), viewer->currentPage() - 1);
  ASSERT_TRUE(QTest::qWaitFor(allVisibleDrawn, 20000));
  std::tie(first, last) = thumbnails->visiblePages();
  EXPECT_TRUE(viewer->currentPage() >= first && viewer->currentPage() <= last);
  for (const int page : thumbnails->requestedPages()) {
    EXPECT_TRUE(page < 10 || (page >= first && page <= last)) << "page " << page;
  }

  // A click on a thumbnail goes to its page.
  const QModelIndex target = thumbnails->model()->index(first, 0);  // the second row in view
  QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, {},
                    thumbnails->visualRect(target).center());
  EXPECT_EQ(viewer->currentPage(), first + 1);
  EXPECT_EQ(view->pageBox()->text(), QString::number(first + 1));
}

TEST_F(NavigationTest, ATypedPageNumberGoesThereAndAnythingElseIsRefused) {
  testing::PdfFixtureOptions options;
  options.pages = 6;
  auto view = show(write("six.pdf", testing::makeClassicPdf(options)));
  QLineEdit* box = view->pageBox();
  PdfViewer* viewer = view->viewer();
  EXPECT_EQ(box->text(), "1");
  EXPECT_EQ(view->pageCountLabel()->text(), "of 6");
  EXPECT_FALSE(box->accessibleName().isEmpty());
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "4");
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(viewer->currentPage(), 4);
  EXPECT_EQ(box->text(), "4");
  for (const char* refused : {"0", "7", "-2", "abc", "", " ", "3x", "99999"}) {
    SCOPED_TRACE(refused);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, refused);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(viewer->currentPage(), 4);
    EXPECT_EQ(box->text(), "4");
  }
  // Typed and left without Enter: nothing moves, the box says where it is.
  box->selectAll();
  QTest::keyClicks(box, "2");
  viewer->setFocus();
  EXPECT_EQ(viewer->currentPage(), 4);
  EXPECT_EQ(box->text(), "4");
  // Scrolling is followed.
  viewer->scrollToPage(6);
  EXPECT_EQ(box->text(), QString::number(viewer->currentPage()));
}

TEST_F(NavigationTest, FitPageShowsTheWholePageAndTheZoomBoxSaysAndTakesPercentages) {
  testing::PdfFixtureOptions options;
  options.pages = 5;
  auto view = show(write("five.pdf", testing::makeClassicPdf(options)), {900, 600});
  PdfViewer* viewer = view->viewer();
  QComboBox* zoom = view->zoomBox();
  const auto shown = [&] { return zoom->currentText(); };
  const auto percentText = [&] {
    return QStringLiteral("%1 %").arg(std::lround(viewer->zoomPercent()));
  };
  EXPECT_EQ(shown(), percentText());
  EXPECT_FALSE(zoom->accessibleName().isEmpty());
  EXPECT_FALSE(view->fitPageButton()->accessibleName().isEmpty());

  // Fit page: page 3 whole in view (at fit width an A4 page is taller than
  // this window), and still so after the window grows.
  viewer->scrollToPage(3);
  QTest::mouseClick(view->fitPageButton(), Qt::LeftButton);
  const auto wholeInView = [&](int page) {
    const QRectF rect = viewer->pageRect(page);
    return QRectF(viewer->viewport()->rect()).contains(rect) && rect.height() > 100;
  };
  EXPECT_TRUE(wholeInView(3));
  EXPECT_EQ(viewer->currentPage(), 3);
  EXPECT_TRUE(viewer->fitsPage());
  EXPECT_EQ(shown(), percentText());
  EXPECT_LT(viewer->zoom(), 1.0);
  view->resize(900, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->viewport()->height() > 650; }, 2000));
  EXPECT_TRUE(wholeInView(3));
  EXPECT_NEAR(viewer->pageRect(3).height(), viewer->viewport()->height() - 2 * PdfViewer::kPageGap,
              2.0);
  EXPECT_EQ(shown(), percentText());

  // 100 % is the page's true size on this screen.
  const double dpi = viewer->logicalDpiY();
  ASSERT_TRUE(view->applyTypedZoom("100 %"));
  EXPECT_FALSE(viewer->fitsPage());
  EXPECT_NEAR(viewer->pageRect(1).width(), 595 * dpi / 72, 1.0);
  EXPECT_EQ(shown(), "100 %");
  // Typed values, from the box's own line.
  zoom->lineEdit()->setFocus();
  zoom->lineEdit()->selectAll();
  QTest::keyClicks(zoom->lineEdit(), "150");
  QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
  EXPECT_NEAR(viewer->zoomPercent(), 150, 0.01);
  EXPECT_EQ(shown(), "150 %");
  ASSERT_TRUE(view->applyTypedZoom("87.5%"));
  EXPECT_NEAR(viewer->zoomPercent(), 87.5, 0.01);
  // Clamped to the viewer's range, the box showing what it took.
  ASSERT_TRUE(view->applyTypedZoom("100000"));
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kMaxZoom);
  EXPECT_EQ(shown(), percentText());
  ASSERT_TRUE(view->applyTypedZoom("1"));
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kMinZoom);
  const double before = viewer->zoom();
  for (const char* refused : {"abc", "", "-50", "0", "%"}) {
    EXPECT_FALSE(view->applyTypedZoom(refused)) << refused;
    EXPECT_DOUBLE_EQ(viewer->zoom(), before);
    EXPECT_EQ(shown(), percentText());
  }
  // The list's choices.
  const int index = zoom->findData(200);
  ASSERT_GE(index, 0);
  zoom->setCurrentIndex(index);
  emit zoom->activated(index);
  EXPECT_NEAR(viewer->zoomPercent(), 200, 0.01);
  // The keys as before, and the box follows them.
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
  EXPECT_EQ(shown(), percentText());
  QTest::keyClick(viewer, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kZoomStep);
  EXPECT_EQ(shown(), percentText());
}

}  // namespace
}  // namespace velmora::direzezoz
