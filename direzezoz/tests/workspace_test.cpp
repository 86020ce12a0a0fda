// The document workspace on the offscreen platform: the application state's
// rules, the document service on real files (good, broken and hostile), the
// drop zone driven by real drop events, and the viewer's placement taps on
// real pages (rotated, cropped, zoomed), checked against the engine's own
// page geometry.

#include "engine/pdf_signer.hpp"
#include "engine/qes_icon.hpp"
#include "models/qes_certificate_from_der.hpp"
#include "pdf/pdf_document.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "services/extension_service.hpp"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/pki_generator.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"
#include "views/document/document_info.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/pdf_viewer.hpp"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::direzezoz {
namespace {

using namespace std::chrono_literals;

CertificateInfo certificateNamed(const std::string& name, int serial, bool expired) {
  const auto now = std::chrono::system_clock::now();
  sigcard::QesCertificate::Fields fields;
  fields.subjectCN = name;
  fields.serialNumber = Bytes{static_cast<std::uint8_t>(serial)};
  fields.notBefore = now - 24h * 400;
  fields.notAfter = expired ? now - 24h : now + 24h * 400;
  return CertificateInfo::fromCertificate(sigcard::QesCertificate(fields), now);
}

bool waitForLoad() {
  return QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() != LoadingState::loading; }, 10000);
}

class WorkspaceTest : public ::testing::Test {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  QString write(const std::string& name, BytesView bytes) {
    testing::writeBytes(dir_ / name, bytes);
    return QString::fromStdString((dir_ / name).string());
  }

  testing::TempDir dir_;
};

