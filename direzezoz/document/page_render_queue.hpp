#pragma once

// The viewer's page renderer: one worker thread, owned and joined, that
// renders requested pages of a QPdfDocument into images and hands them to the
// viewer on its own thread. Requests for pages that scrolled away are dropped
// before they are rendered; a document is only ever replaced between two
// renders.

#include <QImage>
#include <QObject>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QPdfDocument;

namespace velmora::direzezoz {

class PageRenderQueue {
 public:
  // Called on `receiver`'s thread; never after the receiver is gone. The
  // receiver owns the queue.
  using Deliver = std::function<void(int page, QSize size, const QImage& image)>;

  PageRenderQueue(QObject* receiver, Deliver deliver);
  ~PageRenderQueue();
  PageRenderQueue(const PageRenderQueue&) = delete;
  PageRenderQueue& operator=(const PageRenderQueue&) = delete;

  // Drops every request and waits for a render in progress: the previous
  // document may then be closed. Null: nothing to render.
  void setDocument(QPdfDocument* document);
  void request(int page, QSize size);
  // Drops the requests for pages outside [first, last].
  void keepOnly(int first, int last);

 private:
  struct Request {
    int page = 0;
    QSize size;
  };
  void run(std::stop_token stop);

  QObject* receiver_;  // owns this queue
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Request> queue_;
  QPdfDocument* document_ = nullptr;  // guarded by mutex_
  quint64 generation_ = 0;            // guarded by mutex_
  std::mutex rendering_;              // held for the whole of one render
  std::jthread thread_;               // last: started once everything else exists
};

}  // namespace velmora::direzezoz
