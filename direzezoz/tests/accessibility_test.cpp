// The window as keyboard and screen-reader users meet it, offscreen: a PDF
// opened and signed with key events alone on the scripted token against the
// trust-services lab, names on every control through QAccessible, every
// screen in one language at a time, and text contrast in both themes.

#include "app/main_menu_bar.hpp"
#include "channel/method_channel_sig_card.hpp"
#include "channels/host_messenger.hpp"
#include "channels/qt_dispatcher.hpp"
#include "engine/signing_error_of.hpp"
#include "engine_fixture.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "pdf/pdf_errors.hpp"
#include "scripted_token.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "services/panel_text.hpp"
#include "services/recent_files.hpp"
#include "services/service_status.hpp"
#include "services/signing_service.hpp"
#include "services/token_service.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "state/app_context.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "tessel_app/app/translations.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "views/about/about_dialog.hpp"
#include "views/batch/batch_details_dialog.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/pdf_viewer.hpp"
#include "views/document/signature_details_dialog.hpp"
#include "views/home_screen.hpp"
#include "views/settings/settings_screen.hpp"
#include "views/shared/desktop_dialogs.hpp"
#include "views/shared/success_snackbar.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/signing/signing_dialog.hpp"
#include "views/token/certificate_card.hpp"
#include "views/token/pin_dialog.hpp"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <map>

namespace velmora::direzezoz {
namespace {

using sigcard::test::LabTest;
using testing::runTask;

constexpr char16_t kReader[] = u"Velmora Token Reader 0";

class AccessibilityTest : public LabTest {
 protected:
  // First made, last gone: the widgets and services of each test use it.
  AppContext context_;

  void SetUp() override {
    LabTest::SetUp();
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    token_->addReader(kReader, true);
    token_->addCertificate(signer.der(), signer.key(), kReader);
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
    sigcard::SigcardWindows::registerWith(&messenger_);
    runTask(sigcard::SigCard::initialize());
    runTask(searchTokens());
  }
  void TearDown() override {
    translations_.apply(QStringLiteral("en"));
    tessel::AppThemeFactory::light().applyTo(*qApp);
    runTask(sigcard::SigCard::dispose());
    sigcard::SigCardPlatform::setInstance(std::make_shared<sigcard::MethodChannelSigCard>());
    registrar_.reset();
    LabTest::TearDown();
  }

  QString writeContract(const char* name, int pages = 2) {
    testing::PdfFixtureOptions options;
    options.pages = pages;
    const std::string path = (dir_ / name).string();
    testing::writeBytes(path, testing::makeClassicPdf(options));
    return QString::fromStdString(path);
  }

  static bool loaded() {
    return QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000);
  }

  std::shared_ptr<win32::ScriptedToken> token_ = std::make_shared<win32::ScriptedToken>();
  win32::InstalledBackend tokens_{token_};
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
  tessel::Translations translations_{QStringLiteral(":/i18n/direzezoz")};
  testing::TempDir dir_;
  // The English words of each of Qt's dialogs, read in the English pass.
  std::map<QString, QSet<QString>> qtEnglish_;
};

QWidget* focused() { return QApplication::focusWidget(); }

QString describe(QWidget* widget) {
  if (widget == nullptr) return QStringLiteral("(none)");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return QStringLiteral("%1 \"%2\"")
      .arg(QString::fromLatin1(widget->metaObject()->className()),
           accessible ? accessible->text(QAccessible::Name) : QString());
}

// What a screen reader says for each control a user can operate.
void expectEveryControlNamed(QWidget* root) {
  QList<QWidget*> controls;
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) controls.append(button);
  for (QComboBox* box : root->findChildren<QComboBox*>()) controls.append(box);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard) controls.append(label);
  }
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (qobject_cast<PdfViewer*>(widget) ||
        widget->inherits("velmora::direzezoz::DropTargetView")) {
      controls.append(widget);
    }
  }
  for (QWidget* control : controls) {
    if (!control->isVisibleTo(root)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
        << control->metaObject()->className() << " " << control->objectName().toStdString();
  }
}

