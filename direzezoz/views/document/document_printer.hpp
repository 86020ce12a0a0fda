#pragma once

// File → Print…: what the viewer shows, on paper or into a PDF file. Qt's
// print dialog asks for the printer, the pages (all, a list of ranges, the
// current one), the copies and their order; then a worker thread draws each
// chosen page through a render helper of its own (a second helper over the
// same sealed bytes, so the viewer never queues behind the printer) and
// paints it onto the printer, with a progress dialog that can cancel.
//
// A page is drawn as the viewer draws it (the signatures' appearances, forms
// and annotations included) at the printer's resolution, fitted to the
// paper's printable area with its proportions kept, and turned a quarter
// when it lies the other way than the paper, as desktop readers do. Over the
// image go the page's words, invisible, each in its own box, so the text of
// a printed PDF file is the document's and can be searched and selected.
//
// What can go wrong is told: a page that cannot be drawn prints as an empty
// page with a note and is named at the end; a printer that refuses the job
// or a file that cannot be written fails the job in words. A PDF file is
// written whole or not at all: the job prints into a file of its own beside
// the chosen one and the chosen file is replaced only once that file reads
// back with every page in it, so a cancelled or failed job (a disk that
// filled up included: Qt's PDF writer does not notice) leaves the chosen
// file as it was. The open document is never printed over: the dialog
// proposes a name of its own beside it, and a job told to write the open
// file (by any path or link to it) refuses.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QPrinter;
class QProgressDialog;
class QWidget;

namespace velmora::direzezoz {

class PageSource;

// Every page went to the printer; `undrawn` (numbers from 1) printed as
// empty pages with a note.
struct PrintFinished {
  int sheets = 0;
  std::vector<int> undrawn;
};
// Stopped by the user after `sheets` sheets: nothing was handed on.
struct PrintCancelled {
  int sheets = 0;
};
// The printer or the file refused the job; `reason` in the interface language.
struct PrintFailed {
  QString reason;
};
using PrintOutcome = std::variant<PrintFinished, PrintCancelled, PrintFailed>;

// The words the user is told at the end (empty: nothing worth a message).
QString printOutcomeText(const PrintOutcome& outcome);

// The pages (from 0) a configured printer asks for, in the order they go to
// paper: the range (all, the ranges typed, the current page `currentPage`,
// from 1), the page order, and the copies the printer does not make itself
// (collated: the whole set again; else each page again). Pages past the
// document's end are left out.
std::vector<int> pagesToPrint(const QPrinter& printer, int pageCount, int currentPage);

// How finely a page is drawn for the printer: the printer's own resolution
// where the page's image fits the render helper's limit, else as fine as it
// allows (a poster-sized page is drawn coarser, never cut into pieces); at
// most kMaxPrintDpi, finer than any office printer puts toner down.
inline constexpr double kMaxPrintDpi = 600;
// A PDF file chosen in the print dialog is printed at this resolution: fine
// enough to print from again, a megabyte or so a page.
inline constexpr int kPdfFileDpi = 300;

// One print job, run on the calling thread (a worker's; a test's):
// `pages` from `source` onto `printer`, which it begins and ends. `progress`
// is called after each sheet (with the sheets done); `cancelled` is read
// before each, and a cancelled job aborts the printer. A PDF file's output
// is written to its chosen name only when the job finishes. `budget` is the
// time one page may take to draw. A PDF file chosen that is one of
// `keepUntouched` (the files open in the window), by whatever path or link,
// fails the job before anything is written.
PrintOutcome printPages(const PageSource& source, QPrinter& printer, const std::vector<int>& pages,
                        const std::atomic<bool>& cancelled,
                        const std::function<void(int sheets)>& progress,
                        std::chrono::milliseconds budget,
                        const std::vector<QString>& keepUntouched = {});

// The last step of a job printing into a PDF file: the file `printed` (the
// job's own) is read back and put at `chosen` whole when it opens as a PDF
// file as written (no table rebuilt) with exactly `done.sheets` pages; else
// the job fails and `chosen` stays as it was. `done` when put in place.
PrintOutcome handOverPrintedFile(const QString& printed, const QString& chosen,
                                 const PrintFinished& done);

// The name the print dialog proposes for a PDF file printed from the
// document at `documentPath`: "<name> (printed).pdf" beside it, or the first
// of its numbered names that is free, never the document itself.
QString printedFileName(const QString& documentPath);

class DocumentPrinter : public QObject {
  Q_OBJECT

 public:
  // How long one page may take to draw for the printer.
  static constexpr std::chrono::milliseconds kPageBudget{30000};

  // Dialogs and messages open over `window`.
  explicit DocumentPrinter(QWidget* window);
  // A running job is cancelled and waited for: at most the page being drawn.
  ~DocumentPrinter() override;

  // Asks with the print dialog, then prints what `source` holds (the pages
  // on show; `currentPage` from 1). Nothing while a job runs.
  void print(std::shared_ptr<const PageSource> source, int currentPage);
  // Prints without asking, on `printer` as it is configured (tests; a
  // caller with its own dialog): the pages of `pagesToPrint`.
  void start(std::shared_ptr<const PageSource> source, std::shared_ptr<QPrinter> printer,
             int currentPage);
  bool busy() const { return job_ != nullptr; }
  // Stops the running job after the page being drawn.
  void cancel();

  // The last job's outcome (PrintFinished with no sheets before any job).
  const PrintOutcome& lastOutcome() const { return outcome_; }
  // The progress dialog of the running job (null when none). It stays until
  // the job ends: cancelled, it says it stops after the page being drawn.
  QProgressDialog* progressDialog() const;
  // Whether the outcome's words open in a message box (they do by default).
  void setShowsOutcome(bool shows) { showsOutcome_ = shows; }

 signals:
  void busyChanged(bool busy);
  void finished();

 private:
  struct Job;
  void finish(const PrintOutcome& outcome);

  QWidget* window_;
  bool asking_ = false;  // the print dialog is open
  std::unique_ptr<Job> job_;
  QPointer<QProgressDialog> progress_;
  PrintOutcome outcome_;
  bool showsOutcome_ = true;
};

}  // namespace velmora::direzezoz
