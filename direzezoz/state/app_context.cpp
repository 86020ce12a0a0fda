#include "state/app_context.hpp"

#include <stdexcept>

namespace velmora::direzezoz {
namespace {

// The context in use, and the serial the next one takes. Touched on the UI
// thread only, where contexts are made and torn down.
AppContext* gCurrent = nullptr;
quint64 gLastSerial = 0;

}  // namespace

AppContext::Registration::Registration(AppContext* context) {
  if (gCurrent != nullptr) throw std::logic_error("an application context already exists");
  gCurrent = context;
}

AppContext::Registration::~Registration() { gCurrent = nullptr; }

AppContext::AppContext() : serial_(++gLastSerial) {
  loadWorkers.setMaxThreadCount(1);
  batchWorkers.setMaxThreadCount(1);
  extensionWorkers.setMaxThreadCount(1);
}

// The pools go first and wait for their running tasks; then the hooks and
// the state those tasks report into.
AppContext::~AppContext() = default;

AppContext& AppContext::current() {
  if (gCurrent == nullptr) throw std::logic_error("no application context");
  return *gCurrent;
}

bool AppContext::exists() { return gCurrent != nullptr; }

ContextLifetime AppContext::lifetime() { return ContextLifetime(current().serial_); }

bool ContextLifetime::holds() const { return gCurrent != nullptr && gCurrent->serial_ == serial_; }

bool AppContext::stillLatest(LatestRequest AppContext::*requests, LatestRequest::Ticket ticket) {
  return gCurrent != nullptr && (gCurrent->*requests).isLatest(ticket);
}

TokenState& tokenState() { return AppContext::current().token; }
DocumentState& documentState() { return AppContext::current().document; }
PlacementState& placementState() { return AppContext::current().placement; }
SigningStates& signingState() { return AppContext::current().signing; }
BatchState& batchState() { return AppContext::current().batch; }

}  // namespace velmora::direzezoz
