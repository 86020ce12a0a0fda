// SPDX-License-Identifier: GPL-3.0-or-later
// The side panel's lists, offscreen: the signature list model's notifications
// checked by Qt's own model tester (a re-read of the same signatures changes
// rows, never resets them; a new language rewords them), its rows' words and
// offers for files signed by the engine against the lab (intact, changed,
// broken, a proof near its end), the status words shared with the command
// line in every language, and the views keeping their widgets (and the
// keyboard focus) while their data changes.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "lab_anchors.hpp"
#include "lab_signed_documents.hpp"
#include "services/document_session.hpp"
#include "services/signature_list_model.hpp"
#include "services/signature_texts.hpp"
#include "state/app_context.hpp"
#include "tessel_app/app/translations.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "views/batch/batch_notice.hpp"
#include "views/document/document_info.hpp"
#include "views/shared/success_snackbar.hpp"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

// Texts in a failure's message as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace velmora::direzezoz {
namespace {

using validation::PadesLevel;
using validation::SignatureStatus;
using Model = SignatureListModel;

SignatureInfo entry(std::optional<QString> signer, QDateTime date,
                    SignatureStatus status = SignatureStatus::valid,
                    PadesLevel level = PadesLevel::bB) {
  SignatureInfo info;
  info.signerName = std::move(signer);
  info.signedDate = date;
  info.intact = status != SignatureStatus::broken;
  info.status = status;
  info.level = level;
  return info;
}

// The model's notifications since the last look, in a form a failure shows.
class Notifications {
 public:
  explicit Notifications(const QAbstractItemModel& model)
      : resets_(&model, &QAbstractItemModel::modelReset),
        inserted_(&model, &QAbstractItemModel::rowsInserted),
        removed_(&model, &QAbstractItemModel::rowsRemoved),
        changed_(&model, &QAbstractItemModel::dataChanged) {}

  // "reset", "inserted 2-2", "removed 0-1", "changed 0-0", in order of kind.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (qsizetype i = 0; i < resets_.count(); ++i) out.push_back("reset");
    const auto rows = [&](QSignalSpy& spy, const char* kind, int first, int last) {
      for (const QList<QVariant>& call : spy) {
        out.push_back(
            std::string(kind) + " " +
            std::to_string(first >= 0 ? call[first].toInt() : call[0].toModelIndex().row()) + "-" +
            std::to_string(last >= 0 ? call[last].toInt() : call[1].toModelIndex().row()));
      }
    };
    rows(inserted_, "inserted", 1, 2);
    rows(removed_, "removed", 1, 2);
    rows(changed_, "changed", -1, -1);
    for (QSignalSpy* spy : {&resets_, &inserted_, &removed_, &changed_}) spy->clear();
    return out;
  }
  // The roles named by the last dataChanged.
  QList<int> lastRoles() const {
    return changed_.isEmpty() ? QList<int>() : changed_.last()[2].value<QList<int>>();
  }

 private:
  QSignalSpy resets_;
  QSignalSpy inserted_;
  QSignalSpy removed_;
  QSignalSpy changed_;
};

using Seen = std::vector<std::string>;

// What a row shows beside its words, and what it offers, in one line.
std::string marksAndOffers(const QModelIndex& row) {
  std::vector<std::string> out;
  if (row.data(Model::trustedRole).toBool()) out.push_back("seal");
  if (row.data(Model::brokenOrChangedRole).toBool()) out.push_back("error mark");
  if (!row.data(Model::expiryLineRole).toString().isEmpty()) out.push_back("deadline");
  if (row.data(Model::showSignedVersionRole).toBool()) out.push_back("show signed version");
  if (row.data(Model::addLongTermProofRole).toBool()) out.push_back("add long-term proof");
  if (row.data(Model::renewalDueRole).toBool()) out.push_back("renew timestamp");
  std::string line;
  for (const std::string& part : out) line += (line.empty() ? "" : ", ") + part;
  return line;
}

