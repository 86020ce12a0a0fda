/*
 * Raises the long-term proof of signed PDFs, either for the open document or for a list of files,
 * and words the result for the user. For the open document, extendDocument returns the raised
 * bytes without writing them. The caller asks extensionRefusal before extendedTo, which does not
 * look at the result's outcome, and extensionNotice then makes the text to show. A batch sends one
 * file at a time to a worker, which also writes the copy, and updates the batch state between
 * waits. Both paths meet in runExtender, which turns exceptions into results.
 */
#include "services/extension_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "engine/pdf_signer.hpp"
#include "engine/signature_extender.hpp"
#include "files/new_copy.hpp"
#include "files/qt_file_paths.hpp"
#include "services/batch_service.hpp"
#include "services/signature_texts.hpp"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "state/signing_state.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

namespace velmora::direzezoz {
namespace {

// The extender's worker; joined when the context ends.
QThreadPool& extensionWorkers() { return AppContext::current().extensionWorkers; }

// A new extender and chain builder serve each call, so calls on different workers share neither. A
// standard exception becomes a result with its text in `problem` and the outcome left at its
// default, which callers judge like any other.
sigcard::ExtensionResult runExtender(BytesView view, const std::string& password, bool renew) {
  try {
    sigcard::SignatureExtender extender(std::make_unique<sigcard::CertificateChainBuilder>());
    return renew ? extender.renew(view, password) : extender.extend(view, password);
  } catch (const std::exception& error) {
    sigcard::ExtensionResult result;
    result.problem = error.what();
    return result;
  }
}

struct ExtendedFile {
  BatchFileReport report;
  bool saved = false;
};

// One file of a batch, on the worker: read, raised, written under a new name.
ExtendedFile extendFileToDisk(const QString& path, const std::optional<QString>& outputDir) {
  ExtendedFile out;
  out.report.sourcePath = path;
  // Overwrites the reasons instead of appending, so a failed file carries exactly one.
  auto fail = [&](const QString& reason) {
    out.report.outcome = BatchOutcome::failed;
    out.report.reasons = QStringList{reason};
    return out;
  };
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot read ") + path);
  }
  const QByteArray input = file.readAll();
  const sigcard::ExtensionResult result = runExtender(viewOf(input), {}, false);
  // For a batch file `unchanged` counts as a failure too: without new proof no copy is written.
  if (result.outcome != sigcard::ExtensionResult::Outcome::extended) {
    return fail(QString::fromStdString(result.problem));
  }
  const QByteArray bytes = toQByteArray(result.output);
  try {
    out.report.savedPath =
        files::textOf(files::writeNewCopy(files::pathOf(QFileInfo(path).absoluteFilePath()),
                                          files::pathOf(outputDir), viewOf(bytes), "extended"));
  } catch (const std::exception& error) {
    return fail(QString::fromUtf8(error.what()));
  }
  // Starts at the top so that std::min can only lower it; this relies on the levels being declared
  // in ascending order. If one signature reaches bLTA and another stays below, the lower one
  // decides and the file is reported as degraded, with that level named. A row that was at `none`
  // before does not count towards the level, but its notes are still reported.
  validation::PadesLevel lowest = validation::PadesLevel::bLTA;
  for (const auto& row : result.signatures) {
    if (row.before != validation::PadesLevel::none) lowest = std::min(lowest, row.after);
    for (const auto& note : row.notes) out.report.reasons.append(QString::fromStdString(note));
  }
  out.report.outcome =
      lowest == validation::PadesLevel::bLTA ? BatchOutcome::saved : BatchOutcome::degraded;
  if (lowest != validation::PadesLevel::bLTA) {
    out.report.level = QString::fromStdString(validation::levelText(lowest));
  }
  out.saved = true;
  return out;
}

}  // namespace

// The English text is itself the lookup key, so changing a literal at a call site detaches its
// translation; Qt then returns the English as it is.
QString extensionText(const char* english) {
  return QCoreApplication::translate("ExtensionService", english);
}

// Offered only between the two ends: `none` is not raised, and bLTA is served by renewal instead.
bool canAddLongTermProof(const SignatureInfo& signature) {
  return signature.report != nullptr && signature.level != validation::PadesLevel::none &&
         signature.level != validation::PadesLevel::bLTA && !signature.brokenOrChanged();
}

// daysTo counts midnights crossed, not full 24-hour spans: from 23:50 to 00:10 the next day is 1.
// The comparison is strict, so an expiry exactly kRenewalWindowDays away is not yet due.
bool renewalDue(const SignatureInfo& signature, const QDateTime& now) {
  // After the end a renewal cannot restore the proof: offer none.
  return signature.level == validation::PadesLevel::bLTA && signature.timestampExpiry &&
         now < *signature.timestampExpiry &&
         now.daysTo(*signature.timestampExpiry) < kRenewalWindowDays;
}

