#include "desktop/qt/single_instance.h"

#include "desktop/qt/web_profile.h"
#include "platform/file_read.h"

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
constexpr qint64 MAX_MESSAGE = 1 << 20;

// Next to the user's data, which two instances at once would both write.
constexpr const char* INSTANCE_LOCK = "instance.lock";
constexpr const char* CLAIM_LOCK = "instance-claim.lock";

QByteArray start_message() {
  QJsonArray args;
  for (const QString& arg : QCoreApplication::arguments()) args.append(arg);
  QJsonObject message{{"args", args}, {"cwd", QDir::currentPath()}};
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// Gives this start's argument list and working folder to the running instance.
bool hand_over(const QString& name) {
  QLocalSocket running;
  running.connectToServer(name);
  if (!running.waitForConnected(CONNECT_WAIT_MS)) return false;
  running.write(start_message());
  running.flush();
  running.waitForBytesWritten(CONNECT_WAIT_MS);
  running.disconnectFromServer();
  if (running.state() != QLocalSocket::UnconnectedState) running.waitForDisconnected(CONNECT_WAIT_MS);
  return true;
}

}  // namespace

QString single_instance_name(const std::string& identifier) {
  // The user's data folder tells users apart, also where several share one account's temp folder.
  const QByteArray folder = QByteArray::fromStdString(app_data_dir(identifier).string());
  const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
  return QString::fromStdString(identifier) + QStringLiteral("-") + QString::fromLatin1(digest);
}

OpResult<std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOver>> SingleInstance::claim(
    const QString& name, const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return op_error("single instance: cannot create " + folder.string() + ": " + made.message());

  // Starts claim one at a time, so a start that finds the instance taken finds it listening.
  auto claiming = platform::FileLock::acquire(folder / CLAIM_LOCK);
  if (!claiming) return op_error("single instance: " + claiming.error());
  auto running = platform::FileLock::try_acquire(folder / INSTANCE_LOCK);
  if (!running) return op_error("single instance: " + running.error());
  if (!*running) {
    // Where the instance listens, written before it let go of the claim lock: its temporary
    // folder may not be this start's.
    const auto noted = platform::read_file(folder / INSTANCE_LOCK);
    const QString server = noted && !noted->empty() ? QString::fromStdString(*noted) : name;
    if (!hand_over(server)) {
      return op_error("single instance: the running instance does not answer on " + server.toStdString());
    }
    return HandedOver{};
  }

  std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(**running)));
  // A socket left there belongs to an instance that has ended: its lock was free.
  QLocalServer::removeServer(name);
  instance->server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!instance->server_.listen(name)) {
    return op_error("single instance: cannot listen on " + name.toStdString() + ": " +
                    instance->server_.errorString().toStdString());
  }
  if (auto noted = instance->running_.write(instance->server_.fullServerName().toStdString()); !noted) {
    return op_error("single instance: " + noted.error());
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
      const QJsonObject message = QJsonDocument::fromJson(peer->readAll()).object();
      peer->deleteLater();
      if (!callback_ || message.isEmpty()) return;
      std::vector<std::string> args;
      for (const auto& arg : message.value("args").toArray()) args.push_back(arg.toString().toStdString());
      callback_(std::move(args), message.value("cwd").toString().toStdString());
    });
  }
}

}  // namespace korvane::desktop
