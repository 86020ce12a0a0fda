#include "tessel_app/app/translations.hpp"

#include <QCoreApplication>
#include <QLocale>

namespace velmora::tessel {

Translations::~Translations() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

bool Translations::apply(const QString& language) {
  if (language == language_ && (translator_ || language == QStringLiteral("en"))) return true;
  auto next = std::make_unique<QTranslator>();
  const bool loaded = language != QStringLiteral("en") &&
                      next->load(catalogue_ + QLatin1Char('_') + language + QStringLiteral(".qm"));
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  // Installing or removing a table tells every widget to retranslate itself.
  if (loaded) {
    QCoreApplication::installTranslator(next.get());
    translator_ = std::move(next);
  }
  // Numbers and dates follow the language too; Serbian in Latin script.
  QLocale::setDefault(language == QStringLiteral("sr")
                          ? QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia)
                          : QLocale(language));
  language_ = language;
  return loaded || language == QStringLiteral("en");
}

}  // namespace velmora::tessel
