/*
 * Shows one failure text, handed over at construction, in a read-only label inside a scroll area.
 */
#include "views/startup_error_view.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::direzezoz {

StartupErrorView::StartupErrorView(const QString& text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  label_ = new QLabel(text);
  label_->setObjectName(QStringLiteral("startupError"));
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A stack trace can hold angle brackets, as in template names; plain text keeps Qt from reading
  // them as markup.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setContentsMargins(26, 26, 26, 26);
  auto* scroll = new QScrollArea;
  // Ties the label's width to the viewport, so that long lines wrap.
  scroll->setWidgetResizable(true);
  scroll->setWidget(label_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
}

QString StartupErrorView::text() const { return label_->text(); }

}  // namespace velmora::direzezoz
