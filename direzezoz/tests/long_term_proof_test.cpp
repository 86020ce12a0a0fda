// SPDX-License-Identifier: GPL-3.0-or-later
// Raising a signature from the window, offscreen, against the lab: a row
// below B-LTA offers "Add long-term proof", which saves a copy like a signing
// does and shows it with the level reached; a B-LTA row whose timestamp's
// authority ends within 90 days says when and offers "Renew timestamp"; a
// changed document offers neither.

#include "bytes/qt_bytes.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "lab_anchors.hpp"
#include "lab_signed_documents.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "services/extension_service.hpp"
#include "services/signing_service.hpp"
#include "state/app_context.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "views/batch/batch_details_dialog.hpp"
#include "views/document/document_info.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/drop_zone_panel.hpp"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace velmora::direzezoz {
namespace {

// Drives the window's signature extension end to end with real widgets, the shared application
// state and a local trust lab. Tests sign a document with the engine, write it into a temporary
// folder and either open it through the document session or drop it on the panel. They then click,
// drop or call the session, wait on state flags while the event loop runs, and compare state,
// widgets and saved bytes. The save dialog is replaced by a picker that records the suggested
// name, so a test can tell both whether the user was asked and what was proposed.
class LongTermProofTest : public sigcard::test::LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  void SetUp() override {
    LabTest::SetUp();
    // The picker answers with saved.pdf whatever is suggested, so tests find the result at one
    // fixed path and check the proposed name separately in `suggestions_`.
    setSavePathPicker([this](const QString& suggested) {
      suggestions_.append(suggested);
      return QString::fromStdString((dir_.path() / "saved.pdf").string());
    });
  }

  // Signed by the engine: B-T (no validation material) or B-LTA, its
  // document timestamp from `documentTsa` (default: the lab's own).
  Bytes signedDocument(bool complete, const std::string& documentTsa = {}) {
    // The lab's own address is handed over even when another authority stamps the document: the
    // helper puts it back into the environment afterwards, and later extensions in the same test
    // are then stamped by the lab's usual authority.
    return test::labSignedDocument(lab_.tsaUrl(), complete, documentTsa);
  }

  // Each call overwrites the same contract.pdf, which is why the suggested names checked below
  // start with "contract". The task returned by open is dropped, so completion is seen only
  // through the loading state. A failed assertion here leaves this helper, not the calling test.
  void load(const Bytes& pdf) {
    testing::writeBytes(dir_.path() / "contract.pdf", pdf);
    (void)DocumentSession::open(QString::fromStdString((dir_.path() / "contract.pdf").string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        20000));
  }

  // Looks a button up again on each poll, since the window may build its rows only once events are
  // processed. Gives null after five seconds, so callers assert on the result before clicking.
  static QPushButton* shown(const QWidget& widget, const char* name) {
    QPushButton* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          found = widget.findChild<QPushButton*>(QString::fromLatin1(name));
          return found != nullptr;
        },
        5000);
    return found;
  }

  // A missing label reads as an empty text, which lets callers poll with contains or isEmpty
  // before the notice exists.
  static QString notice(const QWidget& widget) {
    const auto* label = widget.findChild<QLabel*>(QStringLiteral("extensionNotice"));
    return label != nullptr ? label->text() : QString();
  }

  // Declared before `anchors_`, whose initializer writes roots.pem into this folder. Destruction
  // runs the other way round, so the environment stops pointing at the folder before the folder
  // object goes.
  testing::TempDir dir_;
  test::LabAnchors anchors_{lab_, dir_.path()};
  QStringList suggestions_;
};

