/*
 * Gates the start of a separate updater executable on a SHA-256 digest. The expected digest comes
 * from the configured text or, when that is blank, from the first word of a side file, and
 * check_file compares it with a freshly computed hash. launch first calls take_staged, which
 * copies a staged updater over the current one only if the staged file passes the same check. It
 * then checks the current executable and starts it detached with a plain argument list. Each
 * refusal or failure is logged and leaves the files as they were.
 */
#include "core/dm/updater.h"

#include "base/log.h"
#include "base/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace sd {

namespace {
constexpr char kUpdaterName[] = "refresher";
// Size limit for hashing and copying, 512 MiB. A larger file hashes to "", which never equals a
// 64-digit digest, so it reads as a mismatch.
constexpr qint64 kUpdaterCap = 512LL * 1024 * 1024;

// Keeps only the first whitespace-separated word, lower-cased, and only if it is exactly 64 hex
// digits. For example "ABCD…(64 digits)  refresher" gives the lower-case digits; anything else
// gives "", which callers treat as having no digest.
QString normal_digest(const QString& text) {
    const QString d = text.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toLower();
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    return hex64.match(d).hasMatch() ? d : QString();
}
}  // namespace

const char* updater_check_text(TUpdaterCheck c) {
    switch (c) {
    case TUpdaterCheck::ok: return "ok";
    case TUpdaterCheck::missing: return "missing";
    case TUpdaterCheck::no_digest: return "no digest";
    case TUpdaterCheck::mismatch: return "digest differs";
    }
    return "?";
}

// Returns "" when the file cannot be opened, exceeds the cap or cannot be read through.
QString sha256_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kUpdaterCap) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return {};
    return QString::fromLatin1(h.result().toHex());
}

TUpdater::TUpdater(QString dir, QString digest) : dir_(std::move(dir)), digest_(std::move(digest)) {}

QString TUpdater::exe() const { return QDir(dir_).filePath(QString::fromLatin1(kUpdaterName)); }

QString TUpdater::expected_digest() const {
    // A non-blank configured digest always wins, even a malformed one. That one normalises to "",
    // giving no_digest, and the side file is then never read.
    if (!digest_.trimmed().isEmpty()) return normal_digest(digest_);
    // The side file is read up to 4096 bytes.
    const auto text = read_text_file(exe() + QStringLiteral(".sha256"), 4096);
    return text ? normal_digest(*text) : QString();
}

TUpdaterCheck TUpdater::check_file(const QString& path) const {
    if (!QFileInfo(path).isFile()) return TUpdaterCheck::missing;
    const QString want = expected_digest();
    // With nothing to compare against, the file is never hashed and never counts as ok.
    if (want.isEmpty()) return TUpdaterCheck::no_digest;
    return sha256_file(path) == want ? TUpdaterCheck::ok : TUpdaterCheck::mismatch;
}

TUpdaterCheck TUpdater::check() const { return check_file(exe()); }

void TUpdater::take_staged(const QString& folder) const {
    const QString sub = folder.trimmed().isEmpty() ? QStringLiteral("tempfile") : folder.trimmed();
    // The staging folder must stay inside the program's folder.
    const QString stage_dir = QDir::cleanPath(QDir(dir_).filePath(sub));
    // The cleaned path must lie strictly below the program folder. For example, with dir
    // "/opt/app", the folder "../etc" cleans to "/opt/etc" and "." cleans to "/opt/app"; both fail
    // this prefix test and nothing is touched.
    if (!stage_dir.startsWith(QDir::cleanPath(dir_) + QLatin1Char('/'))) return;
    const QString staged = QDir(stage_dir).filePath(QString::fromLatin1(kUpdaterName));
    if (QFileInfo(staged).isFile()) {
        const TUpdaterCheck c = check_file(staged);
        if (c != TUpdaterCheck::ok) {
            log_write("updater: staged file not taken:", staged, updater_check_text(c));
            return;
        }
        const auto bytes = read_file_bytes(staged, kUpdaterCap);
        // The staged bytes are written atomically over the executable. The staged copy is removed
        // only after that write succeeds.
        if (!bytes || !write_file_atomic(exe(), *bytes)) {
            log_write("except", "cannot copy", staged, "copyFileByStream");
            return;
        }
        // Keeps the staged file's permissions and adds owner-execute so the copy can be started.
        QFile(exe()).setPermissions(QFile(staged).permissions() | QFileDevice::ExeOwner);
        QFile::remove(staged);
    }
    QDirIterator it(stage_dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The staging folder is removed only when no file, hidden or in a sub-folder, is left in it.
    if (QFileInfo(stage_dir).isDir() && !it.hasNext()) QDir(stage_dir).removeRecursively();
}

QStringList TUpdater::arguments(int call_type, qint64 parent, int language, const QString& folder) {
    // The arguments are positional. The trimmed folder is appended only when it is not blank.
    QStringList a{QString::number(call_type), QString::number(parent), QString::number(language)};
    if (!folder.trimmed().isEmpty()) a << folder.trimmed();
    return a;
}

TUpdaterCheck TUpdater::launch(int call_type, qint64 parent, int language, const QString& folder) const {
    // Staging is taken first, so the updater that gets checked and started is the newly staged one
    // when it passed.
    take_staged(folder);
    const TUpdaterCheck c = check();
    if (c != TUpdaterCheck::ok) {
        log_write("updater not started:", exe(), updater_check_text(c));
        return c;
    }
    // The working directory of the started process is the updater's own folder.
    if (!QProcess::startDetached(exe(), arguments(call_type, parent, language, folder), dir_)) {
        log_write("updater: cannot start", exe());
    }
    return c;
}

}  // namespace sd
