#pragma once

// The running or last batch: counters and the summary. Process-wide
// observables on the UI thread.

#include <QProperty>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

struct BatchState {
  QProperty<bool> batchActive{false};
  QProperty<int> batchTotal{0};
  QProperty<int> batchProcessed{0};
  QProperty<int> batchSignedCount{0};
  QProperty<int> batchDegradedCount{0};
  QProperty<int> batchFailedCount{0};
  QProperty<std::optional<QString>> batchResultMessage;
  QProperty<QString> batchCurrentFile;  // the file being signed, for the progress view
};

BatchState& batchState();

void clearBatchState();

}  // namespace velmora::direzezoz
