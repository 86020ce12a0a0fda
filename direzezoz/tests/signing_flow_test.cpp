// Signing from the window, offscreen: the token panel over the real token
// plugin and the scripted token (holding the lab signer's key), the engine
// against the trust-services lab on 127.0.0.1, the reduced-level dialog and
// the save, with each output checked by qpdf, pdfsig and OpenSSL.

#include "bytes/qt_bytes.hpp"
#include "channel/method_channel_sig_card.hpp"
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "engine_fixture.hpp"
#include "lab_anchors.hpp"
#include "pdf/pdf_document.hpp"
#include "scripted_token.hpp"
#include "services/batch_service.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "services/service_status.hpp"
#include "services/signing_service.hpp"
#include "services/token_service.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/pki_generator.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "trust/ocsp_client.hpp"
#include "views/batch/batch_details_dialog.hpp"
#include "views/batch/batch_start.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/pdf_viewer.hpp"
#include "views/shared/signed_badge.hpp"
#include "views/shared/success_snackbar.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/signing/signing_dialog.hpp"
#include "views/token/certificate_card.hpp"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <iostream>

namespace velmora::direzezoz {
namespace {

using sigcard::test::LabTest;
using testing::Endpoint;
using testing::runTask;

constexpr char16_t kReader[] = u"Velmora Token Reader 0";

class SigningFlowTest : public LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  void SetUp() override {
    LabTest::SetUp();
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    token_->addReader(kReader, true).card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
    token_->addCertificate(signer.der(), signer.key(), kReader);
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
    sigcard::SigcardWindows::registerWith(&messenger_);
  }
  void TearDown() override {
    runTask(sigcard::SigCard::dispose());
    sigcard::SigCardPlatform::setInstance(std::make_shared<sigcard::MethodChannelSigCard>());
    registrar_.reset();
    LabTest::TearDown();
  }

  void searchWithPlatform() {
    runTask(sigcard::SigCard::initialize());
    runTask(searchTokens());
  }

  QString load(const Bytes& pdf) {
    const std::string path = (dir_ / "contract.pdf").string();
    testing::writeBytes(path, pdf);
    (void)DocumentSession::open(QString::fromStdString(path));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        10000));
    return QString::fromStdString(path);
  }

  static QPushButton* signButton(CertificateCard* card) {
    return qobject_cast<QPushButton*>(card->actionWidget());
  }

  // The status lines of the list's rows, once they read `expected` or after
  // a while: the list is rebuilt on a later turn of the loop.
  static std::string statusTextsOnceShown(const QWidget& panel, const std::string& expected) {
    auto texts = [&] {
      QStringList out;
      for (const QLabel* label : panel.findChildren<QLabel*>(QStringLiteral("signatureStatus"))) {
        if (label->isVisibleTo(panel.window())) out.append(label->text());
      }
      return out.join(QStringLiteral("\n")).toStdString();
    };
    (void)QTest::qWaitFor([&] { return texts() == expected; }, 10000);
    return texts();
  }

  // A signed file as written: the input its prefix, sound for qpdf, its one
  // signature valid for pdfsig; and the list on show has that signature
  // intact, trusted (the lab's roots are anchors) and at the saved file's level.
  static void expectSavedAndListed(const Bytes& input, const Bytes& written,
                                   const SignaturesPanel& panel) {
    ASSERT_GT(written.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), written.begin()));
    std::string output;
    EXPECT_TRUE(testing::qpdfCheckPasses(written, &output)) << output;
    const auto pdfsig = testing::runPdfsig(written);
    EXPECT_EQ(pdfsig.valid, 1) << pdfsig.output;
    const QList<SignatureInfo> saved = getSignatures(QByteArray(
        reinterpret_cast<const char*>(written.data()), static_cast<qsizetype>(written.size())));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].level, validation::PadesLevel::bLTA);
    const auto listed = documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].intact);
    EXPECT_TRUE(listed[0].trusted()) << validation::statusText(listed[0].status);
    EXPECT_EQ(listed[0].level, saved[0].level) << validation::levelText(listed[0].level);
    EXPECT_EQ(statusTextsOnceShown(panel, "Valid, later updates permitted \u00B7 PAdES-B-LTA"),
              "Valid, later updates permitted \u00B7 PAdES-B-LTA");
  }

  std::shared_ptr<win32::ScriptedToken> token_ = std::make_shared<win32::ScriptedToken>();
  win32::InstalledBackend tokens_{token_};
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
  testing::TempDir dir_;
};

TEST_F(SigningFlowTest, TokenSearchOutcomesAndTheCardsTheyGive) {
  SignaturesPanel panel;
  // A platform never initialised: the search fails, and says so.
  runTask(searchTokens());
  QTest::qWait(1);
  EXPECT_EQ(tokenState().tokenSearchState.value(), TokenSearchState::error);
  EXPECT_EQ(panel.sectionName(), QStringLiteral("error"));
  EXPECT_TRUE(panel.errorText().startsWith(QStringLiteral("Initialization error: ")) ||
              panel.errorText().startsWith(QStringLiteral("Token search error: ")))
      << panel.errorText().toStdString();

  // Counters: 3 left signs; 2 and 0 block with their line; unreadable does not.
  struct Row {
    const char* name;
    std::map<std::uint8_t, Bytes> answers;
    std::optional<int> count;
    QString pinLine;
  };
  const Row rows[] = {
      {"three left", {{0x00, {0x63, 0xC3}}}, 3, QString()},
      {"two left", {{0x00, {0x63, 0xC2}}}, 2, QStringLiteral("PIN attempts remaining: 2")},
      {"locked", {{0x00, {0x69, 0x83}}}, 0, QStringLiteral("PIN is locked")},
      {"unreadable", {}, std::nullopt, QString()},
  };
  searchWithPlatform();
  load(testing::makeClassicPdf());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    token_->reader(kReader)->card->verifyAnswers = row.answers;
    runTask(searchTokens());
    QTest::qWait(1);
    ASSERT_EQ(panel.sectionName(), QStringLiteral("list"));
    const auto cards = panel.cards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(getPinRetries(cards[0]->info().serial), row.count);
    EXPECT_EQ(cards[0]->pinLine(), row.pinLine);
    const bool blocked = row.count && *row.count < 3;
    EXPECT_EQ(cards[0]->action(), blocked ? CertificateCard::Action::signDisabled
                                          : CertificateCard::Action::signEnabled);
  }
  // Expired yesterday (listed, disabled), expiring tomorrow (signs), and two
  // certificates with one serial (one PIN entry between them).
  const auto& issuer = lab_.pki().get(testing::lab::kIssuingCa);
  auto issue = [&](const std::string& name, Bytes serial,
                   std::chrono::system_clock::time_point notAfter) {
    testing::CertificateRequest request;
    request.subject = {{"CN", name}};
    request.serial = std::move(serial);
    request.validFrom = -std::chrono::hours(24 * 30);
    request.notAfter = notAfter;
    request.keyUsage = "critical,nonRepudiation";
    return testing::issueCertificate(request, &issuer);
  };
  const auto now = std::chrono::system_clock::now();
  const std::vector<testing::IssuedCertificate> extra = [&] {
    std::vector<testing::IssuedCertificate> list;
    list.push_back(issue("Expired Signer", {0x0E}, now - std::chrono::hours(24)));
    list.push_back(issue("Expiring Signer", {0x0F}, now + std::chrono::hours(24)));
    list.push_back(issue("Twin One", {0x0A}, now + std::chrono::hours(24 * 200)));
    list.push_back(issue("Twin Two", {0x0A}, now + std::chrono::hours(24 * 200)));
    return list;
  }();
  for (const auto& certificate : extra)
    token_->addCertificate(certificate.der(), certificate.key(), kReader);
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
  runTask(searchTokens());
  QTest::qWait(1);
  auto cardNamed = [&](const QString& name) -> CertificateCard* {
    for (CertificateCard* card : panel.cards()) {
      if (card->info().subjectCN == name) return card;
    }
    return nullptr;
  };
  ASSERT_EQ(panel.cards().size(), 5);
  ASSERT_NE(cardNamed(QStringLiteral("Expired Signer")), nullptr);
  EXPECT_TRUE(cardNamed(QStringLiteral("Expired Signer"))->info().isExpired);
  EXPECT_EQ(cardNamed(QStringLiteral("Expired Signer"))->action(),
            CertificateCard::Action::signDisabled);
  EXPECT_EQ(cardNamed(QStringLiteral("Expiring Signer"))->action(),
            CertificateCard::Action::signEnabled);
  EXPECT_EQ(tokenState().validCertificates.value().size(), 4);
  EXPECT_EQ(tokenState().pinRetryCounts.value().size(), 4);  // the twins share "A"
  EXPECT_TRUE(tokenState().pinRetryCounts.value().contains(QStringLiteral("A")));

  // Without a document every "Sign" is disabled.
  DocumentSession::close();
  QTest::qWait(1);
  for (CertificateCard* card : panel.cards()) {
    EXPECT_EQ(card->action(), CertificateCard::Action::signDisabled);
  }

  // A card whose only certificate cannot sign (no non-repudiation): the
  // token is there, its list is empty.
  token_->certificates.clear();
  {
    testing::CertificateRequest request;
    request.subject = {{"CN", "Authentication Only"}};
    request.keyUsage = "critical,digitalSignature";
    const auto authentication = testing::issueCertificate(request, &issuer);
    token_->addCertificate(authentication.der(), authentication.key(), kReader);
  }
  runTask(searchTokens());
  QTest::qWait(1);
  EXPECT_EQ(tokenState().tokenSearchState.value(), TokenSearchState::notFound);
  EXPECT_EQ(panel.sectionName(), QStringLiteral("noTokens"));

  // No reader at all: nothing found.
  token_->readers.clear();
  token_->certificates.clear();
  runTask(searchTokens());
  QTest::qWait(1);
  EXPECT_EQ(tokenState().tokenSearchState.value(), TokenSearchState::notFound);
  EXPECT_EQ(panel.sectionName(), QStringLiteral("noTokens"));
  EXPECT_TRUE(tokenState().certificates.value().isEmpty());
}

