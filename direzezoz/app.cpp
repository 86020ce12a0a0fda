/*
 * Shows a splash, runs the asynchronous start-up sequence and then swaps in either the routed
 * frame or an error view. The constructor puts up the splash, scheduleBootstrap queues bootstrap
 * on the event loop, and bootstrap awaits its steps one by one before choosing the next view. The
 * views share one stacked layout, and the injector supplies the services and controllers.
 */
#include "app.hpp"

#include "app_module.hpp"
#include "app_theme_factory.hpp"
#include "locale_controller.hpp"
#include "secure_storage_service.hpp"
#include "shared_preferences_service.hpp"
#include "splash_screen.hpp"
#include "stack_trace.hpp"
#include "startup_error_view.hpp"
#include "theme_controller.hpp"

#include <QApplication>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>

namespace velmora::direzezoz {
namespace {

// Qt 6.4 does not report the system's colour scheme: a dark default
// palette is taken as the sign of a dark desktop.
bool systemIsDark() {
  // Lightness runs from 0 to 255, so the lower half counts as dark: a #202020 window gives 32 and
  // is dark, #efefef gives 239 and is light.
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
  // The first widget added to a QStackedLayout becomes the current one; later views need
  // setCurrentWidget.
  stack_->addWidget(new AppSplashScreen);
}

DirEzezozApp::~DirEzezozApp() = default;

void DirEzezozApp::scheduleBootstrap() {
  // After the first frame: the splash is drawn before any initialisation.
  QTimer::singleShot(0, this, [this] { bootstrap(); });
}

QCoro::Task<void> DirEzezozApp::bootstrap() {
  QPointer<DirEzezozApp> self(this);
  // Carries the error text out of the handlers, so the choice of view is made in one place below.
  std::optional<QString> failure;
  try {
    auto preferences = injector_->get<tessel::SharedPreferencesService>();
    co_await preferences->init();
    // The controllers are requested only after the preferences have opened, and a throw while
    // getting them ends up in the handlers below.
    injector_->get<tessel::ThemeController>();
    injector_->get<tessel::LocaleController>();
    co_await injector_->get<tessel::SecureStorageService>()->init();
    if (steps_.initializeTokenPlatform) co_await steps_.initializeTokenPlatform();
    if (steps_.initializeTokenService) co_await steps_.initializeTokenService();
    if (steps_.initializeUpdateService) co_await steps_.initializeUpdateService();
  } catch (const std::exception& e) {
    failure = QString::fromStdString(std::string(e.what()) + "\n" + tessel::currentStackTrace());
  } catch (...) {
    failure = QStringLiteral("Unknown failure\n") +
              QString::fromStdString(tessel::currentStackTrace());
  }
  if (!self) co_return;  // the view is gone: nothing to show
  if (failure) {
    showError(*failure);
  } else {
    showRoutedFrame();
  }
  // Emitted after success and failure alike; a listener tells them apart by the stored error text.
  emit bootstrapFinished();
}

void DirEzezozApp::showError(const QString& text) {
  bootstrapError_ = text;
  auto* view = new StartupErrorView(text);
  stack_->addWidget(view);
  stack_->setCurrentWidget(view);
}

// A stored choice of dark or light wins; the desktop is consulted only for the system setting,
// afresh on each call.
void DirEzezozApp::applyTheme() {
  const auto theme = injector_->get<tessel::ThemeController>()->theme.value();
  const bool dark = theme == tessel::ThemeMode::dark ||
                    (theme == tessel::ThemeMode::system && systemIsDark());
  (dark ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light()).applyTo(*qApp);
}

void DirEzezozApp::showRoutedFrame() {
  ready_ = true;
  auto themes = injector_->get<tessel::ThemeController>();
  auto locales = injector_->get<tessel::LocaleController>();
  applyTheme();
  translations_.apply(locales->locale.value());
  // Follow later changes of either without a restart.
  notifiers_.push_back(themes->theme.addNotifier([this] { applyTheme(); }));
  // A QPropertyNotifier stops listening when destroyed, so both are kept in a member. They report
  // later changes only, hence the direct calls above for the current values.
  notifiers_.push_back(locales->locale.addNotifier(
      [this, locales] { translations_.apply(locales->locale.value()); }));

  // Created without a parent; adding it to the stack gives it to this widget.
  auto* navigator = new tessel::Navigator(injector_->get<AppRoutes>()->routes,
                                          QStringLiteral("/"));
  injector_->get<tessel::AppNavigatorKey>()->navigator = navigator;
  stack_->addWidget(navigator);
  stack_->setCurrentWidget(navigator);
}

}  // namespace velmora::direzezoz
