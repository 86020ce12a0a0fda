/*
 * Builds a dialog that shows the program's name, version and licence above a scrolling table of
 * libraries. The constructor does all the work once: it stacks labels in a column, fills a grid
 * from the static rows of libraries(), and ends with a Close button. The rows hold English text
 * that is translated as the grid is filled, so a dialog opened after a language change shows the
 * new language, while one already open keeps its wording.
 */
#include "views/about/about_dialog.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace velmora::direzezoz {
namespace {

// The context is spelled out because this is a free function without a class's tr(). It must match
// the context in the QT_TRANSLATE_NOOP rows below, or their translations are not found and the
// English shows.
QString aboutText(const char* english) {
  return QCoreApplication::translate("AboutDialog", english);
}

// The label is made without a parent; the layout it is added to gives it one, and with that an
// owner. Plain text keeps a string that looks like markup from being rendered as such.
QLabel* cell(const QString& text, bool heading = false) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (heading) {
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
  }
  return label;
}

}  // namespace

// README.md's licence table, row for row: the two are kept together.
const std::vector<AboutDialog::Library>& AboutDialog::libraries() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. QT_TRANSLATE_NOOP marks the text for translation but leaves it in English; translating
  // here would freeze the language of the first call.
  static const std::vector<Library> rows{
      {"Qt 6 (Core, Gui, Widgets, Concurrent)",
       QT_TRANSLATE_NOOP("AboutDialog", "the desktop program"), "LGPL-3.0"},
      {"Poppler (Qt 6 binding)",
       QT_TRANSLATE_NOOP("AboutDialog", "drawing the pages as PDF readers draw them"),
       "GPL-2.0-or-later"},
      {"QPDF",
       QT_TRANSLATE_NOOP("AboutDialog", "the PDF object model and our incremental writer's input"),
       "Apache-2.0"},
      {"OpenSSL 3", QT_TRANSLATE_NOOP("AboutDialog", "CMS, certificates, digests, timestamps"),
       "Apache-2.0"},
      {"libcurl",
       QT_TRANSLATE_NOOP("AboutDialog", "HTTP to the trust services and the update feed"),
       "curl (MIT-style)"},
      {"FreeType, libpng, zlib", QT_TRANSLATE_NOOP("AboutDialog", "the badge's text and image"),
       "FreeType (FTL), libpng, zlib"},
      {"QCoro", QT_TRANSLATE_NOOP("AboutDialog", "coroutines on the Qt event loop"), "MIT"},
      {"QtKeychain", QT_TRANSLATE_NOOP("AboutDialog", "the system's key store"), "BSD-3-Clause"},
      {"p11-kit, pcsc-lite", QT_TRANSLATE_NOOP("AboutDialog", "tokens through PKCS#11 and PC/SC"),
       "BSD-3-Clause"},
      {"Inter", QT_TRANSLATE_NOOP("AboutDialog", "the badge's text"), "OFL-1.1"},
  };
  return rows;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(aboutText("About Velmora PDF Signer"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);

  auto* name = cell(QStringLiteral("Velmora PDF Signer"), true);
  name->setObjectName(QStringLiteral("aboutName"));
  // Starts from the label's own font, so the heading weight set by cell() is kept and the size
  // follows the user's: 10 points become 13.
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  name->setFont(big);
  column->addWidget(name);
  // The host sets it from the build's version.
  auto* version = cell(aboutText("Version %1").arg(QCoreApplication::applicationVersion()));
  version->setObjectName(QStringLiteral("aboutVersion"));
  column->addWidget(version);
  column->addWidget(
      cell(aboutText("Signs PDF documents with the key on a smart card or USB "
                     "token; the key never leaves it.")));
  column->addWidget(
      cell(aboutText("Free software under the GNU General Public License, version "
                     "3 or (at your option) any later version. It is built on "
                     "these libraries, each under a licence that allows this:")));

  auto* table = new QWidget;
  table->setObjectName(QStringLiteral("aboutLibraries"));
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  grid->addWidget(cell(aboutText("Library"), true), 0, 0);
  grid->addWidget(cell(aboutText("Used for"), true), 0, 1);
  grid->addWidget(cell(aboutText("Licence"), true), 0, 2);
  // Row 0 holds the headings, so the ten libraries take rows 1 to 10.
  int row = 1;
  for (const Library& library : libraries()) {
    grid->addWidget(cell(QString::fromUtf8(library.name)), row, 0);
    // The use is translated; the name and licence beside it are shown as they stand.
    grid->addWidget(cell(aboutText(library.usedFor)), row, 1);
    grid->addWidget(cell(QString::fromUtf8(library.licence)), row, 2);
    ++row;
  }
  // Spare width goes to the middle column, whose texts are the sentences that wrap.
  grid->setColumnStretch(1, 1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The table is handed over after its layout is set, as QScrollArea requires; the scroll area
  // then owns it.
  scroll->setWidget(table);
  column->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox;
  // Close has the reject role, so pressing it emits rejected, which the connection below turns
  // into closing the dialog.
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setText(aboutText("Close"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  resize(640, 520);
}

}  // namespace velmora::direzezoz
