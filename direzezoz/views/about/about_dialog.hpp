#pragma once

// Help → About: the program's name and version, its licence, and the
// libraries it is built on with what each is used for and its licence (the
// table of README.md). Made when opened, in the language of that moment.

#include <QDialog>

class QLabel;

namespace velmora::direzezoz {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  // The library rows as shown: name, use, licence.
  struct Library {
    const char* name;
    const char* usedFor;  // English; shown translated (context "AboutDialog")
    const char* licence;
  };
  static const std::vector<Library>& libraries();
};

}  // namespace velmora::direzezoz