TEST_F(AccessibilityTest, APdfIsOpenedAndSignedWithTheKeyboardAlone) {
  const QString contract = writeContract("contract.pdf");
  const QString target = QString::fromStdString((dir_ / "contract (signed).pdf").string());
  setSavePathPicker([&](const QString&) { return target; });
  HomeScreen home;
  // The file chooser's answer stands in for the dialog Ctrl+O opens.
  int chooserOpened = 0;
  home.dropZone()->setFilePicker([&](QWidget*) {
    ++chooserOpened;
    return QStringList{contract};
  });
  home.resize(1280, 860);
  home.show();
  home.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
  expectEveryControlNamed(&home);

  // The keyboard starts on the drop zone; Ctrl+O opens the chooser.
  ASSERT_TRUE(QTest::qWaitFor([] { return focused() != nullptr; }, 1000));
  ASSERT_NE(focused(), nullptr);
  EXPECT_TRUE(focused()->inherits("velmora::direzezoz::DropTargetView"))
      << describe(focused()).toStdString();
  QTest::keyClick(focused(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(chooserOpened, 1);
  ASSERT_TRUE(loaded());
  PdfViewer* viewer = home.dropZone()->documentView()->viewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 2; }, 5000));
  QTest::qWait(20);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(viewer)->text(QAccessible::Name), "Page 1 of 2");

  // Tab walks the screen in reading order: the viewer's bar and page, then
  // the certificate's Sign, then Settings; Shift+Tab walks back.
  CertificateCard* card = home.signaturesPanel()->cards().value(0);
  ASSERT_NE(card, nullptr);
  QWidget* sign = card->actionWidget();
  const QList<QWidget*> order = home.tabChain();
  QStringList stops;
  for (QWidget* stop : order) stops.append(describe(stop));
  // Tab from each stop reaches the next, and from the last the first.
  for (qsizetype i = 0; i < order.size(); ++i) {
    order[i]->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(order[i], Qt::Key_Tab);
    EXPECT_EQ(focused(), order[(i + 1) % order.size()])
        << stops[i].toStdString() << " → " << describe(focused()).toStdString();
  }
  const auto at = [&](const QWidget* widget) {
    return order.indexOf(const_cast<QWidget*>(widget));
  };
  QWidget* settings = home.signaturesPanel()->findChild<QWidget*>(QStringLiteral("settingsButton"));
  ASSERT_NE(settings, nullptr);
  EXPECT_GE(at(viewer), 0) << stops.join(" | ").toStdString();
  EXPECT_GE(at(sign), 0) << stops.join(" | ").toStdString();
  EXPECT_LT(at(home.dropZone()->documentView()->zoomInButton()), at(viewer));
  EXPECT_LT(at(viewer), at(sign)) << stops.join(" | ").toStdString();
  EXPECT_LT(at(sign), at(settings)) << stops.join(" | ").toStdString();
  EXPECT_EQ(order.size(), QSet<QWidget*>(order.begin(), order.end()).size()) << "each stop once";
  for (QWidget* stop : order) {
    EXPECT_FALSE(stop->inherits("QScrollArea")) << "a scroll area is no stop of its own";
  }
  viewer->setFocus(Qt::TabFocusReason);
  QTest::keyClick(viewer, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), order.value(at(viewer) - 1)) << describe(focused()).toStdString();

  // On the page: P shows the badge at the centre, Enter pins it.
  viewer->setFocus(Qt::TabFocusReason);
  QTest::keyClick(viewer, Qt::Key_P);
  QTest::keyClick(viewer, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(viewer, Qt::Key_Return);
  ASSERT_TRUE(placementState().signaturePlacement.value().has_value());
  EXPECT_EQ(placementState().signaturePlacement.value()->pageNumber, 1);

  // Tab on to Sign, and Space signs.
  for (int i = 0; i < 20 && focused() != sign; ++i) QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), sign) << describe(focused()).toStdString();
  QTest::keyClick(sign, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([] { return signingState().showSuccessSnackbar.value(); }, 60000));
  const Bytes written = testing::readBytes(target.toStdString());
  std::string output;
  EXPECT_TRUE(testing::qpdfCheckPasses(written, &output)) << output;
  EXPECT_EQ(testing::runPdfsig(written).valid, 1);
  // The signed copy is the newest of the recent documents, the original after it.
  EXPECT_EQ(recentFiles().value(), (QStringList{target, contract}));

  // After the signing: the notice and "New document" are named and reachable.
  QTest::qWait(20);
  expectEveryControlNamed(&home);
  QWidget* newDocument =
      home.signaturesPanel()->findChild<QWidget*>(QStringLiteral("newDocumentButton"));
  ASSERT_NE(newDocument, nullptr);
  ASSERT_TRUE(newDocument->isVisible());
  EXPECT_GE(home.tabChain().indexOf(newDocument), 0);
  EXPECT_LT(home.tabChain().indexOf(newDocument), home.tabChain().indexOf(settings));
  newDocument->setFocus(Qt::TabFocusReason);
  QTest::keyClick(newDocument, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() != LoadingState::loaded; }, 2000));
}

