#pragma once

// Poppler, inside the render helper: the engine PDF readers on this desktop
// use, so that the window shows what they show: page content, annotations,
// every widget's appearance (filled fields, check boxes, signatures), fields
// that ask for their appearances to be made from their values, and optional
// content as the document's default view.

#include "render_helper/render_protocol.hpp"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace Poppler {
class Document;
}

namespace velmora::render {

class PageRenderer {
 public:
  // Poppler's complaints about a file go to `log` (the window's developer
  // log), not to the terminal of whoever started the program.
  static void routeMessages(std::function<void(const QString&)> log);

  // `bytes` stays alive and unchanged as long as the renderer.
  PageRenderer(const QByteArray& bytes, const QString& password);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  const Opened& opened() const { return opened_; }
  // An entry of the document's information dictionary ("Title", "Subject").
  QString info(const QString& key) const;

  // The page drawn to exactly width x height pixels on white paper, or not
  // drawn when it could not be, or not within the budget: a page half drawn
  // is never handed out as if it were the page.
  PageImage render(const RenderRequest& request) const;

  // The page's words in reading order, in points of the visible page as the
  // viewer measures (top-left corner, y down), with the line and space
  // breaks pdftotext writes between them; unread when the page cannot be
  // read, or not within the budget.
  PageText text(const TextRequest& request) const;

 private:
  std::unique_ptr<Poppler::Document> document_;
  Opened opened_;
};

}  // namespace velmora::render
