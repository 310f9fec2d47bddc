#pragma once
// The debug log written to a file in a temporary folder for the life of the
// object; text() closes it and returns everything logged.

#include "base/log.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace sdtest {

struct TLogFile {
    QTemporaryDir dir;
    bool opened = false;

    TLogFile() {
        auto& log = sd::TLog::instance();
        log.set_enabled(true);
        log.set_console(false);
        opened = log.open(dir.path().toStdString(), "clt");
    }
    ~TLogFile() { stop(); }

    QByteArray text() {
        const std::string path = sd::TLog::instance().file_path();
        stop();
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void stop() {
        sd::TLog::instance().close();
        sd::TLog::instance().set_enabled(false);
    }
};

}  // namespace sdtest
