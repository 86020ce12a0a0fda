#include "document/page_render_queue.hpp"

#include <QMetaObject>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>

namespace velmora::direzezoz {

PageRenderQueue::PageRenderQueue(QObject* receiver, Deliver deliver)
    : receiver_(receiver), deliver_(std::move(deliver)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

PageRenderQueue::~PageRenderQueue() {
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void PageRenderQueue::setDocument(QPdfDocument* document) {
  std::scoped_lock lock(rendering_, mutex_);
  queue_.clear();
  document_ = document;
  ++generation_;
}

void PageRenderQueue::request(int page, QSize size) {
  {
    std::scoped_lock lock(mutex_);
    const auto same = std::find_if(queue_.begin(), queue_.end(),
                                   [&](const Request& held) { return held.page == page; });
    if (same != queue_.end()) {
      same->size = size;
    } else {
      queue_.push_back({page, size});
    }
  }
  wake_.notify_one();
}

void PageRenderQueue::keepOnly(int first, int last) {
  std::scoped_lock lock(mutex_);
  std::erase_if(queue_, [&](const Request& held) { return held.page < first || held.page > last; });
}

void PageRenderQueue::run(std::stop_token stop) {
  QPdfDocumentRenderOptions options;
  options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
  while (!stop.stop_requested()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait(lock, stop, [this] { return !queue_.empty() && document_ != nullptr; })) {
      return;
    }
    lock.unlock();
    // The render lock first (as setDocument takes them): while it is held
    // the document stays open.
    std::unique_lock<std::mutex> render(rendering_);
    lock.lock();
    if (queue_.empty() || document_ == nullptr) continue;  // replaced meanwhile
    const Request request = queue_.front();
    queue_.pop_front();
    QPdfDocument* document = document_;
    const quint64 generation = generation_;
    lock.unlock();
    const QImage image = document->render(request.page, request.size, options);
    render.unlock();
    // The receiver owns this queue and joins its thread before it goes, so it
    // is alive here; a call still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        receiver_,
        [this, page = request.page, size = request.size, image, generation] {
          std::unique_lock<std::mutex> check(mutex_);
          if (generation != generation_) return;  // made for a previous document
          check.unlock();
          deliver_(page, size, image);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace velmora::direzezoz
