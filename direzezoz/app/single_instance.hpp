#pragma once

// One window per user: a later start hands its files to the running program
// over a local socket in the user's private runtime folder, and ends.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <memory>

namespace velmora::direzezoz {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket in the user's runtime folder (XDG_RUNTIME_DIR, or Qt's
  // private per-user folder): other users can neither listen there nor
  // connect. Empty when there is no such folder: then nothing is shared.
  static QString defaultName();

  explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

  // Hands `paths` (made absolute here) to a running instance; true when it
  // took them. False when none runs, and after `timeoutMs` without an answer.
  bool handOver(const QStringList& paths, int timeoutMs = 3000) const;
  // Listens for later starts; a socket left by a program that died is
  // replaced. False when it cannot listen (the program then runs alone).
  bool listen();

  // At most this many bytes are read from one later start.
  static constexpr qint64 kMaxMessage = 1 << 20;

 signals:
  // Absolute paths from a later start; empty when it only asked to be shown.
  void filesReceived(const QStringList& paths);

 private:
  void readFrom(QLocalSocket* socket);

  QString name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace velmora::direzezoz
