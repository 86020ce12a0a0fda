#include "app/app.hpp"

#include "app/app_module.hpp"
#include "services/recent_files.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app/core/services/secure_storage_service.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_app/core/utils/stack_trace.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/splash_screen.hpp"
#include "views/startup_error_view.hpp"

#include <QApplication>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>

namespace velmora::direzezoz {
namespace {

// Qt 6.4 does not report the system's colour scheme: a dark default
// palette is taken as the sign of a dark desktop.
bool systemIsDark() {
  return QApplication::style()->standardPalette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

DirEzezozApp::DirEzezozApp(std::shared_ptr<tessel::Injector> injector, BootstrapSteps steps,
                           QWidget* parent)
    : QWidget(parent), injector_(std::move(injector)), steps_(std::move(steps)) {
  setObjectName(QStringLiteral("root"));
  stack_ = new QStackedLayout(this);
  (systemIsDark() ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light())
      .applyTo(*qApp);
  stack_->addWidget(new AppSplashScreen);
}

DirEzezozApp::~DirEzezozApp() = default;

void DirEzezozApp::scheduleBootstrap() {
  // After the first frame: the splash is painted before any initialisation.
  // (A hidden window never paints; the timer then starts the sequence anyway.)
  stack_->currentWidget()->installEventFilter(this);
  QTimer::singleShot(500, this, [this] { startBootstrapOnce(); });
}

bool DirEzezozApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    watched->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] { startBootstrapOnce(); });
  }
  return QWidget::eventFilter(watched, event);
}

void DirEzezozApp::startBootstrapOnce() {
  if (bootstrapStarted_) return;
  bootstrapStarted_ = true;
  bootstrap();
}

QCoro::Task<void> DirEzezozApp::bootstrap() {
  // The view may be removed while a step waits: everything the sequence
  // needs is held here, and the view is looked at only through `self`.
  QPointer<DirEzezozApp> self(this);
  const std::shared_ptr<tessel::Injector> injector = injector_;
  const BootstrapSteps steps = steps_;
  std::optional<QString> failure;
  try {
    co_await injector->get<tessel::SharedPreferencesService>()->init();
    injector->get<tessel::ThemeController>();
    injector->get<tessel::LocaleController>();
    co_await injector->get<tessel::SecureStorageService>()->init();
    if (steps.initializeTokenPlatform) co_await steps.initializeTokenPlatform();
    if (steps.initializeTokenService) co_await steps.initializeTokenService();
    if (steps.initializeUpdateService) co_await steps.initializeUpdateService();
    if (self) self->showRoutedFrame();
  } catch (const std::exception& e) {
    failure = QString::fromStdString(std::string(e.what()) + "\n" + tessel::currentStackTrace());
  } catch (...) {
    failure =
        QStringLiteral("Unknown failure\n") + QString::fromStdString(tessel::currentStackTrace());
  }
  if (!self) co_return;  // the view is gone: nothing to show
  if (failure) self->showError(*failure);
  emit self->bootstrapFinished();
}

void DirEzezozApp::showError(const QString& text) {
  bootstrapError_ = text;
  auto* view = new StartupErrorView(text);
  stack_->addWidget(view);
  stack_->setCurrentWidget(view);
}

void DirEzezozApp::applyTheme() {
  const auto theme = injector_->get<tessel::ThemeController>()->theme.value();
  const bool dark =
      theme == tessel::ThemeMode::dark || (theme == tessel::ThemeMode::system && systemIsDark());
  (dark ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light()).applyTo(*qApp);
}

void DirEzezozApp::showRoutedFrame() {
  auto themes = injector_->get<tessel::ThemeController>();
  auto locales = injector_->get<tessel::LocaleController>();
  applyTheme();
  translations_.apply(locales->locale.value());
  // The preferences are open now: the start screen lists the recent documents.
  loadRecentFiles();
  // Follow later changes of either without a restart.
  notifiers_.push_back(themes->theme.addNotifier([this] { applyTheme(); }));
  notifiers_.push_back(locales->locale.addNotifier(
      [this, locales] { translations_.apply(locales->locale.value()); }));

  auto* navigator = new tessel::Navigator(injector_->get<AppRoutes>()->routes, QStringLiteral("/"));
  injector_->get<tessel::AppNavigatorKey>()->navigator = navigator;
  stack_->addWidget(navigator);
  stack_->setCurrentWidget(navigator);
  ready_ = true;  // only once the frame stands
}

}  // namespace velmora::direzezoz
