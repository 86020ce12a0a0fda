#pragma once

// The application's language at run time: our own choice of catalogue (so
// Serbian is always the Latin one), installed into Qt's translation system
// together with Qt's own table for its dialogs (file dialogs, message boxes,
// a line edit's menu). Installing them makes every shown view retranslate
// itself.

#include <QString>
#include <QTranslator>

#include <memory>

namespace velmora::tessel {

class Translations {
 public:
  // `catalogue` is the resource path prefix of the compiled tables, such as
  // ":/i18n/direzezoz"; language "ru" loads ":/i18n/direzezoz_ru.qm".
  explicit Translations(QString catalogue);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  // English needs no table: texts without translation show in English.
  bool apply(const QString& language);
  const QString& language() const { return language_; }

  // Qt's table for `language`: "qtbase_<name>.qm" beside our own catalogue
  // first (where we keep one Qt does not ship), then in Qt's translations
  // folder. Serbian is looked up as "sr_Latn" only: Qt's plain "sr" would be
  // Cyrillic, and one window never mixes scripts. Empty when none is found.
  QString qtTableFor(const QString& language) const;
  // The Qt table in force; empty in English and when none was found.
  const QString& qtTable() const { return qtTable_; }

 private:
  QString catalogue_;
  QString language_ = QStringLiteral("en");
  std::unique_ptr<QTranslator> translator_;
  std::unique_ptr<QTranslator> qtTranslator_;
  QString qtTable_;
};

}  // namespace velmora::tessel