TEST_F(SigningFlowTest, SignOnPageTwoSavesAVerifiedFileAndShowsIt) {
  searchWithPlatform();
  testing::PdfFixtureOptions options;
  options.pages = 2;
  const Bytes input = testing::makeClassicPdf(options);
  load(input);
  placementState().signaturePlacement = SignaturePlacement{2, 120, 300, 250, 40};
  // A name typed without an extension is saved with ".pdf".
  const QString target = QString::fromStdString((dir_ / "out.pdf").string());
  QString suggested;
  SignaturesPanel* shownPanel = nullptr;
  std::optional<bool> newDocumentEnabledWhileSaving;
  setSavePathPicker([&](const QString& offered) {
    suggested = offered;
    if (auto* button = shownPanel->findChild<QWidget*>(QStringLiteral("newDocumentButton"))) {
      newDocumentEnabledWhileSaving = button->isEnabled();
    }
    return QString::fromStdString((dir_ / "out").string());
  });
  SignaturesPanel panel;
  shownPanel = &panel;
  panel.show();
  QTest::qWait(1);
  ASSERT_EQ(panel.cards().size(), 1);
  CertificateCard* card = panel.cards()[0];
  ASSERT_EQ(card->action(), CertificateCard::Action::signEnabled);
  // What a screen reader reads: whose card, until when, and whose Sign.
  EXPECT_EQ(card->accessibleName(), QStringLiteral("Signature: Petar Petrović"));
  EXPECT_TRUE(card->accessibleDescription().startsWith(QStringLiteral("Valid until ")))
      << card->accessibleDescription().toStdString();
  EXPECT_EQ(signButton(card)->accessibleName(), QStringLiteral("Sign: Petar Petrović"));
  QTest::mouseClick(signButton(card), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return signingState().showSuccessSnackbar.value(); }, 60000));
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("contract (signed).pdf")))
      << suggested.toStdString();
  // "New document" would clear the document under the running signing.
  EXPECT_EQ(newDocumentEnabledWhileSaving, std::optional<bool>(false));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

  const Bytes written = testing::readBytes(target.toStdString());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), written.begin()));
  std::string output;
  EXPECT_TRUE(testing::qpdfCheckPasses(written, &output)) << output;
  EXPECT_EQ(testing::runPdfsig(written).valid, 1);
  for (const auto& signature : testing::extractSignatures(written)) {
    if (signature.subFilter != "/ETSI.CAdES.detached") continue;
    EXPECT_TRUE(testing::opensslVerifiesCms(signature, &output)) << output;
  }
  // The badge is on page 2 (page index 1) where the placement was.
  const auto document = pdf::PdfDocument::open(written);
  const auto fields = document->formFields();
  const auto badge = std::find_if(fields.begin(), fields.end(), [](const auto& field) {
    return field.isSignature && !field.isDocumentTimestamp && field.pageIndex >= 0;
  });
  ASSERT_NE(badge, fields.end());
  EXPECT_EQ(badge->pageIndex, 1);
  ASSERT_TRUE(badge->bounds);
  EXPECT_NEAR(badge->bounds->left, 120, 0.5);
  EXPECT_NEAR(badge->bounds->top, 300, 0.5);

  // Rendered by poppler, the badge's icon is where the placeholder's was
  // (page points, top-left origin), and the page's far corner stays white.
  testing::writeBytes(dir_ / "rendered.pdf", written);
  const auto render =
      testing::runCommand("pdftoppm -r 72 -f 2 -l 2 -png " + (dir_ / "rendered.pdf").string() +
                          " " + (dir_ / "page").string());
  ASSERT_EQ(render.exitCode, 0) << render.output;
  QImage page(QString::fromStdString((dir_ / "page-2.png").string()));
  ASSERT_FALSE(page.isNull());
  auto inkIn = [&](QRect area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (qGray(page.pixel(x, y)) < 200) ++ink;
      }
    }
    return ink;
  };
  EXPECT_GT(inkIn(QRect(120 + 5, 300 + 5, 30, 30)), 100);  // the QES icon
  EXPECT_EQ(inkIn(QRect(page.width() - 60, page.height() - 60, 50, 50)), 0);

  // The window now holds the file on disk: its very bytes, its place, and a
  // list that judges them (B-LTA, the document timestamp included, not the
  // level of a revision on the way to it). The placement is gone and the
  // card shows the signed badge.
  const auto shown = documentState().fileBytes.value();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(written.size() >= static_cast<std::size_t>(shown->size()));
  EXPECT_EQ(toBytes(*shown), written);
  EXPECT_EQ(documentState().selectedFile.value(), target);
  const auto listed = documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].level, validation::PadesLevel::bLTA);
  EXPECT_FALSE(placementState().isPlacementPinned.value());
  QTest::qWait(1);
  EXPECT_EQ(panel.cards()[0]->action(), CertificateCard::Action::signedBadge);
  ASSERT_NE(panel.successNotice(), nullptr);
  EXPECT_EQ(panel.successNotice()->accessibleName(), QStringLiteral("Document signed!"));
  // Every visible control of the panel has a name a screen reader can say.
  for (QAbstractButton* control : panel.findChildren<QAbstractButton*>()) {
    if (!control->isVisible()) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
        << control->metaObject()->className() << " " << control->objectName().toStdString();
  }

  // The window's own pixels: the viewer draws the shown bytes, and the badge
  // is on page 2 where the user clicked. The placement is gone, so what is
  // seen there is the file's signature appearance, not an overlay.
  DocumentView view(nullptr);
  view.resize(640, 1100);
  view.show();
  PdfViewer* viewer = view.viewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 2; }, 5000));
  viewer->scrollToPage(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(2); }, 20000));
  const QImage window = viewer->viewport()->grab().toImage();
  const QRectF shownPage = viewer->pageRect(2);
  const double scale = viewer->scale();
  auto windowInk = [&](QPointF topLeft, QSizeF size) {
    const QRect area = QRectF(shownPage.topLeft() + topLeft * scale, size * scale).toAlignedRect();
    EXPECT_TRUE(window.rect().contains(area));
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (qGray(window.pixel(x, y)) < 200) ++ink;
      }
    }
    return ink;
  };
  EXPECT_GT(windowInk({125, 305}, {30, 30}), 100);  // the QES icon
  EXPECT_EQ(windowInk({420, 300}, {120, 40}), 0);   // beyond the badge: paper
}