TEST_F(WorkspaceTest, StateRules) {
  // The file name after the platform's separator, and after a backslash.
  const std::pair<QString, QString> names[] = {
      {QStringLiteral("/home/ana/contracts/lease.pdf"), QStringLiteral("lease.pdf")},
      {QStringLiteral("C:\\Users\\ana\\lease.pdf"), QStringLiteral("lease.pdf")},
      {QStringLiteral("lease.pdf"), QStringLiteral("lease.pdf")},
  };
  for (const auto& [path, name] : names)
    EXPECT_EQ(fileNameOfPath(path), name) << path.toStdString();
  EXPECT_EQ(documentState().fileName.value(), QString());
  documentState().selectedFile = QStringLiteral("/tmp/a/b.pdf");
  EXPECT_EQ(documentState().fileName.value(), QStringLiteral("b.pdf"));
  EXPECT_FALSE(documentState().hasDocument.value());  // selected, but not loaded

  // The corner is clamped into the page; the badge keeps its size.
  const QSizeF page(595, 842);
  const auto left = SignaturePlacement::fromTapDetails(2, {-5, 900}, page);
  EXPECT_EQ(left, (SignaturePlacement{2, 0, 842, 250, 40}));
  EXPECT_EQ(SignaturePlacement::fromTapDetails(1, {700, 10}, page).x, 595);
  EXPECT_EQ(left.toRect(), QRectF(0, 842, 250, 40));

  // Two or fewer PIN attempts block signing; an unknown count does not.
  tokenState().pinRetryCounts =
      QMap<QString, std::optional<int>>{{QStringLiteral("A"), 3},
                                        {QStringLiteral("B"), 2},
                                        {QStringLiteral("C"), 0},
                                        {QStringLiteral("D"), std::nullopt}};
  EXPECT_FALSE(isPinBlocked(QStringLiteral("A")));
  EXPECT_TRUE(isPinBlocked(QStringLiteral("B")));
  EXPECT_TRUE(isPinBlocked(QStringLiteral("C")));
  EXPECT_FALSE(isPinBlocked(QStringLiteral("D")));
  EXPECT_FALSE(isPinBlocked(QStringLiteral("missing")));

  // Valid certificates keep the token's order and drop the expired.
  tokenState().certificates =
      QList<CertificateInfo>{certificateNamed("Old", 1, true), certificateNamed("Ana", 2, false),
                             certificateNamed("Bo", 0x1F, false)};
  const auto valid = tokenState().validCertificates.value();
  ASSERT_EQ(valid.size(), 2);
  EXPECT_EQ(valid[0].subjectCN, QStringLiteral("Ana"));
  EXPECT_EQ(valid[1].serial, QStringLiteral("1F"));

  // Signing state: clearing ends "signing" and the notice.
  signingState().signingStates =
      QMap<QString, SigningState>{{QStringLiteral("2"), SigningState::signing}};
  signingState().showSuccessSnackbar = true;
  EXPECT_TRUE(signingState().isSigning.value());
  clearSigningState();
  EXPECT_FALSE(signingState().isSigning.value());
  EXPECT_FALSE(signingState().showSuccessSnackbar.value());

  // An earlier signature by the signer: case and blanks aside, either name
  // inside the other; an entry without a name is skipped, and the first match
  // decides even without a date. Only a signature that holds up counts.
  const QDateTime date = QDateTime::currentDateTime();
  const auto signedBy = [](std::optional<QString> name, std::optional<QDateTime> when,
                           validation::SignatureStatus status =
                               validation::SignatureStatus::valid) {
    SignatureInfo info;
    info.signerName = std::move(name);
    info.signedDate = std::move(when);
    info.intact = status != validation::SignatureStatus::broken;
    info.status = status;
    return info;
  };
  documentState().documentSignatures = QList<SignatureInfo>{
      signedBy(std::nullopt, date), signedBy(QStringLiteral("  ANA Petrović "), std::nullopt),
      signedBy(QStringLiteral("Ana Petrović"), date)};
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("ana petrović")), std::nullopt);
  documentState().documentSignatures = QList<SignatureInfo>{
      signedBy(std::nullopt, date), signedBy(QStringLiteral("Dr. Ana Petrović (Signing)"), date)};
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("Ana Petrović")), date);
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("Bo")), std::nullopt);
  // A blank name, in the file or asked for, matches nothing.
  documentState().documentSignatures = QList<SignatureInfo>{signedBy(QStringLiteral("   "), date)};
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("Ana")), std::nullopt);
  documentState().documentSignatures = QList<SignatureInfo>{signedBy(QStringLiteral("Ana"), date)};
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("  ")), std::nullopt);
  // A signature followed by changes, broken, or by a signer not trusted here
  // never makes the card say "Signed"; later permitted updates do not matter.
  for (const auto status :
       {validation::SignatureStatus::changedAfterSigning, validation::SignatureStatus::broken,
        validation::SignatureStatus::signerNotTrusted,
        validation::SignatureStatus::indeterminate}) {
    documentState().documentSignatures =
        QList<SignatureInfo>{signedBy(QStringLiteral("Ana"), date, status)};
    EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("Ana")), std::nullopt);
  }
  documentState().documentSignatures = QList<SignatureInfo>{signedBy(
      QStringLiteral("Ana"), date, validation::SignatureStatus::validWithPermittedUpdates)};
  EXPECT_EQ(DocumentSession::findExistingSignature(QStringLiteral("Ana")), date);
}

