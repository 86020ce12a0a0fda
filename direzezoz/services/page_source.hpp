// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the viewer's page images come from: Poppler, the engine PDF readers
// on this desktop use, so that the window shows what they show: page content,
// annotations, every widget's appearance (filled fields, check boxes,
// signatures), fields that ask for their appearances to be made from their
// values, and optional content as the document's default view.
//
// Renders are serialised: a Poppler document is drawn by one thread at a time.
// A render that will not end holds its source; `reopened` gives an
// independent one over the same bytes for the pages after it.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Poppler {
class Document;
}

namespace velmora::direzezoz {

class PageSource {
 public:
  struct Opened;

  // Null with `error` set when the bytes are not a PDF Poppler can show
  // (with `password`, for a protected one).
  static std::unique_ptr<PageSource> open(const QByteArray& bytes, QString* error,
                                          const QString& password = {});
  // The same bytes opened again (null if that fails, which it did not before).
  std::shared_ptr<const PageSource> reopened() const;
  ~PageSource();
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  int pageCount() const { return static_cast<int>(sizes_.size()); }
  // The visible page in points: the crop box, turned by the page's rotation.
  QSizeF pagePointSize(int index) const;

  // The page drawn to exactly `size` pixels on white paper. Null when it
  // could not be drawn, or not within `budget`: a page half drawn is never
  // handed out as if it were the page.
  QImage render(int index, QSize size, std::chrono::milliseconds budget) const;

 private:
  PageSource(QByteArray bytes, QString password, std::unique_ptr<Poppler::Document> document,
             std::vector<QSizeF> sizes);
  QByteArray bytes_;
  QString password_;
  mutable std::mutex rendering_;
  std::unique_ptr<Poppler::Document> document_;
  std::vector<QSizeF> sizes_;
};

}  // namespace velmora::direzezoz
