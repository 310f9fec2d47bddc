#include "tools/signdesk-server/kv_codec.h"

namespace sd::srv {

void TSsdbRequestParser::fail(const QString& why) {
    error_ = why;
    buf_.clear();
    blocks_.clear();
    pos_ = 0;
}

void TSsdbRequestParser::feed(const QByteArray& bytes) {
    if (!failed()) buf_.append(bytes);
}

std::optional<TBlocks> TSsdbRequestParser::next() {
    while (!failed()) {
        const qsizetype nl = buf_.indexOf('\n', pos_);
        if (nl < 0) {
            // A length line is at most ten digits (and a tolerated '\r').
            if (buf_.size() - pos_ > 12) fail(QStringLiteral("a length line is too long"));
            break;
        }
        QByteArray line = buf_.mid(pos_, nl - pos_);
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) {
            // The empty line ends a request; one before any block is only noise.
            buf_.remove(0, nl + 1);
            pos_ = 0;
            if (blocks_.empty()) continue;
            total_ = 0;
            return std::exchange(blocks_, {});
        }
        bool ok = line.size() <= 10;
        for (char c : line) ok = ok && c >= '0' && c <= '9';
        const qsizetype len = ok ? line.toLongLong(&ok) : -1;
        if (!ok || len < 0 || len > kMaxBlock) {
            fail(QStringLiteral("a block length is not a number up to %1").arg(kMaxBlock));
            break;
        }
        if (buf_.size() < nl + 1 + len + 1) break;  // wait for the block and its line feed
        if (buf_[nl + 1 + len] != '\n') {
            fail(QStringLiteral("a block does not end with a line feed"));
            break;
        }
        total_ += len;
        if (total_ > kMaxRequest || blocks_.size() >= kMaxBlocks) {
            fail(QStringLiteral("the request is too large"));
            break;
        }
        blocks_.push_back(buf_.mid(nl + 1, len));
        pos_ = nl + 1 + len + 1;
        // Consumed bytes are dropped once they are a good part of the buffer.
        if (pos_ > (1 << 16) && pos_ * 2 > buf_.size()) {
            buf_.remove(0, pos_);
            pos_ = 0;
        }
    }
    return std::nullopt;
}

QByteArray ssdb_reply(const TBlocks& blocks) {
    QByteArray out;
    for (const QByteArray& b : blocks) {
        out += QByteArray::number(b.size());
        out += '\n';
        out += b;
        out += '\n';
    }
    out += '\n';
    return out;
}

}  // namespace sd::srv
