// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bar that finds text in the document, above its pages: the words to
// find, the previous and next match, "3 of 12" (or that it is still
// searching), match case, whole words, and close. Keys in its field: Enter
// and F3 go to the next match, Shift with either to the previous, Escape
// closes it. It says what the user asked for; the document view searches.

#include "services/page_text.hpp"

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora::direzezoz {

class FindBar : public QWidget {
  Q_OBJECT

 public:
  explicit FindBar(QWidget* parent = nullptr);

  QString query() const;
  FindOptions options() const;
  // Shows the bar with its field focused and its words selected.
  void open();

  // What the search found so far: `current` from 1 (0: none stood on).
  // `capped`: the search stopped at the most matches it keeps.
  void showResults(int current, int total, bool searching, int unreadPages, bool capped = false);
  void clearResults();

  QLineEdit* field() const { return field_; }
  QLabel* countLabel() const { return count_; }
  QToolButton* previousButton() const { return previous_; }
  QToolButton* nextButton() const { return next_; }
  QToolButton* matchCaseButton() const { return matchCase_; }
  QToolButton* wholeWordsButton() const { return wholeWords_; }
  QToolButton* closeButton() const { return close_; }

 signals:
  // The words or the options changed (typing settles for a moment first).
  void searchChanged();
  void stepRequested(bool forward);
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void searchNow();

  QLineEdit* field_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* matchCase_;
  QToolButton* wholeWords_;
  QLabel* count_;
  QToolButton* close_;
  QTimer settle_;
  QString searched_;  // the words of the search on show
  FindOptions searchedOptions_;
  int current_ = 0;
  int total_ = 0;
  bool searching_ = false;
  int unread_ = 0;
  bool capped_ = false;
  bool hasResults_ = false;
};

}  // namespace velmora::direzezoz