// Cyrillic letters, and the Latin letters of a text.
bool hasCyrillic(const QString& text) {
  static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
  return text.contains(cyrillic);
}
bool hasLatinWord(const QString& text) {
  static const QRegularExpression latin(QStringLiteral("\\b[A-Za-z][a-z]{2,}\\b"));
  return text.contains(latin);
}

// Every text a user can see or hear on `root`: labels, buttons, boxes'
// entries, tooltips and accessible names and descriptions.
QStringList textsOf(QWidget* root) {
  QStringList texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (!widget->isVisibleTo(root) && widget != root) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
      texts << edit->toPlainText().split('\n');
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
      // Each language keeps its own name in the list.
      if (box->objectName() != QStringLiteral("languageBox")) {
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
      } else {
        texts << box->itemText(0);
      }
    }
    texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription()
          << widget->windowTitle();
  }
  texts.removeAll(QString());
  return texts;
}

// Texts that are not the interface's own: the file's and certificate's names.
QString withoutData(QString text) {
  for (const char* data : {"Petar Petrović",
                           "Velmora Lab",
                           "contract",
                           ".pdf",
                           "PDF",
                           "QES",
                           "PIN",
                           "OCSP",
                           "CRL",
                           "TSA",
                           "LTV",
                           "B-LTA",
                           "B-LT",
                           "B-T",
                           "B-B",
                           "PAdES",
                           "Time-Stamping Unit",
                           "Velmora",
                           "Enter",
                           "Ctrl"}) {
    text.remove(QString::fromUtf8(data));
  }
  text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));                // markup
  text.remove(QRegularExpression(QStringLiteral("[A-Za-z]:?[/\\\\]\\S*")));  // paths
  text.remove(QRegularExpression(QStringLiteral("/\\S*")));
  return text;
}

// Russian texts have Cyrillic letters; English and Serbian (Latin) none.
void expectOnlyLanguage(const char* language, const QString& where, const QStringList& texts) {
  for (const QString& text : texts) {
    const QString own = withoutData(text);
    const bool wrong = QLatin1String(language) == QLatin1String("ru")
                           ? hasLatinWord(own) && !hasCyrillic(own)
                           : hasCyrillic(own);
    EXPECT_FALSE(wrong) << where.toStdString() << ": \"" << text.toStdString() << "\"";
  }
}

// The words of the interface's own English texts (data left out).
QSet<QString> englishWordsOf(const QStringList& texts) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  QSet<QString> words;
  for (const QString& text : texts) {
    for (const auto& match : word.globalMatch(withoutData(text))) words.insert(match.captured());
  }
  return words;
}

// What Qt's dialogs say in English must be gone in another language: no
// text keeps a word of them, whatever script it is written in.
void expectNoEnglishLeft(const QSet<QString>& english, const QString& where,
                         const QStringList& texts) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  for (const QString& text : texts) {
    for (const auto& match : word.globalMatch(withoutData(text))) {
      EXPECT_FALSE(english.contains(match.captured()))
          << where.toStdString() << ": \"" << text.toStdString() << "\"";
    }
  }
}

// The column titles of a dialog's item views, shown or a click away.
QStringList headerTextsOf(QWidget* root) {
  QStringList texts;
  for (QHeaderView* header : root->findChildren<QHeaderView*>()) {
    if (header->model() == nullptr) continue;
    for (int section = 0; section < header->count(); ++section) {
      texts << header->model()->headerData(section, header->orientation()).toString();
    }
  }
  texts.removeAll(QString());
  return texts;
}

