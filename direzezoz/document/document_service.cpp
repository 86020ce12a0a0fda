#include "document/document_service.hpp"

#include "pdf_document.hpp"
#include "state/batch_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <span>

namespace velmora::direzezoz {
namespace {

struct LoadOutcome {
  QByteArray bytes;
  QList<SignatureInfo> signatures;
  std::optional<QString> error;
};

// The worker of document loads; joined when the program ends.
QThreadPool& loadWorkers() {
  static QThreadPool pool;
  pool.setMaxThreadCount(1);
  return pool;
}

std::atomic<quint64>& latestLoad() {
  static std::atomic<quint64> generation{0};
  return generation;
}

QString cannotRead(const QString& detail) { return kCannotReadPrefix + detail; }

LoadOutcome readAndList(const QString& path) {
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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    outcome.error = cannotRead(file.errorString());
    return outcome;
  }
  const qint64 expected = file.size();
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
    outcome.signatures = getSignatures(outcome.bytes);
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

QList<SignatureInfo> getSignatures(const QByteArray& bytes) {
  const BytesView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
  const auto document = pdf::PdfDocument::open(view);
  QList<SignatureInfo> signatures;
  for (const auto& field : document->formFields()) {
    if (!field.isSignature || !field.hasValue) continue;
    if (QString::fromStdString(field.name).startsWith(QStringLiteral("DocTS_"))) continue;
    SignatureInfo info;
    if (field.signedName) info.signerName = QString::fromStdString(*field.signedName);
    if (field.signingTime) info.signedDate = toDateTime(*field.signingTime);
    signatures.append(info);
  }
  return signatures;
}

QCoro::Task<void> loadFile(QString path) {
  const quint64 generation = ++latestLoad();
  auto& document = documentState();
  resetPlacement();
  clearSigningState();
  batchState().batchResultMessage = std::nullopt;
  document.documentLoadingState = LoadingState::loading;
  document.documentError = std::nullopt;

  QFuture<LoadOutcome> work = QtConcurrent::run(&loadWorkers(), readAndList, path);
  LoadOutcome outcome = co_await work;
  // A load started later decides what is shown: this one's result is dropped.
  if (generation != latestLoad().load()) co_return;

  if (outcome.error) {
    document.documentError = outcome.error;
    document.selectedFile = std::nullopt;
    document.fileBytes = std::nullopt;
    document.documentSignatures = std::nullopt;
    document.documentLoadingState = LoadingState::error;
    co_return;
  }
  document.selectedFile = path;
  document.fileBytes = std::move(outcome.bytes);
  document.documentSignatures = std::move(outcome.signatures);
  document.documentLoadingState = LoadingState::loaded;
}

void clearFile() {
  ++latestLoad();  // a load still running no longer counts
  auto& document = documentState();
  resetPlacement();
  document.selectedFile = std::nullopt;
  document.fileBytes = std::nullopt;
  document.documentSignatures = std::nullopt;
  document.documentError = std::nullopt;
  document.documentLoadingState = LoadingState::idle;
  clearSigningState();
}

std::optional<QDateTime> findExistingSignature(const QString& name) {
  const auto signatures = documentState().documentSignatures.value();
  if (!signatures) return std::nullopt;
  const QString wanted = name.trimmed().toLower();
  for (const auto& signature : *signatures) {
    if (!signature.signerName) continue;
    const QString held = signature.signerName->trimmed().toLower();
    if (held == wanted || held.contains(wanted) || wanted.contains(held)) return signature.signedDate;
  }
  return std::nullopt;
}

}  // namespace velmora::direzezoz
