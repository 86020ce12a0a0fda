// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/text_search.hpp"

#include "services/page_source.hpp"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::direzezoz {
namespace {

// The words kept for searching again: a real manual needs some tens of
// kilobytes a page, a hostile file whose pages repeat one dense stream up
// to several megabytes. Past this much, pages are read again when wanted.
constexpr std::size_t kKeptTextBytes = std::size_t(64) << 20;

std::size_t costOf(const PageText& text) {
  std::size_t bytes = sizeof(PageText);
  for (const PageWord& word : text.words) {
    bytes += sizeof(PageWord) + static_cast<std::size_t>(word.text.size()) * sizeof(QChar);
  }
  return bytes;
}

struct Job {
  quint64 generation = 0;
  QString query;
  FindOptions options;
  std::vector<int> order;  // 0-based pages, in the order they are searched
  std::size_t next = 0;
  int unread = 0;
};

}  // namespace

// What one document's worker thread and the UI thread share; the worker
// keeps it alive, so a worker that outlives its search (inside a page that
// takes its whole budget) still finds it.
struct TextSearch::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::shared_ptr<const PageSource> document;  // the viewer's
  int pageCount = 0;
  std::vector<std::shared_ptr<const PageText>> pages;  // read ones, while they fit
  std::size_t keptBytes = 0;
  std::vector<bool> unreadable;  // tried and not read
  std::deque<int> wanted;        // asked for by the viewer
  std::optional<Job> job;
  std::chrono::milliseconds budget{TextSearch::kDefaultBudget};
};

namespace {

// Runs a report on the receiver's thread if it is still wanted then: one
// of a search (its generation) only while that search is in force.
using Post = std::function<void(quint64 generation, std::function<void()>)>;

// The source the worker reads from: the viewer's reopened with a helper of
// its own, so reading never waits for a page being drawn nor makes one
// wait; the viewer's own (serialised with drawing by its lock) only when
// no second helper can be started.
std::shared_ptr<const PageSource> ownSource(const std::shared_ptr<const PageSource>& viewer) {
  if (auto own = viewer->reopened()) return own;
  return viewer;
}

void runWorker(std::shared_ptr<TextSearch::Worker> worker, TextSearch::Found found,
               TextSearch::PageRead pageRead, Post post) {
  std::shared_ptr<const PageSource> source;
  std::unique_lock<std::mutex> lock(worker->mutex);
  for (;;) {
    worker->wake.wait(lock, [&] {
      return worker->stop || !worker->wanted.empty() ||
             (worker->job && worker->job->next < worker->job->order.size());
    });
    if (worker->stop) break;
    // The viewer's page first: someone waits for it with the pointer down.
    const bool asked = !worker->wanted.empty();
    int page = 0;
    quint64 generation = 0;
    if (asked) {
      page = worker->wanted.front();
      worker->wanted.pop_front();
    } else {
      page = worker->job->order[worker->job->next++];
      generation = worker->job->generation;
    }
    const auto index = static_cast<std::size_t>(page);
    std::shared_ptr<const PageText> text = worker->pages[index];
    if (!text && !worker->unreadable[index]) {
      const auto budget = worker->budget;
      lock.unlock();
      if (!source) source = ownSource(worker->document);
      std::optional<PageText> read = source->text(page, budget);
      if (read) text = std::make_shared<const PageText>(std::move(*read));
      lock.lock();
      if (worker->stop) break;
      if (text) {
        const std::size_t cost = costOf(*text);
        if (worker->keptBytes + cost <= kKeptTextBytes) {
          worker->pages[index] = text;
          worker->keptBytes += cost;
        }
      }
      worker->unreadable[index] = !text;
    }
    if (asked) {
      post(0, [pageRead, page] { pageRead(page + 1); });
      continue;
    }
    // A report for the search in force only: a newer one reads the page
    // again from what is kept.
    if (!worker->job || worker->job->generation != generation) continue;
    Job& job = *worker->job;
    if (!text) ++job.unread;
    const QString query = job.query;
    const FindOptions options = job.options;
    TextSearch::Progress progress{static_cast<int>(job.next), job.unread, worker->pageCount,
                                  job.next == job.order.size()};
    if (progress.finished) worker->job.reset();
    lock.unlock();
    std::vector<TextMatch> matches =
        text ? findInPage(*text, page + 1, query, options) : std::vector<TextMatch>();
    lock.lock();
    // Posted under the lock and only while not stopped: the view stops its
    // worker under this lock before it goes, so nothing is posted after.
    if (worker->stop) break;
    post(generation, [found, matches = std::move(matches), progress]() mutable {
      found(std::move(matches), progress);
    });
  }
}

}  // namespace

