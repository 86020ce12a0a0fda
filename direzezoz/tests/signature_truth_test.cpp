// SPDX-License-Identifier: GPL-3.0-or-later
// What a recipient sees of a signed contract changed after signing, in the
// offscreen window: the row says so in words and has no seal, the card does
// not say "Signed", the signed version can be shown (read-only, with a
// banner), and signing over it asks first. The same contract untouched shows
// the seal, with or without a token.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "lab_anchors.hpp"
#include "models/qes_certificate_from_der.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "state/app_context.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "views/document/document_info.hpp"
#include "views/document/document_view.hpp"
#include "views/document/pdf_viewer.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/signing/signing_dialog.hpp"
#include "views/token/certificate_card.hpp"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace velmora::direzezoz {
namespace {

QString joined(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& line : lines) out.append(QString::fromStdString(line));
  return out.join(QStringLiteral("\n"));
}

class SignatureTruthTest : public sigcard::test::LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  void SetUp() override {
    LabTest::SetUp();
    // The signer's own certificate on the token.
    tokenState().certificates =
        QList<CertificateInfo>{CertificateInfo::fromCertificate(sigcard::test::labSigner())};
    tokenState().tokenSearchState = TokenSearchState::found;
  }

  // A contract saying what to pay, signed by the lab signer (B-LTA).
  Bytes signedContract() {
    testing::PdfFixtureOptions options;
    options.contentExtra = " BT /F1 14 Tf 72 300 Td (Amount to pay: 1000 EUR) Tj ET";
    sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
    auto result =
        engine.sign(sigcard::test::configFor(sigcard::test::labSigner()),
                    testing::makeClassicPdf(options), sigcard::test::labSigningCallback());
    engine.dispose();
    EXPECT_TRUE(result.success());
    return result.signedPdfBytes();
  }

  void load(const Bytes& pdf) {
    testing::writeBytes(dir_.path() / "contract.pdf", pdf);
    (void)DocumentSession::open(QString::fromStdString((dir_.path() / "contract.pdf").string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        20000));
  }

  // The rows' status lines once the list shows `expected` (or what it shows
  // after a while): a loaded file's list is rebuilt on a later turn of the loop.
  static std::string statusTextsOnceShown(const QWidget& widget, const std::string& expected) {
    (void)QTest::qWaitFor([&] { return statusTexts(widget) == expected; }, 10000);
    return statusTexts(widget);
  }
  static std::string statusTexts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>(QStringLiteral("signatureStatus"))) {
      if (label->isVisibleTo(widget.window())) out.append(label->text());
    }
    return out.join(QStringLiteral("\n")).toStdString();
  }

  testing::TempDir dir_;
  test::LabAnchors anchors_{lab_, dir_.path()};
};