// The signer sees what they sign: while the signing runs (the PIN, the
// token, the save question) the page stays in view under a veil, with the
// badge where it goes; afterwards the view is where the reader left it, and
// the notice says where the file went and what it reached until closed.
TEST_F(SigningFlowTest, WhileSigningThePageStaysInViewAndAfterItTheScrollStays) {
  searchWithPlatform();
  testing::PdfFixtureOptions options;
  options.pages = 3;
  const Bytes input = testing::makeClassicPdf(options);
  load(input);
  DocumentView view(nullptr);
  view.resize(640, 700);
  view.show();
  PdfViewer* viewer = view.viewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 3; }, 5000));
  auto* hint = view.findChild<QLabel*>(QStringLiteral("placementHint"));
  ASSERT_NE(hint, nullptr);
  SignaturesPanel panel;
  panel.show();
  QTest::qWait(1);
  // No placement yet: the hint says how to make one, in words a reader sees.
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text(), QStringLiteral("Click where the signature goes, or choose a field"));
  EXPECT_EQ(hint->accessibleName(), hint->text());
  viewer->scrollToPage(2);
  const int scrolled = viewer->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  DocumentSession::place(SignaturePlacement{2, 120, 300, 250, 40});
  QTest::qWait(1);
  EXPECT_FALSE(hint->isVisible()) << "the hint stays once the badge is placed";

  const QString target = QString::fromStdString((dir_ / "kept.pdf").string());
  std::optional<bool> pageInView;
  std::optional<bool> veiled;
  std::optional<int> scrollWhileSigning;
  setSavePathPicker([&](const QString&) {
    pageInView = viewer->isVisible();
    veiled = view.showsSigningPlaceholder();
    scrollWhileSigning = viewer->verticalScrollBar()->value();
    return target;
  });
  ASSERT_EQ(panel.cards().size(), 1);
  QTest::mouseClick(signButton(panel.cards()[0]), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return signingState().showSuccessSnackbar.value(); }, 60000));
  EXPECT_EQ(pageInView, std::optional<bool>(true)) << "a spinner took the page's place";
  EXPECT_EQ(veiled, std::optional<bool>(true));
  EXPECT_EQ(scrollWhileSigning, std::optional<int>(scrolled));

  const Bytes written = testing::readBytes(target.toStdString());
  ASSERT_GT(written.size(), input.size());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return documentState().fileBytes.value() == toQByteArray(written); }, 10000));
  QTest::qWait(1);
  EXPECT_FALSE(view.showsSigningPlaceholder());
  EXPECT_EQ(viewer->pageCount(), 3);
  EXPECT_EQ(viewer->verticalScrollBar()->value(), scrolled) << "the view jumped";
  EXPECT_FALSE(hint->isVisible()) << "signed: nowhere left to place";

  SuccessSnackbar* notice = panel.successNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->keptUntilClosed()) << "a toast that goes by itself";
  EXPECT_EQ(notice->titleText(), QStringLiteral("Document signed!"));
  EXPECT_TRUE(notice->messageText().contains(QDir::toNativeSeparators(target)))
      << notice->messageText().toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return notice->messageText().contains(QStringLiteral("PAdES-B-LTA")); }, 10000))
      << notice->messageText().toStdString();
  ASSERT_NE(notice->actionControl(), nullptr);
  EXPECT_EQ(notice->actionControl()->text(), QStringLiteral("Open folder"));
  EXPECT_EQ(notice->actionControl()->accessibleName(), QStringLiteral("Open folder"));
  QTest::mouseClick(notice->closeControl(), Qt::LeftButton);
  EXPECT_FALSE(signingState().showSuccessSnackbar.value());
}

// Every question before a batch can stop it, and a batch from outside the
// window lists what it will sign, and where, before the token is asked.
TEST_F(SigningFlowTest, BatchQuestionsEachCancelAndComeBeforeThePin) {
  searchWithPlatform();
  const std::filesystem::path in = dir_ / "in";
  const std::filesystem::path out = dir_ / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  QStringList paths;
  for (const char* name : {"a.pdf", "b.pdf"}) {
    testing::writeBytes(in / name, testing::makeClassicPdf());
    paths.append(QString::fromStdString((in / name).string()));
  }
  const QString outDir = QString::fromStdString(out.string());
  QString caption;
  QString folderAnswer;
  bool confirmAnswer = false;
  int confirms = 0;
  QStringList listedFiles;
  QString listedFolder;
  BatchQuestions questions;
  questions.pickFolder = [&](QWidget*, const QString& asked, const QString&) {
    caption = asked;
    return folderAnswer;
  };
  questions.confirm = [&](QWidget*, const QStringList& files, const QString& folder) {
    ++confirms;
    listedFiles = files;
    listedFolder = folder;
    return confirmAnswer;
  };
  DropZonePanel panel;
  panel.setBatchQuestions(questions);
  auto nothingRan = [&] {
    EXPECT_FALSE(batchState().batchActive.value());
    EXPECT_FALSE(batchState().batchResultMessage.value().has_value());
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_FALSE(std::filesystem::exists(in / "a (signed).pdf")) << "signed beside the files";
  };

  // Dropped in the window, the folder question cancelled: no batch at all.
  panel.loadDroppedPaths(paths);
  EXPECT_EQ(caption, signedCopiesFolderCaption());
  EXPECT_EQ(caption, QStringLiteral("Choose the folder for the signed copies"));
  EXPECT_EQ(confirms, 0) << "files the user dropped here are not listed again";
  nothingRan();
  // From outside, the folder cancelled: no list, no batch.
  panel.loadPathsFromOutside(paths);
  EXPECT_EQ(confirms, 0);
  nothingRan();
  // From outside with a folder: the list, and cancelled there, no batch.
  folderAnswer = outDir;
  panel.loadPathsFromOutside(paths);
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(listedFiles, paths);
  EXPECT_EQ(listedFolder, outDir);
  QTest::qWait(1);
  nothingRan();
  // Confirmed: both are signed into the folder.
  confirmAnswer = true;
  panel.loadPathsFromOutside(paths);
  EXPECT_EQ(confirms, 2);
  ASSERT_TRUE(
      QTest::qWaitFor([] { return batchState().batchResultMessage.value().has_value(); }, 120000));
  EXPECT_EQ(batchState().batchSignedCount.value(), 2);
  EXPECT_TRUE(std::filesystem::exists(out / "a (signed).pdf"));
  EXPECT_TRUE(std::filesystem::exists(out / "b (signed).pdf"));

  // Adding proof with Shift: its folder question cancelled is no batch either.
  clearBatchState();
  folderAnswer.clear();
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  panel.loadDroppedPaths(paths, true);
  EXPECT_EQ(caption, raisedCopiesFolderCaption());
  nothingRan();
}

