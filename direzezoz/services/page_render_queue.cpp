#include "services/page_render_queue.hpp"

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

using Clock = std::chrono::steady_clock;

// A render still running this long after its budget ignored the budget.
constexpr std::chrono::milliseconds kGrace{1000};
// How often the UI thread looks for a stuck render.
constexpr std::chrono::milliseconds kWatchInterval{200};
// With this many workers stuck on one document, its other pages are not
// tried: each stuck worker holds a core until its render ends.
constexpr int kMaxStuck = 2;
// The viewer going waits this long for a worker between two renders.
constexpr std::chrono::milliseconds kJoinWait{2000};

struct Request {
  int page = 0;
  QSize size;
};

struct Busy {
  quint64 worker = 0;
  Request request;
  quint64 generation = 0;
  Clock::time_point started;
};

}  // namespace

// Everything the workers touch: kept alive by each worker, so a worker that
// outlives the queue (stuck in a render) still finds it.
struct PageRenderQueue::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable finished;
  std::deque<Request> queue;
  std::shared_ptr<const PageSource> document;
  quint64 generation = 0;
  std::chrono::milliseconds budget{0};
  bool receiverAlive = true;
  quint64 activeWorker = 0;  // the one worker that may take requests
  quint64 nextWorker = 1;
  std::optional<Busy> busy;  // what the active worker renders
  int running = 0;           // worker threads not yet ended
  int stuck = 0;             // abandoned while rendering and not yet ended
  int stuckOnDocument = 0;   // of those, abandoned on the current document
};

namespace {

void runWorker(std::shared_ptr<PageRenderQueue::Shared> shared, quint64 id,
               std::function<void(int, QSize, const QImage&, quint64)> post) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] {
      return shared->activeWorker != id || (!shared->queue.empty() && shared->document);
    });
    if (shared->activeWorker != id) break;
    const Request request = shared->queue.front();
    shared->queue.pop_front();
    const std::shared_ptr<const PageSource> document = shared->document;
    const quint64 generation = shared->generation;
    const auto budget = shared->budget;
    shared->busy = Busy{id, request, generation, Clock::now()};
    lock.unlock();
    const QImage image = document->render(request.page, request.size, budget);
    lock.lock();
    if (shared->activeWorker != id) {
      --shared->stuck;  // abandoned meanwhile: its page was answered already
      break;
    }
    shared->busy.reset();
    // Posted while the receiver is known to be alive (it clears the flag
    // under this lock before it goes); a post it never runs goes with it.
    if (shared->receiverAlive) post(request.page, request.size, image, generation);
  }
  --shared->running;
  shared->finished.notify_all();
}

}  // namespace

PageRenderQueue::PageRenderQueue(QObject* receiver, Deliver deliver,
                                 std::chrono::milliseconds budget)
    : receiver_(receiver), deliver_(std::move(deliver)), shared_(std::make_shared<Shared>()) {
  shared_->budget = budget;
  {
    std::scoped_lock lock(shared_->mutex);
    startWorker();
  }
  watchdog_.setInterval(kWatchInterval);
  QObject::connect(&watchdog_, &QTimer::timeout, receiver_, [this] { checkStuck(); });
  watchdog_.start();
}

PageRenderQueue::~PageRenderQueue() {
  watchdog_.stop();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->receiverAlive = false;
  shared_->activeWorker = 0;  // every worker ends at its next look
  shared_->queue.clear();
  shared_->wake.notify_all();
  // A worker between renders ends at once; one inside a render is waited for
  // a little, then left to end on its own (it holds what it needs).
  shared_->finished.wait_for(lock, kJoinWait, [&] { return shared_->running == 0; });
}

void PageRenderQueue::startWorker() {
  const quint64 id = shared_->nextWorker++;
  shared_->activeWorker = id;
  ++shared_->running;
  auto post = [this](int page, QSize size, const QImage& image, quint64 generation) {
    QMetaObject::invokeMethod(
        receiver_,
        [this, page, size, image, generation] {
          std::unique_lock<std::mutex> check(shared_->mutex);
          if (generation != shared_->generation) return;  // made for a previous document
          check.unlock();
          deliver_(page, size, image);
        },
        Qt::QueuedConnection);
  };
  std::thread(runWorker, shared_, id, std::move(post)).detach();
}

void PageRenderQueue::abandonBusy() {
  // A render ends by its page's deadline (the helper behind the source is
  // killed past it), so the new worker shares the document and waits its
  // turn; a document is never opened again here, on the UI thread.
  shared_->busy.reset();
  ++shared_->stuck;
  startWorker();  // the new one becomes the active worker
  shared_->wake.notify_all();
}

void PageRenderQueue::setDocument(std::shared_ptr<const PageSource> document) {
  std::scoped_lock lock(shared_->mutex);
  shared_->queue.clear();
  if (shared_->busy) abandonBusy();  // its result is for the old document
  shared_->document = std::move(document);
  ++shared_->generation;
  shared_->stuckOnDocument = 0;
  shared_->wake.notify_all();
}

void PageRenderQueue::request(int page, QSize size) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (shared_->stuckOnDocument >= kMaxStuck) {
    // This document has stopped workers before: its pages are not tried.
    lock.unlock();
    QMetaObject::invokeMethod(
        receiver_, [this, page, size] { deliver_(page, size, QImage()); }, Qt::QueuedConnection);
    return;
  }
  const auto same = std::find_if(shared_->queue.begin(), shared_->queue.end(),
                                 [&](const Request& held) { return held.page == page; });
  if (same != shared_->queue.end()) {
    same->size = size;
  } else {
    shared_->queue.push_back({page, size});
  }
  shared_->wake.notify_all();
}

void PageRenderQueue::setBudget(std::chrono::milliseconds budget) {
  std::scoped_lock lock(shared_->mutex);
  shared_->budget = budget;
}

void PageRenderQueue::keepOnly(int first, int last) {
  std::scoped_lock lock(shared_->mutex);
  std::erase_if(shared_->queue,
                [&](const Request& held) { return held.page < first || held.page > last; });
}

int PageRenderQueue::stuckWorkers() const {
  std::scoped_lock lock(shared_->mutex);
  return shared_->stuck;
}

void PageRenderQueue::checkStuck() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (!shared_->busy || Clock::now() - shared_->busy->started < shared_->budget + kGrace) return;
  const Busy busy = *shared_->busy;
  abandonBusy();
  ++shared_->stuckOnDocument;
  const bool current = busy.generation == shared_->generation;
  lock.unlock();
  if (current) deliver_(busy.request.page, busy.request.size, QImage());
}

}  // namespace velmora::direzezoz
