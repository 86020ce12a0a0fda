#pragma once

// The stack of routed pages. A pushed page covers the one below; its push
// resolves with the page's result when it is popped.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::tessel {

class Navigator : public QWidget {
  Q_OBJECT

 public:
  enum class Transition { standard, slideFromRight };
  struct Route {
    QString path;
    std::function<QWidget*()> build;
    Transition transition = Transition::standard;
    int durationMs = 0;
  };

  Navigator(std::vector<Route> routes, const QString& initialRoute, QWidget* parent = nullptr);
  ~Navigator() override;

  QString currentPath() const;
  int depth() const { return static_cast<int>(stack_.size()); }
  QWidget* currentPage() const;
  bool hasRoute(const QString& path) const;

  // Resolves with the result given to pop() when the pushed page closes.
  QCoro::Task<QVariant> push(QString path);
  // Closes the top page; the first page stays.
  void pop(QVariant result = {});

 signals:
  void routeChanged(const QString& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Outcome;  // the result of one pushed page
  struct Entry {
    QString path;
    QPointer<QWidget> page;
    std::shared_ptr<Outcome> outcome;
  };
  const Route* find(const QString& path) const;
  void show(Entry& entry, const Route& route, QWidget* below);

  std::vector<Route> routes_;
  std::vector<Entry> stack_;
};

}  // namespace velmora::tessel