TEST_F(WorkspaceTest, LoadsGoodFilesAndEndsEveryBrokenOneInTheErrorView) {
  const Bytes pdf = testing::makeClassicPdf();
  const QString good = write("good.pdf", pdf);
  // An encrypted copy, made by qpdf itself.
  const auto encrypt =
      testing::runCommand("qpdf --encrypt user owner 256 -- " + good.toStdString() + " " +
                          (dir_ / "locked.pdf").string());
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
  // A sparse file of 1.1 GB that starts like a PDF: refused before it is read.
  const std::string huge = (dir_ / "huge.pdf").string();
  testing::writeBytes(huge, bytesOf("%PDF-1.7\n"));
  ASSERT_EQ(::truncate(huge.c_str(), (off_t{11} << 30) / 10), 0);
  const std::string fifo = (dir_ / "pipe.pdf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Broken {
    const char* name;
    QString path;
    QString error;  // the whole text, or its start when `prefix`
    bool prefix;
  };
  const QString cannotRead = kCannotReadPrefix;
  const Broken cases[] = {
      {"missing", QString::fromStdString((dir_ / "missing.pdf").string()), cannotRead, true},
      {"empty", write("empty.pdf", Bytes{}), kNotAPdfMessage, false},
      {"three bytes", write("short.pdf", bytesOf("%PD")), kNotAPdfMessage, false},
      {"not a pdf", write("notes.pdf", bytesOf("Hello, this is text")), kNotAPdfMessage, false},
      {"truncated", write("cut.pdf", BytesView(pdf).first(40)), cannotRead, true},
      {"encrypted", QString::fromStdString((dir_ / "locked.pdf").string()), cannotRead, true},
      {"directory", QString::fromStdString(dir_.path().string()), cannotRead, true},
      {"fifo", QString::fromStdString(fifo), cannotRead, true},
      {"over 1 GB", QString::fromStdString(huge), cannotRead, true},
  };
  DocumentInfo info;
  // The user does not know the encrypted copy's password.
  int asked = 0;
  setDocumentPasswordPrompt([&](const QString&, bool) {
    ++asked;
    return std::optional<QString>();
  });
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    // A good file first: a failed load must not leave it behind.
    (void)DocumentSession::open(good);
    ASSERT_TRUE(waitForLoad());
    ASSERT_TRUE(documentState().hasDocument.value());
    placementState().signaturePlacement = SignaturePlacement{};
    (void)DocumentSession::open(broken.path);
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(documentState().documentLoadingState.value(), LoadingState::error);
    const QString error = documentState().documentError.value().value_or(QString());
    if (broken.prefix) {
      EXPECT_TRUE(error.startsWith(broken.error)) << error.toStdString();
      EXPECT_GT(error.size(), broken.error.size());
    } else {
      EXPECT_EQ(error, broken.error);
    }
    EXPECT_FALSE(documentState().selectedFile.value());
    EXPECT_FALSE(documentState().fileBytes.value());
    EXPECT_FALSE(documentState().documentSignatures.value());
    EXPECT_FALSE(placementState().isPlacementPinned.value());
    QTest::qWait(1);
    EXPECT_EQ(info.texts(),
              QStringList{QStringLiteral("Load a document for signing in the field on the left")});
  }
  EXPECT_EQ(asked, 1);  // only the encrypted copy asked
  setDocumentPasswordPrompt(nullptr);
  // A later load replaces the failed one; it also ends a batch summary.
  batchState().batchResultMessage = QStringLiteral("3 / 4");
  (void)DocumentSession::open(good);
  ASSERT_TRUE(waitForLoad());
  EXPECT_EQ(documentState().fileBytes.value(), QByteArray(reinterpret_cast<const char*>(pdf.data()),
                                                          static_cast<qsizetype>(pdf.size())));
  EXPECT_EQ(documentState().fileName.value(), QStringLiteral("good.pdf"));
  EXPECT_FALSE(batchState().batchResultMessage.value());
}

// A PDF of numbered objects with a correct cross-reference table.
Bytes pdfOfObjects(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytesOf(out);
}

