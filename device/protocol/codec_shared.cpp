/*
 * Reads a firmware file into bytes. It refuses an empty path, anything that is not a regular file,
 * and files that are empty or over 64 MB, and logs each refusal.
 */
#include "device/protocol/codec_shared.h"

#include <QFile>
#include <QFileInfo>

namespace sd::codec {

namespace {
constexpr qint64 kMaxFirmwareBytes = 64ll * 1024 * 1024;
}

std::optional<TBytes> read_firmware_file(const std::string& path) {
    const QString qpath = QString::fromUtf8(path.data(), qsizetype(path.size()));
    const QFileInfo fi(qpath);
    QFile f(qpath);
    if (path.empty() || !fi.isFile() || fi.size() <= 0 || fi.size() > kMaxFirmwareBytes ||
        !f.open(QIODevice::ReadOnly)) {
        log_write("buildData_upgrade failed as invalid file!", path);
        return std::nullopt;
    }
    // Reads one byte past the limit, so a file that grew past 64 MB after the size check is still
    // caught and refused.
    const QByteArray raw = f.read(kMaxFirmwareBytes + 1);
    if (raw.isEmpty() || raw.size() > kMaxFirmwareBytes) {
        log_write("buildData_upgrade failed as invalid file!", path);
        return std::nullopt;
    }
    return TBytes(raw.begin(), raw.end());
}

}  // namespace sd::codec
