// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The open document's text, read off the UI thread: a search over all its
// pages, reported page by page as it goes, and single pages' text for a
// selection. One worker thread per document reads each page once through
// a render helper of its own (the viewer's source reopened), so a long
// search never holds up the pages being drawn, and a page whose text
// crashes or hangs Poppler costs that helper that page, never the viewer's.
// Pages read are kept: a second search over the same document reads none.
//
// A new search cancels the one running; so do `cancel` and a new document.
// Every report comes on the receiver's thread, never after the search it
// belongs to was cancelled.

#include "services/page_text.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::direzezoz {

class PageSource;

class TextSearch {
 public:
  struct Progress {
    int pagesDone = 0;    // searched so far, unread ones included
    int pagesUnread = 0;  // whose text could not be read
    int pageCount = 0;
    bool finished = false;
    bool capped = false;  // ended early, at the most matches a search keeps
  };
  // The matches of one page (possibly none) and how far the search is.
  using Found = std::function<void(std::vector<TextMatch> matches, Progress progress)>;
  // A page asked for with `requestPage` has been read (or could not be).
  using PageRead = std::function<void(int pageNumber)>;

  // The receiver owns the search.
  TextSearch(QObject* receiver, Found found, PageRead pageRead);
  ~TextSearch();
  TextSearch(const TextSearch&) = delete;
  TextSearch& operator=(const TextSearch&) = delete;

  // Cancels the search and forgets the pages read. Null: no document.
  void setDocument(std::shared_ptr<const PageSource> document);
  // Searches every page, from `fromPage` to the end and then from the first.
  void find(const QString& query, FindOptions options, int fromPage);
  void cancel();
  bool searching() const { return searching_; }

  // The page's text when it has been read; null otherwise. `requestPage`
  // reads it ahead of the search's pages, then `pageRead` follows.
  std::shared_ptr<const PageText> pageText(int pageNumber) const;
  void requestPage(int pageNumber);

  // How long the helper may take for one page's text (tests shorten it).
  void setBudget(std::chrono::milliseconds budget);
  static constexpr std::chrono::milliseconds kDefaultBudget{5000};

  struct Worker;

 private:
  QObject* receiver_;
  Found found_;
  PageRead pageRead_;
  std::shared_ptr<Worker> worker_;
  quint64 generation_ = 0;  // of the search reports are for
  bool searching_ = false;
  std::chrono::milliseconds budget_ = kDefaultBudget;
};

}  // namespace velmora::direzezoz
