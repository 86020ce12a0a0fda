/*
 * Keeps its own copy of the document's signatures and turns each into words, flags and possible
 * actions for a view. A change in the document state reaches follow, which compares the new list
 * with the copy and sends the smallest set of model signals that explains the difference. Views
 * then ask data, which works out every answer from the stored row at that moment and caches
 * nothing. Words therefore need only a dataChanged signal after a change of language, which
 * eventFilter sends.
 */
#include "services/signature_list_model.hpp"

#include "services/extension_service.hpp"
#include "services/signature_texts.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <algorithm>

namespace velmora::direzezoz {
namespace {

// The rows' words keep the side panel's context: its translations have them.
QString infoText(const char* english) {
  return QCoreApplication::translate("DocumentInfo", english);
}

// One signature, read again (the file re-read after adding long-term proof,
// or changed since): the same field over the same revision, made at the same
// time. Entries made by hand (no report) go by their signer and date.
bool sameSignature(const SignatureInfo& a, const SignatureInfo& b) {
  // Status and level are left out on purpose: they are verdicts, which may differ between two
  // readings of one signature, and follow then updates the row in place.
  if (a.report && b.report) {
    return a.report->fieldName == b.report->fieldName &&
           a.report->revisionEnd == b.report->revisionEnd &&
           a.report->claimedTime == b.report->claimedTime;
  }
  // An entry with a report never equals one without, whatever their names and dates say.
  return !a.report && !b.report && a.signerName == b.signerName && a.signedDate == b.signedDate;
}

// The deadline of a B-LTA signature's proof, once it is near or past: a
// renewal is the signer's job, and the date is when it stops being possible.
QString expiryLine(const SignatureInfo& signature, const QDateTime& now) {
  if (signature.level != validation::PadesLevel::bLTA || !signature.timestampExpiry) return {};
  const bool due = renewalDue(signature, now);
  // Nothing to say while the expiry lies ahead and no renewal is due yet. Past this line, a false
  // `due` means that the expiry has been reached, which picks the second wording below.
  if (!due && *signature.timestampExpiry > now) return {};
  const QString day =
      signature.timestampExpiry->toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
  return due ? infoText("The last timestamp's certificate expires on %1: renew it before then.")
                   .arg(day)
             : infoText(
                   "The last timestamp's certificate expired on %1: its long-term proof "
                   "can no longer be renewed.")
                   .arg(day);
}

}  // namespace

QString signatureRowText(const SignatureInfo& signature) {
  QString text = signature.signerName.value_or(infoText("Unknown signer"));
  if (signature.signedDate) {
    text += QStringLiteral(" \u2014 ") +
            signature.signedDate->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
  }
  return text;
}

// `rows_` is declared before `reactive_` and so is filled before the callback that compares
// against it can exist, and outlives it on destruction. An absent list counts as an empty one.
SignatureListModel::SignatureListModel(QObject* parent)
    : QAbstractListModel(parent),
      rows_(documentState().documentSignatures.value().value_or(QList<SignatureInfo>())),
      reactive_(this, [this] {
        follow(documentState().documentSignatures.value().value_or(QList<SignatureInfo>()));
      }) {
  reactive_.watch(documentState().documentSignatures);
  // A new table of words is announced to the application object alone.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    application->installEventFilter(this);
  }
}

// Three steps in a fixed order: a different signature within the common length resets everything,
// then changed rows are updated, then the tail grows or shrinks. Going from A, B to A, B, C
// inserts row 2 only, while going to B, C resets.
void SignatureListModel::follow(const QList<SignatureInfo>& next) {
  const qsizetype common = std::min(rows_.size(), next.size());
  for (qsizetype i = 0; i < common; ++i) {
    if (!sameSignature(rows_[i], next[i])) {
      beginResetModel();
      rows_ = next;
      endResetModel();
      return;
    }
  }
  for (qsizetype i = 0; i < common; ++i) {
    // Rows that are equal in full send no signal, so a view does not redraw them.
    if (rows_[i] == next[i]) continue;
    rows_[i] = next[i];
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed);
  }
  // Qt wants the first and last new row, both inclusive, before the data changes: growing from 2
  // rows to 4 announces rows 2 to 3.
  if (next.size() > rows_.size()) {
    beginInsertRows(QModelIndex(), static_cast<int>(rows_.size()),
                    static_cast<int>(next.size() - 1));
    rows_.append(next.mid(rows_.size()));
    endInsertRows();
  } else if (next.size() < rows_.size()) {
    // Shrinking from 4 rows to 2 announces rows 2 to 3, while they are still in `rows_`.
    beginRemoveRows(QModelIndex(), static_cast<int>(next.size()),
                    static_cast<int>(rows_.size() - 1));
    rows_.resize(next.size());
    endRemoveRows();
  }
}

int SignatureListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a row has no children, so a valid parent has none to count.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// `row` must lie within the list. The reference points into `rows_`, so it must not be kept across
// a change of the document's signatures.
const SignatureInfo& SignatureListModel::signatureAt(int row) const { return rows_.at(row); }

QVariant SignatureListModel::data(const QModelIndex& index, int role) const {
  // Turns away an index that is invalid, out of range or from another model, so the row number
  // used below exists.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const SignatureInfo& signature = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return signatureRowText(signature);
    case Qt::ToolTipRole:
      return statusWords(signature.status);
    case statusRole:
      return static_cast<int>(signature.status);
    case levelRole:
      return static_cast<int>(signature.level);
    case statusLineRole:
      return statusWords(signature.status) + QStringLiteral(" \u00B7 ") +
             levelWords(signature.level);
    case trustedRole:
      return signature.trusted();
    case brokenOrChangedRole:
      return signature.brokenOrChanged();
    case expiryLineRole:
      return expiryLine(signature, QDateTime::currentDateTime());
    // The moment of expiry itself counts as past, as in expiryLine, so flag and wording agree.
    case proofExpiredRole:
      return signature.level == validation::PadesLevel::bLTA && signature.timestampExpiry &&
             *signature.timestampExpiry <= QDateTime::currentDateTime();
    case showSignedVersionRole:
      return signature.status == validation::SignatureStatus::changedAfterSigning &&
             signature.report != nullptr;
    case addLongTermProofRole:
      return canAddLongTermProof(signature);
    case renewalDueRole:
      return renewalDue(signature, QDateTime::currentDateTime());
    default:
      return {};
  }
}

// The base names (display, toolTip and so on) stay. QML delegates find a role by these names, so a
// new role needs an entry here as well as in data.
QHash<int, QByteArray> SignatureListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names[statusRole] = "status";
  names[levelRole] = "level";
  names[statusLineRole] = "statusLine";
  names[trustedRole] = "trusted";
  names[brokenOrChangedRole] = "brokenOrChanged";
  names[expiryLineRole] = "expiryLine";
  names[proofExpiredRole] = "proofExpired";
  names[showSignedVersionRole] = "showSignedVersion";
  names[addLongTermProofRole] = "addLongTermProof";
  names[renewalDueRole] = "renewalDue";
  return names;
}

bool SignatureListModel::eventFilter(QObject* watched, QEvent* event) {
  // Every event of the application passes here: the cheapest test first.
  if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance() &&
      !rows_.isEmpty()) {
    // The same rows in other words: nothing else about them changed.
    emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                     {Qt::DisplayRole, Qt::ToolTipRole, statusLineRole, expiryLineRole});
  }
  // The base class returns false, which lets the event go on to the application.
  return QAbstractListModel::eventFilter(watched, event);
}

}  // namespace velmora::direzezoz