// Files whose catalog reaches the page by another way than /Pages, as most
// producers write them (an open action, a structure tree, a bookmark): the
// widget a signature joins to the page is no change to what they point at.
TEST_F(SigningFlowTest, FilesWhoseCatalogReachesThePageSignInTheWindow) {
  const test::LabAnchors anchors(lab_, dir_.path());
  searchWithPlatform();
  for (const auto& [name, input] : testing::pdfsReachingThePageFromTheCatalog()) {
    SCOPED_TRACE(name);
    // A panel of its own: an earlier case's error message is not this one's.
    SignaturesPanel panel;
    panel.resize(440, 800);
    panel.show();
    auto errorBar = [&] {
      auto* bar = panel.findChild<QLabel*>(QStringLiteral("error_snackbar"));
      return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    };
    load(input);
    const QString target = QString::fromStdString((dir_ / (std::string(name) + ".pdf")).string());
    setSavePathPicker([&](const QString&) { return target; });
    QTest::qWait(1);
    ASSERT_EQ(panel.cards().size(), 1);
    ASSERT_EQ(panel.cards()[0]->action(), CertificateCard::Action::signEnabled);
    QTest::mouseClick(signButton(panel.cards()[0]), Qt::LeftButton);
    (void)QTest::qWaitFor(
        [&] { return signingState().showSuccessSnackbar.value() || !errorBar().isEmpty(); }, 60000);
    if (!signingState().showSuccessSnackbar.value()) {
      ADD_FAILURE() << "not signed: " << errorBar().toStdString();
      continue;
    }
    expectSavedAndListed(input, testing::readBytes(target.toStdString()), panel);
  }
}

TEST_F(SigningFlowTest, FilesWhoseCatalogReachesThePageSignInABatch) {
  const test::LabAnchors anchors(lab_, dir_.path());
  searchWithPlatform();
  const CertificateInfo info = tokenState().certificates.value().front();
  const std::filesystem::path in = dir_ / "in";
  const std::filesystem::path out = dir_ / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  const auto inputs = testing::pdfsReachingThePageFromTheCatalog();
  QStringList paths;
  for (const auto& [name, pdf] : inputs) {
    testing::writeBytes(in / (std::string(name) + ".pdf"), pdf);
    paths.append(QString::fromStdString((in / (std::string(name) + ".pdf")).string()));
  }
  runTask(runBatch(info, QString::fromStdString(out.string()), paths));
  EXPECT_EQ(batchState().batchSignedCount.value(), 3);
  const QList<BatchFileReport> reports = batchState().batchReports.value();
  ASSERT_EQ(reports.size(), 3);
  SignaturesPanel panel;
  panel.resize(440, 800);
  panel.show();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].name);
    const BatchFileReport& report = reports[static_cast<qsizetype>(i)];
    if (report.outcome != BatchOutcome::saved) {
      ADD_FAILURE() << "not saved: " << report.reasons.join(' ').toStdString();
      continue;
    }
    // The list is the saved file's once it is opened again.
    (void)DocumentSession::open(report.savedPath);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        10000));
    expectSavedAndListed(inputs[i].pdf, testing::readBytes(report.savedPath.toStdString()), panel);
  }
}

// Files no one here made, in one batch with its one login and its corner
// placement, as each signs alone: those whose catalogs hold a /Names tree
// (destinations, embedded files) are saved at B-LTA, and a file the batch
// cannot sign says why in words, not as a bare "std::exception".
TEST_F(SigningFlowTest, CorpusFilesSignInABatchOrSayWhyNot) {
  const char* set = std::getenv("VELMORA_CORPUS");
  const std::filesystem::path corpus =
      set != nullptr && *set != '\0'
          ? std::filesystem::path(set)
          : std::filesystem::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
  const std::filesystem::path toSign = corpus / "to-sign";
  if (!std::filesystem::exists(toSign)) GTEST_SKIP() << "no corpus at " << toSign;
  const test::LabAnchors anchors(lab_, dir_.path());
  searchWithPlatform();
  const CertificateInfo info = tokenState().certificates.value().front();
  struct Case {
    const char* name;
    const char* refusal;  // nothing: saved at B-LTA
  };
  const Case cases[] = {
      {"debian-nettle-dev-nettle.pdf", nullptr},
      {"debian-fontconfig-fontconfig-user.pdf", nullptr},
      // A batch asks no password: it says where the file can be signed.
      {"dss-protected-open_protected.pdf", "protected by a password"},
      {"dss-pdf-with-annotations.pdf", nullptr},
      {"dss-unsignedPDFWithSignatureFieldButInvisible.pdf", nullptr},
      {"dss-EmptyPage-corrupted.pdf", "unable to find trailer dictionary"},
      {"debian-libtasn1-doc-libtasn1.pdf", nullptr},
      {"debian-gnucobol3-gnucobol.pdf", nullptr},
      {"debian-shared-mime-info-spec.pdf", nullptr},
      {"debian-valgrind-valgrind_manual.pdf", nullptr},
  };
  QStringList paths;
  for (const Case& c : cases) {
    ASSERT_TRUE(std::filesystem::exists(toSign / c.name)) << c.name;
    paths.append(QString::fromStdString((toSign / c.name).string()));
  }
  const std::filesystem::path out = dir_ / "out";
  std::filesystem::create_directories(out);
  runTask(runBatch(info, QString::fromStdString(out.string()), paths));
  const QList<BatchFileReport> reports = batchState().batchReports.value();
  ASSERT_EQ(reports.size(), paths.size());
  for (qsizetype i = 0; i < reports.size(); ++i) {
    const Case& c = cases[i];
    const BatchFileReport& report = reports[i];
    SCOPED_TRACE(c.name);
    const std::string reasons = report.reasons.join(' ').toStdString();
    if (c.refusal != nullptr) {
      EXPECT_EQ(report.outcome, BatchOutcome::failed);
      EXPECT_NE(reasons.find(c.refusal), std::string::npos) << reasons;
      EXPECT_TRUE(report.savedPath.isEmpty());
      continue;
    }
    ASSERT_EQ(report.outcome, BatchOutcome::saved) << reasons;
    const Bytes input = testing::readBytes(report.sourcePath.toStdString());
    const Bytes written = testing::readBytes(report.savedPath.toStdString());
    ASSERT_GT(written.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), written.begin()));
    std::string output;
    EXPECT_TRUE(testing::qpdfCheckPasses(written, &output)) << output;
    const QList<SignatureInfo> saved = getSignatures(toQByteArray(written));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].level, validation::PadesLevel::bLTA);
    EXPECT_TRUE(saved[0].trusted()) << validation::statusText(saved[0].status);
  }
  // The batch went on past the files it could not sign.
  EXPECT_EQ(batchState().batchSignedCount.value(), 8);
  EXPECT_EQ(batchState().batchFailedCount.value(), 2);
}

