#include "document/document_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "engine/output_self_check.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "settings/offline_validation_service.hpp"
#include "state/app_context.hpp"
#include "validation/signature_validator.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <span>

namespace velmora::direzezoz {
namespace {

struct LoadOutcome {
  QByteArray bytes;
  QList<SignatureInfo> signatures;
  std::optional<QString> error;
  bool needsPassword = false;  // the bytes are read; they open only with a password
};

// Answered by the view layer (a password dialog in the window); nobody to
// ask means the document stays closed.
std::optional<QString> askPassword(const QString& fileName, bool wrongBefore) {
  if (const auto& prompt = AppContext::current().dialogs.documentPassword) {
    return prompt(fileName, wrongBefore);
  }
  return std::nullopt;
}

QString cannotRead(const QString& detail) { return kCannotReadPrefix + detail; }

// Larger files are refused before they are read: the bytes are held, parsed
// and shown at once, and a PDF to sign is never this large.
constexpr qint64 kMaxFileBytes = qint64{1} << 30;

LoadOutcome readAndListUnguarded(const QString& path, bool online) {
  LoadOutcome outcome;
  // Only a regular file: a FIFO or a device would block the worker for ever.
  const QFileInfo info(path);
  if (!info.exists()) {
    outcome.error = cannotRead(QStringLiteral("the file does not exist"));
    return outcome;
  }
  if (!info.isFile()) {
    outcome.error = cannotRead(QStringLiteral("not a regular file"));
    return outcome;
  }
  if (info.size() > kMaxFileBytes) {
    outcome.error = cannotRead(QStringLiteral("the file is larger than 1 GB"));
    return outcome;
  }
  QFile file(path);
  // Never blocks: a FIFO put in the file's place would otherwise hold the
  // worker for ever; what was opened is checked again.
  const int descriptor =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    outcome.error = cannotRead(QString::fromLocal8Bit(std::strerror(errno)));
    return outcome;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kMaxFileBytes) {
    ::close(descriptor);
    outcome.error = cannotRead(QStringLiteral("not a regular file of at most 1 GB"));
    return outcome;
  }
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    outcome.error = cannotRead(file.errorString());
    return outcome;
  }
  const qint64 expected = status.st_size;
  outcome.bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    outcome.error = cannotRead(file.errorString());
    return outcome;
  }
  if (outcome.bytes.size() != expected) {
    outcome.error = cannotRead(QStringLiteral("the file changed while it was read"));
    return outcome;
  }
  if (!outcome.bytes.startsWith("%PDF")) {
    outcome.error = kNotAPdfMessage;
    return outcome;
  }
  try {
    outcome.signatures = getSignatures(outcome.bytes, {}, online);
  } catch (const pdf::PasswordRequiredError&) {
    outcome.needsPassword = true;
  } catch (const std::exception& error) {
    outcome.error = cannotRead(QString::fromStdString(error.what()));
  }
  return outcome;
}

// The bytes of a protected file, opened with the password the user gave.
LoadOutcome listWithPassword(QByteArray bytes, QString password, bool online) {
  LoadOutcome outcome;
  outcome.bytes = std::move(bytes);
  try {
    outcome.signatures = getSignatures(outcome.bytes, password, online);
  } catch (const pdf::PasswordRequiredError&) {
    outcome.needsPassword = true;
  } catch (const std::exception& error) {
    outcome.error = cannotRead(QString::fromStdString(error.what()));
  }
  return outcome;
}

// Whatever goes wrong ends as the load's error, never as an exception lost
// with a discarded task (which would leave the view loading for ever).
LoadOutcome readAndList(const QString& path, bool online) {
  try {
    return readAndListUnguarded(path, online);
  } catch (const std::exception& error) {
    LoadOutcome outcome;
    outcome.error = cannotRead(QString::fromStdString(error.what()));
    return outcome;
  }
}

QDateTime toDateTime(std::chrono::system_clock::time_point time) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

void setDocumentPasswordPrompt(DocumentPasswordPrompt prompt) {
  AppContext::current().dialogs.documentPassword = std::move(prompt);
}

QList<SignatureInfo> getSignatures(const QByteArray& bytes, const QString& password, bool online) {
  const BytesView view = viewOf(bytes);
  const auto anchors = validation::systemAndUserTrustAnchors();
  const validation::FixedTrustAnchors loaded(anchors->anchors());
  QList<SignatureInfo> signatures;
  validation::ValidationOptions options{&loaded};
  options.password = password.toStdString();
  options.offline = !online;
  auto reports = validation::validatePdf(view, options);
  // The deadline of the stamp the archive rests on, as renewal judges it.
  std::optional<QDateTime> timestampExpiry;
  if (const auto end = validation::archiveTimestampExpiry(reports)) {
    timestampExpiry = toDateTime(*end);
  }
  for (auto& report : reports) {
    // Document timestamps prove times; the list is of people's signatures.
    if (report.documentTimestamp) continue;
    SignatureInfo info;
    info.status = report.status;
    info.level = report.level;
    info.intact = report.status != validation::SignatureStatus::broken;
    if (report.signerName) info.signerName = QString::fromStdString(*report.signerName);
    if (const auto time = report.signingTime ? report.signingTime : report.claimedTime) {
      info.signedDate = toDateTime(*time);
    }
    if (report.level == validation::PadesLevel::bLTA) info.timestampExpiry = timestampExpiry;
    info.report = std::make_shared<const validation::SignatureReport>(std::move(report));
    signatures.append(info);
  }
  return signatures;
}

