// The key-value client: the reply parser fed every split, the request bytes,
// and whole exchanges with a loopback peer.

#include "base/log.h"
#include "server/kv/cli_ssdb.h"
#include "server/kv/ssdb_codec.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Copies every parsed block into a string so block lists compare with EXPECT_EQ.
std::vector<std::string> blocks_of(const TSsdbParser& p) {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.block_count(); ++i) out.emplace_back(p.block(i));
    return out;
}

TEST(SsdbCodec, RequestBytes) {
    // Each block is its decimal length, a line feed, its bytes and a line feed, and one more line
    // feed ends the request; "hexists" has 7 bytes, and an empty block is "0\n\n".
    EXPECT_EQ(ssdb_request({"hexists", "h", "k"}), "7\nhexists\n1\nh\n1\nk\n\n");
    EXPECT_EQ(ssdb_request({"get", ""}), "3\nget\n0\n\n\n");
}

// Every reply, cut into two pieces at every byte and fed byte by byte, gives
// the same outcome as fed whole.
TEST(SsdbCodec, RepliesSplitAnywhere) {
    // blocks lists what the parser holds after the last feed: blocks completed before a waiting or
    // malformed point stay readable.
    struct Case {
        std::string wire;
        TSsdbParser::State state;
        std::vector<std::string> blocks;
    };
    const std::string big(300, 'v');
    // Waiting means the bytes so far are a valid prefix; the malformed cases cover a sign, a
    // leading space, CR line ends, a block not ended by a line feed, length lines that are too
    // long, and lengths above the 512-byte cap of the loop's parsers, refused before their data
    // arrives.
    const std::vector<Case> cases = {
        {"2\nok\n1\n1\n\n", TSsdbParser::complete, {"ok", "1"}},
        {"9\nnot_found\n\n", TSsdbParser::complete, {"not_found"}},
        {"2\nok\n0\n\n\n", TSsdbParser::complete, {"ok", ""}},  // an empty value is a value
        {"2\nok\n300\n" + big + "\n\n", TSsdbParser::complete, {"ok", big}},
        {"2\nok\n1\n\n\n\n", TSsdbParser::complete, {"ok", "\n"}},  // a value may hold line feeds
        {"5\nerror\n4\nbad!\n\n", TSsdbParser::complete, {"error", "bad!"}},
        {"2\nok\n1\n1", TSsdbParser::waiting, {"ok"}},
        {"2\nok\nx\n", TSsdbParser::malformed, {"ok"}},
        {"-1\n", TSsdbParser::malformed, {}},
        {" 2\nok\n", TSsdbParser::malformed, {}},
        {"2\r\nok\r\n\r\n", TSsdbParser::malformed, {}},
        {"2\nokX\n", TSsdbParser::malformed, {}},
        {"12345678901", TSsdbParser::malformed, {}},     // no line feed after more than ten bytes
        {"99999999999\n", TSsdbParser::malformed, {}},   // length line too long
        {"999999999\n", TSsdbParser::malformed, {}},     // above the cap: nothing is reserved for it
        {"2\nok\n900\nabc", TSsdbParser::malformed, {"ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        // cut runs from 0 through the full size, so a feed of nothing on either side is part of
        // the check.
        for (size_t cut = 0; cut <= c.wire.size(); ++cut) {
            TSsdbParser p(512);
            p.feed(std::string_view(c.wire).substr(0, cut));
            p.feed(std::string_view(c.wire).substr(cut));
            ASSERT_EQ(p.state(), c.state) << "cut at " << cut;
            ASSERT_EQ(blocks_of(p), c.blocks) << "cut at " << cut;
        }
        TSsdbParser bytewise(512);
        for (const char ch : c.wire) bytewise.feed(std::string_view(&ch, 1));
        EXPECT_EQ(bytewise.state(), c.state);
        EXPECT_EQ(blocks_of(bytewise), c.blocks);
        // Every malformed outcome must also carry a non-empty error text.
        if (c.state == TSsdbParser::malformed) {
            EXPECT_FALSE(bytewise.error().empty());
        }
    }
    // A reply growing past the cap is refused however it arrives.
    TSsdbParser p(16);
    p.feed("2\nok\n");
    EXPECT_EQ(p.feed(std::string(20, '1')), TSsdbParser::malformed);
    // An index past the last block yields an empty view rather than failing.
    EXPECT_EQ(p.block(7), std::string_view());
}

// A key-value peer on loopback: answers each complete request through the
// test's handler, in pieces with pauses when asked; "" leaves it hanging,
// "close" drops the connection.
class TLoopbackSsdb {
public:
    using Handler = std::function<std::vector<std::string>(const std::vector<std::string>& request)>;
    // Listens on a free loopback port; accepted sockets are parented to the server so they are
    // deleted with it.
    explicit TLoopbackSsdb(Handler h) : handler_(std::move(h)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* sock = server_.nextPendingConnection()) {
                sock->setParent(&server_);
                // connections counts accepted sockets; the client tests read it to check one
                // connection per request and a single retry.
                ++connections;
                QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock] { on_data(sock); });
            }
        });
    }
    uint16_t port() const { return server_.serverPort(); }
    int connections = 0;
    std::vector<std::string> raw_requests;

