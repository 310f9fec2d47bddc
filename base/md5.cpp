/*
 * Computes MD5 digests as lower-case hex, of bytes in memory or of a file, through Qt's hash
 * class.
 */
#include "base/md5.h"

#include <QCryptographicHash>
#include <QFile>

namespace sd {

std::string md5_hex(std::string_view data) {
    return QCryptographicHash::hash(QByteArrayView(data.data(), qsizetype(data.size())), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

std::string md5_hex(const TBytes& data) {
    return md5_hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string md5_file(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    // addData reads the file to its end; a read error gives "" just like a file that cannot be
    // opened.
    if (!h.addData(&f)) return {};
    return h.result().toHex().toStdString();
}

}  // namespace sd
