#include "review_capture.hpp"

#include "document/document_service.hpp"
#include "document/drop_target_view.hpp"
#include "preferences_menu.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <iostream>
#include <stdexcept>

namespace velmora::runner {
namespace {

void save(QWidget& window, const QString& directory, const QString& name) {
  const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
  if (!window.grab().save(path)) {
    std::cerr << "could not write " << path.toStdString() << '\n';
  } else {
    std::cout << path.toStdString() << '\n';
  }
}

// The settings page, then the end.
void settingsThenQuit(QWidget& window, const QString& dir) {
  direzezoz::openPreferencesNow();
  QTimer::singleShot(600, &window, [&window, dir] {
    save(window, dir, QStringLiteral("settings"));
    QCoreApplication::exit(0);
  });
}

// A valid certificate to name the placeholder: the pictures show the
// workspace as a signer with a token sees it.
void reviewCertificate() {
  sigcard::QesCertificate::Fields fields;
  fields.subjectCN = "Ana Petrović";
  fields.serialNumber = {0x2A};
  fields.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24);
  fields.notAfter = std::chrono::system_clock::now() + std::chrono::hours(24 * 365);
  direzezoz::tokenState().certificates = QList<direzezoz::CertificateInfo>{
      direzezoz::CertificateInfo::fromCertificate(sigcard::QesCertificate(fields))};
  direzezoz::tokenState().tokenSearchState = direzezoz::TokenSearchState::found;
}

// The workspace's states with a document: the drop error, the open document
// with a pinned placement, signing; then the settings page.
void workspaceThenSettings(QWidget& window, const QString& dir, const QString& document) {
  auto& state = direzezoz::documentState();
  state.documentError = direzezoz::dropZoneText("File must be in PDF format");
  state.documentLoadingState = direzezoz::LoadingState::error;
  QTimer::singleShot(300, &window, [&window, dir, document] {
    save(window, dir, QStringLiteral("drop-error"));
    reviewCertificate();
    (void)direzezoz::loadFile(document);
    QTimer::singleShot(1500, &window, [&window, dir] {
      direzezoz::placementState().signaturePlacement =
          direzezoz::SignaturePlacement{1, 300, 640, 250, 40};
      QTimer::singleShot(700, &window, [&window, dir] {
        save(window, dir, QStringLiteral("document"));
        direzezoz::signingState().signingStates =
            QMap<QString, direzezoz::SigningState>{{QStringLiteral("2A"), direzezoz::SigningState::signing}};
        QTimer::singleShot(300, &window, [&window, dir] {
          save(window, dir, QStringLiteral("signing"));
          direzezoz::clearSigningState();
          direzezoz::clearFile();
          settingsThenQuit(window, dir);
        });
      });
    });
  });
}

}  // namespace

void ReviewCapture::prepare(direzezoz::DesktopOptions& options) const {
  if (!failStartup) return;
  options.steps.initializeTokenPlatform = []() -> QCoro::Task<void> {
    throw std::runtime_error("NCryptOpenStorageProvider failed: -2146893802 (injected for review)");
    co_return;
  };
}

void ReviewCapture::start(direzezoz::MainWindow& window, direzezoz::DirEzezozApp& root) const {
  QDir().mkpath(directory);
  const QString dir = directory;
  const QString reviewDocument = document;
  // Drawn at once, before the start-up sequence has had a turn of the loop.
  save(window, dir, QStringLiteral("splash"));
  QObject::connect(&root, &direzezoz::DirEzezozApp::bootstrapFinished, &window,
                   [&window, &root, dir, reviewDocument] {
                     // Let the frame settle (theme, language) before each picture.
                     QTimer::singleShot(300, &window, [&window, &root, dir, reviewDocument] {
                       if (!root.ready()) {
                         save(window, dir, QStringLiteral("error"));
                         QCoreApplication::exit(0);
                         return;
                       }
                       save(window, dir, QStringLiteral("home"));
                       if (reviewDocument.isEmpty()) {
                         settingsThenQuit(window, dir);
                       } else {
                         workspaceThenSettings(window, dir, reviewDocument);
                       }
                     });
                   });
}

}  // namespace velmora::runner