TEST_F(WorkspaceTest, AFileWithoutAPageToSignOnOpensWithSignOffAndSaysWhy) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  struct Case {
    const char* name;
    Bytes pdf;
  };
  const Case cases[] = {
      // Six objects whose page tree claims more pages than any file holds.
      {"a count of 2147483647 over six objects",
       pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>",
                     "<< /Type /Pages /Count 2147483646 /Kids [] /Resources << /Font << /F1 4 0 "
                     "R >> >> >>",
                     font, "<< /Length 0 >>\nstream\n\nendstream", "<< /Producer (hostile) >>"})},
      {"no kids at all",
       pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"})},
  };
  DocumentInfo info;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)DocumentSession::open(write("pageless.pdf", c.pdf));
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(documentState().documentLoadingState.value(), LoadingState::loaded)
        << documentState().documentError.value().value_or(QString()).toStdString();
    EXPECT_EQ(documentState().pageCount.value(), 0);
    EXPECT_FALSE(signingState().canSign.value());
    QTest::qWait(1);
    EXPECT_EQ(info.texts(),
              QStringList{QStringLiteral(
                  "The document has no pages: there is nowhere to put a signature.")});
  }
  // A file with its page: Sign is on again and the reason gone.
  (void)DocumentSession::open(write("good.pdf", testing::makeClassicPdf()));
  ASSERT_TRUE(waitForLoad());
  EXPECT_EQ(documentState().pageCount.value(), 1);
  EXPECT_TRUE(signingState().canSign.value());
  QTest::qWait(1);
  EXPECT_TRUE(info.texts().isEmpty()) << info.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(WorkspaceTest, SignatureListOfFilesSignedByTheEngine) {
  // Signed twice by the engine at B-LTA (each adds a document timestamp),
  // with an unsigned signature field in the form from the start.
  auto& lab = testing::sharedLab();
  ::setenv("VELMORA_TSA_URL", lab.tsaUrl().c_str(), 1);
  testing::PdfFixtureOptions options;
  options.extra = [](int first) {
    return std::pair{"/AcroForm << /Fields [" + std::to_string(first) + " 0 R] >>",
                     std::vector<std::string>{"<< /FT /Sig /T (Empty) >>"}};
  };
  Bytes pdf = testing::makeClassicPdf(options);
  const auto signer = sigcard::qesCertificateFromDer(lab.pki().get(testing::lab::kSigner).der());
  for (int round = 0; round < 2; ++round) {
    sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
    const sigcard::SigningConfig config(signer, sigcard::qesIconPng(), std::nullopt, std::nullopt,
                                        lab.tsaUrl());
    auto result = engine.sign(
        config, pdf, [&](const Bytes& digest, const Bytes&, const std::optional<std::string>&) {
          return testing::signDigest(lab.pki().get(testing::lab::kSigner).key(), digest);
        });
    engine.dispose();
    ASSERT_TRUE(result.success()) << result.error()->message;
    ASSERT_EQ(result.level(), sigcard::SignatureLevel::padesBLTA);
    pdf = result.signedPdfBytes();
  }
  ::unsetenv("VELMORA_TSA_URL");
  const auto signatures = getSignatures(
      QByteArray(reinterpret_cast<const char*>(pdf.data()), static_cast<qsizetype>(pdf.size())));
  ASSERT_EQ(signatures.size(), 2);
  const QString name = QString::fromStdString(signer.subjectCN());
  for (const auto& signature : signatures) {
    EXPECT_TRUE(signature.intact);
    EXPECT_EQ(signature.signerName, name);
    ASSERT_TRUE(signature.signedDate);
    EXPECT_LT(std::abs(signature.signedDate->secsTo(QDateTime::currentDateTime())), 600);
  }
  EXPECT_THROW(getSignatures(QByteArray("%PDF-1.7 nothing else")), std::exception);

  // The side panel lists them, with the date after a dash; a row without a
  // name or a date says so.
  (void)DocumentSession::open(write("signed.pdf", pdf));
  ASSERT_TRUE(waitForLoad());
  DocumentInfo info;
  QTest::qWait(1);
  const QStringList texts = info.texts();
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], QStringLiteral("Document signed:"));
  EXPECT_TRUE(texts[1].startsWith(name + QStringLiteral(" \u2014 ")));
  EXPECT_EQ(signatureRowText(SignatureInfo{}), QStringLiteral("Unknown signer"));

  // A forged signature field: its name is markup, its value verifies nothing.
  // It is listed as it is, as plain text, and not as intact.
  testing::PdfFixtureOptions forged;
  forged.extra = [](int first) {
    return std::pair{
        "/AcroForm << /Fields [" + std::to_string(first) + " 0 R] >>",
        std::vector<std::string>{
            "<< /FT /Sig /T (Forged) /V " + std::to_string(first + 1) + " 0 R >>",
            "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Name (<img src=\"/dev/zero\">) "
            "/ByteRange [0 10 20 10] /Contents <3003020100> >>"}};
  };
  (void)DocumentSession::open(write("forged.pdf", testing::makeClassicPdf(forged)));
  ASSERT_TRUE(waitForLoad());
  const auto listed = documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_FALSE(listed[0].intact);
  QTest::qWait(1);
  const auto labels = info.findChildren<QLabel*>(QStringLiteral("documentInfoText"));
  const auto row = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text().startsWith(QStringLiteral("<img"));
  });
  ASSERT_NE(row, labels.end());
  EXPECT_EQ((*row)->textFormat(), Qt::PlainText);
}

