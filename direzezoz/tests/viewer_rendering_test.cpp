// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer shows what PDF readers show: small generated documents with
// forms, annotations and signatures, each drawn by our viewer offscreen and
// compared pixel by pixel with poppler's pdftoppm at the same size, on plain,
// rotated and cropped pages; hostile and odd files end in a picture or a
// clear note within the render budget, never in a crash or a hang.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "views/document/document_view.hpp"
#include "views/document/pdf_viewer.hpp"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <iostream>

namespace velmora::direzezoz {
namespace {

using sigcard::test::LabTest;

// The three page shapes every fixture is drawn on.
enum class Shape { plain, rotated, cropped };

const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::plain:
      return "plain";
    case Shape::rotated:
      return "rotated 90";
    case Shape::cropped:
      return "crop box away from 0 0";
  }
  return "";
}

testing::PdfFixtureOptions shaped(Shape shape) {
  testing::PdfFixtureOptions options;
  if (shape == Shape::rotated) options.rotate = 90;
  if (shape == Shape::cropped) {
    options.cropBox = true;
    const double crop[4] = {50, 100, 545, 800};
    std::copy(std::begin(crop), std::end(crop), options.crop);
  }
  return options;
}

std::string stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string form(double width, double height, const std::string& data) {
  return stream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "] /Resources << /Font << /Helv 3 0 R >> >>",
                data);
}

// One page whose /Annots are the objects numbered from 7 on that `annots`
// names (the classic fixture's first free number with one page), with the
// catalog entries and objects given.
Bytes withObjects(Shape shape, const std::string& annots, const std::string& catalog,
                  std::vector<std::string> objects) {
  auto options = shaped(shape);
  if (!annots.empty()) options.pageExtra = "/Annots [" + annots + "]";
  options.extra = [catalog, objects](int first) {
    EXPECT_EQ(first, 7);
    return std::pair{catalog, objects};
  };
  return testing::makeClassicPdf(options);
}

const std::string kAcroForm =
    "/AcroForm << /Fields [7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>";

Bytes filledTextField(Shape shape, bool withAnnots = true) {
  return withObjects(
      shape, withAnnots ? "7 0 R" : "", kAcroForm,
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000 EUR) /F 4 /P 5 0 R "
       "/Rect [250 380 500 420] /DA (/Helv 24 Tf 0 g) /MK << /BG [1 1 0.6] >> /AP << /N 8 0 R >> "
       ">>",
       form(250, 40,
            "1 1 0.6 rg 0 0 250 40 re f /Tx BMC BT /Helv 24 Tf 0 g 6 10 Td (1000 EUR) Tj ET EMC")});
}

Bytes needAppearances(Shape shape) {
  return withObjects(
      shape, "7 0 R",
      "/AcroForm << /Fields [7 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
      "/DR << /Font << /Helv 3 0 R >> >> >>",
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (2500 EUR) /F 4 /P 5 0 R "
       "/Rect [250 380 500 420] /DA (/Helv 24 Tf 0 g) /MK << /BG [0.8 0.9 1] /BC [0 0 0] >> >>"});
}

Bytes checkBoxOn(Shape shape) {
  return withObjects(
      shape, "7 0 R", kAcroForm,
      {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4 /P 5 0 R "
       "/Rect [250 380 290 420] /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> >>",
       form(40, 40, "0 0 0 rg 0 0 40 40 re f 1 1 1 rg 5 5 30 30 re f 0 0.5 0 rg 10 10 20 20 re f"),
       form(40, 40, "0 0 0 RG 1 w 0.5 0.5 39 39 re S")});
}

// A signed signature field as another program lays it out: a locked,
// printed widget whose appearance draws a framed text.
Bytes foreignSignature(Shape shape) {
  return withObjects(
      shape, "7 0 R",
      "/AcroForm << /Fields [7 0 R] /SigFlags 3 /DR << /Font << /Helv 3 0 R >> >> >>",
      {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 9 0 R /F 132 /P 5 0 R "
       "/Rect [100 300 400 380] /AP << /N 8 0 R >> >>",
       form(300, 80,
            "0.9 0.95 1 rg 0 0 300 80 re f 0 0 0.6 RG 3 w 1.5 1.5 297 77 re S "
            "BT /Helv 16 Tf 0 0 0.6 rg 12 46 Td (Digitally signed by) Tj 0 -24 Td (Other Program) "
            "Tj ET"),
       "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
       "/ByteRange [0 0 0 0] /Contents <00> >>"});
}