// Blocks until the extender is done, so it belongs on a worker.
sigcard::ExtensionResult extendDocument(BytesView bytes, const std::string& password, bool renew) {
  return runExtender(bytes, password, renew);
}

// The extension goes first so that the suffix lands before it: "Scan.PDF" renewed becomes "Scan
// (renewed).pdf". Every occurrence is removed, not just the last.
QString suggestedRaisedName(const QString& fileName, bool renew) {
  QString base = fileName;
  base.remove(QStringLiteral(".pdf"));
  base.remove(QStringLiteral(".PDF"));
  return base + (renew ? QStringLiteral(" (renewed).pdf") : QStringLiteral(" (extended).pdf"));
}

// Nothing returned means there is output to save. The expired case must be tested before the
// general `unchanged` one, which would otherwise catch it and advise trying again.
std::optional<QString> extensionRefusal(const sigcard::ExtensionResult& result, bool renew) {
  using Outcome = sigcard::ExtensionResult::Outcome;
  // Refused because the deadline has passed: trying again cannot help, and
  // the row says so in the same words.
  if (renew && result.outcome == Outcome::unchanged && result.timestampExpiry &&
      *result.timestampExpiry <= std::chrono::system_clock::now()) {
    const QString day =
        QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(
                                          result.timestampExpiry->time_since_epoch())
                                          .count())
            .toLocalTime()
            .toString(QStringLiteral("dd.MM.yyyy"));
    // Context and source text together form the translation key, so both must stay identical to
    // the row's for the two to read alike in every language.
    return QCoreApplication::translate("DocumentInfo",
                                       "The last timestamp's certificate expired on %1: its "
                                       "long-term proof can no longer be renewed.")
        .arg(day);
  }
  if (result.outcome == Outcome::unchanged) {
    return extensionText(
        "Nothing could be added now: the trust services could not be reached, or they gave "
        "nothing that can be verified. Try again later.");
  }
  if (result.outcome == Outcome::failed) {
    return extensionText("The long-term proof could not be added: ") +
           QString::fromStdString(result.problem);
  }
  return std::nullopt;
}

// Call only after extensionRefusal has returned nothing. A single row with notes sets `notes` for
// the whole document.
outcome::Extended extendedTo(const QString& path, const sigcard::ExtensionResult& result) {
  // The lowest level reached speaks for the document.
  outcome::Extended extended{path, validation::PadesLevel::bLTA, false};
  for (const auto& row : result.signatures) {
    if (row.before == validation::PadesLevel::none) continue;  // not raised: not intact
    extended.lowest = std::min(extended.lowest, row.after);
    extended.notes = extended.notes || !row.notes.empty();
  }
  return extended;
}

// A cancelled operation yields no notice.
std::optional<QString> extensionNotice(const ExtensionOutcome& result) {
  if (const auto* failed = std::get_if<outcome::Failed>(&result)) return failed->message;
  const auto* extended = std::get_if<outcome::Extended>(&result);
  if (extended == nullptr) return std::nullopt;
  // Both values go into one arg call, which fills the places in a single pass: a file name
  // containing "%2" is not taken for the second place.
  QString notice = extensionText("Saved as \u201c%1\u201d. Level reached: %2.")
                       .arg(QFileInfo(extended->path).fileName(), levelWords(extended->lowest));
  // Notes alone are enough for the hint, even when every counted signature reached bLTA.
  if (extended->lowest != validation::PadesLevel::bLTA || extended->notes) {
    notice += QLatin1Char(' ') +
              extensionText("Not every trust service could be reached; try again later.");
  }
  return notice;
}

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> runExtensionBatch(std::optional<QString> outputDir, QStringList paths) {
  const ContextLifetime context = AppContext::lifetime();
  const QStringList pdfs = beginBatchProgress(paths, true);
  auto& state = batchState();  // valid while `context` holds
  QList<BatchFileReport> reports;
  // One entry per file up front keeps reports[i] matched to pdfs[i]; the outcome stays unset until
  // the worker's report replaces the entry.
  for (const QString& path : pdfs) reports.append(BatchFileReport{path, std::nullopt, {}, {}, {}});
  for (qsizetype i = 0; i < pdfs.size(); ++i) {
    state.batchCurrentFile = QFileInfo(pdfs[i]).fileName();
    QFuture<ExtendedFile> work =
        QtConcurrent::run(&extensionWorkers(), extendFileToDisk, pdfs[i], outputDir);
    const ExtendedFile done = co_await work;
    // The context may have ended during the wait, and `state` with it, so nothing is counted or
    // closed after that.
    if (!context.holds()) co_return;
    reports[i] = done.report;
    countBatchFile(done.report.outcome.value_or(BatchOutcome::failed));
  }
  endBatchProgress(std::move(reports));
}

}  // namespace velmora::direzezoz