// A drop of local files on a widget, as the window system delivers it.
void dropFiles(QWidget* target, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  mime.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST_F(WorkspaceTest, DropsRouteFilesToTheRightView) {
  DropZonePanel panel;
  panel.resize(800, 700);
  panel.show();
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("idle"));
  const QString pdf = write("Contract.PDF", testing::makeClassicPdf());
  const QString text = write("notes.txt", bytesOf("notes"));
  const QString image = write("scan.png", bytesOf("png"));

  // Only non-PDF files: the error view says so.
  dropFiles(panel.idleView(), {text, image});
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("error"));
  EXPECT_EQ(panel.errorView()->message(), QStringLiteral("File must be in PDF format"));

  // Three files, one of them a PDF with an upper-case extension: it loads.
  dropFiles(panel.errorView(), {text, pdf, image});
  ASSERT_TRUE(waitForLoad());
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("loaded"));
  EXPECT_EQ(documentState().fileName.value(), QStringLiteral("Contract.PDF"));

  // Two PDFs and no valid certificate: no batch.
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Old", 1, true)};
  const QString second = write("second.pdf", testing::makeClassicPdf());
  dropFiles(panel.documentView(), {pdf, second});
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("error"));
  EXPECT_EQ(panel.errorView()->message(), QStringLiteral("No valid certificate"));
  EXPECT_FALSE(documentState().hasDocument.value());

  // Picking works like dropping; a cancelled dialog changes nothing.
  panel.setFilePicker([](QWidget*) { return QStringList(); });
  panel.pickAndRoute();
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("error"));
  // The keyboard reaches the same chooser: Enter or Space on the drop zone,
  // a control with a name; Ctrl+O from anywhere in the window.
  int picked = 0;
  panel.setFilePicker([&](QWidget*) {
    ++picked;
    return QStringList();
  });
  EXPECT_EQ(panel.errorView()->focusPolicy(), Qt::StrongFocus);
  EXPECT_FALSE(panel.errorView()->accessibleName().isEmpty());
  EXPECT_FALSE(panel.idleView()->accessibleName().isEmpty());
  QTest::keyClick(panel.errorView(), Qt::Key_Return);
  QTest::keyClick(panel.errorView(), Qt::Key_Space);
  EXPECT_EQ(picked, 2);
  panel.show();
  panel.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  QTest::keyClick(&panel, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(picked, 3);
  panel.setFilePicker([pdf](QWidget*) { return QStringList{pdf}; });
  panel.pickAndRoute();
  ASSERT_TRUE(waitForLoad());
  QTest::qWait(1);
  EXPECT_EQ(panel.currentViewName(), QStringLiteral("loaded"));

  // While an attempt runs the page stays in view under the signing veil.
  signingState().signingStates =
      QMap<QString, SigningState>{{QStringLiteral("1"), SigningState::signing}};
  QTest::qWait(1);
  EXPECT_TRUE(panel.documentView()->showsSigningPlaceholder());
  // Meanwhile a drop does nothing: it would clear the signing under way.
  dropFiles(panel.documentView(), {second});
  QTest::qWait(1);
  EXPECT_TRUE(signingState().isSigning.value());
  EXPECT_EQ(documentState().fileName.value(), QStringLiteral("Contract.PDF"));
  clearSigningState();
  QTest::qWait(1);
  EXPECT_FALSE(panel.documentView()->showsSigningPlaceholder());
}

