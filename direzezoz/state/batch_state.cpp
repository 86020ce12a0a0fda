/*
 * Resets the shared batch's flags, counters, summary and reports one property at a time, so a
 * watcher can run between two assignments.
 */
#include "state/batch_state.hpp"

namespace velmora::direzezoz {

void clearBatchState() {
  auto& state = batchState();
  state.batchActive = false;
  state.batchTotal = 0;
  state.batchProcessed = 0;
  state.batchSignedCount = 0;
  state.batchDegradedCount = 0;
  state.batchFailedCount = 0;
  state.batchResultMessage = std::nullopt;
  state.batchExtends = false;
  state.batchReports = QList<BatchFileReport>();
}

}  // namespace velmora::direzezoz