private:
    // Bytes collect per socket until a fresh parser reports a complete request; only then are they
    // recorded, the buffer dropped and the handler called.
    void on_data(QTcpSocket* sock) {
        buf_[sock] += sock->readAll().toStdString();
        TSsdbParser req;  // requests have the form of replies
        if (req.feed(buf_[sock]) != TSsdbParser::complete) return;
        raw_requests.push_back(buf_[sock]);
        buf_.erase(sock);
        std::vector<std::string> blocks;
        for (size_t i = 0; i < req.block_count(); ++i) blocks.emplace_back(req.block(i));
        const std::vector<std::string> pieces = handler_(blocks);
        // An empty handler answer leaves the client waiting; "close" as the first piece drops the
        // connection instead of answering.
        if (pieces.empty()) return;
        if (pieces[0] == "close") {
            sock->disconnectFromHost();
            return;
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Piece i is written after i * 5 ms, so a reply given in several pieces reaches the
            // client split; the socket is the timer's context, so no write runs once it is gone.
            QTimer::singleShot(int(i) * 5, sock, [sock, piece = pieces[i]] {
                sock->write(piece.data(), qint64(piece.size()));
                sock->flush();
            });
        }
    }
    Handler handler_;
    // Partial request bytes per socket, erased once a request is complete.
    std::map<QTcpSocket*, std::string> buf_;
    QTcpServer server_;
};

