#include "views/document/document_printer.hpp"

#include "devlog/dev_log.hpp"
#include "files/new_copy.hpp"
#include "files/qt_file_paths.hpp"
#include "pdf/pdf_document.hpp"
#include "render_helper/render_protocol.hpp"
#include "services/page_source.hpp"
#include "state/document_state.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMessageBox>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace velmora::direzezoz {
namespace {

QString printText(const char* english) {
  return QCoreApplication::translate("DocumentPrinter", english);
}

// The face the invisible words are set in. TrueType, so that the PDF writer
// embeds it with its map back to the letters (a face it cannot embed would
// be written as outlines, and the words would be lost); one every desktop
// has, then its usual stand-ins.
QFont wordFont() {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("FreeSans"), QStringLiteral("Noto Sans")});
  // Large and unhinted: its measures scale to any box without rounding.
  font.setPixelSize(100);
  font.setHintingPreference(QFont::PreferNoHinting);
  // Letter by letter as the document has them: no ligature may stand for two
  // letters, which a text reader would then read as one.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// The page's words over its image, each set in its box (page points): the
// font as high as the box, stretched along the way the letters run to the
// box's length, painted with no colour at all.
void drawWords(QPainter& painter, const PageText& text) {
  const QFont font = wordFont();
  const QFontMetricsF metrics(font, painter.device());
  const double height = metrics.ascent() + metrics.descent();
  if (height <= 0) return;
  painter.setFont(font);
  painter.setPen(QPen(QColor(0, 0, 0, 0)));
  for (const PageWord& word : text.words) {
    const QRectF& box = word.box;
    if (word.text.trimmed().isEmpty() || !box.isValid()) continue;
    const double advance = metrics.horizontalAdvance(word.text);
    if (advance <= 0) continue;
    painter.save();
    double along = box.width();
    double across = box.height();
    switch (word.direction) {
      case PageWord::Direction::leftToRight:
        painter.translate(box.topLeft());
        break;
      case PageWord::Direction::topToBottom:
        painter.translate(box.topRight());
        painter.rotate(90);
        std::swap(along, across);
        break;
      case PageWord::Direction::rightToLeft:
        painter.translate(box.bottomRight());
        painter.rotate(180);
        break;
      case PageWord::Direction::bottomToTop:
        painter.translate(box.bottomLeft());
        painter.rotate(-90);
        std::swap(along, across);
        break;
    }
    painter.scale(along / advance, across / height);
    // The space after a word goes with it, past its box: a reader of the
    // printed file then parts the words where the document does, however
    // close their boxes stand.
    painter.drawText(QPointF(0, metrics.ascent()),
                     word.spaceAfter ? word.text + QLatin1Char(' ') : word.text);
    painter.restore();
  }
}

// Where a page that could not be drawn would have been: a note, so that the
// sheet is not taken for a blank page of the document.
void drawNote(QPainter& painter, const QRectF& page, int pageNumber) {
  QFont font;
  font.setPixelSize(std::max(6, static_cast<int>(std::min(page.width(), page.height()) / 30)));
  painter.setFont(font);
  painter.setPen(QColor(0x55, 0x55, 0x55));
  painter.drawText(page.adjusted(page.width() / 10, 0, -page.width() / 10, 0),
                   Qt::AlignCenter | Qt::TextWordWrap,
                   printText("Page %1 could not be drawn for printing.").arg(pageNumber));
}

