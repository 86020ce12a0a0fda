// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/document/signature_details_dialog.hpp"
#include "services/document_session.hpp"

#include "services/signature_texts.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

// Looks the string up at each call and gives back the English when no translation is loaded. It
// takes a plain pointer, so a phrase known only at run time, such as the report's revocation text,
// can go through it too.
QString text(const char* english) {
  return QCoreApplication::translate("SignatureDetails", english);
}

// An absent time gives the word for unknown, so callers can pass optionals straight in. A present
// one is cut to whole milliseconds, moved to the machine's time zone and written in a fixed
// pattern whatever the locale: 13:05:09 UTC reads 15:05:09 at UTC+2.
QString timeText(std::optional<validation::TimePoint> time) {
  if (!time) return text("unknown");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
      QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace

SignatureDetailsDialog::SignatureDetailsDialog(const SignatureInfo& signature, qsizetype fileSize,
                                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(text("Signature details"));
  setObjectName(QStringLiteral("signatureDetails"));
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Each row goes through here, which keeps texts_ in step with the form. The lambda captures by
  // reference and must not outlive the constructor.
  auto add = [&](const QString& label, const QString& value) {
    auto* field = new QLabel(value);
    field->setTextFormat(Qt::PlainText);  // names and reasons come from the file
    field->setWordWrap(true);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, field);
    texts_.append(label + QStringLiteral(" ") + value);
  };
  add(text("Signer:"), signature.signerName.value_or(text("Unknown signer")));
  add(text("Status:"), statusWords(signature.status));
  add(text("Level:"), levelWords(signature.level));
  // Without a report the dialog stays at the three rows above.
  if (const auto& report = signature.report) {
    add(text("Signing time:"), timeText(report->signingTime) + QStringLiteral(" (") +
                                   timeSourceWords(report->timeSource) + QStringLiteral(")"));
    // When the signing time is itself the claimed one, a second row would only repeat it.
    if (report->claimedTime && report->timeSource != validation::TimeSource::claimed) {
      add(text("Claimed time:"), timeText(report->claimedTime));
    }
    if (report->timestampTime) {
      add(text("Timestamp:"), timeText(report->timestampTime) + QStringLiteral(", ") +
                                  QString::fromStdString(report->timestampAuthority.value_or("")));
    }
    QStringList chain;
    for (std::size_t i = 0; i < report->chain.size(); ++i) {
      QString line = QString::fromStdString(report->chain[i].subject);
      // The anchor is the last entry: with three certificates, index 2 gets the mark. Adding to i
      // rather than subtracting from the unsigned size avoids wrapping at zero.
      if (report->anchored && i + 1 == report->chain.size())
        line += QStringLiteral(" ") + text("(trust anchor)");
      chain.append(line);
    }
    if (!report->anchored) chain.append(text("(no trust anchor reached)"));
    add(text("Issuer chain:"), chain.join(QStringLiteral("\n")));
    // The validator says which evidence it used in one of a few fixed
    // English phrases; they are translated like the rest.
    add(text("Revocation:"),
        report->revocation.empty() ? text("not checked") : text(report->revocation.c_str()));
    // The first arg fills %1 and the second %2, so a translation may swap them. A revisionEnd of
    // 1000 in a 1500 byte file reads "the first 1000 of 1500 bytes".
    add(text("Signed revision:"), text("the first %1 of %2 bytes of the file")
                                      .arg(static_cast<qulonglong>(report->revisionEnd))
                                      .arg(static_cast<qlonglong>(fileSize)));
    QStringList changes;
    for (const auto& change : report->changesAfter) changes.append(changeWords(change));
    add(text("Changed after signing:"),
        changes.isEmpty() ? text("nothing") : changes.join(QStringLiteral("\n")));
    QStringList reasons;
    for (const auto& reason : report->reasons) reasons.append(reasonWords(reason));
    // Unlike the changes row, which says "nothing", this one is left out when empty.
    if (!reasons.isEmpty()) add(text("Notes:"), reasons.join(QStringLiteral("\n")));
  }
  auto* content = new QWidget;
  content->setLayout(form);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  auto* buttons = new QDialogButtonBox;
  if (signature.status == validation::SignatureStatus::changedAfterSigning && signature.report) {
    QPushButton* show =
        buttons->addButton(text("Show the signed version"), QDialogButtonBox::ActionRole);
    show->setObjectName(QStringLiteral("showSignedVersion"));
    // The signature is captured by value because the constructor's reference may be gone by the
    // time of the click. An ActionRole button does not close the dialog, hence the accept().
    connect(show, &QPushButton::clicked, this, [this, signature] {
      DocumentSession::showSignedVersion(signature);
      accept();
    });
  }
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setText(text("Close"));
  // Close has the reject role, so clicking it arrives here as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  resize(560, 460);
}

QStringList SignatureDetailsDialog::texts() const { return texts_; }

}  // namespace velmora::direzezoz