TEST_F(LongTermProofTest, ARowBelowLtaIsRaisedSavedAndShownWithItsNewLevel) {
  // Kept for the whole test, because the saved copy is compared with these exact bytes further
  // down.
  const Bytes input = signedDocument(false);
  load(input);
  ASSERT_EQ(documentState().documentSignatures.value()->front().level, validation::PadesLevel::bT);
  DocumentInfo info;
  info.show();
  QPushButton* add = shown(info, "addLongTermProof");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(info.findChild<QPushButton*>(QStringLiteral("renewTimestamp")), nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return !signingState().extending.value(); }, 30000));
  // The notice has its own wait: the flag above belongs to the shared state, while this text is in
  // a label that the window updates.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return notice(info).contains(QStringLiteral("saved.pdf")); }, 5000))
      << notice(info).toStdString();
  EXPECT_FALSE(signingState().extensionFailed.value());
  EXPECT_TRUE(notice(info).contains(QStringLiteral("PAdES-B-LTA"))) << notice(info).toStdString();
  ASSERT_EQ(suggestions_.size(), 1);
  EXPECT_TRUE(suggestions_.front().endsWith(QStringLiteral("contract (extended).pdf")))
      << suggestions_.front().toStdString();

  // The saved copy is what the window shows, with the original as its prefix.
  const Bytes saved = testing::readBytes(dir_.path() / "saved.pdf");
  // Must stop the test on failure: the three-iterator std::equal below reads as many bytes from
  // `saved` as `input` holds and would run past the end of a shorter file.
  ASSERT_GT(saved.size(), input.size());
  // The signature covers byte ranges of the original, so new material has to be appended;
  // rewriting earlier bytes would break the signature being raised.
  EXPECT_TRUE(std::equal(input.begin(), input.end(), saved.begin()));
  EXPECT_TRUE(testing::qpdfCheckPasses(saved));
  EXPECT_EQ(documentState().selectedFile.value(),
            QString::fromStdString((dir_.path() / "saved.pdf").string()));
  EXPECT_EQ(documentState().documentSignatures.value()->front().level,
            validation::PadesLevel::bLTA);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return info.findChild<QPushButton*>(QStringLiteral("addLongTermProof")) == nullptr; },
      5000))
      << "nothing left to raise";
}

TEST_F(LongTermProofTest, ATimestampNearItsEndIsRenewedFromItsRow) {
  // The document timestamp comes from an authority with a month left.
  load(signedDocument(true, lab_.url("/tsa/short-lived-tsa")));
  // A copy, not a reference: the renewal below replaces the state's list, and the checks on `end`
  // need the values from before it.
  auto signatures = *documentState().documentSignatures.value();
  ASSERT_EQ(signatures.front().level, validation::PadesLevel::bLTA);
  ASSERT_TRUE(signatures.front().timestampExpiry);
  const QDateTime end = *signatures.front().timestampExpiry;
  EXPECT_TRUE(renewalDue(signatures.front(), QDateTime::currentDateTime()));
  // The 90-day window seen from three moments: now, about a month before the end, is inside it;
  // 120 days before the end is too early; 60 seconds after the end is past it.
  EXPECT_FALSE(renewalDue(signatures.front(), end.addDays(-120)));
  EXPECT_FALSE(renewalDue(signatures.front(), end.addSecs(60))) << "too late to renew";
  const auto before = documentState().fileBytes.value()->size();
  {
    // This window lives in its own block so that it is gone before the expired case changes the
    // state and opens a second one.
    DocumentInfo info;
    info.show();
    QPushButton* renew = shown(info, "renewTimestamp");
    ASSERT_NE(renew, nullptr);
    EXPECT_EQ(info.findChild<QPushButton*>(QStringLiteral("addLongTermProof")), nullptr);
    const auto* deadline = info.findChild<QLabel*>(QStringLiteral("timestampExpiry"));
    ASSERT_NE(deadline, nullptr);
    // The row shows a local date, so the expected text is converted too; near midnight the UTC
    // date could differ by a day.
    EXPECT_TRUE(deadline->text().contains(end.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))))
        << deadline->text().toStdString();
    QTest::mouseClick(renew, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return !signingState().extending.value(); }, 30000));
    EXPECT_FALSE(signingState().extensionFailed.value()) << notice(info).toStdString();
    ASSERT_EQ(suggestions_.size(), 1);
    EXPECT_TRUE(suggestions_.front().endsWith(QStringLiteral("(renewed).pdf")));
    EXPECT_GT(documentState().fileBytes.value()->size(), before);
    // The B-LTA input already holds two of these, its signature and first document timestamp. A
    // count of 3 shows that renewal added one and kept the older stamp.
    EXPECT_EQ(testing::extractSignatures(testing::readBytes(dir_.path() / "saved.pdf")).size(), 3u)
        << "the signature and two document timestamps";
    // The new stamp is the lab's long-lived authority's: nothing is due.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return info.findChild<QPushButton*>(QStringLiteral("renewTimestamp")) == nullptr &&
                 info.findChild<QLabel*>(QStringLiteral("timestampExpiry")) == nullptr;
        },
        5000));
  }

  // Once the authority's certificate has ended the row says so, and offers
  // no renewal that could not help.
  signatures = *documentState().documentSignatures.value();
  // Only the state's copy is aged, to one day ago; the saved file keeps its real timestamp. This
  // reaches the expired display without needing an authority whose certificate has run out.
  signatures.front().timestampExpiry = QDateTime::currentDateTime().addDays(-1);
  // Assigned back as a whole list, since changing the local copy alone would leave the shared
  // state as it was.
  documentState().documentSignatures = signatures;
  DocumentInfo info;
  info.show();
  const QLabel* expired = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (expired = info.findChild<QLabel*>(QStringLiteral("timestampExpiry"))); },
      5000));
  EXPECT_TRUE(expired->text().contains(QStringLiteral("expired"))) << expired->text().toStdString();
  EXPECT_EQ(info.findChild<QPushButton*>(QStringLiteral("renewTimestamp")), nullptr);
}