TEST(CliSsdb, OperationsOverLoopback) {
    TLoopbackSsdb peer([](const std::vector<std::string>& r) -> std::vector<std::string> {
        // The hexists reply arrives in three pieces, so the client must join partial reads before
        // parsing.
        if (r[0] == "hexists") return {"2\nok\n1", "\n1\n", "\n"};
        // The explicit length 14 keeps the zero byte; the value block is the 5 bytes "A\nB\0C".
        if (r[0] == "get" && r[1] == "pic") return {std::string("2\nok\n5\nA\nB\0C\n\n", 14)};
        if (r[0] == "get" && r[1] == "none") return {"9\nnot_found\n\n"};
        if (r[0] == "get" && r[1] == "empty") return {"2\nok\n0\n\n\n"};
        // After "ok" the blocks alternate key and value: "a" with "v1", then a key given as raw
        // bytes with an empty value.
        if (r[0] == "hgetall") return {"2\nok\n1\na\n2\nv1\n2\n\xb7\xd6\n0\n\n\n"};  // keys in the code page
        // An error status with a message must give err_server and expose the message through
        // error().
        if (r[0] == "hclear") return {"5\nerror\n7\nno hash\n\n"};
        return {"2\nok\n1\n1\n\n"};
    });
    TCli_ssdb cli;
    cli.connect(QStringLiteral("127.0.0.1"), peer.port());

    EXPECT_TRUE(cli.hexist(QStringLiteral("h"), QStringLiteral("k")));
    EXPECT_EQ(peer.raw_requests.back(), "7\nhexists\n1\nh\n1\nk\n\n");
    EXPECT_EQ(to_string(cli.kget(QStringLiteral("pic"))), std::string("A\nB\0C", 5));
    // not_found and an empty value both give an empty result; only state() tells them apart.
    EXPECT_TRUE(cli.kget(QStringLiteral("none")).empty());
    EXPECT_EQ(cli.state(), "not_found");
    EXPECT_TRUE(cli.kget(QStringLiteral("empty")).empty());
    EXPECT_EQ(cli.state(), "ok");
    const auto all = cli.hgetall(QStringLiteral("tasks"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, QStringLiteral("a"));
    EXPECT_EQ(to_string(all[0].second), "v1");
    EXPECT_EQ(all[1].first, QStringLiteral("分"));
    EXPECT_TRUE(all[1].second.empty());

    EXPECT_FALSE(cli.hclear(QStringLiteral("tasks")));
    EXPECT_EQ(cli.get_code_err(), TCli_ssdb::err_server);
    EXPECT_EQ(cli.error(), "no hash");

    // Values go in as blocks of the packet list.
    TStream vals;
    // Each value is packed with its length; multi_hset is expected to unpack them in order and
    // interleave them with the keys, the empty one as "0\n\n".
    write_len_bytes(vals, to_bytes("one"));
    write_len_bytes(vals, to_bytes(""));
    EXPECT_TRUE(cli.multi_hset(QStringLiteral("h"), {QStringLiteral("k1"), QStringLiteral("k2")}, vals.data));
    EXPECT_EQ(peer.raw_requests.back(), "10\nmulti_hset\n1\nh\n2\nk1\n3\none\n2\nk2\n0\n\n\n");
    // Seven calls above (hexist, three kget, hgetall, hclear, multi_hset) make seven connections.
    EXPECT_EQ(peer.connections, 7);  // one connection per request
}

TEST(CliSsdb, FailuresAreTriedOnceMore) {
    std::string mode;
    TLoopbackSsdb peer([&](const std::vector<std::string>&) -> std::vector<std::string> {
        if (mode == "hang") return {};
        if (mode == "close") return {"close"};
        // "xyz" is not a length, so the reply is malformed.
        if (mode == "garbage") return {"2\nok\nxyz\n\n"};
        return {"2\nok\n1\n1\n\n"};
    });
    TCli_ssdb cli;
    cli.connect(QStringLiteral("127.0.0.1"), peer.port());
    // A 100 ms reply limit keeps the hanging case short.
    cli.reply_timeout_ms = 100;
    struct Case {
        const char* mode;
        uint8_t code;
    };
    // Each failure mode must end in err_reply after exactly two connections: the first try and one
    // more.
    for (const Case c : {Case{"hang", TCli_ssdb::err_reply}, Case{"close", TCli_ssdb::err_reply},
                         Case{"garbage", TCli_ssdb::err_reply}}) {
        mode = c.mode;
        const int before = peer.connections;
        EXPECT_FALSE(cli.kexist(QStringLiteral("k"))) << c.mode;
        EXPECT_EQ(cli.get_code_err(), c.code) << c.mode;
        EXPECT_EQ(peer.connections - before, 2) << c.mode;
    }
    mode = "";
    // After the failures a normal answer succeeds and the error code is back to err_none.
    EXPECT_TRUE(cli.kexist(QStringLiteral("k")));
    EXPECT_EQ(cli.get_code_err(), TCli_ssdb::err_none);

    // Nobody listening.
    TCli_ssdb none;
    none.connect(QStringLiteral("127.0.0.1"), 1);
    none.connect_timeout_ms = 200;
    EXPECT_TRUE(none.kget(QStringLiteral("k")).empty());
    // A refused connection is reported as err_connect, apart from the reply errors above.
    EXPECT_EQ(none.get_code_err(), TCli_ssdb::err_connect);
}

}  // namespace
}  // namespace sd::test
