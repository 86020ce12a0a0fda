// Benchmark (not a test): a large PDF dropped on the document workspace on
// the offscreen platform. Reports the time until the first page is painted,
// the time per pointer move over a page while the signature ghost follows it
// (and that no page was rendered again meanwhile), and the process's peak
// memory next to the file's size. The side panel's thumbnails are open
// (their own helper draws the rows in view meanwhile) unless told otherwise.
//
//   workspace-bench [PAGES] [--without-panel]   (default 380 pages, about 34 MB)

#include "state/app_context.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/page_thumbnails.hpp"
#include "views/document/pdf_viewer.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace velmora;
using namespace velmora::direzezoz;

namespace {

// Pages of text with a photograph-like (incompressible) image on each.
void writeDocument(const QString& path, int pages) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(72);
  QPainter painter(&writer);
  QRandomGenerator random(42);
  QImage image(330, 250, QImage::Format_RGB32);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = random.generate() | 0xFF000000u;
    }
    painter.drawImage(QRectF(60, 420, 360, 280), image);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 11));
    for (int row = 0; row < 30; ++row) {
      painter.drawText(QPointF(60, 70 + row * 11),
                       QStringLiteral("Page %1, clause %2: the parties agree to the terms set out "
                                      "in the schedule attached to this agreement.")
                           .arg(page + 1)
                           .arg(row + 1));
    }
  }
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peak of the render helpers this process started and that still run
// (the pages are drawn there, beside the document's own copy of the bytes).
double helpersPeakMegabytes() {
  double total = 0;
  const QString parent = QString::number(QCoreApplication::applicationPid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString line = QString::fromLatin1(stat.readAll());
    // pid (name) state ppid ...: the name may hold spaces, so split after it.
    const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (!line.contains(QStringLiteral("(direzezoz-rende")) || fields.size() < 2 ||
        fields[1] != parent) {
      continue;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(entry));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& row : status.readAll().split('\n')) {
      if (row.startsWith("VmHWM:")) total += row.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  int pages = 380;
  bool withPanel = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--without-panel") == 0) {
      withPanel = false;
    } else {
      pages = std::atoi(argv[i]);
    }
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.pdf"));
  writeDocument(path, pages);
  const double fileMegabytes = static_cast<double>(QFile(path).size()) / (1024.0 * 1024.0);
  const double baseline = peakMegabytes();
  AppContext context;

  sigcard::QesCertificate::Fields fields;
  fields.subjectCN = "Bench Signer";
  fields.serialNumber = {1};
  fields.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24);
  fields.notAfter = std::chrono::system_clock::now() + std::chrono::hours(24 * 300);
  tokenState().certificates =
      QList<CertificateInfo>{CertificateInfo::fromCertificate(sigcard::QesCertificate(fields))};

  DropZonePanel panel;
  panel.resize(1200, 900);
  NavigationPanel* navigation = panel.documentView()->navigationPanel();
  // As a reader who keeps the panel open finds it: open before the drop.
  navigation->setVisible(withPanel);
  panel.show();
  QTest::qWait(10);

  QElapsedTimer clock;
  clock.start();
  panel.loadDroppedPaths({path});
  PdfViewer* viewer = panel.documentView()->viewer();
  if (!QTest::qWaitFor([&] { return viewer->isPageCached(1); }, 60000)) {
    std::fprintf(stderr, "the first page never arrived\n");
    return 1;
  }
  viewer->viewport()->repaint();
  const double firstPaint = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  PageThumbnails* thumbnails = navigation->thumbnails();
  const auto thumbnailsInView = [&] {
    const auto [first, last] = thumbnails->visiblePages();
    if (first < 1) return false;
    for (int row = first; row <= last; ++row) {
      if (!thumbnails->isThumbnailDrawn(row)) return false;
    }
    return true;
  };
  double thumbnailsDrawn = -1;
  if (withPanel && QTest::qWaitFor(thumbnailsInView, 60000)) {
    thumbnailsDrawn = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
  QTest::qWait(200);  // the neighbours arrive

  // Pointer moves over the first page, each painted before the next.
  const int rendersBefore = viewer->renderCount();
  const QRectF page = viewer->pageRect(1);
  constexpr int kMoves = 600;
  clock.restart();
  for (int i = 0; i < kMoves; ++i) {
    const QPoint at(static_cast<int>(page.left() + 20 + (i % 300)),
                    static_cast<int>(page.top() + 20 + (i % 200)));
    QTest::mouseMove(viewer->viewport(), at);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  const double perMove = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kMoves;
  const int rerendered = viewer->renderCount() - rendersBefore;

  std::printf("document           %d pages, %.1f MB\n", viewer->pageCount(), fileMegabytes);
  std::printf("first page painted %.0f ms (target <= 1000 ms)\n", firstPaint);
  if (withPanel) {
    const auto [first, last] = thumbnails->visiblePages();
    std::printf(
        "side panel         open: thumbnails %d-%d in view drawn at %.0f ms, %d pages asked for\n",
        first, last, thumbnailsDrawn, static_cast<int>(thumbnails->requestedPages().size()));
  } else {
    std::printf("side panel         closed\n");
  }
  std::printf(
      "pointer move       %.3f ms each with the ghost (target <= 4 ms), pages re-rendered: %d\n",
      perMove, rerendered);
  std::printf(
      "peak memory        %.0f MB (%.0f MB before the drop; target <= file + 150 = %.0f MB)\n",
      peakMegabytes(), baseline, fileMegabytes + 150);
  std::printf("render helpers     %.0f MB peak (processes of their own, the document mapped)\n",
              helpersPeakMegabytes());
  return 0;
}
