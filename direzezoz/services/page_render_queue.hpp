#pragma once

// The viewer's page renderer: a worker thread that renders requested pages of
// a document into images and hands them to the viewer on its own thread.
// Requests for pages that scrolled away are dropped before they are rendered.
//
// A page is given a time budget. The page source ends every render by it (its
// helper process is killed past it, and the page arrives as a null image).
// Should a render still run long after (a source that overran), it is
// abandoned: the page is answered as failed, a fresh worker takes the queue,
// and the late one ends on its own, holding its document until then. So the UI
// thread never waits for a render: not when the document changes, not when the
// viewer goes.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::direzezoz {

class PageSource;

class PageRenderQueue {
 public:
  // Called on `receiver`'s thread; never after the receiver is gone. The
  // receiver owns the queue. A null image: the page could not be drawn.
  using Deliver = std::function<void(int page, QSize size, const QImage& image)>;

  PageRenderQueue(QObject* receiver, Deliver deliver, std::chrono::milliseconds budget);
  ~PageRenderQueue();
  PageRenderQueue(const PageRenderQueue&) = delete;
  PageRenderQueue& operator=(const PageRenderQueue&) = delete;

  // Drops every request; a render of the previous document still running is
  // abandoned. Null: nothing to render.
  void setDocument(std::shared_ptr<const PageSource> document);
  void request(int page, QSize size);
  // How long one page may take before it counts as one that cannot be drawn.
  void setBudget(std::chrono::milliseconds budget);
  // Drops the requests for pages outside [first, last].
  void keepOnly(int first, int last);

  // Workers abandoned while stuck in a render and still running (for tests).
  int stuckWorkers() const;

  struct Shared;

 private:
  void startWorker();  // shared_->mutex held
  void abandonBusy();  // shared_->mutex held
  void checkStuck();

  QObject* receiver_;  // owns this queue
  Deliver deliver_;
  std::shared_ptr<Shared> shared_;
  QTimer watchdog_;
};

}  // namespace velmora::direzezoz
