/*
 * Reads and writes whole text files. Reads are capped in size and decoded by their leading mark:
 * UTF-16 LE, UTF-8, or else the legacy code page. Writes go out as UTF-16 LE with a mark through
 * an atomic save. read_text_file chains read_file_bytes into decode_text_bytes, and
 * write_text_file builds the bytes and hands them to write_file_atomic.
 */
#include "base/textfile.h"

#include "base/codepage.h"
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace sd {

std::optional<QByteArray> read_file_bytes(const QString& path, qint64 cap) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The size check refuses an oversized file before reading. Reading cap + 1 bytes below still
    // catches a file that grew after the check: receiving more than cap bytes means it is over the
    // limit.
    if (f.size() > cap) return std::nullopt;
    QByteArray data = f.read(cap + 1);
    if (data.size() > cap) return std::nullopt;
    return data;
}

QString decode_text_bytes(const QByteArray& raw) {
    if (raw.size() >= 2 && uchar(raw[0]) == 0xFF && uchar(raw[1]) == 0xFE) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(raw.mid(2));
    }
    if (raw.size() >= 3 && uchar(raw[0]) == 0xEF && uchar(raw[1]) == 0xBB && uchar(raw[2]) == 0xBF)
        return QString::fromUtf8(raw.mid(3));
    return from_codepage(std::string_view(raw.constData(), size_t(raw.size())));
}

std::optional<QString> read_text_file(const QString& path, qint64 cap) {
    auto raw = read_file_bytes(path, cap);
    if (!raw) return std::nullopt;
    return decode_text_bytes(*raw);
}

bool write_file_atomic(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool write_text_file(const QString& path, const QString& text) {
    QByteArray out;
    out.reserve(2 + text.size() * 2);
    out.append(char(0xFF)).append(char(0xFE));
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Each UTF-16 unit is written low byte first, and surrogate pairs pass through as two
        // units; for example, U+00E9 becomes E9 00.
        out.append(char(u & 0xFF)).append(char(u >> 8));
    }
    return write_file_atomic(path, out);
}

}  // namespace sd
