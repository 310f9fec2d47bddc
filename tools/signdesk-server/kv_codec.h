#pragma once
// The key-value server's side of the SSDB wire format: a request is blocks
// of "<decimal length>\n<bytes>\n" ended by an empty line; the reply has the
// same form, its first block the status. The parser takes bytes as they
// arrive, split anywhere, and refuses malformed or oversized input.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace sd::srv {

using TBlocks = std::vector<QByteArray>;

class TSsdbRequestParser {
public:
    static constexpr qsizetype kMaxBlock = 64 << 20;     // one value
    static constexpr qsizetype kMaxRequest = 256 << 20;  // all blocks of one request
    static constexpr size_t kMaxBlocks = 1 << 20;

    void feed(const QByteArray& bytes);
    // The next complete request; nullopt when none is complete (or failed()).
    std::optional<TBlocks> next();
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    void fail(const QString& why);

    QByteArray buf_;
    qsizetype pos_ = 0;     // parse position in buf_
    TBlocks blocks_;        // blocks of the request being read
    qsizetype total_ = 0;
    QString error_;
};

// One reply: every block framed, then the empty line.
QByteArray ssdb_reply(const TBlocks& blocks);

}  // namespace sd::srv