// The viewport position of a point given in page points.
QPoint screenPoint(const PdfViewer& viewer, int page, QPointF point) {
  const QRectF rect = viewer.pageRect(page);
  return (rect.topLeft() + point * viewer.scale()).toPoint();
}

TEST_F(WorkspaceTest, TheBadgeIsPlacedWithTheKeyboardAlone) {
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Ana Petrović", 2, false)};
  resetPlacement();
  (void)DocumentSession::open(write("keys.pdf", testing::makeClassicPdf()));
  ASSERT_TRUE(waitForLoad());
  DocumentView view(nullptr);
  view.resize(900, 900);
  view.show();
  PdfViewer* viewer = view.viewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 1; }, 5000));
  viewer->setFocus();
  const QSizeF page = viewer->pageSize(1);

  // P: the ghost at the page's centre; arrows move it, Shift in bigger steps.
  QTest::keyClick(viewer, Qt::Key_P);
  ASSERT_TRUE(view.placingWithKeyboard());
  ASSERT_EQ(view.hoverPageNumber(), std::optional<int>(1));
  const QPointF centre((page.width() - SignaturePlacement::kWidth) / 2,
                       (page.height() - SignaturePlacement::kHeight) / 2);
  EXPECT_EQ(view.hoverPoint(), std::optional<QPointF>(centre));
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view.hoverPoint(), std::optional<QPointF>(centre + QPointF(5, 50)));
  // It never leaves the page.
  for (int i = 0; i < 40; ++i) QTest::keyClick(viewer, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view.hoverPoint()->x(), 0);
  EXPECT_FALSE(placementState().isPlacementPinned.value());

  // Enter pins it where the ghost was.
  QTest::keyClick(viewer, Qt::Key_Return);
  const auto pinned = placementState().signaturePlacement.value();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->pageNumber, 1);
  EXPECT_EQ(pinned->x, 0);
  EXPECT_EQ(pinned->y, centre.y() + 50);
  EXPECT_FALSE(view.placingWithKeyboard());

  // Escape drops a ghost; nothing is pinned.
  resetPlacement();
  QTest::keyClick(viewer, Qt::Key_P);
  ASSERT_TRUE(view.placingWithKeyboard());
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(view.placingWithKeyboard());
  EXPECT_FALSE(view.hoverPoint());
  EXPECT_FALSE(placementState().isPlacementPinned.value());

  // Without a valid certificate, P is no placement.
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Old", 1, true)};
  QTest::keyClick(viewer, Qt::Key_P);
  EXPECT_FALSE(view.placingWithKeyboard());
}