// One page on the sheet the printer has begun; false when it could not be
// drawn (the sheet then holds the note).
bool drawPage(QPainter& painter, const QPrinter& printer, const PageSource& source, int index,
              std::chrono::milliseconds budget) {
  const QSizeF points = source.pagePointSize(index);
  // The painter starts at the printable area's corner, in the printer's dots.
  const QSizeF area = printer.pageRect(QPrinter::DevicePixel).size();
  if (points.isEmpty() || area.isEmpty()) return false;
  // A page lying the other way than the paper is turned a quarter, as
  // desktop readers print it: clockwise, its top to the sheet's right edge,
  // the way text readers follow the lines of a turned page in order.
  const bool landscapePage = points.width() > points.height();
  const bool landscapePaper = area.width() > area.height();
  const bool turned = points.width() != points.height() && landscapePage != landscapePaper;
  const QSizeF onPaper = turned ? points.transposed() : points;
  const double dotsPerPoint =
      std::min(area.width() / onPaper.width(), area.height() / onPaper.height());

  // The image at the sheet's own dots, within the helper's limit.
  const double pixelsPerPoint = std::min(
      {dotsPerPoint, kMaxPrintDpi / 72.0,
       static_cast<double>(render::kMaxImageSide) / std::max(points.width(), points.height())});
  const QSize pixels(std::max(1, static_cast<int>(std::floor(points.width() * pixelsPerPoint))),
                     std::max(1, static_cast<int>(std::floor(points.height() * pixelsPerPoint))));

  painter.save();
  painter.translate(area.width() / 2, area.height() / 2);
  if (turned) painter.rotate(90);
  painter.scale(dotsPerPoint, dotsPerPoint);
  painter.translate(-points.width() / 2, -points.height() / 2);
  const QRectF page(QPointF(0, 0), points);

  QImage image = source.render(index, pixels, budget);
  const bool drawn = !image.isNull();
  if (drawn) {
    // Opaque already (drawn on white paper): no mask for the printer to carry.
    image.convertTo(QImage::Format_RGB32);
    painter.drawImage(page, image);
    image = QImage();
    if (const auto text = source.text(index, budget)) drawWords(painter, *text);
  } else {
    drawNote(painter, page, index + 1);
  }
  painter.restore();
  return drawn;
}

QString printerRefused(const QPrinter& printer) {
  return printer.printerName().isEmpty()
             ? printText("The printer refused the job.")
             : printText("The printer “%1” refused the job.").arg(printer.printerName());
}

QString fileRefused(const QString& path, const QString& why) {
  return printText("The file “%1” could not be written: %2")
      .arg(QDir::toNativeSeparators(path), why);
}

// Whether `chosen` names one of `files` (by the same path, another path, a
// link or a hard link to it).
bool isOneOf(const QString& chosen, const std::vector<QString>& files) {
  const std::filesystem::path target = files::pathOf(chosen);
  for (const QString& file : files) {
    if (file.isEmpty()) continue;
    std::error_code error;
    if (std::filesystem::equivalent(target, files::pathOf(file), error)) return true;
  }
  return false;
}

// Qt's progress dialog hides itself when cancelled (its button, Escape, the
// window's close button), while the job goes on drawing its page: this one
// stays, saying that it stops, until the job ends and hides it.
class PrintProgress : public QProgressDialog {
 public:
  explicit PrintProgress(QWidget* parent) : QProgressDialog(parent) {
    QObject::disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    // A button of its own, which Cancel leaves shown (disabled). Qt's is let
    // go first, and with it its Escape shortcut: two would be ambiguous, and
    // Escape would do nothing.
    setCancelButton(nullptr);
    auto* stop = new QPushButton(printText("Cancel"), this);
    stop->setObjectName(QStringLiteral("cancelPrinting"));
    setCancelButton(stop);
  }
  void reject() override { emit canceled(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    emit canceled();
  }
};

}  // namespace

QString printOutcomeText(const PrintOutcome& outcome) {
  if (const auto* failed = std::get_if<PrintFailed>(&outcome)) return failed->reason;
  if (const auto* done = std::get_if<PrintFinished>(&outcome); done && !done->undrawn.empty()) {
    QStringList numbers;
    for (const int number : done->undrawn) numbers.append(QString::number(number));
    if (done->undrawn.size() == 1) {
      return printText(
                 "Page %1 could not be drawn. It was printed as an empty page with a note; "
                 "the other pages were printed.")
          .arg(numbers.front());
    }
    return printText(
               "Pages %1 could not be drawn. They were printed as empty pages with a note; "
               "the other pages were printed.")
        .arg(numbers.join(QStringLiteral(", ")));
  }
  return {};
}

