/*
 * Signs PDFs one by one in coroutines. runBatch opens a signing session and awaits
 * signFileToDiskReported for each file, which reads and places on the batch worker, signs through
 * SigCard, classifies the result and writes the copy on the worker again. Progress lives in the
 * shared batch state: beginBatchProgress resets it, countBatchFile adds each outcome and
 * endBatchProgress publishes the reports. The application context can end during an await, so its
 * lifetime is checked before the state or the worker is used again.
 */
#include "services/batch_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "services/signing_service.hpp"

#include "engine/qes_icon.hpp"
#include "engine/signing_error_of.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "files/new_copy.hpp"
#include "files/qt_file_paths.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "services/document_session.hpp"
#include "sigcard/sig_card.hpp"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace velmora::direzezoz {
namespace {

const QString kLastOutputDirKey = QStringLiteral("direzezoz.batch.last_output_dir");

// The batch's worker: files are read, placed and written off the UI thread.
QThreadPool& batchWorkers() { return AppContext::current().batchWorkers; }

struct PreparedFile {
  QByteArray bytes;
  ResolvedPlacement placement;
  // Why the file cannot be signed as it is, in the engine's terms; carried
  // out of the worker as a value, since an exception that crosses QFuture
  // arrives as a bare std::exception and its words are lost.
  std::optional<std::string> refusal;
  // Kept apart from refusal, because the caller answers it with a text of its own. At most one of
  // the two is set.
  bool needsPassword = false;
};

// Runs on the batch worker. The placement is found here too, so a file that cannot be opened as a
// PDF is refused before any signing starts.
PreparedFile prepare(const QString& path) {
  PreparedFile prepared;
  try {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("cannot read " + path.toStdString());
    }
    prepared.bytes = file.readAll();
    prepared.placement = resolveAutoPlacement(prepared.bytes);
  } catch (const pdf::PasswordRequiredError&) {
    prepared.needsPassword = true;
  } catch (const std::exception& error) {
    prepared.refusal = error.what();
  }
  return prepared;
}

// Claims the first free name with an exclusive creation, so that nothing is
// ever replaced, also when another batch writes into the same folder.
QString writeExclusively(const QString& sourcePath, const std::optional<QString>& outputDir,
                         const QByteArray& bytes, const QString& label) {
  return files::textOf(files::writeNewCopy(files::pathOf(QFileInfo(sourcePath).absoluteFilePath()),
                                           files::pathOf(outputDir), viewOf(bytes),
                                           label.toStdString()));
}

}  // namespace

// Sorts a result by what the batch does next: saved writes a copy, degraded and failed go on to
// the next file without one, tokenAbort stops the batch.
BatchOutcome classifySignResult(const sigcard::SigningResult& result) {
  using sigcard::SigningErrorType;
  if (result.success()) {
    // Strictly above: a signature at exactly padesBLT is degraded, though the signing itself
    // succeeded.
    return result.level() > sigcard::SignatureLevel::padesBLT ? BatchOutcome::saved
                                                              : BatchOutcome::degraded;
  }
  if (const auto& error = result.error()) {
    switch (error->type) {
      // Card and PIN errors concern the batch as a whole, not this document, so the files after it
      // are not tried.
      case SigningErrorType::tokenRemoved:
      case SigningErrorType::tokenNotFound:
      case SigningErrorType::pinLocked:
      case SigningErrorType::wrongPin:
      case SigningErrorType::cancelledByUser:  // the user stopped the batch at the PIN
        return BatchOutcome::tokenAbort;
      default:
        break;
    }
  }
  return BatchOutcome::failed;
}

// Only works out a name and reserves nothing; writeExclusively claims one when the copy is
// written.
QString signedOutputPath(const QString& sourcePath, const std::optional<QString>& outputDir) {
  return files::textOf(files::firstFreeCopyName(
      files::pathOf(QFileInfo(sourcePath).absoluteFilePath()), files::pathOf(outputDir)));
}

ResolvedPlacement resolveAutoPlacement(const QByteArray& bytes) {
  const BytesView view = viewOf(bytes);
  const auto document = pdf::PdfDocument::open(view);
  for (const auto& field : document->formFields()) {
    // Takes the first signature field that is still empty, belongs to a page and has a rectangle.
    // Without a page or bounds there is nowhere to draw the badge.
    if (!field.isSignature || field.hasValue || field.pageIndex < 0 || !field.bounds) continue;
    const auto& box = *field.bounds;
    return {QRectF(box.left, box.top, box.width(), box.height()), field.pageIndex};
  }
  const int pages = document->pageCount();
  if (pages < 1) throw std::runtime_error("PDF не содержит страниц");
  const auto size = document->pageClientSize(pages - 1);
  // A badge of 250 x 40 points, 10 points from the right and bottom edges. On a last page of 595 x
  // 842 its corner is at (335, 792), with y counted downwards.
  return {QRectF(size.width - 10 - 250, size.height - 10 - 40, 250, 40), pages - 1};
}

