#pragma once

// The root view: the splash while the start-up sequence runs, then the routed
// frame, or the start-up error when a step failed.

#include "tessel_app/app/translations.hpp"
#include "tessel_app/core/injector.hpp"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProperty>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace velmora::direzezoz {

// The steps of the start-up sequence that belong to other parts of the
// application; each is awaited in turn. Steps left empty are skipped.
struct BootstrapSteps {
  std::function<QCoro::Task<void>()> initializeTokenPlatform;  // default: SigCard::initialize
  std::function<QCoro::Task<void>()> initializeTokenService;
  std::function<QCoro::Task<void>()> initializeUpdateService;
};

class DirEzezozApp : public QWidget {
  Q_OBJECT

 public:
  DirEzezozApp(std::shared_ptr<tessel::Injector> injector, BootstrapSteps steps,
               QWidget* parent = nullptr);
  ~DirEzezozApp() override;

  bool ready() const { return ready_; }
  const std::optional<QString>& bootstrapError() const { return bootstrapError_; }

  // Runs the start-up sequence once the first frame is on screen.
  void scheduleBootstrap();
  QCoro::Task<void> bootstrap();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void bootstrapFinished();

 private:
  void startBootstrapOnce();
  void showRoutedFrame();
  void showError(const QString& text);
  void applyTheme();

  std::shared_ptr<tessel::Injector> injector_;
  BootstrapSteps steps_;
  QStackedLayout* stack_;
  bool ready_ = false;
  bool bootstrapStarted_ = false;
  std::optional<QString> bootstrapError_;
  tessel::Translations translations_{QStringLiteral(":/i18n/direzezoz")};
  std::vector<QPropertyNotifier> notifiers_;
};

}  // namespace velmora::direzezoz
