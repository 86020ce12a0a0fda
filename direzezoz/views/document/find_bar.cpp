// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/document/find_bar.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace velmora::direzezoz {
namespace {

QString barText(const char* english) { return QCoreApplication::translate("FindBar", english); }

// Typing a word searches once the typing pauses, not at every letter.
constexpr int kSettleMs = 250;

}  // namespace

// Buttons appear in the row in the order tool() is called. The bar does no searching: field,
// options and buttons end in one of its three signals, and the answer comes back through
// showResults() or clearResults().
FindBar::FindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("findBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("findField"));
  field_->setClearButtonEnabled(true);
  // The filter sees keys before the line edit does, which is how Enter, F3 and Escape get their
  // meaning here.
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  const auto tool = [&](const QString& text, const char* name) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    row->addWidget(button);
    return button;
  };
  previous_ = tool(QStringLiteral("\u2191"), "findPrevious");
  next_ = tool(QStringLiteral("\u2193"), "findNext");
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("findCount"));
  count_->setTextFormat(Qt::PlainText);
  row->addWidget(count_);
  matchCase_ = tool(QStringLiteral("Aa"), "findMatchCase");
  matchCase_->setCheckable(true);
  wholeWords_ = tool(QString(), "findWholeWords");
  wholeWords_->setCheckable(true);
  close_ = tool(QStringLiteral("\u2715"), "findClose");
  // The buttons are for the pointer; the keyboard has Enter, F3 and Escape
  // in the field, and the options are reached with Tab.
  for (QToolButton* button : {previous_, next_, close_}) button->setFocusPolicy(Qt::TabFocus);

  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] { searchNow(); });
  // Each edit restarts the timer. Letters typed at 0, 100 and 200 ms cause one search, at about
  // 450 ms.
  connect(field_, &QLineEdit::textEdited, this, [this] { settle_.start(); });
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) searchNow();  // the clear button: no search, no highlights
  });
  // A changed option is a finished choice, so it searches at once without the typing delay.
  connect(matchCase_, &QToolButton::toggled, this, [this] { searchNow(); });
  connect(wholeWords_, &QToolButton::toggled, this, [this] { searchNow(); });
  connect(previous_, &QToolButton::clicked, this, [this] { emit stepRequested(false); });
  connect(next_, &QToolButton::clicked, this, [this] { emit stepRequested(true); });
  connect(close_, &QToolButton::clicked, this, [this] { emit closeRequested(); });
  retranslate();
  clearResults();
}

QString FindBar::query() const { return field_->text(); }

// The values are given by position: match case first, then whole words.
FindOptions FindBar::options() const {
  return FindOptions{matchCase_->isChecked(), wholeWords_->isChecked()};
}

// Selecting the old words lets new typing replace them, while Enter can still reuse them. No
// search starts here.
void FindBar::open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

// Stopping the timer first keeps a pending timeout from following a search already started by
// Enter or an option. Words and options are recorded before the signal, so if a receiver calls
// clearResults(), its reset stays in force.
void FindBar::searchNow() {
  settle_.stop();
  if (field_->text() == searched_ && options() == searchedOptions_) return;
  searched_ = field_->text();
  searchedOptions_ = options();
  emit searchChanged();
}

// Can be called repeatedly as a search proceeds. The numbers are stored, not the finished text, so
// that a language change can word them again.
void FindBar::showResults(int current, int total, bool searching, int unreadPages, bool capped) {
  hasResults_ = true;
  capped_ = capped;
  current_ = current;
  total_ = total;
  searching_ = searching;
  unread_ = unreadPages;
  retranslate();
}

void FindBar::clearResults() {
  // Without results the words on show were not looked for: the next Enter
  // or change looks for them again, even if they are the same.
  searched_.clear();
  searchedOptions_ = {};
  hasResults_ = false;
  capped_ = false;
  current_ = total_ = unread_ = 0;
  searching_ = false;
  retranslate();
}

// Returning true consumes the key, so neither the line edit nor a parent acts on it as well; other
// keys pass on unchanged.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_F3:
        // Words typed and not yet searched are searched first; the first
        // match is then the one stood on.
        if (field_->text() != searched_ || options() != searchedOptions_) {
          // Shift makes no difference here: with new words there is no previous match to step back
          // to yet.
          searchNow();
        } else {
          emit stepRequested(!shift);
        }
        return true;
      case Qt::Key_Escape:
        emit closeRequested();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Besides the fixed texts, this rebuilds the count and the state of the step buttons, so
// showResults() and clearResults() end with it.
void FindBar::retranslate() {
  field_->setPlaceholderText(barText("Find in document"));
  field_->setAccessibleName(barText("Find in document"));
  // The field's clear button is Qt's own, with neither text nor name: a
  // screen reader would announce it as a bare "button".
  if (auto* clear = field_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
    clear->setText(barText("Clear the search"));
    clear->setToolTip(barText("Clear the search"));
  }
  previous_->setToolTip(barText("Previous match (Shift+Enter, Shift+F3)"));
  previous_->setAccessibleName(barText("Previous match"));
  next_->setToolTip(barText("Next match (Enter, F3)"));
  next_->setAccessibleName(barText("Next match"));
  matchCase_->setToolTip(barText("Match case"));
  matchCase_->setAccessibleName(barText("Match case"));
  wholeWords_->setText(barText("Whole words"));
  wholeWords_->setToolTip(barText("Find whole words only"));
  wholeWords_->setAccessibleName(barText("Whole words"));
  close_->setToolTip(barText("Close the find bar (Escape)"));
  close_->setAccessibleName(barText("Close the find bar"));
  QString count;
  // A query of blanks alone shows no count, even if results were reported.
  if (hasResults_ && !field_->text().trimmed().isEmpty()) {
    // With current 3 and total 12 this reads "3 of 12 so far, searching…" during the search, "3 of
    // the first 12" if it stopped at its limit, and "3 of 12" otherwise. Searching is tested
    // before the limit, so the limit is mentioned only at the end.
    if (total_ == 0) {
      count = searching_ ? barText("Searching\u2026") : barText("No matches");
    } else if (searching_) {
      count = barText("%1 of %2 so far, searching\u2026").arg(current_).arg(total_);
    } else if (capped_) {
      count = barText("%1 of the first %2").arg(current_).arg(total_);
    } else {
      count = barText("%1 of %2").arg(current_).arg(total_);
    }
    // Unread pages are mentioned once the search is over, also after "No matches", where they tell
    // the user that the answer is incomplete. The number passed last fills %n and selects the
    // plural form of the translation.
    if (!searching_ && unread_ > 0) {
      count +=
          QStringLiteral(" ") + QCoreApplication::translate(
                                    "FindBar", "(%n page(s) could not be read)", nullptr, unread_);
    }
  }
  count_->setText(count);
  // An empty label would have no name for a screen reader, so it falls back to a general one.
  count_->setAccessibleName(count.isEmpty() ? barText("Matches") : count);
  // One match is enough to enable stepping, even while the search is still running.
  previous_->setEnabled(total_ > 0);
  next_->setEnabled(total_ > 0);
}

void FindBar::changeEvent(QEvent* event) {
  // Only the language matters here, as the bar sets no colours of its own.
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
