#pragma once

// The running or last batch: counters and the summary. Observables
// of the application's context, on the UI thread.

#include <QList>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::direzezoz {

enum class BatchOutcome { saved, degraded, failed, tokenAbort };

// What became of one file of the batch, for the details list.
struct BatchFileReport {
  QString sourcePath;
  std::optional<BatchOutcome> outcome;  // absent: the batch stopped before this file
  QString savedPath;                    // saved
  QString level;                        // degraded: the level reached, "PAdES-B-T"
  QStringList reasons;                  // degraded: why; failed, tokenAbort: the error
  friend bool operator==(const BatchFileReport&, const BatchFileReport&) = default;
};

struct BatchState {
  QProperty<bool> batchActive{false};
  QProperty<int> batchTotal{0};
  QProperty<int> batchProcessed{0};
  QProperty<int> batchSignedCount{0};
  QProperty<int> batchDegradedCount{0};
  QProperty<int> batchFailedCount{0};
  QProperty<std::optional<QString>> batchResultMessage;
  QProperty<QString> batchCurrentFile;             // the file being signed, for the progress view
  QProperty<QList<BatchFileReport>> batchReports;  // every file of the last batch, in order
  // The batch adds long-term proof to signed files instead of signing them.
  QProperty<bool> batchExtends{false};
};

// The application context's (state/app_context.hpp).
BatchState& batchState();

void clearBatchState();

}  // namespace velmora::direzezoz