TEST_F(SigningFlowTest, AProtectedDocumentAsksItsPasswordIsShownAndSignedEncrypted) {
  searchWithPlatform();
  const std::filesystem::path plain = dir_ / "plain.pdf";
  const std::filesystem::path locked = dir_ / "locked.pdf";
  testing::writeBytes(plain, testing::makeClassicPdf());
  const auto encrypt = testing::runCommand("qpdf --encrypt s3cret owner 256 -- " + plain.string() +
                                           " " + locked.string());
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
  // A wrong password first: asked again, saying so; then the right one.
  std::vector<std::pair<QString, bool>> asked;
  QStringList answers{QStringLiteral("wrong"), QStringLiteral("s3cret")};
  setDocumentPasswordPrompt([&](const QString& name, bool wrongBefore) -> std::optional<QString> {
    asked.emplace_back(name, wrongBefore);
    if (answers.isEmpty()) return std::nullopt;
    return answers.takeFirst();
  });
  (void)DocumentSession::open(QString::fromStdString(locked.string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(QStringLiteral("locked.pdf"), false));
  EXPECT_TRUE(asked[1].second);

  // The viewer shows its pages with the password.
  DocumentView view(nullptr);
  view.resize(640, 900);
  view.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.viewer()->pageCount() == 1; }, 5000));

  // Signed, the output still needs the password and verifies with it.
  const QString target = QString::fromStdString((dir_ / "signed.pdf").string());
  setSavePathPicker([&](const QString&) { return target; });
  placementState().signaturePlacement = SignaturePlacement{1, 100, 100, 250, 40};
  SignaturesPanel panel;
  panel.show();
  QTest::qWait(1);
  ASSERT_EQ(panel.cards().size(), 1);
  QTest::mouseClick(signButton(panel.cards()[0]), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return signingState().showSuccessSnackbar.value(); }, 60000));
  const auto check = testing::runCommand("qpdf --password=s3cret --check " + target.toStdString());
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(testing::runCommand("qpdf --check " + target.toStdString()).exitCode, 0);
  const auto bytes = testing::readBytes(target.toStdString());
  const QList<SignatureInfo> signatures = getSignatures(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QStringLiteral("s3cret"));
  ASSERT_EQ(signatures.size(), 1);
  EXPECT_EQ(signatures[0].level, validation::PadesLevel::bLTA);

  // Cancelled, the document is not opened and the error says why.
  DocumentSession::close();
  asked.clear();
  (void)DocumentSession::open(QString::fromStdString(locked.string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::error; }, 10000));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(documentState().documentError.value().value_or(QString()).endsWith(
      QStringLiteral("The PDF is protected by a password: it opens only with it")));
  EXPECT_TRUE(documentState().documentPassword.value().isEmpty());
}

TEST_F(SigningFlowTest, OnARotatedPageTheBadgeIsWhereThePlaceholderWas) {
  searchWithPlatform();
  testing::PdfFixtureOptions options;
  options.rotate = 90;
  load(testing::makeClassicPdf(options));
  // Page points of the page as shown: 842 wide, 595 high.
  placementState().signaturePlacement = SignaturePlacement{1, 500, 200, 250, 40};
  const QString target = QString::fromStdString((dir_ / "rotated.pdf").string());
  setSavePathPicker([&](const QString&) { return target; });
  const auto result = runTask(DocumentSession::sign(tokenState().certificates.value().front()));
  ASSERT_TRUE(is<outcome::Saved>(result)) << failureText(result).value_or(QString()).toStdString();
  const auto render = testing::runCommand("pdftoppm -r 72 -png " + target.toStdString() + " " +
                                          (dir_ / "rotated").string());
  ASSERT_EQ(render.exitCode, 0) << render.output;
  QImage page(QString::fromStdString((dir_ / "rotated-1.png").string()));
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.width(), 842);
  int ink = 0;
  for (int y = 205; y < 235; ++y) {
    for (int x = 505; x < 535; ++x) {
      if (qGray(page.pixel(x, y)) < 200) ++ink;
    }
  }
  EXPECT_GT(ink, 100);  // the QES icon, upright where the placeholder's was
}

TEST_F(SigningFlowTest, AReducedLevelAsksFirstAndOnlySaveWrites) {
  searchWithPlatform();
  load(testing::makeClassicPdf());
  // The TSA refuses and revocation cannot be had: B-LT.
  lab_.setFault(Endpoint::tsa, {.tsaStatus = 2});
  lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
  lab_.setFault(Endpoint::crl, {.httpStatus = 503});
  const QString target = QString::fromStdString((dir_ / "reduced.pdf").string());
  setSavePathPicker([&](const QString&) { return target; });
  SignaturesPanel panel;
  panel.show();
  QTest::qWait(1);
  for (const char* answer : {"reduced_level_cancel", "reduced_level_save"}) {
    SCOPED_TRACE(answer);
    QTest::qWait(1);  // the card follows the state on the next turn
    CertificateCard* card = panel.cards()[0];
    ASSERT_EQ(card->action(), CertificateCard::Action::signEnabled);
    QTest::mouseClick(signButton(card), Qt::LeftButton);
    ReducedLevelDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          dialog = panel.findChild<ReducedLevelDialog*>();
          return dialog != nullptr && dialog->isVisible();
        },
        60000));
    EXPECT_EQ(dialog->reasons(), QStringList{QStringLiteral("Timestamp server unavailable")});
    EXPECT_TRUE(signingState().isSigning.value());
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(answer));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    (void)QTest::qWaitFor([] { return !signingState().isSigning.value(); }, 5000);
    if (std::string_view(answer) == "reduced_level_cancel") {
      EXPECT_FALSE(QFileInfo::exists(target));
      EXPECT_FALSE(signingState().isSigning.value());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 5000));
      std::string output;
      EXPECT_TRUE(testing::qpdfCheckPasses(testing::readBytes(target.toStdString()), &output))
          << output;
    }
  }
}