TEST_F(LongTermProofTest, AChangedDocumentOffersNothingAndAFailedServiceSaysSo) {
  const Bytes original = signedDocument(false);
  const auto signature = testing::extractSignatures(original).front();
  Bytes changed = original;
  // The second ByteRange number is the length of the first signed stretch, which starts at 0 and
  // ends where the signature value begins. With a length of 1000 this flips one bit of byte 960:
  // signed content changes, while the file's length and offsets stay the same.
  changed[signature.byteRange[1] - 40] ^= 0x01;
  load(changed);
  {
    DocumentInfo info;
    info.show();
    // An absence gives no condition to wait for, so the window gets a fixed time in which a
    // wrongly offered button could appear.
    QTest::qWait(200);
    EXPECT_EQ(info.findChild<QPushButton*>(QStringLiteral("addLongTermProof")), nullptr);
  }

  // With every trust service down nothing is saved, and the row says why.
  load(original);
  // The faults come after signing, because even the B-T input needed a working timestamp
  // authority.
  lab_.setFault(testing::Endpoint::tsa, {.httpStatus = 503});
  lab_.setFault(testing::Endpoint::ocsp, {.httpStatus = 503});
  lab_.setFault(testing::Endpoint::crl, {.httpStatus = 503});
  DocumentInfo info;
  info.show();
  QPushButton* add = shown(info, "addLongTermProof");
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return !signingState().extending.value(); }, 60000));
  EXPECT_TRUE(signingState().extensionFailed.value());
  // The picker is asked only once there is a result to save, so a failed extension leaves the list
  // empty.
  EXPECT_TRUE(suggestions_.isEmpty()) << "no save dialog for nothing";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "saved.pdf"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !notice(info).isEmpty(); }, 5000));
}

TEST_F(LongTermProofTest, FilesDroppedWithShiftAreRaisedTogether) {
  const auto out = dir_.path() / "out";
  std::filesystem::create_directories(out);
  testing::writeBytes(dir_.path() / "low.pdf", signedDocument(false));
  testing::writeBytes(dir_.path() / "plain.pdf", testing::makeClassicPdf());
  DropZonePanel panel;
  // The lambda refers to `out`, which is declared before the panel and therefore outlives it.
  panel.setDirectoryPicker(
      [&](QWidget*, const QString&) { return QString::fromStdString(out.string()); });
  panel.resize(800, 700);
  panel.show();
  QTest::qWait(1);

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_.path() / "low.pdf").string())),
                QUrl::fromLocalFile(QString::fromStdString((dir_.path() / "plain.pdf").string()))});
  QWidget* target = panel.idleView();
  const QPoint at = target->rect().center();
  // The events are sent straight to the widget, with no platform drag involved. The enter event
  // goes first, as in a real drag, and both carry Shift, the key that asks for raising;
  // `batchExtends` confirms it below.
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(target, &drop);

  ASSERT_TRUE(
      QTest::qWaitFor([] { return batchState().batchResultMessage.value().has_value(); }, 60000));
  EXPECT_TRUE(batchState().batchExtends.value());
  // One of the two files was raised: low.pdf succeeds, and plain.pdf counts as failed because it
  // has no signature to raise.
  EXPECT_EQ(*batchState().batchResultMessage.value(), QStringLiteral("1 / 2"));
  EXPECT_EQ(batchState().batchSignedCount.value(), 1);
  EXPECT_EQ(batchState().batchFailedCount.value(), 1);
  EXPECT_EQ(documentState().selectedFile.value(), std::nullopt) << "nothing was signed or opened";
  EXPECT_TRUE(suggestions_.isEmpty()) << "a batch asks no save question";

  const Bytes raised = testing::readBytes(out / "low (extended).pdf");
  EXPECT_TRUE(testing::qpdfCheckPasses(raised));
  EXPECT_FALSE(std::filesystem::exists(out / "plain (extended).pdf"));
  const QString details = BatchDetailsDialog::reportText(batchState().batchReports.value());
  EXPECT_TRUE(details.contains(QStringLiteral("low.pdf \u2014 saved as"))) << details.toStdString();
  EXPECT_TRUE(
      details.contains(QStringLiteral("plain.pdf \u2014 not raised: The document has no "
                                      "signature")))
      << details.toStdString();
}

