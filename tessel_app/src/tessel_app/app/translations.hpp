#pragma once

// The application's language at run time: our own choice of catalogue (so
// Serbian is always the Latin one), installed into Qt's translation system.
// Installing it makes every shown view retranslate itself.

#include <QString>
#include <QTranslator>

#include <memory>

namespace velmora::tessel {

class Translations {
 public:
  // `catalogue` is the resource path prefix of the compiled tables, such as
  // ":/i18n/direzezoz"; language "ru" loads ":/i18n/direzezoz_ru.qm".
  explicit Translations(QString catalogue) : catalogue_(std::move(catalogue)) {}
  ~Translations();

  // English needs no table: texts without translation show in English.
  bool apply(const QString& language);
  const QString& language() const { return language_; }

 private:
  QString catalogue_;
  QString language_ = QStringLiteral("en");
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace velmora::tessel
