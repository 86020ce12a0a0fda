#include "services/recent_files.hpp"

#include "state/app_context.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::direzezoz {
namespace {

// Paths differ only by case on Windows when they name the same file.
constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

std::shared_ptr<tessel::SharedPreferencesService> openPreferences() {
  auto preferences = tessel::App::tryGet<tessel::SharedPreferencesService>();
  if (!preferences || !preferences->initialized()) return nullptr;
  return preferences;
}

// A JSON array of strings: a path may hold any character but the null one,
// a line break or a comma included.
void save(const QStringList& paths) {
  const auto preferences = openPreferences();
  if (!preferences) return;
  const QString text = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
  // Written synchronously underneath: the task has finished when it returns.
  (void)preferences->setString(kRecentFilesKey, text);
}

QStringList existingOnly(const QStringList& paths) {
  QStringList kept;
  for (const QString& path : paths) {
    if (QFileInfo(path).isFile()) kept.append(path);
  }
  return kept;
}

void publish(const QStringList& paths) {
  if (paths == recentFiles().value()) return;
  recentFiles() = paths;
  save(paths);
}

}  // namespace

QProperty<QStringList>& recentFiles() { return AppContext::current().recentFiles; }

void loadRecentFiles() {
  const auto preferences = openPreferences();
  if (!preferences) return;
  QStringList saved;
  const QJsonDocument document =
      QJsonDocument::fromJson(preferences->getString(kRecentFilesKey).toUtf8());
  for (const QJsonValue& value : document.array()) {
    // Whatever else someone wrote into the store is not a path of ours.
    if (value.isString() && QFileInfo(value.toString()).isAbsolute())
      saved.append(value.toString());
  }
  saved = existingOnly(saved.mid(0, kMaxRecentFiles));
  recentFiles() = saved;
  save(saved);
}

void rememberRecentFile(const QString& path) {
  if (path.isEmpty()) return;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList paths = recentFiles().value();
  paths.removeIf([&](const QString& known) { return known.compare(absolute, kPathCase) == 0; });
  paths.prepend(absolute);
  publish(paths.mid(0, kMaxRecentFiles));
}

void forgetMissingRecentFiles() { publish(existingOnly(recentFiles().value())); }

void clearRecentFiles() { publish({}); }

}  // namespace velmora::direzezoz