TEST_F(LongTermProofTest, WhatIsSavedAfterTheUserMovedOnKeepsItsNameAndShowsNothing) {
  const Bytes signedInput = signedDocument(false);
  const Bytes other = testing::makeClassicPdf({.pages = 2});
  const QString otherPath = QString::fromStdString((dir_.path() / "other.pdf").string());
  testing::writeBytes(dir_.path() / "other.pdf", other);
  const QString saved = QString::fromStdString((dir_.path() / "saved.pdf").string());

  // Proof is being added to the contract when the user opens another file:
  // the proof is saved under the contract's name, beside it, and the other
  // file stays what the window shows, without a word about the contract.
  load(signedInput);
  // Called while the contract is open but run to its end only after the other file has been
  // opened, so the outcome arrives when the window belongs to another document.
  auto extending = DocumentSession::extend();
  (void)DocumentSession::open(otherPath);
  const ExtensionOutcome extended = testing::runTask(std::move(extending));
  ASSERT_TRUE(is<outcome::Extended>(extended));
  ASSERT_FALSE(suggestions_.isEmpty());
  // The full path is compared, so the folder is checked along with the name.
  EXPECT_EQ(suggestions_.back(),
            QString::fromStdString((dir_.path() / "contract (extended).pdf").string()));
  EXPECT_TRUE(QFileInfo::exists(saved));
  // Opening the other file was not awaited, and the extension may finish before that load does.
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 20000));
  EXPECT_EQ(documentState().selectedFile.value(), otherPath);
  EXPECT_EQ(toBytes(documentState().fileBytes.value().value_or(QByteArray())), other);
  EXPECT_FALSE(signingState().extending.value());
  EXPECT_EQ(signingState().extensionNotice.value(), std::nullopt);

  // A reduced signature kept just before the window is closed: saved, and
  // the window stays closed with no signed card in it.
  std::filesystem::remove(dir_.path() / "saved.pdf");
  load(signedInput);
  // The signed bytes are passed in ready-made, so no signing happens here. "01" is the key under
  // which a signed card would appear in `signingStates`, and its absence is checked at the end.
  auto keeping = DocumentSession::keepReduced(QStringLiteral("01"), toQByteArray(signedInput));
  DocumentSession::close();
  const SigningOutcome kept = testing::runTask(std::move(keeping));
  ASSERT_TRUE(is<outcome::Saved>(kept));
  // A successful save and a document on show are separate facts: the outcome is Saved, yet nothing
  // may be treated as the open document after the close.
  EXPECT_FALSE(savedAsOpenDocument(kept));
  EXPECT_EQ(testing::readBytes(saved.toStdString()), signedInput);
  EXPECT_EQ(documentState().documentLoadingState.value(), LoadingState::idle);
  EXPECT_EQ(documentState().fileBytes.value(), std::nullopt);
  EXPECT_FALSE(signingState().signingStates.value().contains(QStringLiteral("01")));
  EXPECT_EQ(signingState().successPath.value(), std::nullopt);
}

}  // namespace
}  // namespace velmora::direzezoz