TEST_F(SigningFlowTest, FailuresAreSaidAndNothingIsWritten) {
  searchWithPlatform();
  load(testing::makeClassicPdf());
  SignaturesPanel panel;
  panel.resize(480, 700);
  panel.show();
  QTest::qWait(1);
  const CertificateInfo info = tokenState().certificates.value().front();
  auto errorBar = [&] {
    auto* bar = panel.findChild<QLabel*>(QStringLiteral("error_snackbar"));
    return bar ? bar->text() : QString();
  };

  // The save fails (its folder does not exist): said, nothing is written.
  const std::string missing = (dir_ / "no-such-folder" / "out.pdf").string();
  setSavePathPicker([&](const QString&) { return QString::fromStdString(missing); });
  runTask(showSigningDialog(&panel, info));
  EXPECT_TRUE(errorBar().startsWith(QStringLiteral("Error: "))) << errorBar().toStdString();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(signingState().isSigning.value());
  EXPECT_EQ(signingState().signingStates.value().value(info.serial), SigningState::error);
  // Keeping a reduced signature whose save fails ends the same way, and the
  // open document is still the one that was signed.
  const auto before = documentState().fileBytes.value();
  const auto kept = runTask(DocumentSession::keepReduced(info.serial, QByteArray("%PDF-1.7")));
  EXPECT_TRUE(is<outcome::Failed>(kept));
  EXPECT_TRUE(failureText(kept).value_or(QString()).startsWith(QStringLiteral("Error: ")));
  EXPECT_EQ(signingState().signingStates.value().value(info.serial), SigningState::error);
  EXPECT_EQ(documentState().fileBytes.value(), before);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A cancelled save: no message, the placement stays, the card is usable.
  placementState().signaturePlacement = SignaturePlacement{1, 10, 10, 250, 40};
  setSavePathPicker([](const QString&) { return QString(); });
  const auto cancelled = runTask(DocumentSession::sign(info));
  EXPECT_TRUE(is<outcome::Cancelled>(cancelled));
  EXPECT_TRUE(placementState().isPlacementPinned.value());
  EXPECT_EQ(signingState().signingStates.value().value(info.serial), SigningState::idle);

  // A cancelled PIN question is no failure either.
  token_->certificates[0].signStatus = SCARD_W_CANCELLED_BY_USER;
  const auto pinCancelled = runTask(DocumentSession::sign(info));
  EXPECT_TRUE(is<outcome::Cancelled>(pinCancelled));
  EXPECT_EQ(signingState().signingStates.value().value(info.serial), SigningState::idle);
  token_->certificates[0].signStatus = 0;

  // The token is pulled out while it signs.
  token_->certificates[0].signStatus =
      static_cast<win32::Status>(0x80100069u);  // SCARD_W_REMOVED_CARD
  runTask(showSigningDialog(&panel, info));
  EXPECT_EQ(errorBar(),
            QStringLiteral("Token was disconnected. Reconnect the token and try again."));
  EXPECT_EQ(signingState().signingStates.value().value(info.serial), SigningState::idle);
  token_->certificates[0].signStatus = 0;

  // Two attempts left: the plugin refuses before the PIN is asked, and the
  // count reaches the user in the interface's words, not the plugin's.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x63, 0xC2}}};
  runTask(showSigningDialog(&panel, info));
  EXPECT_EQ(errorBar(), QStringLiteral("PIN attempts remaining: 2. Signing blocked."));

  // The token answers that the PIN is locked.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x69, 0x83}}};
  runTask(showSigningDialog(&panel, info));
  EXPECT_EQ(errorBar(), QStringLiteral("PIN is locked"));
  // Saved, cancelled save, cancelled PIN, and the call the pulled token failed; none after.
  EXPECT_EQ(token_->signatures, 4);
}

// A document the engine refuses as it is (certified by another program with
// no changes allowed): the words say what the user can do, the token is never
// asked, and the notice stays, at the window's foot, until it is closed.
TEST_F(SigningFlowTest, ARefusalSaysWhatToDoAndStaysUntilClosed) {
  searchWithPlatform();
  testing::PdfFixtureOptions certified;
  certified.extra = [](int first) {
    return std::pair{
        "/Perms << /DocMDP " + std::to_string(first) + " 0 R >>",
        std::vector<std::string>{
            "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Reference [ "
            "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
            "/TransformParams "
            "/P 1 /V /1.2 >> >> ] /ByteRange [0 0 0 0] /Contents <00> >>"}};
  };
  load(testing::makeClassicPdf(certified));
  context_.dialogs.failedSignatures = [](QWidget*, const QStringList&) { return true; };
  SignaturesPanel panel;
  panel.resize(480, 700);
  panel.show();
  QTest::qWait(1);
  runTask(showSigningDialog(&panel, tokenState().certificates.value().front()));
  auto notice = [&] { return panel.findChild<QWidget*>(QStringLiteral("error_notice")); };
  auto* text = panel.findChild<QLabel*>(QStringLiteral("error_snackbar"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(),
            QStringLiteral("The document is certified with no changes allowed: a new signature "
                           "would break its certification. Ask its author for a copy that allows "
                           "signing."));
  EXPECT_EQ(token_->signatures, 0);

  // Longer than a passing message lasts: still there, and where the window's
  // foot is after it grew.
  QTest::qWait(SuccessSnackbar::kShowMs + SuccessSnackbar::kFadeMs + 200);
  ASSERT_NE(notice(), nullptr);
  EXPECT_TRUE(notice()->isVisible());
  panel.resize(520, 900);
  QTest::qWait(1);
  EXPECT_EQ(notice()->geometry().bottom(), 900 - 16 - 1);

  // A second message takes the first one's place; the close control ends it.
  showErrorSnackBar(&panel, QStringLiteral("second"));
  ASSERT_EQ(panel.findChildren<QLabel*>(QStringLiteral("error_snackbar")).size(), 1);
  EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("error_snackbar"))->text(), "second");
  auto* close = panel.findChild<QAbstractButton*>(QStringLiteral("error_snackbar_close"));
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->accessibleName().isEmpty());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(notice(), nullptr);
}

TEST_F(SigningFlowTest, TheServiceStatusLineTellsWhatAnswers) {
  const std::string tsa = lab_.tsaUrl();
  const auto ocsp =
      sigcard::OcspClient::extractOcspUrl(lab_.pki().get(testing::lab::kSigner).der());
  ASSERT_TRUE(ocsp);
  struct Row {
    const char* name;
    std::optional<Endpoint> down;
    ServiceReachability expected;
  };
  const Row rows[] = {{"lab up", std::nullopt, {true, true}},
                      {"TSA down", Endpoint::tsa, {false, true}},
                      {"OCSP down", Endpoint::ocsp, {true, false}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lab_.clearFaults();
    if (row.down) lab_.setFault(*row.down, {.httpStatus = 503});
    EXPECT_EQ(probeTrustServices(tsa, ocsp, std::chrono::milliseconds(1000)), row.expected);
  }
  // Nothing listens: unreachable within the bound.
  EXPECT_EQ(probeTrustServices("http://127.0.0.1:9/tsa", std::string("http://127.0.0.1:9/ocsp"),
                               std::chrono::milliseconds(1000)),
            (ServiceReachability{false, false}));

  // The panel shows the line once a search has listed a certificate.
  lab_.clearFaults();
  lab_.setFault(Endpoint::tsa, {.httpStatus = 503});
  serviceStatus() = std::nullopt;
  SignaturesPanel panel;
  searchWithPlatform();
  const QString expected = QStringLiteral("Time-stamping service unreachable: expect PAdES-B-LTV");
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.serviceStatusLine() == expected; }, 5000))
      << panel.serviceStatusLine().toStdString();
}

