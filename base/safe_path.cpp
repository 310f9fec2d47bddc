/*
 * Checks names and relative paths from outside before they are joined to a folder.
 */
#include "base/safe_path.h"

#include <QDir>
#include <QFileInfo>

namespace sd {

bool plain_file_name(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(QStringLiteral(".."))) return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

std::optional<QString> path_inside(const QString& root, const QString& relative) {
    if (root.isEmpty()) return std::nullopt;
    const QStringList steps = relative.split(u'/');
    for (const QString& s : steps)
        if (!plain_file_name(s)) return std::nullopt;
    const QString base = QDir::cleanPath(root);
    const QString path = base + u'/' + steps.join(u'/');
    // A link among the existing steps may point out of the folder: the
    // deepest existing step must resolve inside the resolved root.
    const QString real_root = QFileInfo(base).exists() ? QFileInfo(base).canonicalFilePath() : QString();
    // Climbs from the full path toward base and checks only the deepest step that exists or is a
    // link: for root /srv/d and relative a/f where a links to /etc, the probe stops at /srv/d/a,
    // resolves to /etc and is refused.
    QString probe = path;
    while (probe.size() > base.size()) {
        const QFileInfo fi(probe);
        if (fi.exists() || fi.isSymLink()) {
            const QString real = fi.canonicalFilePath();
            // A dangling link resolves to an empty path and is refused.
            if (real.isEmpty() || real_root.isEmpty() || !real.startsWith(real_root + u'/')) return std::nullopt;
            break;
        }
        probe = QFileInfo(probe).path();
    }
    return path;
}

}  // namespace sd
