/*
 * Keeps one running instance per name. claim first tries the name's local socket: if something
 * answers within a second, it writes this process's arguments and working folder as compact JSON,
 * waits for the bytes to go out, disconnects and reports the start handed over. Otherwise it
 * listens on the name itself, and accept reads each later peer's whole message once that peer
 * disconnects and passes it to the callback set by on_second_start.
 */
#include "desktop/single_instance.h"

#include "desktop/web_profile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace korvane::desktop {
namespace {

constexpr int CONNECT_WAIT_MS = 1000;
// 1 << 20 = 1048576 bytes; a peer holding more unread bytes than this is aborted.
constexpr qint64 MAX_MESSAGE = 1 << 20;

QByteArray start_message() {
  QJsonArray args;
  for (const QString& arg : QCoreApplication::arguments()) args.append(arg);
  QJsonObject message{{"args", args}, {"cwd", QDir::currentPath()}};
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

}  // namespace

QString single_instance_name(const std::string& identifier) {
  // The user's data folder tells users apart, also where several share one account's temp folder.
  const QByteArray folder = QByteArray::fromStdString(app_data_dir(identifier).string());
  // The first 16 hex characters of the SHA-256 of the data folder path, so identifier "app" gives
  // "app-" followed by those 16 characters.
  const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
  return QString::fromStdString(identifier) + QStringLiteral("-") + QString::fromLatin1(digest);
}

OpResult<std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOver>> SingleInstance::claim(
    const QString& name) {
  QLocalSocket running;
  running.connectToServer(name);
  if (running.waitForConnected(CONNECT_WAIT_MS)) {
    running.write(start_message());
    running.flush();
    running.waitForBytesWritten(CONNECT_WAIT_MS);
    running.disconnectFromServer();
    // Only a socket still closing is waited on; one already unconnected needs no wait.
    if (running.state() != QLocalSocket::UnconnectedState) running.waitForDisconnected(CONNECT_WAIT_MS);
    return HandedOver{};
  }

  std::unique_ptr<SingleInstance> instance(new SingleInstance);
  // Only the current user may connect to the socket.
  instance->server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!instance->server_.listen(name)) {
    // Left behind by an instance that ended without closing it; nothing answers there.
    QLocalServer::removeServer(name);
    if (!instance->server_.listen(name)) {
      return op_error("single instance: cannot listen on " + name.toStdString() + ": " +
                      instance->server_.errorString().toStdString());
    }
  }
  connect(&instance->server_, &QLocalServer::newConnection, instance.get(), &SingleInstance::accept);
  return instance;
}

void SingleInstance::accept() {
  while (QLocalSocket* peer = server_.nextPendingConnection()) {
    connect(peer, &QLocalSocket::readyRead, peer, [peer] {
      if (peer->bytesAvailable() > MAX_MESSAGE) peer->abort();
    });
    connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
      // The message is parsed only at disconnect, so a sender must close its end; unparsable JSON
      // yields an empty object.
      const QJsonObject message = QJsonDocument::fromJson(peer->readAll()).object();
      peer->deleteLater();
      // With no callback set, or an empty message, the start is dropped silently.
      if (!callback_ || message.isEmpty()) return;
      std::vector<std::string> args;
      for (const auto& arg : message.value("args").toArray()) args.push_back(arg.toString().toStdString());
      callback_(std::move(args), message.value("cwd").toString().toStdString());
    });
  }
}

}  // namespace korvane::desktop
