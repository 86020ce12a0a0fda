#include "services/document_session.hpp"

#include "bytes/qt_bytes.hpp"
#include "engine/signature_extender.hpp"
#include "files/new_copy.hpp"
#include "files/qt_file_paths.hpp"
#include "pdf/pdf_errors.hpp"
#include "services/document_service.hpp"
#include "services/extension_service.hpp"
#include "services/offline_validation_service.hpp"
#include "services/recent_files.hpp"
#include "services/signing_service.hpp"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace velmora::direzezoz {
namespace {

// Answered by the view layer (a password dialog in the window); nobody to
// ask means the document stays closed.
std::optional<QString> askPassword(const QString& fileName, bool wrongBefore) {
  if (const auto& prompt = AppContext::current().dialogs.documentPassword) {
    return prompt(fileName, wrongBefore);
  }
  return std::nullopt;
}

// Answered by the view layer (a save dialog in the window); nobody to ask
// means the save is cancelled.
QString askSavePath(const QString& suggested) {
  const auto& picker = AppContext::current().dialogs.savePath;
  return withPdfExtension(picker ? picker(suggested) : QString());
}

// The open document as an operation found it when it started: what it
// saves is named after it and lands beside it, and its result is shown only
// while the user has opened or closed nothing since.
struct OpenDocument {
  LatestRequest::Ticket ticket;
  QString fileName;
  std::optional<QString> path;
  QString password;
};

OpenDocument openDocumentNow() {
  const auto& document = documentState();
  return {AppContext::current().documentLoads.current(), document.fileName.value(),
          document.selectedFile.value(), document.documentPassword.value()};
}

bool stillOpen(const OpenDocument& document) {
  return AppContext::stillLatest(&AppContext::documentLoads, document.ticket);
}

// Beside the file it came from, where a user looks for it.
QString besideFile(const std::optional<QString>& file, const QString& name) {
  return file ? QFileInfo(*file).dir().filePath(name) : name;
}

// Read here, on the UI thread: the worker judges the signatures with it.
bool judgesOnline() { return !validatesOffline(); }

void setCardState(const QString& key, SigningState value) {
  auto states = signingState().signingStates.value();  // the current map, read just before
  states.insert(key, value);
  signingState().signingStates = states;
}

// The document as it now is on disk, in one go: what the viewer opens, the
// list, and where it lives.
void publish(const QString& path, const QString& password, DocumentRead read) {
  auto& document = documentState();
  document.shownRevision = std::nullopt;
  document.shownRevisionSigner = std::nullopt;
  document.documentError = std::nullopt;
  document.documentPassword = password;  // before the bytes: the viewer opens them with it
  document.pageCount = read.pageCount;
  document.selectedFile = path;
  document.fileBytes = std::move(read.bytes);
  document.documentSignatures = std::move(read.signatures);
  document.documentLoadingState = LoadingState::loaded;
}

// No document: after a close (`idle`), or after an open that failed
// (`error`, with its words).
void emptyDocument(LoadingState state, std::optional<QString> error) {
  auto& document = documentState();
  document.documentError = std::move(error);
  document.selectedFile = std::nullopt;
  document.fileBytes = std::nullopt;
  document.documentSignatures = std::nullopt;
  document.shownRevision = std::nullopt;
  document.shownRevisionSigner = std::nullopt;
  document.documentPassword = QString();
  document.pageCount = 0;
  document.documentLoadingState = state;
}

void writeChosenFile(const QString& path, const QByteArray& bytes) {
  files::replaceWhole(files::pathOf(path), viewOf(bytes));
}

struct Saving {
  std::optional<QString> path;   // empty: the user cancelled the save dialog
  std::optional<QString> error;  // the write failed: nothing changed on disk
  bool opened = false;           // the saved file is now the open document
};

// The judgement again, with what the network adds (missing CA certificates,
// revocation data), once the offline one is shown: the list stays the
// judgement of the same bytes, only better informed. Dropped when anything
// newer has been opened, saved or closed meanwhile.
QCoro::Task<void> judgeAgainOnline(LatestRequest::Ticket ticket, QByteArray bytes,
                                   QString password) {
  QFuture<DocumentRead> judging =
      QtConcurrent::run(&AppContext::current().loadWorkers, judgeDocument, bytes, password, true);
  DocumentRead read = co_await judging;
  if (!AppContext::stillLatest(&AppContext::documentLoads, ticket)) co_return;
  if (read.error || read.needsPassword) co_return;
  documentState().documentSignatures = std::move(read.signatures);
}

// Asks where, writes `bytes` there whole on a worker, judges them on a
// worker and makes the saved file the open document. The list then tells of
// the file the user now has, not of bytes that were on the way to it. The
// first judgement is offline (what the file holds, at once: the card waits
// for it); the online one follows.
QCoro::Task<Saving> saveAndReopen(OpenDocument document, QString suggestedName, QByteArray bytes) {
  const ContextLifetime context = AppContext::lifetime();
  const QString path = askSavePath(besideFile(document.path, suggestedName));
  if (!context.holds() || path.isEmpty()) co_return Saving{};
  QFuture<std::optional<QString>> writing =
      QtConcurrent::run(&AppContext::current().loadWorkers, [path, bytes] {
        try {
          writeChosenFile(path, bytes);
          return std::optional<QString>();
        } catch (const std::exception& error) {
          return std::optional<QString>(QString::fromUtf8(error.what()));
        }
      });
  const std::optional<QString> failed = co_await writing;
  if (!context.holds()) co_return Saving{};
  if (failed) co_return Saving{std::nullopt, failed};
  // The copy is the user's document now, whether or not it is still the one on show.
  rememberRecentFile(path);
  // Saved all the same; the window keeps what the user opened (or closed) since.
  if (!stillOpen(document)) co_return Saving{path, {}, false};

  const auto ticket = AppContext::current().documentLoads.take();
  QFuture<DocumentRead> judging = QtConcurrent::run(&AppContext::current().loadWorkers,
                                                    judgeDocument, bytes, document.password, false);
  DocumentRead read = co_await judging;
  if (!AppContext::stillLatest(&AppContext::documentLoads, ticket))
    co_return Saving{path, {}, false};
  // Bytes this program just wrote always open; should they not, the list is
  // empty rather than another file's.
  if (read.error || read.needsPassword) read.signatures.clear();
  publish(path, document.password, std::move(read));
  if (judgesOnline()) (void)judgeAgainOnline(ticket, bytes, document.password);
  co_return Saving{path, {}, true};
}

// Where every signing attempt ends: the card follows the outcome, and a
// signature saved as the open document takes the placement with it. A file
// saved after the user moved on to another document changes nothing shown.
SigningOutcome settle(const QString& key, SigningOutcome result) {
  if (const auto* saved = std::get_if<outcome::Saved>(&result)) {
    if (!saved->opened) return result;
    auto& signing = signingState();
    signing.successPath = saved->path;
    auto dates = signing.signedDates.value();
    dates.insert(key, QDateTime::currentDateTime());
    signing.signedDates = dates;
    resetPlacement();
  }
  setCardState(key, cardStateAfter(result));
  return result;
}

QCoro::Task<SigningOutcome> saveSigned(QString key, OpenDocument document, QByteArray signedBytes) {
  const ContextLifetime context = AppContext::lifetime();
  auto saving =
      saveAndReopen(document, suggestedSignedName(document.fileName), std::move(signedBytes));
  const Saving saved = co_await std::move(saving);
  if (!context.holds()) co_return outcome::Cancelled{};
  if (saved.error) co_return settle(key, outcome::Failed{signingText("Error: ") + *saved.error});
  if (!saved.path) co_return settle(key, outcome::Cancelled{});
  co_return settle(key, outcome::Saved{*saved.path, saved.opened});
}

void endExtension(std::optional<QString> notice, bool failed) {
  auto& signing = signingState();
  signing.extensionNotice = std::move(notice);
  signing.extensionFailed = failed;
  signing.extending = false;
}

sigcard::ExtensionResult runExtender(QByteArray bytes, std::string password, bool renew) {
  return extendDocument(viewOf(bytes), password, renew);
}

}  // namespace