TEST_F(SigningFlowTest, BatchSignsEveryPdfIntoFreeNamesAndStopsOnAToken) {
  searchWithPlatform();
  const CertificateInfo info = tokenState().certificates.value().front();
  const std::filesystem::path in = dir_ / "in";
  const std::filesystem::path out = dir_ / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  testing::writeBytes(in / "good.pdf", testing::makeClassicPdf());
  testing::writeBytes(in / "broken.pdf", bytesOf("%PDF-1.7 nothing"));
  testing::writeBytes(in / "second.PDF", testing::makeClassicPdf());
  testing::writeBytes(in / "empty.pdf", testing::makeClassicPdf({.pages = 0}));
  testing::writeBytes(in / "third.pdf", testing::makeClassicPdf({.pages = 2}));
  testing::writeBytes(in / "notes.txt", bytesOf("notes"));
  // A file of the first name is already there: it is never replaced.
  testing::writeBytes(out / "good (signed).pdf", bytesOf("keep me"));
  QStringList paths;
  for (const char* name :
       {"good.pdf", "notes.txt", "broken.pdf", "second.PDF", "empty.pdf", "third.pdf"}) {
    paths.append(QString::fromStdString((in / name).string()));
  }
  runTask(runBatch(info, QString::fromStdString(out.string()), paths));
  const auto& state = batchState();
  EXPECT_FALSE(state.batchActive.value());
  EXPECT_EQ(state.batchTotal.value(), 5);  // the .txt is not counted
  EXPECT_EQ(state.batchProcessed.value(), 5);
  EXPECT_EQ(state.batchSignedCount.value(), 3);
  EXPECT_EQ(state.batchFailedCount.value(), 2);
  EXPECT_EQ(state.batchResultMessage.value(), QStringLiteral("3 / 5"));
  EXPECT_EQ(testing::readBytes(out / "good (signed).pdf"), bytesOf("keep me"));
  for (const char* name : {"good (signed) (1).pdf", "second (signed).pdf", "third (signed).pdf"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(out / name));
    std::string output;
    EXPECT_TRUE(testing::qpdfCheckPasses(testing::readBytes(out / name), &output)) << output;
  }
  EXPECT_FALSE(std::filesystem::exists(out / "broken (signed).pdf"));
  EXPECT_FALSE(std::filesystem::exists(out / "empty (signed).pdf"));

  // The notice: the count, the failure line and the details of all five.
  SignaturesPanel panel;
  QApplication::processEvents();
  ASSERT_NE(panel.batchNotice(), nullptr);
  EXPECT_TRUE(panel.batchNotice()->messageText().contains(QStringLiteral("3 / 5")));
  EXPECT_TRUE(panel.batchNotice()->messageText().contains(
      QStringLiteral("2 \u2014 not saved: signing error")));
  ASSERT_NE(panel.batchDetailsButton(), nullptr);
  // Not all were signed: the error look, and the notice stays until closed.
  EXPECT_TRUE(panel.batchNotice()->isErrorLook());
  QTest::qWait(10000);
  ASSERT_NE(panel.batchNotice(), nullptr);
  EXPECT_TRUE(state.batchResultMessage.value().has_value());
  EXPECT_NE(panel.batchDetailsButton(), nullptr);
  const QList<BatchFileReport> reports = state.batchReports.value();
  ASSERT_EQ(reports.size(), 5);
  const QStringList lines = BatchDetailsDialog::reportText(reports).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], QStringLiteral("good.pdf \u2014 saved as ") +
                          QDir::toNativeSeparators(
                              QString::fromStdString((out / "good (signed) (1).pdf").string())));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("broken.pdf \u2014 not signed: ")))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("empty.pdf \u2014 not signed: ")))
      << lines[3].toStdString();
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("third.pdf \u2014 saved as ")))
      << lines[4].toStdString();

  // The details open from the notice and can be kept as a text file.
  panel.batchDetailsButton()->click();
  QApplication::processEvents();
  auto* details = panel.window()->findChild<BatchDetailsDialog*>();
  if (details == nullptr) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if ((details = qobject_cast<BatchDetailsDialog*>(top)) != nullptr) break;
    }
  }
  ASSERT_NE(details, nullptr);
  const std::filesystem::path report = dir_ / "report.txt";
  context_.dialogs.reportPath = [&](QWidget*, const QString&) {
    return QString::fromStdString(report.string());
  };
  EXPECT_TRUE(details->saveAsText());
  context_.dialogs.reportPath = nullptr;
  EXPECT_EQ(testing::readBytes(report),
            bytesOf((lines.join(QLatin1Char('\n')) + '\n').toStdString()));
  details->close();

  // A locked PIN stops the batch at its first file; the rest were not reached.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x69, 0x83}}};
  runTask(runBatch(info, std::nullopt, {paths[0], paths[3]}));
  EXPECT_EQ(state.batchProcessed.value(), 1);
  EXPECT_EQ(state.batchResultMessage.value(), QStringLiteral("0 / 2"));
  EXPECT_FALSE(std::filesystem::exists(in / "good (signed).pdf"));
  ASSERT_EQ(state.batchReports.value().size(), 2);
  EXPECT_EQ(state.batchReports.value()[0].outcome, BatchOutcome::tokenAbort);
  EXPECT_EQ(state.batchReports.value()[0].reasons, QStringList{QStringLiteral("PIN is locked")});
  EXPECT_EQ(state.batchReports.value()[1].outcome, std::nullopt);
  EXPECT_TRUE(BatchDetailsDialog::reportText(state.batchReports.value())
                  .endsWith(QStringLiteral(
                      "second.PDF \u2014 not signed: the batch stopped before this file")));
  // Two attempts left stop it as well, in the words a single signing shows.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x63, 0xC2}}};
  runTask(runBatch(info, std::nullopt, {paths[0], paths[3]}));
  ASSERT_EQ(state.batchReports.value().size(), 2);
  EXPECT_EQ(state.batchReports.value()[0].outcome, BatchOutcome::tokenAbort);
  EXPECT_EQ(state.batchReports.value()[0].reasons,
            QStringList{QStringLiteral("PIN attempts remaining: 2. Signing blocked.")});

  // A cancelled PIN question stops it too; the notice counts what was not signed.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
  token_->certificates.front().signStatus = SCARD_W_CANCELLED_BY_USER;
  runTask(runBatch(info, std::nullopt, {paths[0], paths[3]}));
  EXPECT_EQ(state.batchProcessed.value(), 1);
  ASSERT_EQ(state.batchReports.value().size(), 2);
  EXPECT_EQ(state.batchReports.value()[0].outcome, BatchOutcome::tokenAbort);
  EXPECT_EQ(state.batchReports.value()[1].outcome, std::nullopt);
  QApplication::processEvents();
  ASSERT_NE(panel.batchNotice(), nullptr);
  EXPECT_TRUE(panel.batchNotice()->messageText().contains(
      QStringLiteral("2 \u2014 not signed: the batch was stopped")))
      << panel.batchNotice()->messageText().toStdString();

  // A token pulled out while it signs the first file stops the batch the same way.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
  token_->certificates.front().signStatus = SCARD_W_REMOVED_CARD;
  runTask(runBatch(info, std::nullopt, {paths[0], paths[3]}));
  EXPECT_EQ(state.batchProcessed.value(), 1);
  ASSERT_EQ(state.batchReports.value().size(), 2);
  EXPECT_EQ(state.batchReports.value()[0].outcome, BatchOutcome::tokenAbort);
  EXPECT_EQ(state.batchReports.value()[1].outcome, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(in / "good (signed).pdf"));
  token_->certificates.front().signStatus = 0;
}