TEST_F(SignatureTruthTest, AContractChangedAfterSigningSaysSoAndShowsWhatWasSigned) {
  const Bytes original = signedContract();
  // The page's content replaced in an update appended after signing.
  const Bytes changed = testing::appendIncrementalUpdate(
      original, {{6,
                  "<< /Length 58 >>\nstream\nBT /F1 14 Tf 72 300 Td (Amount to pay: 1000000 EUR) "
                  "Tj ET\nendstream"}});
  load(changed);

  SignaturesPanel panel;
  panel.resize(440, 800);
  panel.show();
  DocumentView view(nullptr);
  view.resize(700, 900);
  view.show();
  QTest::qWait(1);
  // In words, no seal, and the card is not "Signed".
  EXPECT_EQ(statusTextsOnceShown(panel, "Document changed after signing \u00B7 PAdES-B-LT"),
            "Document changed after signing \u00B7 PAdES-B-LT");
  ASSERT_EQ(panel.cards().size(), 1);
  EXPECT_NE(panel.cards()[0]->action(), CertificateCard::Action::signedBadge);
  const auto listed = documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_FALSE(listed[0].trusted());
  EXPECT_EQ(listed[0].status, validation::SignatureStatus::changedAfterSigning);
  EXPECT_TRUE(joined(testing::pdftotextLines(changed)).contains(QStringLiteral("1000000 EUR")));

  // Signing over it asks first; "no" leaves everything as it was.
  QStringList asked;
  context_.dialogs.failedSignatures = [&](QWidget*, const QStringList& signers) {
    asked = signers;
    return false;
  };
  QTest::mouseClick(qobject_cast<QPushButton*>(panel.cards()[0]->actionWidget()), Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(asked, QStringList{QStringLiteral("Petar Petrović")});
  EXPECT_FALSE(signingState().isSigning.value());

  // "Show the signed version": the file's first bytes, up to the signature's
  // revision, with the page as it was signed; read-only.
  auto buttons = panel.findChildren<QPushButton*>(QStringLiteral("showSignedVersion"));
  ASSERT_FALSE(buttons.isEmpty());
  QTest::mouseClick(buttons.front(), Qt::LeftButton);
  QTest::qWait(1);
  ASSERT_TRUE(documentState().shownRevision.value());
  const QByteArray shown = view.viewer()->documentBytes();
  EXPECT_LT(shown.size(), static_cast<qsizetype>(changed.size()));
  const Bytes shownBytes(shown.begin(), shown.end());
  EXPECT_TRUE(std::equal(shownBytes.begin(), shownBytes.end(), changed.begin()));
  const QString text = joined(testing::pdftotextLines(shownBytes));
  EXPECT_TRUE(text.contains(QStringLiteral("Amount to pay: 1000 EUR"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("1000000"))) << text.toStdString();
  EXPECT_TRUE(view.revisionBanner()->isVisible());
  EXPECT_TRUE(view.revisionBannerText()->text().contains(QStringLiteral("Petar Petrović")));
  EXPECT_FALSE(signingState().canSign.value());
  EXPECT_FALSE(DocumentView::placementPossible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewer()->isPageCached(1); }, 10000));
  // Back to the file as it is.
  QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("showCurrentVersion")),
                    Qt::LeftButton);
  QTest::qWait(1);
  EXPECT_FALSE(documentState().shownRevision.value());
  EXPECT_EQ(view.viewer()->documentBytes().size(), static_cast<qsizetype>(changed.size()));
  EXPECT_FALSE(view.revisionBanner()->isVisible());
  EXPECT_TRUE(signingState().canSign.value());
}

TEST_F(SignatureTruthTest, TheUntouchedContractShowsTheSealWithOrWithoutAToken) {
  load(signedContract());
  SignaturesPanel panel;
  panel.resize(440, 800);
  panel.show();
  QTest::qWait(1);
  EXPECT_EQ(statusTextsOnceShown(panel, "Valid, later updates permitted \u00B7 PAdES-B-LTA"),
            "Valid, later updates permitted \u00B7 PAdES-B-LTA");
  EXPECT_EQ(panel.cards()[0]->action(), CertificateCard::Action::signedBadge);
  EXPECT_TRUE(panel.findChildren<QPushButton*>(QStringLiteral("showSignedVersion")).isEmpty());
  // No token: the list is still there.
  tokenState().tokenSearchState = TokenSearchState::notFound;
  QTest::qWait(1);
  EXPECT_EQ(statusTextsOnceShown(panel, "Valid, later updates permitted \u00B7 PAdES-B-LTA"),
            "Valid, later updates permitted \u00B7 PAdES-B-LTA");
  // Without the lab's roots among the anchors, the same file is not trusted.
  ::setenv("VELMORA_TRUST_ANCHORS", "", 1);
  load(signedContract());
  QTest::qWait(1);
  EXPECT_EQ(statusTextsOnceShown(panel, "Signer not trusted here \u00B7 PAdES-B-B"),
            "Signer not trusted here \u00B7 PAdES-B-B");
}

