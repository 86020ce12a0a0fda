#pragma once

// The views of the drop zone that take files: the idle view (pick or drop a
// file), the error view (the message, and pick or drop another), the drop
// overlay laid over an open document while files are dragged over it, and
// the dashed-border views of loading, signing and a running batch.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QMimeData;

namespace velmora::direzezoz {

class DashedBorder;
class ProgressRing;

// The local file paths of a drop (other URLs are not files we can read).
QStringList localPathsOf(const QMimeData* mime);
// The drop zone's texts, in the current language.
QString dropZoneText(const char* english);
// The primary colour as text, strokes and icons on the theme's surfaces: the
// dark scheme's primary is a fill colour too dark to read on its surfaces,
// so it is brightened there.
QColor primaryOnSurface();

class DropTargetView : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { idle, error };
  DropTargetView(Kind kind, std::function<void()> onTap,
                 std::function<void(const QStringList&, bool withShift)> onDrop,
                 QWidget* parent = nullptr);
  void setMessage(const QString& message);
  // What a click, Enter or a screen reader's "press" does.
  void activate() {
    if (onTap_) onTap_();
  }
  const QString& message() const { return message_; }
  bool dragging() const { return dragging_; }
  DashedBorder* border() const { return border_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter or Space opens the file chooser, as a click does.
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  Kind kind_;
  std::function<void()> onTap_;
  std::function<void(const QStringList&, bool withShift)> onDrop_;
  QString message_;
  bool dragging_ = false;
  DashedBorder* border_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* hint_;
};

// A dashed frame around a turning ring and one line: "Document is loading",
// "Signing document..." or "Signing documents...".
class BusyView : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { loading, signing, batch };
  explicit BusyView(Kind kind, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  Kind kind_;
  DashedBorder* border_;
  ProgressRing* ring_;
  QLabel* title_;
};

// Laid over an open document while files are dragged over it.
class DropOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit DropOverlay(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  DashedBorder* border_;
  QLabel* icon_;
  QLabel* title_;
};

}  // namespace velmora::direzezoz