TEST_F(WorkspaceTest, TapsPinPlacementsInPagePointsOnEveryPageShape) {
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Ana Petrović", 2, false)};
  struct Shape {
    const char* name;
    testing::PdfFixtureOptions options;
    double zoom;
  };
  testing::PdfFixtureOptions rotated;
  rotated.rotate = 90;
  testing::PdfFixtureOptions cropped;
  cropped.mediaBox[0] = 100;
  cropped.mediaBox[1] = 200;
  cropped.mediaBox[2] = 712;
  cropped.mediaBox[3] = 992;
  cropped.cropBox = true;
  cropped.crop[0] = 150;
  cropped.crop[1] = 260;
  cropped.crop[2] = 560;
  cropped.crop[3] = 900;
  testing::PdfFixtureOptions twoPages;
  twoPages.pages = 2;
  const Shape shapes[] = {{"A4", {}, 1.0},
                          {"A4 zoomed", {}, 2.0},
                          {"rotated 90", rotated, 1.0},
                          {"crop box away from 0 0", cropped, 1.0},
                          {"second page", twoPages, 0.6}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    resetPlacement();
    const Bytes pdf = testing::makeClassicPdf(shape.options);
    (void)DocumentSession::open(write("shape.pdf", pdf));
    ASSERT_TRUE(waitForLoad());
    DocumentView view(nullptr);
    view.resize(900, 900);
    view.show();
    QTest::qWait(1);
    PdfViewer& viewer = *view.viewer();
    viewer.setZoom(shape.zoom);
    const int page = viewer.pageCount();
    viewer.scrollToPage(page);
    // Zooming keeps the middle of the view; the point below is near the left.
    viewer.horizontalScrollBar()->setValue(0);
    QTest::qWait(1);
    // The viewer's page is the engine's page: same size, same corner.
    const auto engineSize = pdf::PdfDocument::open(pdf)->pageClientSize(page - 1);
    EXPECT_NEAR(viewer.pageSize(page).width(), engineSize.width, 0.01);
    EXPECT_NEAR(viewer.pageSize(page).height(), engineSize.height, 0.01);

    const QPointF wanted(123.4, 56.7);
    QTest::mouseMove(viewer.viewport(), screenPoint(viewer, page, wanted));
    ASSERT_EQ(view.hoverPageNumber(), page);
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, screenPoint(viewer, page, wanted));
    const auto placement = placementState().signaturePlacement.value();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->pageNumber, page);
    const double tolerance = 1.0 / viewer.scale();
    EXPECT_NEAR(placement->x, wanted.x(), tolerance);
    EXPECT_NEAR(placement->y, wanted.y(), tolerance);
    EXPECT_EQ(placement->width, 250);

    // A tap on the pinned placeholder removes it; the next tap pins anew,
    // here on the last pixel column: the corner stays on the page and the
    // badge reaches past its edge.
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {},
                      screenPoint(viewer, page, wanted + QPointF(100, 20)));
    EXPECT_FALSE(placementState().isPlacementPinned.value());
    const QSizeF size = viewer.pageSize(page);
    const QRectF rect = viewer.pageRect(page);
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {},
                      QPoint(static_cast<int>(rect.right()) - 1,
                             static_cast<int>(rect.top() + 40 * viewer.scale())));
    const auto edge = placementState().signaturePlacement.value();
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->x, size.width(), 2.5 / viewer.scale());
    EXPECT_LE(edge->x, size.width());
    EXPECT_GT(edge->toRect().right(), size.width());
  }
}

