#pragma once
// One running instance per data folder: a lock file held for the run plus a
// local socket on which a later start asks the running one to come to the
// front before it ends. A lock left by a process that is gone is taken over.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace sd {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum TResult {
        kFirst,    // this is the instance that runs (or keepOne is off)
        kSecond,   // another instance holds the lock; it was asked to raise its window
        kError,    // the lock could not be made (folder not writable): runs anyway
    };

    // dir: the data folder; exe_name: the executable's name without extension.
    TSingleInstance(const QString& dir, const QString& exe_name, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // With keepOne false every start runs and nothing is locked.
    TResult acquire(bool keepOne);

    // "Mutex_" + the executable's name in upper case.
    QString instance_name() const { return name_; }
    QString lock_path() const { return lock_path_; }
    // The local socket's name, unique to the folder.
    QString server_name() const { return server_name_; }

signals:
    // A later start asked for the window (emitted on this object's thread).
    void raise_requested();

private:
    void on_connection();

    QString name_;
    QString lock_path_;
    QString server_name_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace sd
