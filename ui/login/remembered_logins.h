#pragma once
// Remembered logins of the login dialog ("Temp.key"): lines "name=secret",
// most recent first, packed as a 4-byte little-endian length followed by a
// zlib stream. The secret is never the password: it is "md5:" and the
// password's digest, which is what the server's login takes. An entry an
// older version wrote in the clear becomes its digest when loaded.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace sd {

class TRememberedLogins {
public:
    explicit TRememberedLogins(QString file);

    // Reads the file; false (and an empty list) when it is there but cannot
    // be read or unpacked. A missing file is an empty list.
    bool load();
    // Writes the list packed, atomically.
    bool save() const;
    // True after load converted a password kept in the clear.
    bool converted() const { return converted_; }

    const QString& file() const { return file_; }
    // Remembered names, most recent first ("RememberLogin" left out).
    QStringList names() const;
    bool contains(const QString& name) const;
    // The digest remembered for a name, "" when none.
    QString digest(const QString& name) const;
    // Puts the name first with the digest; false for a name the file cannot
    // hold (empty, with "=" or a line break) or a text that is not a digest.
    bool remember(const QString& name, const QString& md5);
    // False when the name was not there.
    bool forget(const QString& name);

    // The lower-case MD5 of the password's single-byte text.
    static QString digest_of(const QString& password);
    static bool is_digest(const QString& text);

    // Packing of the file (exposed for the tests).
    static QByteArray pack(const QByteArray& text);
    static bool unpack(const QByteArray& packed, QByteArray& text);

private:
    QString file_;
    std::vector<std::pair<QString, QString>> list_;  // name, digest
    bool converted_ = false;
};

}  // namespace sd