// The parameters are taken by value because the coroutine outlives the call expression: references
// could dangle after the first suspension.
QCoro::Task<BatchFileReport> signFileToDiskReported(QString path, CertificateInfo certificate,
                                                    std::optional<QString> outputDir) {
  BatchFileReport report;
  // Set first, so that every way out names its file. The outcome stays empty when the context ends
  // before signing.
  report.sourcePath = path;
  // The reasons in the words a single signing shows for the same error.
  auto fail = [&](BatchOutcome outcome, const sigcard::SigningError& error) {
    report.outcome = outcome;
    report.reasons = QStringList{signingErrorText(error)};
  };
  try {
    const ContextLifetime context = AppContext::lifetime();
    QFuture<PreparedFile> reading = QtConcurrent::run(&batchWorkers(), prepare, path);
    const PreparedFile prepared = co_await reading;
    // Nobody is left to ask for a PIN or to take the copy.
    if (!context.holds()) co_return report;
    if (prepared.needsPassword) {
      // A batch asks no password: the file is signed on its own, where it is asked.
      report.outcome = BatchOutcome::failed;
      report.reasons = QStringList{
          signingText("The document is protected by a password. Open it on its own to sign it.")};
      co_return report;
    }
    if (prepared.refusal) {
      // The worker's text is wrapped in an exception again so that signingErrorOf can map it like
      // one thrown here.
      fail(BatchOutcome::failed, sigcard::signingErrorOf(std::runtime_error(*prepared.refusal)));
      co_return report;
    }
    const QRectF& rect = prepared.placement.rect;
    sigcard::SigningConfig config(
        certificate.certificate, sigcard::qesIconPng(),
        sigcard::PageRect{rect.left(), rect.top(), rect.width(), rect.height()},
        prepared.placement.pageIndex);
    Bytes pdf = toBytes(prepared.bytes);
    // Named, not a temporary of the co_await expression (GCC 12).
    auto signing = sigcard::SigCard::sign(std::move(pdf), config);
    const sigcard::SigningResult result = co_await std::move(signing);
    const BatchOutcome outcome = classifySignResult(result);
    report.outcome = outcome;
    // The signed bytes are dropped: savedPath stays empty, and the report tells the level reached
    // and why it fell short.
    if (outcome == BatchOutcome::degraded) {
      report.level = QString::fromUtf8(sigcard::label(result.level()));
      report.reasons = degradationReasons(result.warnings());
      co_return report;
    }
    if (outcome != BatchOutcome::saved) {
      report.reasons = QStringList{result.error() ? signingErrorText(*result.error())
                                                  : signingText("Signing error")};
      co_return report;
    }
    // Signing may have waited long for a PIN or a network answer. If the context has ended since,
    // no copy is written.
    if (!context.holds()) co_return report;
    const BytesView signedBytes = result.signedPdfBytes();
    const QByteArray bytes = toQByteArray(signedBytes);
    // QtConcurrent::run copies its arguments, so the worker does not depend on this coroutine's
    // locals.
    QFuture<QString> writing = QtConcurrent::run(&batchWorkers(), writeExclusively, path, outputDir,
                                                 bytes, QStringLiteral("signed"));
    // The outcome already says saved. If the write throws, the last handler below replaces it with
    // failed.
    report.savedPath = co_await writing;
    co_return report;
  } catch (const sigcard::PinException& error) {
    // Thrown errors are sorted as classifySignResult sorts returned ones: PIN, missing token and
    // cancellation end the batch, the rest fail this file alone.
    fail(BatchOutcome::tokenAbort, sigcard::signingErrorOf(error));
  } catch (const sigcard::TokenRemovedException& error) {
    fail(BatchOutcome::tokenAbort, sigcard::signingErrorOf(error));
  } catch (const sigcard::TokenNotFoundException& error) {
    // Around the engine a token that has gone is lost, as on the card; the
    // engine's own table keeps it a creation failure.
    fail(BatchOutcome::tokenAbort, sigcard::SigningError{sigcard::SigningErrorType::tokenNotFound,
                                                         error.message(), std::nullopt});
  } catch (const sigcard::UserCancelledException& error) {
    fail(BatchOutcome::tokenAbort, sigcard::signingErrorOf(error));
  } catch (const std::exception& error) {
    fail(BatchOutcome::failed, sigcard::signingErrorOf(error));
  }
  co_return report;
}

QCoro::Task<BatchOutcome> signFileToDisk(QString path, CertificateInfo certificate,
                                         std::optional<QString> outputDir) {
  auto signing =
      signFileToDiskReported(std::move(path), std::move(certificate), std::move(outputDir));
  const BatchFileReport report = co_await std::move(signing);
  // An empty outcome means the context ended before the file was signed; callers of this form see
  // it as failed.
  co_return report.outcome.value_or(BatchOutcome::failed);
}

