/*
 * Walks the main window through a fixed series of states and saves a PNG of each, then ends the
 * event loop with exit code 0. States are mostly made by writing to the shared state objects
 * (batch, token, signing, document, placement) or by calling DocumentSession, and a timer then
 * gives the widgets time to follow before the picture. Each stage takes a done callback and calls
 * it even when its input is absent, so the chain reaches the settings page and the exit. Timers
 * have the window as context, so none fires after it is destroyed.
 */
#include "review_capture.hpp"

#include "app/main_menu_bar.hpp"
#include "services/document_service.hpp"
#include "services/document_session.hpp"
#include "services/signing_service.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "tessel_app_updater/updater/update_check_tile.hpp"
#include "views/batch/batch_details_dialog.hpp"
#include "views/document/document_printer.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/find_bar.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/signature_details_dialog.hpp"
#include "views/settings/open_preferences.hpp"
#include "views/signing/signing_dialog.hpp"
#include "views/token/certificate_card.hpp"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <iostream>
#include <stdexcept>

namespace velmora::runner {
namespace {

// Renders the widget itself, so menus and dialogs that are windows of their own do not appear in
// it. A failed write is only reported on stderr and the run goes on. The directory must exist
// already; start creates it.
void save(QWidget& window, const QString& directory, const QString& name) {
  const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
  if (!window.grab().save(path)) {
    std::cerr << "could not write " << path.toStdString() << '\n';
  } else {
    std::cout << path.toStdString() << '\n';
  }
}

// The settings page, with a check for updates asked of the feed the
// environment names (the screenshot script's lab), then the end.
void settingsOnlyThenQuit(QWidget& window, const QString& dir) {
  direzezoz::openPreferencesNow();
  // The first wait lets the page open, the second lets the update check answer. The picture is
  // taken after 1500 ms whatever the check has come to, and also when no tile was found.
  QTimer::singleShot(400, &window, [&window, dir] {
    if (auto* tile = window.findChild<tessel::UpdateCheckTile*>()) tile->checkButton()->click();
    QTimer::singleShot(1500, &window, [&window, dir] {
      save(window, dir, QStringLiteral("settings"));
      QCoreApplication::exit(0);
    });
  });
}

// Declared here because batchStates, defined before it, calls it.
void runSteps(QWidget& window, std::shared_ptr<std::vector<std::function<void()>>> steps,
              std::size_t next, std::function<void()> done);

// Each menu of the window open in turn (Open Recent with it under File), as
// the screen shows them: a menu is a window of its own, outside the frame's.
void menuPictures(QWidget& window, const QString& dir, std::size_t next,
                  std::function<void()> done) {
  // A window without a MainMenuBar has no menus to show, so the stage passes straight on to done.
  auto* main = qobject_cast<QMainWindow*>(&window);
  auto* bar = main != nullptr ? qobject_cast<direzezoz::MainMenuBar*>(main->menuBar()) : nullptr;
  if (bar == nullptr) {
    done();
    return;
  }
  // The list is built anew on each call and next picks one entry: 0, 1 and 2 are pictured, and the
  // call with 3 ends the stage through done.
  const std::vector<std::pair<QMenu*, QString>> menus{
      {bar->fileMenu(), QStringLiteral("menu-file")},
      {bar->viewMenu(), QStringLiteral("menu-view")},
      {bar->helpMenu(), QStringLiteral("menu-help")}};
  if (next >= menus.size()) {
    done();
    return;
  }
  QMenu* menu = menus[next].first;
  const QString name = menus[next].second;
  window.activateWindow();
  // Making the action active opens its menu without a blocking call, so the timer set next can
  // fire while the menu is open.
  bar->setActiveAction(menu->menuAction());
  QTimer::singleShot(400, &window, [&window, dir, next, done, menu, bar, name] {
    // Only the File menu gets a second level: its recent entry is made active so that the submenu
    // unfolds during the next 400 ms.
    if (menu == bar->fileMenu()) menu->setActiveAction(bar->recentMenu()->menuAction());
    QTimer::singleShot(400, &window, [&window, dir, next, done, menu, name] {
      const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
      // The whole screen is grabbed, since the open menu lies outside what window.grab() renders.
      // The path is printed only when the file was written.
      if (window.screen()->grabWindow(0).save(path)) std::cout << path.toStdString() << '\n';
      // Hidden and given 200 ms to leave the screen, or it would still be seen in the next menu's
      // screen picture.
      menu->hide();
      QTimer::singleShot(200, &window,
                         [&window, dir, next, done] { menuPictures(window, dir, next + 1, done); });
    });
  });
}

// The last stage on both routes: straight from start when there is no document, or after
// batchStates once the document has been closed.
void settingsThenQuit(QWidget& window, const QString& dir) {
  // The start screen as it now is (its recent documents), then the menus.
  save(window, dir, QStringLiteral("home-recent"));
  menuPictures(window, dir, 0, [&window, dir] { settingsOnlyThenQuit(window, dir); });
}

// A batch under way, then its notice and details.
void batchStates(QWidget& window, const QString& dir, std::function<void()> done) {
  using namespace direzezoz;
  // Each step first pictures the state the step before it set, then sets the next one, so the wait
  // between steps is what lets the widgets redraw. The list is shared because the timers that use
  // it outlive this call.
  auto steps = std::make_shared<std::vector<std::function<void()>>>();
  steps->push_back([] {
    // The active flag is set last, so whatever reacts to it finds the total, the progress and the
    // file name already in place.
    auto& state = batchState();
    state.batchTotal = 5;
    state.batchProcessed = 2;
    state.batchCurrentFile = QStringLiteral("contract-2026-114.pdf");
    state.batchActive = true;
  });
  steps->push_back([&window, dir] {
    save(window, dir, QStringLiteral("batch-progress"));
    auto& state = batchState();
    const QString folder = QDir::home().filePath(QStringLiteral("Signed"));
    auto saved = [&](const QString& name) {
      return BatchFileReport{QDir::home().filePath(name + ".pdf"),
                             BatchOutcome::saved,
                             QDir(folder).filePath(name + " (signed).pdf"),
                             {},
                             {}};
    };
    // Five reports to match the batchTotal of 5 set in the first step: three saved, one failed,
    // one degraded. The counts below are written by hand, not derived from this list, so a change
    // here needs the same change there.
    state.batchReports = QList<BatchFileReport>{
        saved(QStringLiteral("contract-2026-113")), saved(QStringLiteral("contract-2026-114")),
        BatchFileReport{QDir::home().filePath("scan.pdf"),
                        BatchOutcome::failed,
                        {},
                        {},
                        {QStringLiteral("PDF не содержит страниц")}},
        BatchFileReport{QDir::home().filePath("annex.pdf"),
                        BatchOutcome::degraded,
                        {},
                        QStringLiteral("PAdES-B-LT"),
                        {cardText("Timestamp server unavailable")}},
        saved(QStringLiteral("invoice-77"))};
    state.batchActive = false;
    state.batchCurrentFile = QString();
    state.batchSignedCount = 3;
    state.batchDegradedCount = 1;
    state.batchFailedCount = 1;
    state.batchResultMessage = QStringLiteral("3 / 5");
  });
  steps->push_back([&window, dir] {
    save(window, dir, QStringLiteral("batch-notice"));
    // open() returns at once. A blocking exec() would hold up this step, and runSteps would not
    // set the timer for the one that closes the dialog. The object name and the window as parent
    // are how the next step finds it.
    auto* dialog = new BatchDetailsDialog(batchState().batchReports.value(), &window);
    dialog->setObjectName(QStringLiteral("reviewBatchDetails"));
    dialog->open();
  });
  steps->push_back([&window, dir] {
    if (auto* dialog =
            window.findChild<BatchDetailsDialog*>(QStringLiteral("reviewBatchDetails"))) {
      save(*dialog, dir, QStringLiteral("batch-details"));
      dialog->close();
      dialog->deleteLater();
    }
    // Runs even if the dialog was not found, so the made-up batch is gone before the start screen
    // is pictured.
    clearBatchState();
  });
  runSteps(window, steps, 0, std::move(done));
}

// A valid certificate to name the placeholder: the pictures show the
// workspace as a signer with a token sees it.
void reviewCertificate() {
  // The validity runs from a day ago to a year ahead, so the present moment is inside it. The
  // serial 0x2A matters: workspaceThenSettings marks this certificate as signing under the key
  // "2A".
  sigcard::QesCertificate::Fields fields;
  fields.subjectCN = "Ana Petrović";
  fields.serialNumber = {0x2A};
  fields.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24);
  fields.notAfter = std::chrono::system_clock::now() + std::chrono::hours(24 * 365);
  direzezoz::tokenState().certificates = QList<direzezoz::CertificateInfo>{
      direzezoz::CertificateInfo::fromCertificate(sigcard::QesCertificate(fields))};
  direzezoz::tokenState().tokenSearchState = direzezoz::TokenSearchState::found;
}

// The start lies 400 days back, so a negative validFor gives an expired certificate whose end
// still follows its start: -24 * 10 hours ends it ten days ago, 390 days after it began.
sigcard::QesCertificate reviewCertificateNamed(const std::string& name, std::uint8_t serial,
                                               std::chrono::hours validFor) {
  sigcard::QesCertificate::Fields fields;
  fields.subjectCN = name;
  fields.serialNumber = {serial};
  fields.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
  fields.notAfter = std::chrono::system_clock::now() + validFor;
  return sigcard::QesCertificate(fields);
}

// Runs the steps one after another, `delay` ms apart, then `done`.
void runSteps(QWidget& window, std::shared_ptr<std::vector<std::function<void()>>> steps,
              std::size_t next, std::function<void()> done) {
  // An empty list, or an index past the end, calls done at once.
  if (next >= steps->size()) {
    done();
    return;
  }
  (*steps)[next]();
  // Each following step starts from the event loop, not from inside the one before, so the window
  // can repaint in between. The wait also follows the last step: four steps run at about 0, 400,
  // 800 and 1200 ms, and done at 1600.
  QTimer::singleShot(400, &window,
                     [&window, steps, next, done] { runSteps(window, steps, next + 1, done); });
}

// The token panel's states over the open document: cards (valid, expired,
// two PIN attempts left, already signed), the success notice, no token, an
// error, searching, and the reduced-level dialog.
void panelStates(QWidget& window, const QString& dir, std::function<void()> done) {
  using namespace direzezoz;
  // Copied into the steps that use it, since they run after panelStates has returned and cannot
  // refer to its locals.
  auto save_ = [&window, dir](const char* name) { save(window, dir, QString::fromLatin1(name)); };
  auto steps = std::make_shared<std::vector<std::function<void()>>>();
  steps->push_back([] {
    auto info = [](const std::string& name, std::uint8_t serial, std::chrono::hours validFor) {
      return CertificateInfo::fromCertificate(reviewCertificateNamed(name, serial, validFor));
    };
    // The maps below are keyed by the serial in hexadecimal text, so they must change together
    // with these numbers: "2C" is the card with two PIN attempts left and "2D" the signed one. The
    // second certificate, 0x2B, is expired through its negative duration.
    tokenState().certificates =
        QList<CertificateInfo>{info("Ana Petrović", 0x2A, std::chrono::hours(24 * 365)),
                               info("Marko Jovanović", 0x2B, std::chrono::hours(-24 * 10)),
                               info("Olga Smirnova", 0x2C, std::chrono::hours(24 * 200)),
                               info("Ivan Petrov", 0x2D, std::chrono::hours(24 * 300))};
    tokenState().pinRetryCounts = QMap<QString, std::optional<int>>{{QStringLiteral("2C"), 2}};
    tokenState().tokenSearchState = TokenSearchState::found;
    // Replaces the whole map, so an entry left from an earlier picture does not carry over to
    // these cards.
    signingState().signingStates =
        QMap<QString, SigningState>{{QStringLiteral("2D"), SigningState::signed_}};
    signingState().signedDates =
        QMap<QString, QDateTime>{{QStringLiteral("2D"), QDateTime::currentDateTime()}};
  });
  steps->push_back([save_] {
    save_("panel-cards");
    signingState().showSuccessSnackbar = true;
  });
  steps->push_back([save_] {
    save_("panel-success");
    // The notice is taken down in the same step that changes the token state, so it does not stay
    // over the next picture.
    signingState().showSuccessSnackbar = false;
    tokenState().tokenSearchState = TokenSearchState::notFound;
  });
  steps->push_back([save_] {
    save_("panel-no-token");
    // The message is written before the state turns to error, so a view that reacts to the state
    // finds the text ready.
    tokenState().tokenError = signingText("Initialization error: ") +
                              QStringLiteral("NCryptOpenStorageProvider failed: -2146893802");
    tokenState().tokenSearchState = TokenSearchState::error;
  });
  steps->push_back([save_] {
    save_("panel-error");
    tokenState().tokenSearchState = TokenSearchState::searching;
  });
  steps->push_back([save_, &window] {
    save_("panel-searching");
    tokenState().tokenSearchState = TokenSearchState::found;
    // Ready-made warnings give the dialog its reasons without any signing having taken place.
    const std::vector<sigcard::SigningWarning> warnings{
        {sigcard::SigningWarningType::tsaFallbackUsed, "Could not embed timestamp"},
        {sigcard::SigningWarningType::aiaUnavailable, "Could not build certificate chain"}};
    auto* dialog = new ReducedLevelDialog(sigcard::SignatureLevel::padesBLT,
                                          degradationReasons(warnings), &window);
    dialog->setObjectName(QStringLiteral("reviewReducedLevel"));
    dialog->open();
  });
  steps->push_back([&window, dir] {
    if (auto* dialog =
            window.findChild<ReducedLevelDialog*>(QStringLiteral("reviewReducedLevel"))) {
      save(*dialog, dir, QStringLiteral("reduced-level"));
      dialog->close();
      dialog->deleteLater();
    }
  });
  // The signing states and dates set above are left in place; workspaceThenSettings clears them in
  // the callback it passes as done. The token state stays at found with these four certificates
  // for the stages that follow.
  runSteps(window, steps, 0, std::move(done));
}

// A signed document with its badge as the viewer draws it, then zoomed in
// and scrolled (the page indicator and the zoom controls at work).
void signedDocumentPictures(QWidget& window, const QString& dir, const QString& document,
                            std::function<void()> done) {
  if (document.isEmpty()) {
    done();
    return;
  }
  (void)direzezoz::DocumentSession::open(document);
  // The result of opening is discarded and nothing signals completion here, so the fixed wait
  // stands in for it. The picture shows whatever the window has reached after 1500 ms.
  QTimer::singleShot(1500, &window, [&window, dir, done] {
    save(window, dir, QStringLiteral("signed-document"));
    if (auto* view = window.findChild<direzezoz::DocumentView*>()) {
      view->viewer()->zoomIn();
      view->viewer()->zoomIn();
    }
    QTimer::singleShot(1000, &window, [&window, dir, done] {
      save(window, dir, QStringLiteral("signed-document-zoomed"));
      done();
    });
  });
}

// A signed document changed after signing: the row's words, the details,
// and the version the signature signed on show.
void changedDocumentPictures(QWidget& window, const QString& dir, const QString& document,
                             std::function<void()> done) {
  if (document.isEmpty()) {
    done();
    return;
  }
  // At fit width, where the changed text is in view.
  if (auto* view = window.findChild<direzezoz::DocumentView*>()) view->viewer()->fitWidth();
  (void)direzezoz::DocumentSession::open(document);
  QTimer::singleShot(1500, &window, [&window, dir, done] {
    save(window, dir, QStringLiteral("signature-changed"));
    // Signatures may be missing because none were read yet or because the file has none. In both
    // cases the details and the signed version are left out and the chain goes on.
    const auto signatures = direzezoz::documentState().documentSignatures.value();
    if (!signatures || signatures->isEmpty()) {
      done();
      return;
    }
    // A copy, because the timers below use it after this callback has returned and the document
    // state may have changed by then.
    const direzezoz::SignatureInfo signature = signatures->front();
    const auto bytes = direzezoz::documentState().fileBytes.value();
    // The dialog also gets the size of the open file, or 0 when no bytes are loaded.
    auto* dialog =
        new direzezoz::SignatureDetailsDialog(signature, bytes ? bytes->size() : 0, &window);
    dialog->setObjectName(QStringLiteral("reviewSignatureDetails"));
    dialog->open();
    QTimer::singleShot(500, &window, [&window, dir, done, signature] {
      if (auto* details = window.findChild<direzezoz::SignatureDetailsDialog*>(
              QStringLiteral("reviewSignatureDetails"))) {
        save(*details, dir, QStringLiteral("signature-details"));
        details->close();
        details->deleteLater();
      }
      // The dialog is closed first, so the signed version is pictured without it on top.
      direzezoz::DocumentSession::showSignedVersion(signature);
      QTimer::singleShot(1000, &window, [&window, dir, done] {
        save(window, dir, QStringLiteral("signed-version"));
        // Returns to the current version before done, so the next stage does not start from the
        // signed one.
        direzezoz::DocumentSession::showCurrentVersion();
        done();
      });
    });
  });
}

// A manual read: the side panel's thumbnails and bookmarks, the find bar with
// its matches lit, and the print dialog over the pages.
void readerPictures(QWidget& window, const QString& dir, const QString& manual,
                    std::function<void()> done) {
  // The view is looked up once and kept by the timers below, which relies on it living as long as
  // the window.
  auto* view = window.findChild<direzezoz::DocumentView*>();
  if (manual.isEmpty() || view == nullptr) {
    done();
    return;
  }
  view->navigationPanel()->show();
  (void)direzezoz::DocumentSession::open(manual);
  QTimer::singleShot(2500, &window, [&window, dir, done, view] {
    save(window, dir, QStringLiteral("side-panel-pages"));
    // Index 1 must stay the bookmarks tab, as the next picture is named after it. Without the tab
    // widget the picture is still taken, with whatever the panel shows.
    if (auto* tabs =
            view->navigationPanel()->findChild<QTabWidget*>(QStringLiteral("navigationTabs"))) {
      tabs->setCurrentIndex(1);
    }
    QTimer::singleShot(700, &window, [&window, dir, done, view] {
      save(window, dir, QStringLiteral("side-panel-bookmarks"));
      view->openFind();
      if (auto* field = view->findBar()->findChild<QLineEdit*>()) {
        field->setText(QStringLiteral("ASN.1"));
        // Setting the text does not press Enter, so a Return key press is sent to the field
        // directly, whether or not it has the focus. sendEvent delivers it before returning and
        // does not take ownership, so the event can live on the stack.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
      }
      QTimer::singleShot(2500, &window, [&window, dir, done, view] {
        save(window, dir, QStringLiteral("find-bar"));
        view->closeFind();
        // Only a direct child of the window counts, so a printer belonging to some nested widget
        // is not picked up.
        auto* printer =
            window.findChild<direzezoz::DocumentPrinter*>(QString(), Qt::FindDirectChildrenOnly);
        if (printer == nullptr) {
          done();
          return;
        }
        // This relies on print returning while its dialog is still open: the timer that pictures
        // and dismisses the dialog is set only afterwards.
        printer->print(view->viewer()->pageSource(), view->viewer()->currentPage());
        QTimer::singleShot(1200, &window, [&window, dir, done] {
          QDialog* dialog = nullptr;
          // The dialog belongs to the printer and is not handed out, so it is sought by class name
          // among the visible top-level windows. If several match, the last one is taken.
          for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("QPrintDialog"))
              dialog = qobject_cast<QDialog*>(top);
          }
          const QString path = QDir(dir).filePath(QStringLiteral("print-dialog.png"));
          if (dialog != nullptr && window.screen()->grabWindow(0).save(path)) {
            std::cout << path.toStdString() << '\n';
          }
          // Rejected rather than accepted, so the dialog ends as if cancelled. The 300 ms after it
          // let it leave the screen before the next stage.
          if (dialog != nullptr) dialog->reject();
          QTimer::singleShot(300, &window, [done] { done(); });
        });
      });
    });
  });
}