std::vector<int> pagesToPrint(const QPrinter& printer, int pageCount, int currentPage) {
  std::vector<int> chosen;
  const auto take = [&](int from, int to) {
    for (int number = std::max(1, from); number <= std::min(to, pageCount); ++number) {
      chosen.push_back(number - 1);
    }
  };
  switch (printer.printRange()) {
    case QPrinter::CurrentPage:
      take(currentPage, currentPage);
      break;
    case QPrinter::PageRange: {
      const QPageRanges ranges = printer.pageRanges();
      if (ranges.isEmpty()) {
        take(printer.fromPage(), printer.toPage());
      } else {
        for (const QPageRanges::Range& range : ranges.toRangeList()) take(range.from, range.to);
      }
      break;
    }
    case QPrinter::AllPages:
    case QPrinter::Selection:
      take(1, pageCount);
      break;
  }
  if (printer.pageOrder() == QPrinter::LastPageFirst) std::reverse(chosen.begin(), chosen.end());
  // A printer that makes copies itself is given one set and the count.
  const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  if (copies == 1) return chosen;
  std::vector<int> sheets;
  sheets.reserve(chosen.size() * static_cast<std::size_t>(copies));
  if (printer.collateCopies()) {
    for (int copy = 0; copy < copies; ++copy)
      sheets.insert(sheets.end(), chosen.begin(), chosen.end());
  } else {
    for (const int page : chosen)
      sheets.insert(sheets.end(), static_cast<std::size_t>(copies), page);
  }
  return sheets;
}

PrintOutcome printPages(const PageSource& source, QPrinter& printer, const std::vector<int>& pages,
                        const std::atomic<bool>& cancelled,
                        const std::function<void(int sheets)>& progress,
                        std::chrono::milliseconds budget,
                        const std::vector<QString>& keepUntouched) {
  if (pages.empty())
    return PrintFailed{printText("None of the pages asked for is in the document.")};
  // A PDF file is printed into a folder of the job's own beside the chosen
  // file (on its disk, so that running out of room there shows before the
  // chosen file is touched), and put in the chosen place whole once the job
  // is done.
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  const QString chosenFile = printer.outputFileName();
  std::optional<QTemporaryDir> scratch;
  if (toFile) {
    if (chosenFile.isEmpty()) return PrintFailed{printText("No file was chosen to print into.")};
    // The open document is never replaced by a picture of itself.
    if (isOneOf(chosenFile, keepUntouched)) {
      return PrintFailed{
          printText("The file “%1” is the document being printed; choose another file to "
                    "print into.")
              .arg(QDir::toNativeSeparators(chosenFile))};
    }
    scratch.emplace(
        QFileInfo(chosenFile).absoluteDir().filePath(QStringLiteral(".printing-XXXXXX")));
    if (!scratch->isValid()) {
      return PrintFailed{
          fileRefused(chosenFile, printText("no file for the pages could be made in its folder"))};
    }
    printer.setOutputFileName(scratch->filePath(QStringLiteral("printed.pdf")));
  }
  // The printer is handed back as it was set up.
  struct NameBack {
    QPrinter& printer;
    bool toFile;
    QString name;
    ~NameBack() {
      if (toFile) printer.setOutputFileName(name);
    }
  } nameBack{printer, toFile, chosenFile};

  QPainter painter;
  if (!painter.begin(&printer)) {
    return PrintFailed{toFile ? fileRefused(chosenFile, printText("it could not be opened"))
                              : printerRefused(printer)};
  }
  int sheets = 0;
  std::set<int> undrawn;
  for (const int index : pages) {
    if (cancelled.load()) break;
    if (sheets > 0 && !printer.newPage()) {
      printer.abort();
      painter.end();
      return PrintFailed{toFile ? fileRefused(chosenFile, printText("a page could not be added"))
                                : printerRefused(printer)};
    }
    if (!drawPage(painter, printer, source, index, budget)) {
      devlog::log("printing: page " + std::to_string(index + 1) + " could not be drawn", "print");
      undrawn.insert(index + 1);
    }
    ++sheets;
    if (progress) progress(sheets);
  }
  if (cancelled.load()) {
    printer.abort();
    painter.end();
    return PrintCancelled{sheets};
  }
  if (!painter.end()) {
    return PrintFailed{toFile
                           ? fileRefused(chosenFile, printText("the pages could not be finished"))
                           : printerRefused(printer)};
  }
  PrintFinished done{sheets, std::vector<int>(undrawn.begin(), undrawn.end())};
  if (toFile) return handOverPrintedFile(printer.outputFileName(), chosenFile, done);
  return done;
}