// The texts of the modal dialog `open` shows, read while it waits for its
// answer; then it is cancelled.
QStringList textsOfModalDialog(const std::function<void()>& open) {
  QStringList texts;
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (seen || dialog == nullptr || !dialog->isVisible()) return;
    seen = true;
    texts = textsOf(dialog) + headerTextsOf(dialog);
    dialog->reject();
  });
  poll.start();
  open();
  EXPECT_TRUE(seen) << "no dialog came";
  return texts;
}

// Every title and item of the window's menus, without the mnemonics' marks.
QStringList textsOfMenus(MainMenuBar& bar) {
  emit bar.recentMenu()->aboutToShow();
  QStringList texts;
  for (QMenu* menu :
       {bar.fileMenu(), bar.recentMenu(), bar.viewMenu(), bar.settingsMenu(), bar.helpMenu()}) {
    texts << menu->title();
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text() << action->toolTip();
    }
  }
  for (QString& text : texts) text.remove(QLatin1Char('&'));
  texts.removeAll(QString());
  return texts;
}

TEST_F(AccessibilityTest, EveryScreenSpeaksTheChosenLanguageOnly) {
  // A contract signed by the engine: its signature's row and details speak too.
  const QString contract = writeContract("contract.pdf");
  {
    const auto signer = sigcard::qesCertificateFromDer(lab_.pki().get(testing::lab::kSigner).der());
    sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
    const sigcard::SigningConfig config(signer, sigcard::qesIconPng(), std::nullopt, std::nullopt,
                                        lab_.tsaUrl());
    auto result = engine.sign(config, testing::readBytes(contract.toStdString()),
                              sigcard::test::labSigningCallback());
    engine.dispose();
    ASSERT_TRUE(result.success());
    testing::writeBytes(contract.toStdString(), result.signedPdfBytes());
  }
  // As the window draws: the theme's font and style sheet.
  tessel::AppThemeFactory::light().applyTo(*qApp);
  HomeScreen home;
  home.resize(1280, 860);
  home.show();
  (void)DocumentSession::open(contract);
  ASSERT_TRUE(loaded());
  SettingsScreen settings;
  settings.resize(900, 700);
  settings.show();
  // One file of each outcome: each has its own words.
  QList<BatchFileReport> reports;
  for (const auto& outcome : std::vector<std::optional<BatchOutcome>>{
           BatchOutcome::saved, BatchOutcome::degraded, BatchOutcome::failed, std::nullopt}) {
    BatchFileReport report;
    report.sourcePath = QStringLiteral("/tmp/contract.pdf");
    report.outcome = outcome;
    report.savedPath = QStringLiteral("/tmp/contract (signed).pdf");
    report.level = QStringLiteral("PAdES-B-T");
    reports.append(report);
  }
  // The last batch's notice stays in the panel until closed, through a
  // change of language.
  batchState().batchTotal = 4;
  batchState().batchSignedCount = 1;
  batchState().batchDegradedCount = 1;
  batchState().batchFailedCount = 1;
  batchState().batchReports = reports;
  batchState().batchResultMessage = QStringLiteral("1 / 4");
  QTest::qWait(50);
  for (const char* language : {"en", "ru", "sr"}) {
    SCOPED_TRACE(language);
    translations_.apply(QString::fromLatin1(language));
    // The notice is there to be checked, in the words of this language once
    // the window has heard of the change (a busy machine delays the event).
    ASSERT_NE(home.signaturesPanel()->batchNotice(), nullptr);
    (void)QTest::qWaitFor(
        [&] {
          return home.signaturesPanel()->batchNotice()->titleText() ==
                 panelText("Batch signing complete");
        },
        5000);
    EXPECT_EQ(home.signaturesPanel()->batchNotice()->titleText(),
              panelText("Batch signing complete"));
    // Dialogs are made when opened, in the language of that moment.
    BatchDetailsDialog details(reports);
    details.show();
    ASSERT_TRUE(documentState().documentSignatures.value().has_value());
    ASSERT_FALSE(documentState().documentSignatures.value()->isEmpty());
    SignatureDetailsDialog signature(documentState().documentSignatures.value()->front(),
                                     documentState().fileBytes.value()->size());
    signature.show();
    // Narrow and short: the rows wrap, and the foot is out of view.
    signature.resize(420, 300);
    const std::vector<sigcard::SigningWarning> warnings{
        {sigcard::SigningWarningType::tsaFallbackUsed, "Could not embed timestamp"},
        {sigcard::SigningWarningType::aiaUnavailable, "Could not build certificate chain"}};
    ReducedLevelDialog level(sigcard::SignatureLevel::padesBLT, degradationReasons(warnings),
                             nullptr);
    level.show();
    PinDialog pin(win32::PinRequest{"Velmora Demo Token", 2, true}, nullptr);
    pin.show();
    QTest::qWait(50);
    // The details' last row can be read: the scrolled content is as tall as
    // its rows, and the scroll bar reaches its foot.
    {
      auto* scroll = signature.findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      QWidget* content = scroll->widget();
      int lastBottom = 0;
      for (QLabel* label : content->findChildren<QLabel*>()) {
        lastBottom = std::max(lastBottom, label->geometry().bottom());
        // Each row is given the height its wrapped words take at its width.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << "cut off: " << label->text().toStdString();
      }
      EXPECT_GE(content->height(), lastBottom + 1) << "the last row is cut off";
      EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(),
                lastBottom + 1)
          << "scrolling does not reach the last row";
    }
    const std::vector<std::pair<QString, QWidget*>> screens{{"home", &home},
                                                            {"settings", &settings},
                                                            {"batch details", &details},
                                                            {"signature details", &signature},
                                                            {"reduced level", &level},
                                                            {"PIN", &pin}};
    // Qt's own dialogs, as the window opens them: the file chooser of the
    // drop zone, the save dialog of a signed copy, the batch's folder.
    installDesktopDialogs();
    const QString folder = QString::fromStdString(dir_.path().string());
    const std::vector<std::pair<QString, QStringList>> qtDialogs{
        {"open dialog", textsOfModalDialog([&] { home.dropZone()->pickAndRoute(); })},
        {"save dialog", textsOfModalDialog([&] {
           (void)AppContext::current().dialogs.savePath(folder + "/contract (signed).pdf");
         })},
        {"folder dialog",
         textsOfModalDialog([&] { (void)QFileDialog::getExistingDirectory(&home, {}, folder); })},
    };
    for (const auto& [name, texts] : qtDialogs) {
      if (QLatin1String(language) == QLatin1String("en")) {
        // What there is to translate, so that the check below means something.
        EXPECT_TRUE(texts.contains("Cancel"))
            << name.toStdString() << ": " << texts.join(" | ").toStdString();
        qtEnglish_[name] = englishWordsOf(texts);
      } else {
        expectNoEnglishLeft(qtEnglish_[name], name, texts);
      }
      expectOnlyLanguage(language, name, texts);
    }
    // The menus, and Help → About without the libraries' names and licences.
    QMainWindow main;
    auto* bar = new MainMenuBar(&main);
    main.setMenuBar(bar);
    expectOnlyLanguage(language, "menus", textsOfMenus(*bar));
    AboutDialog about;
    about.show();
    QStringList aboutTexts = textsOf(&about);
    aboutTexts.removeAll(QStringLiteral("Velmora PDF Signer"));  // the program's name
    for (const AboutDialog::Library& library : AboutDialog::libraries()) {
      aboutTexts.removeAll(QString::fromUtf8(library.name));
      aboutTexts.removeAll(QString::fromUtf8(library.licence));
    }
    expectOnlyLanguage(language, "about", aboutTexts);
    // The token panel's other states: searching, none found, an error.
    QStringList panelTexts;
    for (TokenSearchState state : {TokenSearchState::searching, TokenSearchState::notFound,
                                   TokenSearchState::error, TokenSearchState::found}) {
      tokenState().tokenSearchState = state;
      QTest::qWait(20);
      panelTexts << textsOf(home.signaturesPanel());
    }
    expectOnlyLanguage(language, "token panel", panelTexts);
    for (const auto& [name, screen] : screens) expectOnlyLanguage(language, name, textsOf(screen));
  }
}