// The workspace's states with a document: the drop error, the open document
// with a pinned placement, signing; then the settings page.
void workspaceThenSettings(QWidget& window, const QString& dir, const QString& document,
                           const QString& signedPdf, const QString& changedPdf,
                           const QString& manual) {
  // The error is written straight into the state, with no file dropped. The text comes before the
  // loading state, so it is there when the error is shown.
  auto& state = direzezoz::documentState();
  state.documentError = direzezoz::dropZoneText("File must be in PDF format");
  state.documentLoadingState = direzezoz::LoadingState::error;
  QTimer::singleShot(300, &window, [&window, dir, document, signedPdf, changedPdf, manual] {
    save(window, dir, QStringLiteral("drop-error"));
    // The certificate is put in place before the document opens, so the token panel has a card to
    // show beside it and to take the focus later.
    reviewCertificate();
    (void)direzezoz::DocumentSession::open(document);
    QTimer::singleShot(1500, &window, [&window, dir, signedPdf, changedPdf, manual] {
      // Set only after the document has had 1500 ms to open, then given 700 ms to be drawn.
      direzezoz::placementState().signaturePlacement =
          direzezoz::SignaturePlacement{1, 300, 640, 250, 40};
      QTimer::singleShot(700, &window, [&window, dir, signedPdf, changedPdf, manual] {
        save(window, dir, QStringLiteral("document"));
        // Where the keyboard is: the ring on the certificate's Sign. Focus
        // shows only in the active window, which Xvfb has no manager to pick.
        window.activateWindow();
        if (auto* card = window.findChild<direzezoz::CertificateCard*>()) {
          // The Tab reason makes the focus count as reached from the keyboard, which a style may
          // need in order to draw the ring.
          if (QWidget* sign = card->actionWidget()) sign->setFocus(Qt::TabFocusReason);
        }
        // Activation arrives as an event, so the wait has to keep processing events instead of
        // sleeping. It gives up after a second and the picture is taken anyway, so a screen that
        // never activates the window cannot stall the run.
        QElapsedTimer waited;
        waited.start();
        while (!window.isActiveWindow() && waited.elapsed() < 1000) QApplication::processEvents();
        QApplication::processEvents();
        save(window, dir, QStringLiteral("document-focus"));
        // "2A" is the serial reviewCertificate gave the only certificate on show; another key
        // would leave its card unchanged.
        direzezoz::signingState().signingStates = QMap<QString, direzezoz::SigningState>{
            {QStringLiteral("2A"), direzezoz::SigningState::signing}};
        QTimer::singleShot(300, &window, [&window, dir, signedPdf, changedPdf, manual] {
          save(window, dir, QStringLiteral("signing"));
          // Cleared here so the signing mark does not reach the panel pictures, and again after
          // them for the states panelStates leaves behind.
          direzezoz::clearSigningState();
          panelStates(window, dir, [&window, dir, signedPdf, changedPdf, manual] {
            direzezoz::clearSigningState();
            signedDocumentPictures(window, dir, signedPdf, [&window, dir, changedPdf, manual] {
              changedDocumentPictures(window, dir, changedPdf, [&window, dir, manual] {
                readerPictures(window, dir, manual, [&window, dir] {
                  // The document is closed before the batch pictures, and so before
                  // settingsThenQuit takes the start screen.
                  direzezoz::DocumentSession::close();
                  batchStates(window, dir, [&window, dir] { settingsThenQuit(window, dir); });
                });
              });
            });
          });
        });
      });
    });
  });
}

}  // namespace