PrintOutcome handOverPrintedFile(const QString& printed, const QString& chosen,
                                 const PrintFinished& done) {
  QFile file(printed);
  if (!file.open(QIODevice::ReadOnly)) return PrintFailed{fileRefused(chosen, file.errorString())};
  const QByteArray bytes = file.readAll();
  file.close();
  const BytesView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
  // Qt's PDF writer goes on when a write fails (a full disk) and ends as if
  // all went well: the file is read back before it may stand for the pages.
  // A file cut short loses its table of objects (written last), which a
  // reader would rebuild; its pages would be missing.
  bool whole = false;
  try {
    const auto document = pdf::PdfDocument::open(view);
    whole = !document->wasRecovered() && document->pageCount() == done.sheets;
  } catch (const std::exception& error) {
    devlog::log(std::string("printing: the printed file does not read back: ") + error.what(),
                "print");
  }
  if (!whole) {
    return PrintFailed{fileRefused(
        chosen, printText("the printed pages did not all reach the disk (is it full?)"))};
  }
  try {
    files::replaceWhole(files::pathOf(chosen), view);
  } catch (const std::exception& error) {
    return PrintFailed{fileRefused(chosen, QString::fromLocal8Bit(error.what()))};
  }
  return done;
}

QString printedFileName(const QString& documentPath) {
  return files::textOf(
      files::firstFreeCopyName(files::pathOf(documentPath), std::nullopt, "printed"));
}

struct DocumentPrinter::Job {
  std::shared_ptr<const PageSource> source;
  std::shared_ptr<QPrinter> printer;   // the worker's while it runs
  std::vector<QString> keepUntouched;  // the files open in the window
  std::atomic<bool> cancelled{false};
  std::thread worker;

  ~Job() {
    cancelled = true;
    if (worker.joinable()) worker.join();
  }
};

DocumentPrinter::DocumentPrinter(QWidget* window) : QObject(window), window_(window) {
  setObjectName(QStringLiteral("documentPrinter"));
}

DocumentPrinter::~DocumentPrinter() {
  if (progress_) progress_->deleteLater();
  job_.reset();
}