class SignatureListTest : public sigcard::test::LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  // The state as a service would leave it, then one turn of the loop: the
  // model follows on the next turn, as every view does.
  static void publish(std::optional<QList<SignatureInfo>> signatures) {
    documentState().documentSignatures = std::move(signatures);
    QTest::qWait(1);
  }

  void open(const Bytes& pdf, const char* name) {
    testing::writeBytes(dir_.path() / name, pdf);
    (void)DocumentSession::open(QString::fromStdString((dir_.path() / name).string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; },
        20000));
    QTest::qWait(1);
  }

  // Signed by the engine against the lab: B-LTA, or B-T when no validation
  // material can be had; the document timestamp from `documentTsa`.
  Bytes signedDocument(bool complete, const std::string& documentTsa = {}) {
    return test::labSignedDocument(lab_.tsaUrl(), complete, documentTsa);
  }

  testing::TempDir dir_;
  test::LabAnchors anchors_{lab_, dir_.path()};
  // English again when a test ends, whatever it switched to.
  tessel::Translations translations_{QStringLiteral(":/i18n/direzezoz")};
  const QDateTime when_ = QDateTime::currentDateTime().addDays(-3);
};

TEST_F(SignatureListTest, RowsChangeInPlaceAndOnlyOtherSignaturesReset) {
  Model model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Notifications seen(model);
  const SignatureInfo ana = entry(QStringLiteral("Ana"), when_);
  const SignatureInfo bo = entry(QStringLiteral("Bo"), when_.addSecs(60));
  const SignatureInfo cy = entry(std::nullopt, when_.addSecs(120));

  publish(QList<SignatureInfo>{ana, bo});
  EXPECT_EQ(seen.take(), (Seen{"inserted 0-1"}));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1).data().toString(),
            QStringLiteral("Bo \u2014 ") +
                when_.addSecs(60).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));

  // The same signatures with a new verdict on the first: that row alone.
  SignatureInfo anaBroken = ana;
  anaBroken.status = SignatureStatus::broken;
  anaBroken.intact = false;
  publish(QList<SignatureInfo>{anaBroken, bo});
  EXPECT_EQ(seen.take(), (Seen{"changed 0-0"}));
  EXPECT_EQ(model.index(0).data(Model::statusLineRole).toString(),
            QStringLiteral("Invalid signature \u00B7 PAdES-B-B"));
  EXPECT_TRUE(model.index(0).data(Model::brokenOrChangedRole).toBool());

  // One more at the end, and gone again: only that row.
  publish(QList<SignatureInfo>{anaBroken, bo, cy});
  EXPECT_EQ(seen.take(), (Seen{"inserted 2-2"}));
  EXPECT_EQ(model.index(2).data().toString(),
            QStringLiteral("Unknown signer \u2014 ") +
                when_.addSecs(120).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
  publish(QList<SignatureInfo>{anaBroken, bo});
  EXPECT_EQ(seen.take(), (Seen{"removed 2-2"}));

  // Another language: the same rows in other words, nothing reset.
  ASSERT_TRUE(translations_.apply(QStringLiteral("ru")));
  const QList<int> roles = seen.lastRoles();
  const Seen reworded = seen.take();
  ASSERT_FALSE(reworded.empty());
  for (const std::string& notification : reworded) EXPECT_EQ(notification, "changed 0-1");
  EXPECT_TRUE(roles.contains(Model::statusLineRole));
  EXPECT_TRUE(roles.contains(Qt::DisplayRole));
  EXPECT_FALSE(roles.contains(Model::statusRole)) << "the verdict did not change";
  EXPECT_EQ(model.index(0).data(Model::statusLineRole).toString(),
            QStringLiteral("Недействительная подпись \u00B7 PAdES-B-B"));
  publish(QList<SignatureInfo>{anaBroken, bo, cy});
  EXPECT_TRUE(model.index(2).data().toString().startsWith(QStringLiteral("Неизвестный подписант")));
  ASSERT_TRUE(translations_.apply(QStringLiteral("en")));
  (void)seen.take();

  // Other signatures (another file): a reset. The same value written again
  // is no change at all. No document: every row goes.
  publish(QList<SignatureInfo>{cy, bo});
  EXPECT_EQ(seen.take(), (Seen{"reset"}));
  publish(QList<SignatureInfo>{cy, bo});
  EXPECT_EQ(seen.take(), Seen{});
  publish(std::nullopt);
  EXPECT_EQ(seen.take(), (Seen{"removed 0-1"}));
  EXPECT_EQ(model.rowCount(), 0);
}