Bytes freeTextAndLink(Shape shape) {
  return withObjects(
      shape, "7 0 R 9 0 R", "",
      {"<< /Type /Annot /Subtype /FreeText /Rect [100 500 400 560] /F 4 /Contents (Reviewed) "
       "/DA (/Helv 20 Tf 1 0 0 rg) /AP << /N 8 0 R >> >>",
       form(300, 60,
            "0.85 0.95 1 rg 0 0 300 60 re f BT /Helv 28 Tf 0.8 0 0 rg 10 18 Td (Reviewed) Tj ET"),
       "<< /Type /Annot /Subtype /Link /Rect [100 200 300 240] /Border [0 0 3] /C [0 0 1] "
       "/A << /S /URI /URI (https://example.invalid/terms) >> >>"});
}

// A visible signature made by our engine, with the lab's time-stamping.
Bytes engineSignature(Shape shape) {
  const Bytes input = testing::makeClassicPdf(shaped(shape));
  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
  auto result = engine.sign(
      sigcard::test::configFor(sigcard::test::labSigner(), sigcard::PageRect{60, 120, 250, 40}, 0),
      input, sigcard::test::labSigningCallback());
  engine.dispose();
  EXPECT_TRUE(result.success()) << (result.error() ? result.error()->message : "");
  return result.success() ? result.signedPdfBytes() : input;
}

QByteArray qbytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// The viewer sized so that its first page is drawn at 72 dpi (one pixel a
// point) on whole pixels, as pdftoppm -r 72 draws it.
class OneToOneViewer {
 public:
  explicit OneToOneViewer(const QByteArray& bytes) {
    viewer_.resize(400, 400);
    viewer_.show();
    viewer_.setDocumentBytes(bytes);
    const QSizeF page = viewer_.pageSize(1);
    const int width = static_cast<int>(std::lround(page.width())) + 2 * PdfViewer::kPageGap;
    const int height = static_cast<int>(std::lround(page.height())) + 2 * PdfViewer::kPageGap;
    viewer_.resize(viewer_.width() + width - viewer_.viewport()->width(),
                   viewer_.height() + height - viewer_.viewport()->height());
    QCoreApplication::processEvents();
  }

  PdfViewer& viewer() { return viewer_; }

  // The first page as the window paints it; null when it never came.
  QImage firstPage() {
    if (!QTest::qWaitFor([&] { return viewer_.isPageCached(1) || viewer_.isPageFailed(1); },
                         20000)) {
      return {};
    }
    EXPECT_DOUBLE_EQ(viewer_.scale(), 1.0);
    return viewer_.viewport()
        ->grab(viewer_.pageRect(1).toAlignedRect())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

 private:
  PdfViewer viewer_;
};

// Poppler's own rendering of page 1 as readers show it (the crop box), or
// without its annotations (what a renderer without a form layer shows).
QImage pdftoppm(const Bytes& pdf, const std::filesystem::path& dir, bool annotations = true) {
  testing::writeBytes(dir / "page.pdf", pdf);
  const std::string hide = annotations ? "" : "-hide-annotations ";
  const auto run =
      testing::runCommand("pdftoppm -cropbox " + hide + "-r 72 -f 1 -l 1 -png " +
                          (dir / "page.pdf").string() + " " + (dir / "reference").string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return QImage(QString::fromStdString((dir / "reference-1.png").string()))
      .convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ by more than anti-aliasing does (in any channel).
int differingPixels(const QImage& shown, const QImage& reference) {
  if (shown.size() != reference.size()) return shown.width() * shown.height() + 1;
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      const int delta =
          std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                    std::abs(qBlue(a[x]) - qBlue(b[x]))});
      if (delta > 48) ++differing;
    }
  }
  return differing;
}

// What anti-aliasing and resampling may leave different: a few pixels.
constexpr int kTolerance = 40;

class ViewerRenderingTest : public LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;
  testing::TempDir dir_;
};