void DocumentPrinter::print(std::shared_ptr<const PageSource> source, int currentPage) {
  if (busy() || asking_ || !source || source->pageCount() == 0) return;
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  const QString name = documentState().fileName.value();
  if (!name.isEmpty()) printer->setDocName(QFileInfo(name).completeBaseName());
  // Left to itself, the dialog proposes the document's own name for a PDF
  // file, one "Yes" away from printing over it: a name of its own instead.
  // Setting it makes the printer a PDF writer; it is handed back to what it
  // was (the system's printer), which the dialog then offers first as before.
  if (const auto path = documentState().selectedFile.value(); path && !path->isEmpty()) {
    const QPrinter::OutputFormat format = printer->outputFormat();
    printer->setOutputFileName(printedFileName(*path));
    printer->setOutputFormat(format);
  }
  asking_ = true;
  auto* dialog = new QPrintDialog(printer.get(), window_);
  dialog->setObjectName(QStringLiteral("printDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, true);
  dialog->setOption(QAbstractPrintDialog::PrintCollateCopies, true);
  dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog->setMinMax(1, source->pageCount());
  // The printer lives as long as the dialog that points at it.
  connect(dialog, &QDialog::finished, this, [this, printer, source, currentPage](int result) {
    asking_ = false;
    if (result != QDialog::Accepted) return;
    // A file has no dots of its own: its pages are drawn as finely as
    // paper wants them, not at the PDF writer's nominal 1200 dpi.
    if (printer->outputFormat() == QPrinter::PdfFormat) printer->setResolution(kPdfFileDpi);
    start(source, printer, currentPage);
  });
  dialog->open();
}

void DocumentPrinter::start(std::shared_ptr<const PageSource> source,
                            std::shared_ptr<QPrinter> printer, int currentPage) {
  if (busy() || !source || !printer) return;
  const std::vector<int> pages = pagesToPrint(*printer, source->pageCount(), currentPage);
  auto job = std::make_unique<Job>();
  job->source = std::move(source);
  job->printer = std::move(printer);
  if (const auto path = documentState().selectedFile.value()) job->keepUntouched.push_back(*path);

  progress_ = new PrintProgress(window_);
  progress_->setObjectName(QStringLiteral("printProgress"));
  progress_->setWindowTitle(printText("Printing"));
  progress_->setAccessibleName(printText("Printing"));
  const int total = static_cast<int>(pages.size());
  const auto sheetText = [total](int sheet) {
    return printText("Printing sheet %1 of %2…").arg(std::min(sheet, total)).arg(total);
  };
  progress_->setLabelText(sheetText(1));
  progress_->setRange(0, std::max<int>(1, static_cast<int>(pages.size())));
  progress_->setValue(0);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  progress_->setWindowModality(Qt::WindowModal);
  connect(progress_, &QProgressDialog::canceled, this, &DocumentPrinter::cancel);
  progress_->show();

  Job* running = job.get();
  job_ = std::move(job);
  // The worker asks for its own helper over the same sealed bytes: starting
  // one takes a while, and the viewer goes on drawing with its own.
  running->worker = std::thread([this, running, pages, sheetText] {
    PrintOutcome outcome =
        PrintFailed{printText("The document could not be opened again for printing.")};
    if (const auto own = running->source->reopened()) {
      outcome = printPages(
          *own, *running->printer, pages, running->cancelled,
          [this, running, sheetText](int sheets) {
            QMetaObject::invokeMethod(
                this,
                [this, running, sheets, sheetText] {
                  if (!progress_ || running->cancelled.load()) return;
                  progress_->setValue(sheets);
                  progress_->setLabelText(sheetText(sheets + 1));
                },
                Qt::QueuedConnection);
          },
          kPageBudget, running->keepUntouched);
    }
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { finish(outcome); }, Qt::QueuedConnection);
  });
  emit busyChanged(true);
}

QProgressDialog* DocumentPrinter::progressDialog() const { return progress_; }

void DocumentPrinter::cancel() {
  if (!job_) return;
  job_->cancelled = true;
  if (!progress_) return;
  progress_->setLabelText(printText("Stopping after this page…"));
  if (auto* stop = progress_->findChild<QPushButton*>(QStringLiteral("cancelPrinting"))) {
    stop->setEnabled(false);
  }
}

void DocumentPrinter::finish(const PrintOutcome& outcome) {
  job_.reset();  // its worker has handed this over and is ending
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
  outcome_ = outcome;
  const QString words = printOutcomeText(outcome);
  if (showsOutcome_ && !words.isEmpty()) {
    const bool failed = std::holds_alternative<PrintFailed>(outcome);
    auto* box =
        new QMessageBox(failed ? QMessageBox::Critical : QMessageBox::Warning,
                        failed ? printText("Printing failed") : printText("Printed with gaps"),
                        words, QMessageBox::Ok, window_);
    box->setObjectName(QStringLiteral("printOutcome"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  emit busyChanged(false);
  emit finished();
}

}  // namespace velmora::direzezoz
