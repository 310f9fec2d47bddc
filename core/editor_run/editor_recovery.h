#pragma once
// The recovery file of an editing run: the program as it stands, written a
// moment after each change, so a crash of the editor loses at most the last
// few seconds of work. A run that ends normally (saved or not) removes it;
// the next run on the same program offers to bring it back.

#include "base/json.h"

#include <QString>
#include <optional>

namespace sd {

class TEditorRecovery {
public:
    // Bigger files are not ours (or damaged) and are not read.
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    explicit TEditorRecovery(QString path) : FPath(std::move(path)) {}

    const QString& path() const { return FPath; }
    // The caption names the program of the run; atomic, the folder made
    // when missing. False when it could not be written.
    bool write(const QString& caption, const json& program) const;

    struct TFound {
        QString caption;
        json program;
    };
    // The program left by an earlier run; nothing when there is no file or
    // it cannot be read as one of ours.
    std::optional<TFound> read() const;
    void remove() const;

private:
    QString FPath;
};

}  // namespace sd