// The file name's completer in the save dialog lists its matches on the list
// colour of the theme (its popup, a window of its own, was drawn black).
TEST_F(AccessibilityTest, TheFileNameCompleterIsDrawnOnTheListColour) {
  (void)writeContract("contract.pdf");
  installDesktopDialogs();
  const QString folder = QString::fromStdString(dir_.path().string());
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const tessel::AppTheme theme =
        dark ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light();
    theme.applyTo(*qApp);
    QImage popupImage;
    QTimer poll;
    poll.setInterval(20);
    bool typed = false;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name == nullptr) return;
      ++ticks;
      // The folder is listed in the background: on a busy machine the first
      // letters may come before its names do, so they are typed again; and
      // a completer that never comes fails the test instead of hanging it.
      if (ticks > 750) {
        dialog->reject();
        return;
      }
      if (!typed || ticks % 50 == 0) {
        typed = true;
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, QStringLiteral("con"));
        return;
      }
      QWidget* popup = name->completer() != nullptr ? name->completer()->popup() : nullptr;
      if (popup == nullptr || !popup->isVisible()) return;
      popupImage = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
      dialog->reject();
    });
    poll.start();
    (void)AppContext::current().dialogs.savePath(folder + "/x.pdf");
    poll.stop();
    ASSERT_FALSE(popupImage.isNull()) << "no completer came";
    std::map<QRgb, int> counts;
    for (int y = 0; y < popupImage.height(); ++y) {
      for (int x = 0; x < popupImage.width(); ++x) ++counts[popupImage.pixel(x, y)];
    }
    const QColor ground(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first);
    EXPECT_EQ(ground.name().toStdString(), theme.colors.surfaceBright.name().toStdString());
  }
  tessel::AppThemeFactory::light().applyTo(*qApp);
}

