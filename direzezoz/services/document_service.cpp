#include "services/document_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "state/app_context.hpp"
#include "validation/signature_validator.hpp"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <span>

namespace velmora::direzezoz {
namespace {

using LoadOutcome = DocumentRead;

// Zero when the page tree cannot be read: then there is nowhere to sign.
int pagesOf(const QByteArray& bytes, const QString& password) {
  try {
    return pdf::PdfDocument::open(viewOf(bytes), password.toStdString())->pageCount();
  } catch (const std::exception&) {
    return 0;
  }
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
    outcome.pageCount = pagesOf(outcome.bytes, {});
  } catch (const pdf::PasswordRequiredError&) {
    outcome.needsPassword = true;
  } catch (const std::exception& error) {
    outcome.error = cannotRead(QString::fromStdString(error.what()));
  }
  return outcome;
}

QDateTime toDateTime(std::chrono::system_clock::time_point time) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

QList<SignatureInfo> getSignatures(const QByteArray& bytes, const QString& password, bool online) {
  const BytesView view = viewOf(bytes);
  // The process's anchors, parsed once for every document and worker; one
  // set for all the signatures of this one.
  const validation::PinnedTrustAnchors anchors(validation::systemAndUserTrustAnchors()->snapshot());
  QList<SignatureInfo> signatures;
  validation::ValidationOptions options{&anchors};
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

DocumentRead judgeDocument(QByteArray bytes, QString password, bool online) {
  DocumentRead outcome;
  outcome.bytes = std::move(bytes);
  try {
    outcome.signatures = getSignatures(outcome.bytes, password, online);
    outcome.pageCount = pagesOf(outcome.bytes, password);
  } catch (const pdf::PasswordRequiredError&) {
    outcome.needsPassword = true;
  } catch (const std::exception& error) {
    outcome.error = cannotRead(QString::fromStdString(error.what()));
  }
  return outcome;
}

// Whatever goes wrong ends as the read's error, never as an exception lost
// with a discarded task (which would leave the view loading for ever).
DocumentRead readDocument(const QString& path, bool online) {
  try {
    return readAndListUnguarded(path, online);
  } catch (const std::exception& error) {
    DocumentRead outcome;
    outcome.error = cannotRead(QString::fromStdString(error.what()));
    return outcome;
  }
}

}  // namespace velmora::direzezoz
