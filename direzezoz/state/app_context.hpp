#pragma once

// The application's context: what the window's services and views share for
// one run. The state they observe, the workers that keep files and the
// network off the UI thread, and the questions the services put to the user.
//
// Whoever runs the application makes one: the program's main, and each test
// for itself, so that no test sees another's state. Its members are torn down
// in reverse order: the workers first (each waits for its running task), then
// the state. There is no other process-wide instance of any of them; the
// accessors (tokenState(), documentState(), …) read the context in use.

#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/service_reachability.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"

#include <QProperty>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

class QWidget;

namespace velmora::direzezoz {

// The questions the services and views put to the user, answered by the view
// layer (dialogs in the window) or by a test. A question nobody answers is a
// cancel.
struct DialogHooks {
  // Where to save a signed copy: the suggested path in, the chosen path out
  // (empty: cancelled).
  std::function<QString(const QString& suggestedPath)> savePath;
  // A protected document's password, or nothing when the user cancels;
  // `wrongBefore` when the last one did not open the file.
  std::function<std::optional<QString>(const QString& fileName, bool wrongBefore)> documentPassword;
  // Whether to sign over signatures that do not hold up (their signers).
  std::function<bool(QWidget* context, const QStringList& signers)> failedSignatures;
  // Where to save a batch's report.
  std::function<QString(QWidget* parent, const QString& suggested)> reportPath;
};

// Newest-wins requests: a worker's answer counts only while no later request
// was made in the same context. A ticket of a context that has gone never
// counts, so an answer arriving late cannot land in a later context's state.
class LatestRequest {
 public:
  struct Ticket {
    quint64 context = 0;
    quint64 number = 0;
  };
  explicit LatestRequest(quint64 context) : context_(context) {}
  Ticket take() { return {context_, ++latest_}; }
  // The request in force, without making a new one: it stays the latest
  // until a later request is made or this one is invalidated.
  Ticket current() const { return {context_, latest_.load()}; }
  void invalidate() { ++latest_; }
  bool isLatest(Ticket ticket) const {
    return ticket.context == context_ && ticket.number == latest_.load();
  }

 private:
  quint64 context_;
  std::atomic<quint64> latest_{0};
};

// Whether the context in use when this was taken still is. A coroutine takes
// one before its first wait and checks it after every wait before it touches
// state again: an answer that comes after its context has gone is dropped,
// never written into freed state or into a later context.
class ContextLifetime {
 public:
  explicit ContextLifetime(quint64 serial) : serial_(serial) {}
  bool holds() const;

 private:
  quint64 serial_;
};

class AppContext {
 public:
  // Becomes the context in use. Only one exists at a time: a second is a
  // programming error (std::logic_error).
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // The context in use; std::logic_error when there is none.
  static AppContext& current();
  static bool exists();
  // The lifetime of the context in use.
  static ContextLifetime lifetime();
  // Whether `ticket` is still the newest of `requests` in the context in use:
  // false once its own context has gone.
  static bool stillLatest(LatestRequest AppContext::*requests, LatestRequest::Ticket ticket);

 private:
  // First: the state's bindings may read the context while it is built.
  struct Registration {
    explicit Registration(AppContext* context);
    ~Registration();
  } registration_{this};
  const quint64 serial_;
  friend class ContextLifetime;

 public:
  // State, read and written on the UI thread.
  TokenState token;
  DocumentState document;
  PlacementState placement;
  SigningStates signing{document};
  BatchState batch;
  QProperty<std::optional<ServiceReachability>> serviceStatus;  // absent before the first check
  // The documents last opened or saved, most recent first (services/recent_files).
  QProperty<QStringList> recentFiles;

  DialogHooks dialogs;

  // Newest-wins counters of the document loads and the service checks.
  LatestRequest documentLoads{serial_};
  LatestRequest serviceChecks{serial_};

  // Workers, after the state: they stop before it goes. One at a time for
  // files (a load, a batch, an extension), so they never race on a file.
  QThreadPool loadWorkers;
  QThreadPool batchWorkers;
  QThreadPool extensionWorkers;
  QThreadPool probeWorkers;
  // What the pages' panels read beside the viewer (the outline, a second
  // render helper started): nothing written, any number at once.
  QThreadPool viewWorkers;
};

}  // namespace velmora::direzezoz