// What the card and the batch details say for each signing error, as the
// engine and the token layer give it: never left in English under another
// language. Errors the window words itself are wholly translated; for the
// rest only the token's or the library's own detail may follow "Error: ".
TEST(SigningErrorWords, EveryErrorIsWordedInTheChosenLanguage) {
  using sigcard::SigningError;
  using sigcard::SigningErrorType;
  struct Row {
    SigningError error;
    bool ownWords;
    // A refusal of the document says what the user can do: these English words.
    const char* advice = nullptr;
  };
  const std::vector<Row> rows{
      {sigcard::signingErrorOf(sigcard::TokenRemovedException("Token removed")), true},
      {sigcard::signingErrorOf(sigcard::UserCancelledException("Cancelled by user")), true},
      {sigcard::signingErrorOf(sigcard::PinException("wrong PIN", 2)), true},
      {sigcard::signingErrorOf(sigcard::PinException("locked", 0)), true},
      {{SigningErrorType::tokenNotFound, "Token not connected", std::nullopt}, true},
      {{SigningErrorType::certificateRevoked, std::string(sigcard::kSignerRevokedMessage),
        std::nullopt},
       true},
      {{SigningErrorType::certificateRevoked, std::string(sigcard::kChainRevokedMessage),
        std::nullopt},
       true},
      {{SigningErrorType::certificateRevoked, "", std::nullopt}, true},
      {{SigningErrorType::certificateExpired, "expired", std::nullopt}, true},
      {{SigningErrorType::certificateNotYetValid, "not yet valid", std::nullopt}, true},
      {{SigningErrorType::tsaUnavailable, "TSA down", std::nullopt}, true},
      {{SigningErrorType::pdfProcessingFailed, "bad xref", std::nullopt}, true},
      {{SigningErrorType::aiaUnavailable, "no issuer", std::nullopt}, true},
      {sigcard::signingErrorOf(pdf::CertifiedNoChangesError()), true,
       "Ask its author for a copy that allows signing."},
      {sigcard::signingErrorOf(pdf::UnreadablePartError("object 7 0: dictionary nested too deep")),
       true, "Save the document again from the program that made it"},
      {{SigningErrorType::unknown,
        std::string(sigcard::kSelfCheckFailedMessage) +
            " (the update changed more than a signature adds); nothing was saved",
        std::nullopt},
       true,
       "Save the document again from the program that made it"},
      {{SigningErrorType::unknown,
        std::string(sigcard::kNoPagesMessage) + ": there is no page to put a signature on",
        std::nullopt},
       true,
       "nowhere to put a signature"},
      {sigcard::signingErrorOf(sigcard::SigCardException("device error")), false},
      {sigcard::signingErrorOf(std::runtime_error("device error")), false},
  };
  tessel::Translations translations{QStringLiteral(":/i18n/direzezoz")};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(sigcard::toString(row.error.type)) + " \"" + row.error.message + "\"");
    translations.apply(QStringLiteral("en"));
    const QString english = signingErrorText(row.error);
    EXPECT_FALSE(english.isEmpty());
    if (row.advice) {
      EXPECT_TRUE(english.contains(QLatin1String(row.advice))) << english.toStdString();
    }
    for (const char* language : {"ru", "sr"}) {
      SCOPED_TRACE(language);
      ASSERT_TRUE(translations.apply(QString::fromLatin1(language)));
      const QString worded = signingErrorText(row.error);
      EXPECT_NE(worded.toStdString(), english.toStdString());
      if (QLatin1String(language) == QLatin1String("ru")) {
        EXPECT_TRUE(hasCyrillic(worded)) << worded.toStdString();
        if (row.ownWords) {
          EXPECT_FALSE(hasLatinWord(withoutData(worded))) << worded.toStdString();
        }
      }
    }
  }
  translations.apply(QStringLiteral("en"));
}

