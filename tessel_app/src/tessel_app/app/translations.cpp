/*
 * Switches the application's language by swapping two Qt translators, our catalogue and Qt's own
 * table. apply loads the new tables first, then removes the old pair, installs the new one and
 * sets the default locale. Installed translators are owned here and are unregistered before they
 * are freed.
 */
#include "tessel_app/app/translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>

namespace velmora::tessel {

Translations::Translations(QString catalogue) : catalogue_(std::move(catalogue)) {}

Translations::~Translations() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
}

QString Translations::qtTableFor(const QString& language) const {
  if (language.isEmpty() || language == QStringLiteral("en")) return {};
  // "ru" gives "qtbase_ru.qm", "sr" gives "qtbase_sr_Latn.qm".
  const QString name =
      QStringLiteral("qtbase_%1.qm")
          .arg(language == QStringLiteral("sr") ? QStringLiteral("sr_Latn") : language);
  for (const QString& folder :
       {QFileInfo(catalogue_).path(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) return path;
  }
  return {};
}

bool Translations::apply(const QString& language) {
  // Repeating a language is a no-op only if its catalogue is loaded; after a failed load the same
  // call tries again.
  if (language == language_ && (translator_ || language == QStringLiteral("en"))) return true;
  auto next = std::make_unique<QTranslator>();
  const bool loaded = language != QStringLiteral("en") &&
                      next->load(catalogue_ + QLatin1Char('_') + language + QStringLiteral(".qm"));
  auto nextQt = std::make_unique<QTranslator>();
  // Without our own catalogue Qt's table is not sought either, so dialogs don't differ in language
  // from the views.
  const QString qtTable = loaded ? qtTableFor(language) : QString();
  const bool qtLoaded = !qtTable.isEmpty() && nextQt->load(qtTable);
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
  translator_.reset();
  qtTranslator_.reset();
  qtTable_.clear();
  // Installing or removing a table tells every widget to retranslate itself.
  // Qt's first: the table installed last is asked first, and ours decides.
  if (qtLoaded) {
    QCoreApplication::installTranslator(nextQt.get());
    qtTranslator_ = std::move(nextQt);
    qtTable_ = qtTable;
  }
  if (loaded) {
    QCoreApplication::installTranslator(next.get());
    translator_ = std::move(next);
  }
  // Numbers and dates follow the language too; Serbian in Latin script.
  QLocale::setDefault(language == QStringLiteral("sr")
                          ? QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia)
                          : QLocale(language));
  // Recorded even when loading failed; the texts then show untranslated and the result is false.
  language_ = language;
  return loaded || language == QStringLiteral("en");
}

}  // namespace velmora::tessel