void ReviewCapture::prepare(direzezoz::DesktopOptions& options) const {
  if (!failStartup) return;
  // The co_return after the throw is never reached but makes the lambda a coroutine. The exception
  // is therefore kept in the task and comes out where the task is awaited, as a real start-up
  // failure would; without it the call itself would throw.
  options.steps.initializeTokenPlatform = []() -> QCoro::Task<void> {
    throw std::runtime_error("NCryptOpenStorageProvider failed: -2146893802 (injected for review)");
    co_return;
  };
}

// Must be called before bootstrapFinished is emitted, since the connection made here would miss an
// earlier signal and only the splash would be saved.
void ReviewCapture::start(direzezoz::MainWindow& window, direzezoz::DirEzezozApp& root) const {
  QDir().mkpath(directory);
  // The fields are copied so that the callbacks do not hold this object, which may be gone by the
  // time start-up finishes.
  const QString dir = directory;
  const QString reviewDocument = document;
  const QString reviewSigned = signedDocument;
  const QString reviewChanged = changedDocument;
  const QString reviewManual = manual;
  // Drawn at once, before the start-up sequence has had a turn of the loop.
  save(window, dir, QStringLiteral("splash"));
  QObject::connect(
      &root, &direzezoz::DirEzezozApp::bootstrapFinished, &window,
      [&window, &root, dir, reviewDocument, reviewSigned, reviewChanged, reviewManual] {
        // Let the frame settle (theme, language) before each picture.
        QTimer::singleShot(
            300, &window,
            [&window, &root, dir, reviewDocument, reviewSigned, reviewChanged, reviewManual] {
              // A failed start-up has no workspace to show, so the error is the last picture. The
              // exit code is 0 here too, since a picture of the failure is a completed run.
              if (!root.ready()) {
                save(window, dir, QStringLiteral("error"));
                QCoreApplication::exit(0);
                return;
              }
              save(window, dir, QStringLiteral("home"));
              // Without a main document the signed, changed and manual PDFs are not shown either,
              // even if they were given.
              if (reviewDocument.isEmpty()) {
                settingsThenQuit(window, dir);
              } else {
                workspaceThenSettings(window, dir, reviewDocument, reviewSigned, reviewChanged,
                                      reviewManual);
              }
            });
      });
}

}  // namespace velmora::runner