void setDocumentPasswordPrompt(DocumentPasswordPrompt prompt) {
  AppContext::current().dialogs.documentPassword = std::move(prompt);
}

void setSavePathPicker(SavePathPicker picker) {
  AppContext::current().dialogs.savePath = std::move(picker);
}

// The same rule as the dialog's default suffix: a name without any dot gets
// ".pdf". A name with one is the user's choice, and the dialog has asked
// about replacing exactly that file; so has it when it added the suffix
// itself. A name that would become an existing file is kept as typed:
// nothing is replaced without the question.
QString withPdfExtension(const QString& path) {
  if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
  const QString withSuffix = path + QStringLiteral(".pdf");
  return QFileInfo::exists(withSuffix) ? path : withSuffix;
}

QCoro::Task<void> DocumentSession::open(QString path) {
  auto& context = AppContext::current();
  const auto ticket = context.documentLoads.take();
  // Every read after a wait first checks the ticket: a later open, or the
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

  const bool online = judgesOnline();
  DocumentRead read;
  try {
    QFuture<DocumentRead> work =
        QtConcurrent::run(&context.loadWorkers, readDocument, path, online);
    read = co_await work;
  } catch (const std::exception& error) {
    read = DocumentRead{};
    read.error = kCannotReadPrefix + QString::fromStdString(error.what());
  }
  // An open started later decides what is shown: this one's result is dropped.
  if (!latest()) co_return;

  QString password;
  for (bool wrongBefore = false; read.needsPassword; wrongBefore = true) {
    const std::optional<QString> given = askPassword(fileNameOfPath(path), wrongBefore);
    if (!latest()) co_return;
    if (!given) {
      read.needsPassword = false;
      read.error =
          kCannotReadPrefix + QString::fromStdString(pdf::PasswordRequiredError(false).what());
      break;
    }
    password = *given;
    QFuture<DocumentRead> retry = QtConcurrent::run(&AppContext::current().loadWorkers,
                                                    judgeDocument, read.bytes, password, online);
    read = co_await retry;
    if (!latest()) co_return;
  }

  if (read.error) {
    emptyDocument(LoadingState::error, *read.error);
    co_return;
  }
  publish(path, password, std::move(read));
  rememberRecentFile(path);
}