TEST_F(ViewerRenderingTest, EachFixtureLooksAsPdftoppmDrawsItOnEveryPageShape) {
  struct Fixture {
    const char* name;
    Bytes (*make)(Shape);
  };
  const Fixture fixtures[] = {
      {"filled text field with an appearance", [](Shape shape) { return filledTextField(shape); }},
      {"NeedAppearances, no appearance", needAppearances},
      {"check box on", checkBoxOn},
      {"visible signature made by our engine", engineSignature},
      {"signature field of another program", foreignSignature},
      {"free text and link annotations", freeTextAndLink},
  };
  for (const Shape shape : {Shape::plain, Shape::rotated, Shape::cropped}) {
    for (const Fixture& fixture : fixtures) {
      SCOPED_TRACE(std::string(fixture.name) + ", " + shapeName(shape));
      const Bytes pdf = fixture.make(shape);
      const QImage reference = pdftoppm(pdf, dir_.path());
      ASSERT_FALSE(reference.isNull());
      OneToOneViewer shown(qbytes(pdf));
      const QImage image = shown.firstPage();
      ASSERT_FALSE(image.isNull());
      ASSERT_FALSE(shown.viewer().isPageFailed(1));
      EXPECT_EQ(image.size(), reference.size());
      const int differing = differingPixels(image, reference);
      EXPECT_LE(differing, kTolerance);
      // The match is not the page alone: its annotations make a difference
      // many times the tolerance, and the window shows them.
      const int annotationPixels = differingPixels(image, pdftoppm(pdf, dir_.path(), false));
      EXPECT_GT(annotationPixels, 20 * kTolerance);
      std::cout << fixture.name << ", " << shapeName(shape) << ": " << differing
                << " pixels differ; annotations make " << annotationPixels << "\n";
    }
  }
}

TEST_F(ViewerRenderingTest, APageWithoutItsWidgetFailsTheComparison) {
  // What the window showed before: the page without the field's appearance.
  for (const Shape shape : {Shape::plain, Shape::rotated}) {
    SCOPED_TRACE(shapeName(shape));
    const QImage reference = pdftoppm(filledTextField(shape), dir_.path());
    OneToOneViewer shown(qbytes(filledTextField(shape, false)));
    const QImage image = shown.firstPage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(differingPixels(image, reference), 20 * kTolerance);
  }
}

// Hostile and odd files: each opened in the workspace ends, within the
// bound, in a page picture, a grey page with a note, or a clear error.
// Pages are drawn in a helper process: a page that crashes it or hangs it
// (test documents ask this test build's helper to) shows grey with its note,
// and the window goes on: the next page is drawn by a new helper, and so is
// the next document.
TEST_F(ViewerRenderingTest, APageThatCrashesOrHangsTheRendererCostsThatPageOnly) {
  const std::string good = (dir_.path() / "good.pdf").string();
  testing::writeBytes(good, testing::makeClassicPdf());
  for (const std::string trigger : {"crash", "hang"}) {
    SCOPED_TRACE(trigger);
    testing::PdfFixtureOptions options;
    options.pages = 3;
    // Object 4 is the file's information dictionary.
    const Bytes pdf = testing::appendIncrementalUpdate(
        testing::makeClassicPdf(options),
        {{4, "<< /Subject (velmora-render-test: " + trigger + " on page 2) >>"}});
    const std::string path = (dir_.path() / (trigger + ".pdf")).string();
    testing::writeBytes(path, pdf);
    DocumentView view(nullptr);
    view.resize(800, 900);
    view.show();
    PdfViewer* viewer = view.viewer();
    // Long enough for a new helper to start and draw on a busy machine; the
    // hanging page costs it once.
    viewer->setRenderBudget(std::chrono::milliseconds(2000));
    (void)DocumentSession::open(QString::fromStdString(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 10000));
    viewer->scrollToPage(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageFailed(2); }, 10000));
    // The failed page is grey under its note, not left white or black.
    const QImage shown = viewer->viewport()->grab().toImage();
    const QRectF page = viewer->pageRect(2).intersected(QRectF(viewer->viewport()->rect()));
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(QColor(shown.pixel(page.toAlignedRect().topLeft() + QPoint(4, 4))),
              QColor(0xBD, 0xBD, 0xBD));
    viewer->scrollToPage(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(3); }, 10000));
    EXPECT_FALSE(viewer->isPageFailed(3));
    // Every zoom asks for the pages again: the bad page stays the only grey
    // one, and the good ones are drawn at each scale.
    for (int step = 0; step < 7; ++step) {
      viewer->zoomIn();
      const int shownPage = viewer->currentPage();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return viewer->isPageCached(shownPage) || viewer->isPageFailed(shownPage); },
          10000));
    }
    viewer->fitWidth();
    for (const int drawable : {1, 3}) {
      viewer->scrollToPage(drawable);
      EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(drawable); }, 10000))
          << drawable;
    }
    (void)DocumentSession::open(QString::fromStdString(good));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 10000));
    EXPECT_EQ(viewer->stuckRenders(), 0);
  }
}