QStringList beginBatchProgress(const QStringList& paths, bool extends) {
  QStringList pdfs;
  for (const QString& path : paths) {
    // The extension is compared without case. Of a.pdf, b.PDF and c.txt two remain, and the total
    // is 2.
    if (path.toLower().endsWith(QStringLiteral(".pdf"))) pdfs.append(path);
  }
  auto& state = batchState();
  // Cleared before the new values are set, so nothing of the previous batch shows through.
  clearBatchState();
  state.batchExtends = extends;
  state.batchActive = true;
  state.batchTotal = static_cast<int>(pdfs.size());
  return pdfs;
}

// A tokenAbort raises only the processed count: after two saved files and an abort it is 3, with 2
// signed and none failed.
void countBatchFile(BatchOutcome outcome) {
  auto& state = batchState();
  state.batchProcessed = state.batchProcessed.value() + 1;
  if (outcome == BatchOutcome::saved) state.batchSignedCount = state.batchSignedCount.value() + 1;
  if (outcome == BatchOutcome::degraded) {
    state.batchDegradedCount = state.batchDegradedCount.value() + 1;
  }
  if (outcome == BatchOutcome::failed) state.batchFailedCount = state.batchFailedCount.value() + 1;
}

void endBatchProgress(QList<BatchFileReport> reports) {
  auto& state = batchState();
  state.batchActive = false;
  state.batchCurrentFile = QString();
  state.batchReports = std::move(reports);
  // Reads the counters, so every file must be counted by now. Two saved files out of five give "2
  // / 5"; degraded ones do not add to the first number.
  state.batchResultMessage = QString::number(state.batchSignedCount.value()) +
                             QStringLiteral(" / ") + QString::number(state.batchTotal.value());
}

QCoro::Task<void> runBatch(CertificateInfo certificate, std::optional<QString> outputDir,
                           QStringList paths) {
  const ContextLifetime context = AppContext::lifetime();
  const QStringList pdfs = beginBatchProgress(paths, false);
  auto& state = batchState();  // valid while `context` holds
  QList<BatchFileReport> reports;
  // One report per file from the start, so files never reached because the batch stopped still
  // appear, without an outcome.
  for (const QString& path : pdfs) reports.append(BatchFileReport{path, std::nullopt, {}, {}, {}});
  // C++ forbids co_await inside a catch handler, and the session still has to be ended with one.
  // The exception is therefore stored and rethrown at the end.
  std::exception_ptr unexpected;
  // One login for the whole batch: the PIN is asked at the first file and
  // forgotten when the batch ends, however it ends.
  bool inSession = false;
  try {
    auto beginning = sigcard::SigCard::beginSigningSession(certificate.certificate.keyId());
    co_await std::move(beginning);
    // Set only once the login has succeeded, so that the end below is paired with a real
    // beginning.
    inSession = true;
  } catch (const std::exception&) {
    // Without a session each file asks as a single signing does.
  }
  try {
    // The condition also covers a context that ended while the session was being opened.
    for (qsizetype i = 0; i < pdfs.size() && context.holds(); ++i) {
      state.batchCurrentFile = QFileInfo(pdfs[i]).fileName();
      auto signing = signFileToDiskReported(pdfs[i], certificate, outputDir);
      reports[i] = co_await std::move(signing);
      if (!context.holds()) break;  // the session still ends below
      const BatchOutcome outcome = reports[i].outcome.value_or(BatchOutcome::failed);
      // Counted before the abort check, so the file that stopped the batch is part of the
      // progress.
      countBatchFile(outcome);
      if (outcome == BatchOutcome::tokenAbort) break;
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  // Comes before the context check: the login on the card must end even if nobody is left to see
  // the result.
  if (inSession) {
    try {
      auto ending = sigcard::SigCard::endSigningSession();
      co_await std::move(ending);
    } catch (const std::exception&) {
      // The platform went away; with it its login.
    }
  }
  if (!context.holds()) co_return;
  // Also reached after an unexpected exception: the reports so far are published and the batch is
  // marked inactive before the error goes on to the caller.
  endBatchProgress(std::move(reports));
  DocumentSession::close();
  if (unexpected) std::rethrow_exception(unexpected);
}

std::optional<QString> lastOutputDir() {
  const auto preferences = tessel::App::tryGet<tessel::SharedPreferencesService>();
  if (!preferences) return std::nullopt;
  const QString directory = preferences->getString(kLastOutputDirKey);
  // An empty string is treated as no directory remembered.
  if (directory.isEmpty()) return std::nullopt;
  return directory;
}

// Clears only the summary text; the reports and counters stay until the next batch begins.
void dismissBatchResult() { batchState().batchResultMessage = std::nullopt; }

QCoro::Task<void> rememberOutputDir(QString directory) {
  const auto preferences = tessel::App::tryGet<tessel::SharedPreferencesService>();
  // Without the preferences service the directory is simply not remembered, and the caller gets no
  // error.
  if (!preferences) co_return;
  auto storing = preferences->setString(kLastOutputDirKey, directory);
  (void)co_await std::move(storing);
}

}  // namespace velmora::direzezoz