// A B-LTA row's deadline and renewal follow its proof's end: near, far, past.
TEST_F(SignatureListTest, TheDeadlineOfAProofIsOfferedWhileARenewalCanHelp) {
  Model model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QDateTime now = QDateTime::currentDateTime();
  const struct {
    const char* name;
    std::optional<QDateTime> expiry;
    const char* line;  // part of the deadline line; null: no line
    bool renewalDue;
    bool expired;
  } cases[] = {
      {"a month left", now.addDays(30), "renew it before then", true, false},
      {"a year left", now.addDays(365), nullptr, false, false},
      {"ended yesterday", now.addDays(-1), "can no longer be renewed", false, true},
      {"no timestamp known", std::nullopt, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureInfo lta =
        entry(QStringLiteral("Ana"), when_, SignatureStatus::valid, PadesLevel::bLTA);
    lta.timestampExpiry = c.expiry;
    publish(QList<SignatureInfo>{lta});
    const QModelIndex row = model.index(0);
    const QString line = row.data(Model::expiryLineRole).toString();
    if (c.line != nullptr) {
      EXPECT_TRUE(line.contains(QLatin1String(c.line))) << line.toStdString();
      EXPECT_TRUE(line.contains(c.expiry->toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
    } else {
      EXPECT_TRUE(line.isEmpty()) << line.toStdString();
    }
    EXPECT_EQ(row.data(Model::renewalDueRole).toBool(), c.renewalDue);
    EXPECT_EQ(row.data(Model::proofExpiredRole).toBool(), c.expired);
    EXPECT_FALSE(row.data(Model::addLongTermProofRole).toBool()) << "B-LTA already";
  }
}

// Real files signed by the engine and judged as the window judges them: what
// each row says and offers.
TEST_F(SignatureListTest, RowsOfRealSignaturesSayAndOfferWhatTheirVerdictAllows) {
  const Bytes bT = signedDocument(false);
  // A letter of the page's text changed in place: the signed bytes differ.
  Bytes flipped = bT;
  const std::string text = "Velmora test page 1";
  const auto at = std::search(flipped.begin(), flipped.end(), text.begin(), text.end());
  ASSERT_NE(at, flipped.end());
  *at = 'W';
  // The page's content (object 6) replaced in an update after the signature.
  const std::string content = "BT /F1 14 Tf 72 300 Td (Changed) Tj ET";
  const Bytes changed =
      testing::appendIncrementalUpdate(bT, {{6, "<< /Length " + std::to_string(content.size()) +
                                                    " >>\nstream\n" + content + "\nendstream"}});
  const Bytes nearEnd = signedDocument(true, lab_.url("/tsa/short-lived-tsa"));
  const QString signer = QString::fromStdString(sigcard::test::labSigner().subjectCN());
  const struct {
    const char* name;
    const Bytes& pdf;
    SignatureStatus status;
    PadesLevel level;
    const char* marksAndOffers;
    // The notifications since the file before: the same signature judged
    // anew changes its row, it does not reset the list.
    Seen seen;
  } cases[] = {
      {"B-T, intact",
       bT,
       SignatureStatus::valid,
       PadesLevel::bT,
       "seal, add long-term proof",
       {"inserted 0-0"}},
      {"page changed after",
       changed,
       SignatureStatus::changedAfterSigning,
       PadesLevel::bT,
       "error mark, show signed version",
       {"changed 0-0"}},
      // A broken signature is granted no level.
      {"a signed byte changed",
       flipped,
       SignatureStatus::broken,
       PadesLevel::none,
       "error mark",
       {"changed 0-0"}},
      {"B-LTA, its stamp's authority ending",
       nearEnd,
       SignatureStatus::validWithPermittedUpdates,
       PadesLevel::bLTA,
       "seal, deadline, renew timestamp",
       {}},
  };
  Model model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Notifications seen(model);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.pdf, "contract.pdf");
    ASSERT_EQ(model.rowCount(), 1);
    // Another signing may or may not fall in the same second: not checked.
    const Seen since = seen.take();
    if (!c.seen.empty()) {
      EXPECT_EQ(since, c.seen);
    }
    const QModelIndex row = model.index(0);
    EXPECT_EQ(static_cast<SignatureStatus>(row.data(Model::statusRole).toInt()), c.status)
        << row.data(Model::statusLineRole).toString().toStdString();
    EXPECT_EQ(static_cast<PadesLevel>(row.data(Model::levelRole).toInt()), c.level);
    EXPECT_EQ(row.data(Model::statusLineRole).toString(),
              statusWords(c.status) + QStringLiteral(" \u00B7 ") + levelWords(c.level));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), statusWords(c.status));
    EXPECT_TRUE(row.data().toString().startsWith(signer + QStringLiteral(" \u2014 ")))
        << row.data().toString().toStdString();
    EXPECT_EQ(marksAndOffers(row), c.marksAndOffers);
  }
}