// Where the card has signed the document already its Sign is off, and no
// ghost of the badge follows the pointer, the keys or a tap; on a document
// the card has not signed, the ghost follows as before. The same after a
// signing, while the card shows its badge.
TEST_F(SignatureTruthTest, NoGhostFollowsThePointerWhereTheCardSignedAlready) {
  SignaturesPanel panel;
  panel.resize(440, 800);
  panel.show();
  DocumentView view(nullptr);
  view.resize(800, 900);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  PdfViewer* viewer = view.viewer();
  // The viewer's pointer handler, as a move over the page calls it.
  const auto hoverOverPage = [&] {
    const QPoint centre = viewer->pageRect(1).center().toPoint();
    view.handleHover(centre);
    view.handleHover(centre + QPoint(10, 10));
  };

  load(testing::makeClassicPdf());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !panel.cards().isEmpty() &&
               panel.cards()[0]->action() == CertificateCard::Action::signEnabled;
      },
      10000));
  hoverOverPage();
  EXPECT_TRUE(view.hoverPoint());
  EXPECT_EQ(viewer->viewport()->cursor().shape(), Qt::BlankCursor);

  load(signedContract());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !panel.cards().isEmpty() &&
               panel.cards()[0]->action() == CertificateCard::Action::signedBadge;
      },
      10000));
  hoverOverPage();
  EXPECT_FALSE(view.hoverPoint());
  EXPECT_FALSE(DocumentView::placementPossible());
  EXPECT_EQ(viewer->viewport()->cursor().shape(), Qt::ArrowCursor);
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_P);
  EXPECT_FALSE(view.placingWithKeyboard());
  EXPECT_FALSE(view.hoverPoint());
  EXPECT_FALSE(view.handleTap(viewer->pageRect(1).center().toPoint()));
  EXPECT_FALSE(placementState().signaturePlacement.value());

  // Just signed with the card: its badge shows, and no ghost either.
  load(testing::makeClassicPdf());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 10000));
  hoverOverPage();
  ASSERT_TRUE(view.hoverPoint());
  const QString serial = tokenState().validCertificates.value().first().serial;
  signingState().signingStates = QMap<QString, SigningState>{{serial, SigningState::signed_}};
  signingState().signedDates = QMap<QString, QDateTime>{{serial, QDateTime::currentDateTime()}};
  QTest::qWait(1);
  EXPECT_FALSE(view.hoverPoint());  // the one that was there went
  hoverOverPage();
  EXPECT_FALSE(view.hoverPoint());
}

// A signature whose file holds no revocation data: the list asks the
// signer's responder (the lab's) for it, unless signatures are checked
// offline; then nothing says it was not revoked, and it cannot be verified.
TEST_F(SignatureTruthTest, WithoutRevocationDataTheListAsksOnlineUnlessOffline) {
  const Bytes signedPdf = signedContract();
  // The signature's own revision: its timestamp, no security store after it.
  const std::string text(signedPdf.begin(), signedPdf.end());
  const std::size_t first = text.find("%%EOF");
  const std::size_t second = text.find("%%EOF", first + 5);
  ASSERT_NE(second, std::string::npos);
  std::size_t end = second + 5;
  while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
  const Bytes timestamped(signedPdf.begin(), signedPdf.begin() + static_cast<std::ptrdiff_t>(end));

  SignaturesPanel panel;
  panel.resize(440, 800);
  panel.show();
  lab_.clearRequests();
  load(timestamped);
  EXPECT_EQ(statusTextsOnceShown(panel, "Valid \u00B7 PAdES-B-T"), "Valid \u00B7 PAdES-B-T");
  EXPECT_FALSE(lab_.requests(testing::Endpoint::ocsp).empty());

  ::setenv("VELMORA_VALIDATE_OFFLINE", "1", 1);
  lab_.clearRequests();
  load(timestamped);
  ::unsetenv("VELMORA_VALIDATE_OFFLINE");
  EXPECT_EQ(statusTextsOnceShown(panel, "Cannot be verified \u00B7 PAdES-B-T"),
            "Cannot be verified \u00B7 PAdES-B-T");
  EXPECT_TRUE(lab_.requests().empty());
  const auto listed = documentState().documentSignatures.value().value_or(QList<SignatureInfo>());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_FALSE(listed[0].trusted());
  ASSERT_TRUE(listed[0].report);
  EXPECT_TRUE(std::any_of(listed[0].report->reasons.begin(), listed[0].report->reasons.end(),
                          [](const validation::Reason& reason) {
                            return reason.code == validation::ReasonCode::noRevocationData;
                          }));
}

}  // namespace
}  // namespace velmora::direzezoz