double luminance(QColor color) {
  auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}
double contrast(QColor a, QColor b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour pairs each widget role draws with, from the theme itself.
TEST(Contrast, EveryRoleOfBothThemesMeetsAa) {
  struct Pair {
    const char* role;
    QColor text;
    QColor background;
    double minimum;
  };
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const tessel::AppTheme theme =
        dark ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light();
    const auto& c = theme.colors;
    const QPalette& p = theme.palette;
    const std::vector<Pair> pairs{
        {"text on the panel", c.onSurface, c.surface, 4.5},
        {"text on the document area", c.onSurface, c.surfaceBright, 4.5},
        {"primary button", c.onPrimary, c.primary, 4.5},
        {"second button", c.onSurface, c.secondary, 4.5},
        {"links on the panel", c.link, c.surface, 4.5},
        {"links on the document area", c.link, c.surfaceBright, 4.5},
        {"error words on the panel", c.errorText, c.surface, 4.5},
        {"error words on the document area", c.errorText, c.surfaceBright, 4.5},
        {"error notice", c.onError, c.error, 4.5},
        {"success notice", c.onScrim, c.scrim, 4.5},
        {"muted text (drop zone, counts)", c.outline, c.surfaceBright, 4.5},
        {"muted text on the panel", c.outline, c.surface, 4.5},
        {"selected list item", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight),
         4.5},
        {"palette links", p.color(QPalette::Link), p.color(QPalette::Window), 4.5},
        {"tooltips", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase), 4.5},
        {"focus ring on the panel", c.link, c.surface, 3.0},
        {"focus ring on the document area", c.link, c.surfaceBright, 3.0},
        {"focus ring on a primary button (against its fill)", c.tertiary, c.primary, 3.0},
        {"focus ring around a second button", c.link, c.secondary, 3.0},
        {"progress and spinner", p.color(QPalette::Link), p.color(QPalette::Window), 3.0},
        {"card borders and icons", c.outline, c.surfaceBright, 3.0},
    };
    for (const Pair& pair : pairs) {
      EXPECT_GE(contrast(pair.text, pair.background), pair.minimum)
          << pair.role << ": " << pair.text.name().toStdString() << " on "
          << pair.background.name().toStdString();
    }
  }
}