TEST_F(WorkspaceTest, ViewerBarNamesTheFileFollowsThePageAndZoomsByButtonWheelAndKeys) {
  testing::PdfFixtureOptions options;
  options.pages = 5;
  const QString path = write("five <pages>.pdf", testing::makeClassicPdf(options));
  (void)DocumentSession::open(path);
  ASSERT_TRUE(waitForLoad());
  DocumentView view(nullptr);
  view.resize(700, 600);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  PdfViewer* viewer = view.viewer();
  QScrollBar* scroll = viewer->verticalScrollBar();
  EXPECT_EQ(view.fileNameLabel()->text(), QStringLiteral("five <pages>.pdf"));
  EXPECT_EQ(view.fileNameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view.fileNameLabel()->toolTip(), path);
  const auto page = [&] {
    return QStringLiteral("Page %1 %2").arg(view.pageBox()->text(), view.pageCountLabel()->text());
  };
  EXPECT_EQ(page(), QStringLiteral("Page 1 of 5"));

  // Keys scroll the focused viewer; the indicator follows.
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  EXPECT_EQ(page(), QStringLiteral("Page 5 of 5"));
  QTest::keyClick(viewer, Qt::Key_Home);
  EXPECT_EQ(scroll->value(), 0);
  EXPECT_EQ(page(), QStringLiteral("Page 1 of 5"));
  QTest::keyClick(viewer, Qt::Key_Down);
  EXPECT_EQ(scroll->value(), scroll->singleStep());
  QTest::keyClick(viewer, Qt::Key_PageDown);
  EXPECT_EQ(scroll->value(), scroll->singleStep() + scroll->pageStep());
  QTest::keyClick(viewer, Qt::Key_PageUp);
  QTest::keyClick(viewer, Qt::Key_Up);
  EXPECT_EQ(scroll->value(), 0);
  viewer->scrollToPage(3);
  EXPECT_EQ(page(), QStringLiteral("Page 3 of 5"));

  // Zoom: the button, Ctrl + wheel, Ctrl + minus and Ctrl + 0; the page in
  // the middle of the view stays the same.
  EXPECT_FALSE(view.fitWidthButton()->isEnabled());
  QTest::mouseClick(view.zoomInButton(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kZoomStep);
  EXPECT_EQ(page(), QStringLiteral("Page 3 of 5"));
  EXPECT_TRUE(view.fitWidthButton()->isEnabled());
  const QPoint middle = viewer->viewport()->rect().center();
  QWheelEvent wheel(middle, viewer->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer->viewport(), &wheel);
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kZoomStep * PdfViewer::kZoomStep);
  EXPECT_EQ(page(), QStringLiteral("Page 3 of 5"));
  QTest::keyClick(viewer, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kZoomStep);
  QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
  EXPECT_EQ(page(), QStringLiteral("Page 3 of 5"));
  // A plain wheel scrolls and never zooms.
  QWheelEvent plain(middle, viewer->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  const int before = scroll->value();
  QApplication::sendEvent(viewer->viewport(), &plain);
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
  EXPECT_GT(scroll->value(), before);
  for (QToolButton* button : {view.zoomInButton(), view.zoomOutButton(), view.fitWidthButton()}) {
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_EQ(button->accessibleName(), button->toolTip());
  }
}

TEST_F(WorkspaceTest, WithoutAValidCertificateTapsDoNothingAndNoGhostShows) {
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Old", 1, true)};
  (void)DocumentSession::open(write("doc.pdf", testing::makeClassicPdf()));
  ASSERT_TRUE(waitForLoad());
  DocumentView view(nullptr);
  view.resize(800, 800);
  view.show();
  QTest::qWait(1);
  PdfViewer& viewer = *view.viewer();
  const QPoint inside = screenPoint(viewer, 1, {100, 100});
  QTest::mouseMove(viewer.viewport(), inside);
  EXPECT_FALSE(view.hoverPageNumber());
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, inside);
  EXPECT_FALSE(placementState().isPlacementPinned.value());
  EXPECT_EQ(viewer.viewport()->cursor().shape(), Qt::ArrowCursor);

  // With one, the pointer hides over the viewer and the ghost follows it.
  tokenState().certificates = QList<CertificateInfo>{certificateNamed("Ana", 2, false)};
  QTest::qWait(1);
  EXPECT_EQ(viewer.viewport()->cursor().shape(), Qt::BlankCursor);
  QTest::mouseMove(viewer.viewport(), inside + QPoint(3, 3));
  EXPECT_EQ(view.hoverPageNumber(), 1);
  // Between pages and outside them, no ghost.
  QTest::mouseMove(viewer.viewport(), QPoint(2, 2));
  EXPECT_FALSE(view.hoverPageNumber());
}

// Answers that come after their context has gone land nowhere: not in its
// freed state, not in the context made after it.
TEST(AppContextTest, ALateAnswerNeverLandsInALaterContext) {
  auto first = std::make_unique<AppContext>();
  first->document.fileBytes = QByteArray("not a PDF");
  (void)DocumentSession::extend();
  (void)runExtensionBatch(std::nullopt, {QStringLiteral("/nonexistent/missing.pdf")});
  ASSERT_TRUE(first->signing.extending.value());
  ASSERT_TRUE(first->batch.batchActive.value());
  first.reset();  // the workers finish; their answers wait on the event loop
  AppContext second;
  QTest::qWait(100);
  EXPECT_FALSE(second.signing.extending.value());
  EXPECT_FALSE(second.signing.extensionFailed.value());
  EXPECT_FALSE(second.signing.extensionNotice.value().has_value());
  EXPECT_FALSE(second.batch.batchActive.value());
  EXPECT_EQ(second.batch.batchProcessed.value(), 0);
  EXPECT_FALSE(second.batch.batchResultMessage.value().has_value());
}

}  // namespace
}  // namespace velmora::direzezoz