void DocumentSession::close() {
  AppContext::current().documentLoads.invalidate();  // an open still running no longer counts
  resetPlacement();
  emptyDocument(LoadingState::idle, std::nullopt);
  clearSigningState();
}

void DocumentSession::showError(const QString& message) {
  documentState().documentError = message;
  documentState().documentLoadingState = LoadingState::error;
}

QCoro::Task<SigningOutcome> DocumentSession::sign(CertificateInfo info) {
  const ContextLifetime context = AppContext::lifetime();
  const auto& document = documentState();
  const auto fileBytes = document.fileBytes.value();
  const QString key = info.serial;
  if (!fileBytes || !document.selectedFile.value()) {
    co_return settle(key, outcome::Failed{signingText("File not loaded")});
  }
  const OpenDocument signed_ = openDocumentNow();
  setCardState(key, SigningState::signing);
  auto signing =
      signOnToken(info, *fileBytes, signed_.password, placementState().signaturePlacement.value());
  auto made = co_await std::move(signing);
  if (!context.holds()) co_return outcome::Cancelled{};
  if (auto* copy = std::get_if<SignedCopy>(&made)) {
    auto saving = saveSigned(key, signed_, std::move(copy->bytes));
    co_return co_await std::move(saving);
  }
  co_return settle(key, std::get<SigningOutcome>(std::move(made)));
}

QCoro::Task<SigningOutcome> DocumentSession::keepReduced(QString key, QByteArray signedBytes) {
  // The card has been signing since the document was signed, and nothing is
  // opened or closed meanwhile: the open document is the one that was signed.
  auto saving = saveSigned(std::move(key), openDocumentNow(), std::move(signedBytes));
  co_return co_await std::move(saving);
}

void DocumentSession::discardReduced(const QString& key) { settle(key, outcome::Cancelled{}); }

QCoro::Task<ExtensionOutcome> DocumentSession::extend() {
  auto raising = raise(false);
  co_return co_await std::move(raising);
}

QCoro::Task<ExtensionOutcome> DocumentSession::renew() {
  auto raising = raise(true);
  co_return co_await std::move(raising);
}

QCoro::Task<ExtensionOutcome> DocumentSession::raise(bool renew) {
  const ContextLifetime context = AppContext::lifetime();
  auto& signing = signingState();  // valid while `context` holds
  const auto bytes = documentState().fileBytes.value();
  // One change of the document at a time.
  if (signing.extending.value() || signing.isSigning.value() || !bytes) {
    co_return outcome::Cancelled{};
  }
  const OpenDocument raised = openDocumentNow();
  signing.extending = true;
  signing.extensionNotice = std::nullopt;
  signing.extensionFailed = false;

  QFuture<sigcard::ExtensionResult> work =
      QtConcurrent::run(&AppContext::current().extensionWorkers, runExtender, *bytes,
                        raised.password.toStdString(), renew);
  const sigcard::ExtensionResult result = co_await work;
  if (!context.holds()) co_return outcome::Cancelled{};

  ExtensionOutcome reached = outcome::Cancelled{};
  bool shown = stillOpen(raised);
  if (const auto refusal = extensionRefusal(result, renew)) {
    reached = outcome::Failed{*refusal};
  } else {
    auto saving = saveAndReopen(raised, suggestedRaisedName(raised.fileName, renew),
                                toQByteArray(result.output));
    const Saving saved = co_await std::move(saving);
    if (!context.holds()) co_return outcome::Cancelled{};
    if (saved.error) {
      reached = outcome::Failed{extensionText("The file could not be saved: ") + *saved.error};
    } else if (saved.path) {
      reached = extendedTo(*saved.path, result);
      shown = saved.opened;
    }
  }
  // Said beside the document it is about; another one open now hears nothing.
  endExtension(shown ? extensionNotice(reached) : std::nullopt,
               shown && is<outcome::Failed>(reached));
  co_return reached;
}

void DocumentSession::place(const SignaturePlacement& placement) {
  placementState().signaturePlacement = placement;
}

void DocumentSession::removePlacement() { resetPlacement(); }

std::optional<QDateTime> DocumentSession::findExistingSignature(const QString& name) {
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
    if (held == wanted || held.contains(wanted) || wanted.contains(held)) {
      return signature.signedDate;
    }
  }
  return std::nullopt;
}

void DocumentSession::showSignedVersion(const SignatureInfo& signature) {
  if (!signature.report) return;
  auto& document = documentState();
  const auto bytes = document.fileBytes.value();
  if (!bytes) return;
  const auto end = static_cast<qsizetype>(signature.report->revisionEnd);
  if (end <= 0 || end > bytes->size()) return;
  document.shownRevisionSigner = signature.signerName;
  document.shownRevision = end;
}

void DocumentSession::showCurrentVersion() {
  documentState().shownRevision = std::nullopt;
  documentState().shownRevisionSigner = std::nullopt;
}

}  // namespace velmora::direzezoz
