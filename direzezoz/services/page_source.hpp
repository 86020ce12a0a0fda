// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the viewer's page images come from: Poppler, the engine PDF readers
// on this desktop use, run in a confined helper process of the document's
// own (`direzezoz-render`), never in the window that holds the token
// session. A page that crashes or hangs Poppler costs that page: the helper
// is killed and started again for the next one.
//
// Renders are serialised: a source draws one page or reads one page's text
// at a time. `reopened` gives an independent source (a helper of its own)
// over the same bytes.

#include "services/page_text.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::render {
class RenderProcess;
class SealedDocument;
}  // namespace velmora::render

namespace velmora::direzezoz {

class PageSource {
 public:
  // Null with `error` set when the bytes are not a PDF Poppler can show
  // (with `password`, for a protected one), or the helper cannot run.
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
  // The page's words, read by the helper within `budget`; empty when they
  // could not be (a page without text has no words, and is not empty).
  std::optional<PageText> text(int index, std::chrono::milliseconds budget) const;

  // The helper program: beside the window's program, in the package's
  // private folder, or (for the build tree's tests) in the runner's folder.
  static std::filesystem::path helperProgram();
  // The running helper's process id (0: none now), and how many were started.
  int helperPid() const;
  int helperStarts() const;

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  // Through `open` only.
  PageSource(Key, std::shared_ptr<const render::SealedDocument> sealed, QString password,
             std::unique_ptr<render::RenderProcess> process);

 private:
  static std::unique_ptr<PageSource> openSealed(
      std::shared_ptr<const render::SealedDocument> sealed, QString* error,
      const QString& password);
  std::shared_ptr<const render::SealedDocument> sealed_;
  QString password_;
  mutable std::mutex rendering_;
  std::unique_ptr<render::RenderProcess> process_;
  std::vector<QSizeF> sizes_;
};

}  // namespace velmora::direzezoz
