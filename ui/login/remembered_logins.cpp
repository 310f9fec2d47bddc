/*
 * Keeps an ordered list of login names, each with an optional password digest, and stores it as
 * one packed file. load replaces the list with the file's contents, and save writes the list back
 * whole. remember, forget, contains, digest and names touch only the list in memory, so their
 * changes last only after save. The file is a 4-byte little-endian text length followed by the
 * zlib stream of name=value lines.
 */
#include "ui/login/remembered_logins.h"

#include "base/blob.h"
#include "base/codepage.h"
#include "base/log.h"
#include "base/md5.h"
#include "base/textfile.h"

#include <QFileInfo>
#include <algorithm>

namespace sd {

namespace {

const QString kDigestMark = QStringLiteral("md5:");
// A marker entry older versions kept among the names.
const QString kRememberLogin = QStringLiteral("RememberLogin");
// The file holds a handful of short lines; anything larger is not ours.
constexpr qint64 kMaxFile = 1024 * 1024;
constexpr size_t kMaxText = 4 * 1024 * 1024;
constexpr int kPackLevel = 3;

// An empty name, '=' or a line break would break the name=value line format.
bool valid_name(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.contains(QLatin1Char('\n')) &&
           !name.contains(QLatin1Char('\r'));
}

}  // namespace

TRememberedLogins::TRememberedLogins(QString file) : file_(std::move(file)) {}

QString TRememberedLogins::digest_of(const QString& password) {
    return QString::fromStdString(md5_hex(to_codepage(password)));
}

bool TRememberedLogins::is_digest(const QString& text) {
    if (text.size() != 32) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// For a 300-byte text the header bytes are 2C 01 00 00, followed by the compressed bytes.
QByteArray TRememberedLogins::pack(const QByteArray& text) {
    const TBytes z = zlib_compress(TBytes(text.begin(), text.end()), kPackLevel);
    QByteArray out(4, '\0');
    const quint32 n = quint32(text.size());
    for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xFF);
    out.append(reinterpret_cast<const char*>(z.data()), qsizetype(z.size()));
    return out;
}

bool TRememberedLogins::unpack(const QByteArray& packed, QByteArray& text) {
    if (packed.size() < 4) return false;
    quint32 n = 0;
    for (int i = 0; i < 4; ++i) n |= quint32(uint8_t(packed[i])) << (8 * i);
    // Lengths above kMaxText are refused before inflating. A zero length yields empty text without
    // reading what follows.
    if (n > kMaxText) return false;
    if (n == 0) {
        text.clear();
        return true;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(packed.constData()) + 4;
    const auto raw = zlib_inflate(p, size_t(packed.size() - 4), n, kMaxText);
    if (!raw) return false;
    text = QByteArray(reinterpret_cast<const char*>(raw->data()), qsizetype(raw->size()));
    return true;
}

bool TRememberedLogins::load() {
    list_.clear();
    converted_ = false;
    // A missing file counts as an empty list. An unreadable file leaves the list empty and returns
    // false.
    if (!QFileInfo::exists(file_)) return true;
    const auto bytes = read_file_bytes(file_, kMaxFile);
    QByteArray text;
    if (!bytes || !unpack(*bytes, text)) {
        log_write("except", "remembered logins unreadable", "TTfmMain.loadConfig");
        return false;
    }
    // Text starting with these three bytes is decoded as UTF-8 after them; any other text is
    // decoded through the code page.
    const QString all = text.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(text.mid(3))
                                                        : from_codepage(std::string_view(text.constData(), size_t(text.size())));
    for (QString line : all.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without '=' or with an empty name are skipped.
        if (eq <= 0) continue;
        const QString name = line.left(eq);
        QString value = line.mid(eq + 1);
        if (value.startsWith(kDigestMark)) {
            // A stored digest is lowercased and then checked; one that is not 32 hex digits is
            // dropped, but the name is kept.
            value = value.mid(kDigestMark.size()).toLower();
            if (!is_digest(value)) value.clear();
        } else {
            // A password an older version kept in the clear: only its digest stays.
            value = value.isEmpty() ? QString() : digest_of(value);
            converted_ = true;
        }
        // For a repeated name only the first line counts.
        if (!contains(name)) list_.emplace_back(name, value);
    }
    return true;
}

bool TRememberedLogins::save() const {
    QString text;
    // Entries go out in list order: an empty digest as a bare "name=", every line ended by CR LF.
    for (const auto& [name, md5] : list_) text += name + QLatin1Char('=') + (md5.isEmpty() ? QString() : kDigestMark + md5) + QStringLiteral("\r\n");
    const std::string bytes = to_codepage(text);
    return write_file_atomic(file_, pack(QByteArray(bytes.data(), qsizetype(bytes.size()))));
}

QStringList TRememberedLogins::names() const {
    QStringList out;
    for (const auto& e : list_)
        if (e.first != kRememberLogin) out << e.first;
    return out;
}

bool TRememberedLogins::contains(const QString& name) const {
    return std::any_of(list_.begin(), list_.end(), [&](const auto& e) { return e.first == name; });
}

QString TRememberedLogins::digest(const QString& name) const {
    for (const auto& e : list_)
        if (e.first == name) return e.second;
    return {};
}

bool TRememberedLogins::remember(const QString& name, const QString& md5) {
    if (!valid_name(name) || (!md5.isEmpty() && !is_digest(md5))) return false;
    forget(name);
    // Any earlier entry for the name is removed first and the new one goes to the front, so the
    // latest login is listed first.
    list_.insert(list_.begin(), {name, md5});
    return true;
}

bool TRememberedLogins::forget(const QString& name) {
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& e) { return e.first == name; });
    if (it == list_.end()) return false;
    list_.erase(it);
    return true;
}

}  // namespace sd