// One table of words: the window shows the validator's (the command line's)
// words, and each has its own in Russian and Serbian.
TEST_F(SignatureListTest, TheStatusWordsAreTheValidatorsInEveryLanguage) {
  const SignatureStatus statuses[] = {SignatureStatus::valid,
                                      SignatureStatus::validWithPermittedUpdates,
                                      SignatureStatus::signerNotTrusted,
                                      SignatureStatus::changedAfterSigning,
                                      SignatureStatus::broken,
                                      SignatureStatus::indeterminate};
  QSet<QString> english;
  for (const SignatureStatus status : statuses) {
    EXPECT_EQ(statusWords(status).toStdString(), validation::statusText(status));
    english.insert(statusWords(status));
  }
  EXPECT_EQ(english.size(), std::size(statuses)) << "each status its own words";
  for (const char* language : {"ru", "sr"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(translations_.apply(QString::fromLatin1(language)));
    QSet<QString> translated;
    for (const SignatureStatus status : statuses) {
      const QString words = statusWords(status);
      EXPECT_FALSE(english.contains(words)) << words.toStdString() << " left in English";
      translated.insert(words);
    }
    EXPECT_EQ(translated.size(), std::size(statuses));
  }
}

// The side panel's rows are the model's: made when it inserts, gone when it
// removes, reworded in place otherwise, with the keyboard where it was.
TEST_F(SignatureListTest, TheRowsKeepTheirWidgetsAndTheFocusWhileTheirDataChanges) {
  documentState().selectedFile = QStringLiteral("/tmp/contract.pdf");
  documentState().pageCount = 1;  // as a document that opened has
  documentState().documentLoadingState = LoadingState::loaded;
  const SignatureInfo ana = entry(QStringLiteral("Ana"), when_);
  const SignatureInfo bo = entry(QStringLiteral("Bo"), when_.addSecs(60));
  publish(QList<SignatureInfo>{ana, bo});
  DocumentInfo info;
  info.resize(400, 600);
  info.show();
  info.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&info));
  const QList<QWidget*> rows = info.rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(info.texts().size(), 3);  // the title and two signers
  auto* details = rows[1]->findChild<QPushButton*>(QStringLiteral("signatureDetailsButton"));
  ASSERT_NE(details, nullptr);
  details->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), details);

  // A new verdict, then the proof of a B-LTA signature near its end: the
  // same rows, a deadline and "Renew timestamp" in the one it concerns.
  SignatureInfo boLta = bo;
  boLta.level = PadesLevel::bLTA;
  boLta.timestampExpiry = QDateTime::currentDateTime().addDays(20);
  SignatureInfo anaChanged = ana;
  anaChanged.status = SignatureStatus::signerNotTrusted;
  publish(QList<SignatureInfo>{anaChanged, boLta});
  EXPECT_EQ(info.rows(), rows);
  EXPECT_EQ(QApplication::focusWidget(), details);
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("signatureStatus"))->text(),
            QStringLiteral("Signer not trusted here \u00B7 PAdES-B-B"));
  EXPECT_NE(rows[1]->findChild<QPushButton*>(QStringLiteral("renewTimestamp")), nullptr);
  EXPECT_NE(rows[1]->findChild<QLabel*>(QStringLiteral("timestampExpiry")), nullptr);
  EXPECT_EQ(rows[0]->findChild<QPushButton*>(QStringLiteral("renewTimestamp")), nullptr);

  // Another language: the same rows and focus, in the new words.
  ASSERT_TRUE(translations_.apply(QStringLiteral("ru")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return info.texts().value(0) == QStringLiteral("Документ подписан:"); }, 2000))
      << info.texts().value(0).toStdString();
  EXPECT_EQ(info.rows(), rows);
  EXPECT_EQ(QApplication::focusWidget(), details);
  EXPECT_EQ(details->text(), QStringLiteral("Подробности"));
  EXPECT_TRUE(details->accessibleName().startsWith(QStringLiteral("Подробности: Bo")))
      << details->accessibleName().toStdString();
  ASSERT_TRUE(translations_.apply(QStringLiteral("en")));
  QTest::qWait(1);

  // Its proof renewed: the deadline and the link go, the row stays. A third
  // signature adds a row below; another file's signatures replace them all.
  publish(QList<SignatureInfo>{anaChanged, bo});
  EXPECT_EQ(info.rows(), rows);
  EXPECT_EQ(info.findChild<QPushButton*>(QStringLiteral("renewTimestamp")), nullptr);
  EXPECT_EQ(info.findChild<QLabel*>(QStringLiteral("timestampExpiry")), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), details);
  const SignatureInfo cy = entry(QStringLiteral("Cy"), when_.addSecs(120));
  publish(QList<SignatureInfo>{anaChanged, bo, cy});
  ASSERT_EQ(info.rows().size(), 3);
  EXPECT_EQ(info.rows().mid(0, 2), rows);
  EXPECT_TRUE(info.texts().value(3).startsWith(QStringLiteral("Cy \u2014 ")));
  publish(QList<SignatureInfo>{cy});
  ASSERT_EQ(info.rows().size(), 1);
  EXPECT_FALSE(rows.contains(info.rows().front()));
  EXPECT_TRUE(info.texts().value(1).startsWith(QStringLiteral("Cy \u2014 ")));

  // Closed: the invitation alone.
  documentState().selectedFile = std::nullopt;
  publish(std::nullopt);
  EXPECT_EQ(info.texts(),
            QStringList{QStringLiteral("Load a document for signing in the field on the left")});
  EXPECT_TRUE(info.rows().isEmpty());
}