TEST_F(ViewerRenderingTest, HostileFilesEndInAPictureOrAClearNoteWithinTheBound) {
  struct Row {
    const char* name;
    Bytes pdf;
  };
  auto with = [](auto change) {
    testing::PdfFixtureOptions options;
    change(options);
    return testing::makeClassicPdf(options);
  };
  auto objects = [](std::string contents, std::string resources, std::string catalog,
                    std::vector<std::string> list) {
    testing::PdfFixtureOptions options;
    options.contentExtra = std::move(contents);
    options.resourcesExtra = std::move(resources);
    options.extra = [catalog, list](int) { return std::pair{catalog, list}; };
    return testing::makeClassicPdf(options);
  };
  // A content stream of two million path operators: far beyond the budget.
  std::string heavy;
  heavy.reserve(40'000'000);
  for (int i = 0; i < 2'000'000; ++i) heavy += "10 10 m 500 800 l S\n";
  Bytes truncated = testing::makeClassicPdf();
  truncated.resize(truncated.size() * 2 / 3);
  std::string deepFields = "/AcroForm << /Fields [7 0 R] >>";
  std::vector<std::string> fieldTree;
  for (int level = 0; level < 600; ++level) {
    fieldTree.push_back("<< /T (f" + std::to_string(level) + ")" +
                        (level + 1 < 600 ? " /Kids [" + std::to_string(8 + level) + " 0 R]" : "") +
                        " >>");
  }
  const Row rows[] = {
      {"form tree 600 deep", objects("", "", deepFields, fieldTree)},
      {"array nested 500 deep", with([](auto& o) {
         o.pageExtra = "/VelmoraDeep " + std::string(500, '[') + std::string(500, ']');
       })},
      {"trailer size near 2^30", with([](auto& o) { o.trailerSize = (1LL << 30) - 5; })},
      {"truncated file", truncated},
      {"zero-size media box", with([](auto& o) {
         const double box[4] = {0, 0, 0, 0};
         std::copy(std::begin(box), std::end(box), o.mediaBox);
       })},
      {"rotation of 45 degrees", with([](auto& o) { o.rotate = 45; })},
      {"garbage operators",
       with([](auto& o) { o.contentExtra = " q q q 1 2 3 Do /X BI ID \x01\x02 EI Q )("; })},
      {"form XObject drawing itself",
       objects(" /Me Do", "/XObject << /Me 7 0 R >>", "",
               {stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                       "/Resources << /XObject << /Me 7 0 R >> >>",
                       "0.5 0 0 0.5 1 1 cm /Me Do")})},
      // Poppler scales all 1.6 billion pixels down and asks nobody whether
      // to stop: the render is abandoned, and ends on its own a while later.
      {"image far larger than its data",
       objects(" q 500 0 0 500 50 50 cm /Im Do Q", "/XObject << /Im 7 0 R >>", "",
               {stream("/Type /XObject /Subtype /Image /Width 40000 /Height 40000 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8",
                       "abc")})},
      {"broken JPEG image drawn",
       objects(" q 200 0 0 200 50 50 cm /Im Do Q", "/XObject << /Im 7 0 R >>", "",
               {stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                       "\xFF\xD8\xFF\xE0 not a jpeg")})},
      {"two million operators", with([&](auto& o) { o.contentExtra = "\n" + heavy; })},
  };
  const std::string good = (dir_.path() / "good.pdf").string();
  testing::writeBytes(good, testing::makeClassicPdf());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DocumentView view(nullptr);
    view.resize(800, 900);
    view.show();
    view.viewer()->setRenderBudget(std::chrono::milliseconds(500));
    const std::string path = (dir_.path() / "hostile.pdf").string();
    testing::writeBytes(path, row.pdf);
    QElapsedTimer clock;
    clock.start();
    (void)DocumentSession::open(QString::fromStdString(path));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() != LoadingState::loading; },
        20000));
    if (documentState().documentLoadingState.value() == LoadingState::error) {
      EXPECT_FALSE(documentState().documentError.value().value_or(QString()).isEmpty());
      continue;
    }
    PdfViewer* viewer = view.viewer();
    const bool ended = QTest::qWaitFor(
        [&] {
          return !viewer->loadError().isEmpty() || viewer->isPageCached(1) ||
                 viewer->isPageFailed(1);
        },
        20000);
    EXPECT_TRUE(ended);
    EXPECT_LT(clock.elapsed(), 15000);
    // A stuck render holds nothing the next document needs: it shows at once.
    (void)DocumentSession::open(QString::fromStdString(good));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 5000));
    // Let an abandoned render end before the next row (and before the end).
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->stuckRenders() == 0; }, 120000));
    DocumentSession::close();
  }
}

}  // namespace
}  // namespace velmora::direzezoz
