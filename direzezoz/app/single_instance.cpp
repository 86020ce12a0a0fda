#include "app/single_instance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace velmora::direzezoz {
namespace {

// The message: {"open": [absolute paths]} as one JSON document, ended by
// the sender closing its side.

QByteArray messageOf(const QStringList& paths) {
  QJsonArray list;
  for (const QString& path : paths) list.append(QFileInfo(path).absoluteFilePath());
  return QJsonDocument(QJsonObject{{QStringLiteral("open"), list}}).toJson(QJsonDocument::Compact);
}

}  // namespace

QString SingleInstance::defaultName() {
  // Without a private folder there is no place other users cannot reach:
  // the program then runs on its own.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(QStringLiteral("velmora-pdf-signer.socket"));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

bool SingleInstance::handOver(const QStringList& paths, int timeoutMs) const {
  if (name_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(messageOf(paths));
  // The end of the message is the end of what this side writes.
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(timeoutMs)) {
    return false;
  }
  return true;
}

bool SingleInstance::listen() {
  if (name_.isEmpty()) return false;
  // Qt puts a private socket in place by renaming it over the name, which
  // would cut off a program that listens there: ask first.
  {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) return false;
  }
  // What is left is a socket file of a program that ended badly.
  QLocalServer::removeServer(name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [socket] {
        // A message larger than any list of paths is dropped with its sender.
        if (socket->bytesAvailable() > kMaxMessage) socket->abort();
      });
      connect(socket, &QLocalSocket::disconnected, this, [this, socket] { readFrom(socket); });
    }
  });
  return true;
}

void SingleInstance::readFrom(QLocalSocket* socket) {
  if (!socket->isReadable()) return;  // dropped for its size
  const QByteArray message = socket->readAll();
  if (message.isEmpty() || message.size() > kMaxMessage) return;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(message, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return;
  const QJsonValue open = document.object().value(QStringLiteral("open"));
  if (!open.isArray()) return;
  QStringList paths;
  for (const QJsonValue& value : open.toArray()) {
    // Only absolute paths: the sender resolved them in its own folder.
    if (!value.isString() || !QDir::isAbsolutePath(value.toString())) return;
    paths.append(value.toString());
  }
  emit filesReceived(paths);
}

}  // namespace velmora::direzezoz