// The last batch's notice is worded again, not made again: through a change
// of language its card and its "Details" link are the same widgets.
TEST_F(SignatureListTest, TheBatchNoticeKeepsItsWidgetsThroughAChangeOfLanguage) {
  BatchFileReport report;
  report.sourcePath = QStringLiteral("/tmp/contract.pdf");
  report.outcome = BatchOutcome::failed;
  report.reasons = QStringList{QStringLiteral("PIN is locked")};
  batchState().batchTotal = 2;
  batchState().batchSignedCount = 1;
  batchState().batchFailedCount = 1;
  batchState().batchReports = QList<BatchFileReport>{report};
  batchState().batchResultMessage = QStringLiteral("1 / 2");
  BatchNotice notice;
  notice.show();
  ASSERT_NE(notice.notice(), nullptr);
  ASSERT_NE(notice.detailsButton(), nullptr);
  SuccessSnackbar* const card = notice.notice();
  QPushButton* const details = notice.detailsButton();
  EXPECT_TRUE(card->isErrorLook());
  const QString english = card->titleText();

  ASSERT_TRUE(translations_.apply(QStringLiteral("ru")));
  // The new words arrive a few turns of the loop later, as the window's do.
  (void)QTest::qWaitFor(
      [&] { return notice.notice() != card || notice.notice()->titleText() != english; }, 2000);
  ASSERT_EQ(notice.notice(), card);
  EXPECT_EQ(notice.detailsButton(), details);
  EXPECT_NE(card->titleText(), english);
  EXPECT_TRUE(card->messageText().contains(QStringLiteral("1 / 2")));
  ASSERT_TRUE(translations_.apply(QStringLiteral("en")));
  QTest::qWait(1);

  // Every file signed after all: the same card, no longer an error.
  batchState().batchSignedCount = 2;
  batchState().batchFailedCount = 0;
  (void)QTest::qWaitFor([&] { return notice.notice() != card || !notice.notice()->isErrorLook(); },
                        2000);
  ASSERT_EQ(notice.notice(), card);
  EXPECT_FALSE(card->isErrorLook());
  EXPECT_FALSE(card->messageText().contains(QStringLiteral("signing error")));

  // Closed: both go.
  card->closeControl()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice.notice() == nullptr; }, 2000));
  EXPECT_EQ(notice.detailsButton(), nullptr);
}

}  // namespace
}  // namespace velmora::direzezoz