// The English start brings no language change to set the fonts again: what
// the views set when made must survive being adopted by their parents and
// polished under the theme's style sheet, applied twice as the start does
// (before and after the preferences are read). The service line keeps its
// small size through it all, and every label of the home screen is drawn as
// it was at the start after a round trip through another language and one
// through the dark theme (which re-polishes every widget of the application).
TEST_F(AccessibilityTest, TheHomeScreenKeepsItsTypeScaleInTheEnglishStart) {
  const tessel::AppTheme light = tessel::AppThemeFactory::light();
  const int small = QFontInfo(light.typography.bodyMedium.font).pixelSize();
  ASSERT_NE(small, QFontInfo(light.typography.bodyLarge.font).pixelSize());
  light.applyTo(*qApp);
  serviceStatus() = ServiceReachability{true, true};
  HomeScreen home;
  home.resize(1280, 860);
  light.applyTo(*qApp);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  auto* status = home.findChild<QLabel*>(QStringLiteral("serviceStatus"));
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->isVisible(); }, 2000));
  EXPECT_EQ(QFontInfo(status->font()).pixelSize(), small);

  // Rebuilt views replace their labels: they are found again by name and text
  // once the rebuilds and the deletions they queued have run.
  const auto drawnLabels = [&home] {
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::map<std::pair<QString, QString>, std::pair<int, int>> drawn;
    for (QLabel* label : home.findChildren<QLabel*>()) {
      if (!label->isVisibleTo(&home) || label->text().isEmpty()) continue;
      const QFontInfo info(label->font());
      drawn[{label->objectName(), label->text()}] = {info.pixelSize(), info.weight()};
    }
    return drawn;
  };
  const auto atStart = drawnLabels();
  ASSERT_TRUE(atStart.count({QStringLiteral("serviceStatus"), status->text()}));
  const auto expectDrawnAsAtStart = [&](const char* after) {
    SCOPED_TRACE(after);
    const auto now = drawnLabels();
    for (const auto& [key, font] : atStart) {
      const auto found = now.find(key);
      if (found == now.end()) {
        ADD_FAILURE() << "gone: " << key.first.toStdString() << " \"" << key.second.toStdString()
                      << "\"";
        continue;
      }
      EXPECT_EQ(found->second, font)
          << key.first.toStdString() << " \"" << key.second.toStdString() << "\" (size, weight)";
    }
  };
  translations_.apply(QStringLiteral("ru"));
  (void)drawnLabels();
  translations_.apply(QStringLiteral("en"));
  expectDrawnAsAtStart("a language round trip");
  tessel::AppThemeFactory::dark().applyTo(*qApp);
  (void)drawnLabels();
  light.applyTo(*qApp);
  expectDrawnAsAtStart("a theme round trip");
  EXPECT_EQ(QFontInfo(status->font()).pixelSize(), small);
}

// The pixels as drawn: in each label and button of the home screen and the
// settings, the ink farthest from the background meets AA against it.
TEST_F(AccessibilityTest, DrawnTextMeetsAaInBothThemes) {
  const QString contract = writeContract("contract.pdf");
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    (dark ? tessel::AppThemeFactory::dark() : tessel::AppThemeFactory::light()).applyTo(*qApp);
    DocumentSession::close();
    HomeScreen home;
    home.resize(1280, 860);
    home.show();
    (void)DocumentSession::open(contract);
    ASSERT_TRUE(loaded());
    auto preferences =
        std::make_shared<tessel::SharedPreferencesService>(tessel::AppConfig{}, [this] {
          return std::make_unique<QSettings>(
              QString::fromStdString((dir_ / "preferences.ini").string()), QSettings::IniFormat);
        });
    runTask(preferences->init());
    SettingsScreen settings(
        std::make_shared<tessel::LocaleController>(
            tessel::AppConfig{}, std::make_shared<tessel::AppLoggerDebug>(), preferences),
        std::make_shared<tessel::ThemeController>(preferences));
    settings.resize(900, 700);
    settings.show();
    QTest::qWait(100);
    for (QWidget* screen : {static_cast<QWidget*>(&home), static_cast<QWidget*>(&settings)}) {
      const QImage shot = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const qreal ratio = shot.devicePixelRatio();
      int checked = 0;
      for (QWidget* widget : screen->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (text.trimmed().isEmpty() || !widget->isVisibleTo(screen) || !widget->isEnabled())
          continue;
        const QRect area(QPointF(widget->mapTo(screen, QPoint(0, 0))).toPoint() * ratio,
                         widget->size() * ratio);
        const QRect inside = area.intersected(shot.rect());
        if (inside.width() < 4 || inside.height() < 4) continue;
        // The background is the commonest colour; the ink, the farthest.
        std::map<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
          for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y)];
        }
        const QRgb background =
            std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
              return a.second < b.second;
            })->first;
        double best = 1.0;
        for (const auto& [rgb, count] : counts)
          best = std::max(best, contrast(QColor(rgb), QColor(background)));
        // A lone sign ("−", "—") is an icon: its thin stroke is all edge.
        static const QRegularExpression letters(QStringLiteral("[\\p{L}\\p{N}]"));
        EXPECT_GE(best, text.contains(letters) ? 4.5 : 3.0)
            << widget->metaObject()->className() << " \"" << text.toStdString() << "\" on "
            << QColor(background).name().toStdString();
        ++checked;
      }
      EXPECT_GE(checked, 3);
    }
  }
}

}  // namespace
}  // namespace velmora::direzezoz
