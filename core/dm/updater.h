#pragma once
// The updater: a separate executable "refresher" in the program's folder,
// started with an argument list (never through a shell) and only when its
// SHA-256 digest matches the one configured ([config] updater_sha256) or,
// when none is configured, the digest file beside it ("refresher.sha256").
// A new updater staged in a sub-folder replaces the current one only after
// passing the same check.

#include <QString>
#include <QStringList>

namespace sd {

enum class TUpdaterCheck {
    ok,         // the digest matches
    missing,    // no such file
    no_digest,  // nothing to compare with: not run
    mismatch,   // the file is not the one expected: not run
};

const char* updater_check_text(TUpdaterCheck c);

// SHA-256 of a file as 64 lower-case hex digits; "" when it cannot be read.
QString sha256_file(const QString& path);

class TUpdater {
public:
    // dir: the folder of the updater; digest: the configured digest ("" = use
    // the digest file beside the executable).
    TUpdater(QString dir, QString digest);

    QString exe() const;
    // The digest the file must have: the configured one, else the first word
    // of the digest file; "" when there is none.
    QString expected_digest() const;
    TUpdaterCheck check() const;
    TUpdaterCheck check_file(const QString& path) const;

    // Moves a checked updater staged in dir/<folder or "tempfile">/ over the
    // current one and removes the staging folder when nothing else is in it.
    // An unchecked staged file stays where it is.
    void take_staged(const QString& folder) const;

    // The arguments of a start: call type, parent window, language flag, folder.
    static QStringList arguments(int call_type, qint64 parent, int language, const QString& folder);

    // take_staged, then starts the updater detached when it passes the check.
    TUpdaterCheck launch(int call_type, qint64 parent, int language, const QString& folder) const;

private:
    QString dir_;
    QString digest_;
};

}  // namespace sd