QCoro::Task<void> loadFile(QString path) {
  auto& context = AppContext::current();
  const auto ticket = context.documentLoads.take();
  // Every read after a wait first checks the ticket: a later load, or the
  // context's end, drops this one (and `document` is valid only while it holds).
  const auto latest = [ticket] {
    return AppContext::stillLatest(&AppContext::documentLoads, ticket);
  };
  auto& document = context.document;
  resetPlacement();
  clearSigningState();
  batchState().batchResultMessage = std::nullopt;
  document.documentLoadingState = LoadingState::loading;
  document.documentError = std::nullopt;

  // Read here, on the UI thread: the worker judges the signatures with it.
  const bool online = !validatesOffline();
  LoadOutcome outcome;
  try {
    QFuture<LoadOutcome> work = QtConcurrent::run(&context.loadWorkers, readAndList, path, online);
    outcome = co_await work;
  } catch (const std::exception& error) {
    outcome = LoadOutcome{};
    outcome.error = cannotRead(QString::fromStdString(error.what()));
  }
  // A load started later decides what is shown: this one's result is dropped.
  if (!latest()) co_return;

  QString password;
  for (bool wrongBefore = false; outcome.needsPassword; wrongBefore = true) {
    const std::optional<QString> given = askPassword(fileNameOfPath(path), wrongBefore);
    if (!latest()) co_return;
    if (!given) {
      outcome.error = cannotRead(QString::fromStdString(pdf::PasswordRequiredError(false).what()));
      break;
    }
    password = *given;
    QFuture<LoadOutcome> retry = QtConcurrent::run(
        &AppContext::current().loadWorkers, listWithPassword, outcome.bytes, password, online);
    outcome = co_await retry;
    if (!latest()) co_return;
  }

  if (outcome.error) {
    document.documentError = outcome.error;
    document.selectedFile = std::nullopt;
    document.fileBytes = std::nullopt;
    document.documentSignatures = std::nullopt;
    document.documentPassword = QString();
    document.documentLoadingState = LoadingState::error;
    co_return;
  }
  document.shownRevision = std::nullopt;
  document.shownRevisionSigner = std::nullopt;
  document.documentPassword = password;  // before the bytes: the viewer opens them with it
  document.selectedFile = path;
  document.fileBytes = std::move(outcome.bytes);
  document.documentSignatures = std::move(outcome.signatures);
  document.documentLoadingState = LoadingState::loaded;
}

void clearFile() {
  AppContext::current().documentLoads.invalidate();  // a load still running no longer counts
  auto& document = documentState();
  resetPlacement();
  document.selectedFile = std::nullopt;
  document.fileBytes = std::nullopt;
  document.documentSignatures = std::nullopt;
  document.documentError = std::nullopt;
  document.shownRevision = std::nullopt;
  document.shownRevisionSigner = std::nullopt;
  document.documentPassword = QString();
  document.documentLoadingState = LoadingState::idle;
  clearSigningState();
}

void showDocumentError(const QString& message) {
  documentState().documentError = message;
  documentState().documentLoadingState = LoadingState::error;
}

void showSignedVersion(const SignatureInfo& signature) {
  if (!signature.report) return;
  auto& document = documentState();
  const auto bytes = document.fileBytes.value();
  if (!bytes) return;
  const auto end = static_cast<qsizetype>(signature.report->revisionEnd);
  if (end <= 0 || end > bytes->size()) return;
  document.shownRevisionSigner = signature.signerName;
  document.shownRevision = end;
}

void showCurrentVersion() {
  documentState().shownRevision = std::nullopt;
  documentState().shownRevisionSigner = std::nullopt;
}

void placeSignature(const SignaturePlacement& placement) {
  placementState().signaturePlacement = placement;
}

void removeSignaturePlacement() { resetPlacement(); }

std::optional<QDateTime> findExistingSignature(const QString& name) {
  const auto signatures = documentState().documentSignatures.value();
  if (!signatures) return std::nullopt;
  const QString wanted = name.trimmed().toLower();
  // A blank name on either side would be "contained" in every other.
  if (wanted.isEmpty()) return std::nullopt;
  for (const auto& signature : *signatures) {
    // Only a signature that holds up: a broken one, or one followed by
    // changes, never makes the certificate look as if it had signed.
    if (!signature.signerName || !signature.trusted()) continue;
    const QString held = signature.signerName->trimmed().toLower();
    if (held.isEmpty()) continue;
    if (held == wanted || held.contains(wanted) || wanted.contains(held))
      return signature.signedDate;
  }
  return std::nullopt;
}

}  // namespace velmora::direzezoz