TextSearch::TextSearch(QObject* receiver, Found found, PageRead pageRead)
    : receiver_(receiver), found_(std::move(found)), pageRead_(std::move(pageRead)) {}

TextSearch::~TextSearch() { setDocument(nullptr); }

void TextSearch::setDocument(std::shared_ptr<const PageSource> document) {
  ++generation_;
  searching_ = false;
  if (worker_) {
    // A worker inside a page ends after it; its source and helper with it.
    std::scoped_lock lock(worker_->mutex);
    worker_->stop = true;
    worker_->wake.notify_all();
  }
  worker_.reset();
  if (!document || document->pageCount() <= 0) return;
  worker_ = std::make_shared<Worker>();
  worker_->pageCount = document->pageCount();
  worker_->document = std::move(document);
  worker_->pages.resize(static_cast<std::size_t>(worker_->pageCount));
  worker_->unreadable.resize(static_cast<std::size_t>(worker_->pageCount));
  worker_->budget = budget_;
  // Reports run on the receiver's thread and only for the worker and the
  // search in force then: the generation is this object's, read there.
  const std::weak_ptr<Worker> weak = worker_;
  // The worker side touches nothing of this object: only the receiver, which
  // outlives it (it owns it), and only while the worker is not stopped.
  Post post = [this, receiver = receiver_, weak](quint64 generation, std::function<void()> report) {
    QMetaObject::invokeMethod(
        receiver,
        [this, weak, generation, report = std::move(report)] {
          const auto worker = weak.lock();
          if (!worker || worker != worker_) return;
          if (generation != 0 && generation != generation_) return;
          report();
        },
        Qt::QueuedConnection);
  };
  Found found = [this](std::vector<TextMatch> matches, Progress progress) {
    if (progress.finished) searching_ = false;
    found_(std::move(matches), progress);
  };
  PageRead read = [this](int pageNumber) {
    if (pageRead_) pageRead_(pageNumber);
  };
  std::thread(runWorker, worker_, std::move(found), std::move(read), std::move(post)).detach();
}

void TextSearch::find(const QString& query, FindOptions options, int fromPage) {
  cancel();
  if (!worker_ || query.simplified().isEmpty()) return;
  std::scoped_lock lock(worker_->mutex);
  Job job;
  job.generation = ++generation_;
  job.query = query;
  job.options = options;
  const int count = worker_->pageCount;
  const int first = std::clamp(fromPage, 1, count) - 1;
  job.order.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) job.order.push_back((first + i) % count);
  worker_->job = std::move(job);
  searching_ = true;
  worker_->wake.notify_all();
}

void TextSearch::cancel() {
  ++generation_;
  searching_ = false;
  if (!worker_) return;
  std::scoped_lock lock(worker_->mutex);
  worker_->job.reset();
}

std::shared_ptr<const PageText> TextSearch::pageText(int pageNumber) const {
  if (!worker_ || pageNumber < 1 || pageNumber > worker_->pageCount) return nullptr;
  std::scoped_lock lock(worker_->mutex);
  return worker_->pages[static_cast<std::size_t>(pageNumber - 1)];
}

void TextSearch::requestPage(int pageNumber) {
  if (!worker_ || pageNumber < 1 || pageNumber > worker_->pageCount) return;
  std::scoped_lock lock(worker_->mutex);
  const int page = pageNumber - 1;
  if (std::find(worker_->wanted.begin(), worker_->wanted.end(), page) != worker_->wanted.end()) {
    return;
  }
  worker_->wanted.push_back(page);
  worker_->wake.notify_all();
}

void TextSearch::setBudget(std::chrono::milliseconds budget) {
  budget_ = budget;
  if (!worker_) return;
  std::scoped_lock lock(worker_->mutex);
  worker_->budget = budget;
}

}  // namespace velmora::direzezoz
