#include "core/dm/single_instance.h"

#include "base/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <unistd.h>

namespace sd {

namespace {
constexpr char kRaise[] = "raise\n";
constexpr int kConnectWaitMs = 1000;
}  // namespace

TSingleInstance::TSingleInstance(const QString& dir, const QString& exe_name, QObject* parent)
    : QObject(parent), name_(QStringLiteral("Mutex_") + exe_name.toUpper()) {
    const QString abs = QFileInfo(dir).absoluteFilePath();
    lock_path_ = QDir(abs).filePath(name_ + QStringLiteral(".lock"));
    // Socket names live in one folder for every user: the folder's digest
    // keeps instances of different data folders apart, the user id those of
    // different users.
    const QByteArray digest = QCryptographicHash::hash(abs.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    server_name_ = name_ + QLatin1Char('-') + QString::number(qulonglong(getuid())) + QLatin1Char('-') +
                   QString::fromLatin1(digest);
}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

TSingleInstance::TResult TSingleInstance::acquire(bool keepOne) {
    if (!keepOne) return kFirst;
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // No age limit: a lock is stale only when its process is gone.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError e = lock_->error();
        lock_.reset();
        if (e != QLockFile::LockFailedError) {
            log_write("single instance: cannot lock", lock_path_, int(e));
            return kError;
        }
        QLocalSocket s;
        s.connectToServer(server_name_);
        if (s.waitForConnected(kConnectWaitMs)) {
            s.write(kRaise);
            s.waitForBytesWritten(kConnectWaitMs);
            s.disconnectFromServer();
        } else {
            log_write("single instance: the running instance does not answer", server_name_);
        }
        return kSecond;
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would block the listen.
    QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_)) {
        log_write("single instance: cannot listen", server_name_, server_->errorString());
        return kFirst;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstance::on_connection);
    return kFirst;
}

void TSingleInstance::on_connection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        auto take = [this, s] {
            // Only the one request is known; anything else (or too much) is dropped.
            const QByteArray got = s->read(64);
            if (got.isEmpty()) return;
            if (got.startsWith("raise")) emit raise_requested();
            s->disconnectFromServer();
        };
        connect(s, &QLocalSocket::readyRead, this, take);
        if (s->bytesAvailable() > 0) take();
    }
}

}  // namespace sd