// Automatic placement: the bottom-right corner of the last page as the page
// is shown (10 points in), on portrait, landscape and rotated pages; found
// again by its pixels in poppler's rendering of the signed file.
TEST_F(SigningFlowTest, BatchPlacesTheBadgeInTheCornerOfThePageAsShown) {
  searchWithPlatform();
  const CertificateInfo info = tokenState().certificates.value().front();
  struct Case {
    const char* name;
    testing::PdfFixtureOptions options;
    int width;
    int height;
  };
  testing::PdfFixtureOptions portrait;
  testing::PdfFixtureOptions landscape;
  landscape.mediaBox[2] = 842;
  landscape.mediaBox[3] = 595;
  testing::PdfFixtureOptions rotated;
  rotated.rotate = 90;
  rotated.pages = 2;
  const Case cases[] = {{"portrait", portrait, 595, 842},
                        {"landscape", landscape, 842, 595},
                        {"rotated", rotated, 842, 595}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path input = dir_ / (std::string(c.name) + ".pdf");
    testing::writeBytes(input, testing::makeClassicPdf(c.options));
    const BatchFileReport report =
        runTask(signFileToDiskReported(QString::fromStdString(input.string()), info,
                                       QString::fromStdString(dir_.path().string())));
    ASSERT_EQ(report.outcome, BatchOutcome::saved) << report.reasons.join(' ').toStdString();
    const std::string last = std::to_string(c.options.pages);
    const auto render = testing::runCommand("pdftoppm -r 72 -f " + last + " -l " + last +
                                            " -png '" + report.savedPath.toStdString() + "' '" +
                                            (dir_ / c.name).string() + "'");
    ASSERT_EQ(render.exitCode, 0) << render.output;
    QImage page(
        QString::fromStdString((dir_ / (std::string(c.name) + "-" + last + ".png")).string()));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width(), c.width);
    EXPECT_EQ(page.height(), c.height);
    // The badge (250 x 40) ends 10 points from the right and bottom edges;
    // its icon sits at its left end. Nothing of it above or left of that.
    auto inkIn = [&](int left, int top, int right, int bottom) {
      int ink = 0;
      for (int y = std::max(top, 0); y < std::min(bottom, page.height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, page.width()); ++x) {
          if (qGray(page.pixel(x, y)) < 200) ++ink;
        }
      }
      return ink;
    };
    const int badgeLeft = c.width - 260;
    const int badgeTop = c.height - 50;
    EXPECT_GT(inkIn(badgeLeft + 4, badgeTop + 4, badgeLeft + 36, badgeTop + 36), 100);
    EXPECT_EQ(inkIn(badgeLeft - 40, badgeTop - 40, c.width, badgeTop - 2), 0);
  }
}

TEST_F(SigningFlowTest, BatchWithTheTrustServicesDownWritesNothing) {
  searchWithPlatform();
  const CertificateInfo info = tokenState().certificates.value().front();
  // The time-stamping service refuses and revocation data cannot be had:
  // every file ends at B-LT, below what a batch saves.
  lab_.setFault(Endpoint::tsa, {.tsaStatus = 2});
  lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
  lab_.setFault(Endpoint::crl, {.httpStatus = 503});
  const std::filesystem::path in = dir_ / "in";
  std::filesystem::create_directories(in);
  QStringList paths;
  for (const char* name : {"a.pdf", "b.pdf"}) {
    testing::writeBytes(in / name, testing::makeClassicPdf());
    paths.append(QString::fromStdString((in / name).string()));
  }
  runTask(runBatch(info, std::nullopt, paths));
  const auto& state = batchState();
  EXPECT_EQ(state.batchDegradedCount.value(), 2);
  EXPECT_EQ(state.batchResultMessage.value(), QStringLiteral("0 / 2"));
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(in), std::filesystem::directory_iterator()),
      2);
  for (const auto& report : state.batchReports.value()) {
    EXPECT_EQ(report.outcome, BatchOutcome::degraded);
    EXPECT_EQ(report.level, QStringLiteral("PAdES-B-LT"));
    EXPECT_FALSE(report.reasons.isEmpty());
  }
  lab_.clearFaults();
}

TEST(BatchService, OutputNamesPlacementsAndOutcomes) {
  testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  auto at = [&](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
  EXPECT_EQ(signedOutputPath(at("report.pdf"), std::nullopt), at("report (signed).pdf"));
  EXPECT_EQ(signedOutputPath(at("REPORT.PDF"), std::nullopt), at("REPORT (signed).pdf"));
  EXPECT_EQ(signedOutputPath(at("minutes.final.pdf"), std::nullopt),
            at("minutes.final (signed).pdf"));
  testing::writeBytes(dir / "report (signed).pdf", bytesOf("x"));
  EXPECT_EQ(signedOutputPath(at("report (signed).pdf"), std::nullopt),
            at("report (signed) (1).pdf"));
  testing::writeBytes(dir / "report (signed) (1).pdf", bytesOf("x"));
  EXPECT_EQ(signedOutputPath(at("report.pdf"), std::nullopt), at("report (signed) (2).pdf"));
  EXPECT_EQ(signedOutputPath(at("report.pdf"), QStringLiteral("/elsewhere")),
            QStringLiteral("/elsewhere/report (signed).pdf"));

  // The corner of the last page, or the first empty signature field.
  auto asBytes = [](const Bytes& pdf) {
    return QByteArray(reinterpret_cast<const char*>(pdf.data()),
                      static_cast<qsizetype>(pdf.size()));
  };
  testing::PdfFixtureOptions twoPages;
  twoPages.pages = 2;
  const auto corner = resolveAutoPlacement(asBytes(testing::makeClassicPdf(twoPages)));
  EXPECT_EQ(corner.pageIndex, 1);
  EXPECT_EQ(corner.rect, QRectF(335, 792, 250, 40));
  EXPECT_THROW(resolveAutoPlacement(QByteArray("%PDF-1.7 nothing")), std::exception);

  // Outcomes by level and error.
  using sigcard::SignatureLevel;
  using sigcard::SigningErrorType;
  EXPECT_EQ(classifySignResult(sigcard::SigningResult::succeeded(Bytes{}, std::optional<Bytes>{},
                                                                 SignatureLevel::padesBLTA, {})),
            BatchOutcome::saved);
  EXPECT_EQ(classifySignResult(sigcard::SigningResult::succeeded(Bytes{}, std::optional<Bytes>{},
                                                                 SignatureLevel::padesBLTV, {})),
            BatchOutcome::saved);
  EXPECT_EQ(classifySignResult(sigcard::SigningResult::succeeded(Bytes{}, std::optional<Bytes>{},
                                                                 SignatureLevel::padesBLT, {})),
            BatchOutcome::degraded);
  for (auto type : {SigningErrorType::tokenRemoved, SigningErrorType::tokenNotFound,
                    SigningErrorType::pinLocked, SigningErrorType::wrongPin}) {
    EXPECT_EQ(classifySignResult(sigcard::SigningResult::failed({type, "x", std::nullopt})),
              BatchOutcome::tokenAbort);
  }
  EXPECT_EQ(classifySignResult(sigcard::SigningResult::failed(
                {SigningErrorType::pdfProcessingFailed, "x", std::nullopt})),
            BatchOutcome::failed);
}

TEST(SigningService, SuggestedNames) {
  const std::pair<QString, QString> names[] = {
      {QStringLiteral("contract.pdf"), QStringLiteral("contract (signed).pdf")},
      {QStringLiteral("a.pdf.pdf"), QStringLiteral("a (signed).pdf")},
      {QStringLiteral("SCAN.PDF"), QStringLiteral("SCAN (signed).pdf")},
      {QStringLiteral("report.Pdf"), QStringLiteral("report.Pdf (signed).pdf")},
  };
  for (const auto& [name, suggested] : names) EXPECT_EQ(suggestedSignedName(name), suggested);
}

}  // namespace
}  // namespace velmora::direzezoz
