// The key-value store of signdesk-server spoken to byte by byte: the SSDB
// framing of requests and replies, requests split anywhere, binary and empty
// values, refused input, and values kept across a restart.

#include "tests/support/server_process.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using sdtest::ServerDbTest;
using sdtest::ServerProcess;
using ServerKv = ServerDbTest;
using sdtest::ssdb_raw;
using sdtest::ssdb_request;

TEST_P(ServerKv, AnswersTheCommandsInTheWireForm) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options());
    const int port = srv.port("kv");
    ASSERT_GT(port, 0);
    // Written out by hand: hexists h k.
    const QByteArray hexists("7\nhexists\n1\nh\n1\nk\n\n");
    EXPECT_EQ(ssdb_raw(port, hexists), QByteArray("2\nok\n1\n0\n\n"));

    const QByteArray binary("a\nb\0c", 5);
    struct Case {
        std::vector<QByteArray> req;
        QByteArray reply;
    } cases[] = {
        {{"multi_hset", "h", "k", binary, "empty", ""}, "2\nok\n1\n2\n\n"},
        {{"hexists", "h", "k"}, "2\nok\n1\n1\n\n"},
        {{"hget", "h", "k"}, QByteArray("2\nok\n5\n") + binary + "\n\n"},
        {{"hget", "h", "empty"}, "2\nok\n0\n\n\n"},
        {{"hget", "h", "none"}, "9\nnot_found\n\n"},
        {{"hgetall", "h"}, QByteArray("2\nok\n5\nempty\n0\n\n1\nk\n5\n") + binary + "\n\n"},
        {{"set", "名字", "值 \"quoted\""}, "2\nok\n1\n1\n\n"},
        {{"get", "名字"}, "2\nok\n12\n值 \"quoted\"\n\n"},
        {{"exists", "名字"}, "2\nok\n1\n1\n\n"},
        {{"exists", "h"}, "2\nok\n1\n0\n\n"},  // a hash name is not a plain key
        {{"hclear", "h"}, "2\nok\n1\n2\n\n"},
        {{"hexists", "h", "k"}, "2\nok\n1\n0\n\n"},
        {{"hget", "", "k"}, "12\nclient_error\n21\na hash name is needed\n\n"},
        {{"flushdb"}, "12\nclient_error\n24\nUnknown Command: flushdb\n\n"},
    };
    for (const Case& c : cases) {
        const QByteArray req = ssdb_request(c.req);
        EXPECT_EQ(ssdb_raw(port, req), c.reply) << c.req[0].toStdString();
        // The same request in two pieces, split inside a length and inside a value.
        if (c.req[0] != "hget" && c.req[0] != "exists" && c.req[0] != "hgetall") continue;  // reads only: repeatable
        for (int at : {1, int(req.size()) / 2, int(req.size()) - 1})
            EXPECT_EQ(ssdb_raw(port, req, at), c.reply) << c.req[0].toStdString() << " split at " << at;
    }
}

TEST(ServerKvWire, RefusesMalformedRequestsAndClosesTheConnection) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString());
    const int port = srv.port("kv");
    ASSERT_GT(port, 0);
    for (const QByteArray& bad : {QByteArray("x1\nget\n\n"), QByteArray("99999999999\nget\n\n"),
                                  QByteArray("3\ngetX\n\n"), QByteArray("3\nget\n") + QByteArray(20, '7')}) {
        const QByteArray r = ssdb_raw(port, bad);
        EXPECT_TRUE(r.startsWith("12\nclient_error\n")) << bad.left(20).toStdString() << " -> " << r.toStdString();
    }
    // The server still answers.
    EXPECT_EQ(ssdb_raw(port, ssdb_request({"exists", "k"})), QByteArray("2\nok\n1\n0\n\n"));
}

TEST_P(ServerKv, KeepsValuesAcrossARestart) {
    QTemporaryDir dir;
    const auto db = options();
    {
        ServerProcess srv(dir.path().toStdString(), db);
        ASSERT_EQ(ssdb_raw(srv.port("kv"), ssdb_request({"multi_hset", "task_1", "a", "1", "b", "2"})),
                  QByteArray("2\nok\n1\n2\n\n"));
    }
    ServerProcess srv(dir.path().toStdString(), db);
    EXPECT_EQ(ssdb_raw(srv.port("kv"), ssdb_request({"hgetall", "task_1"})), QByteArray("2\nok\n1\na\n1\n1\n1\nb\n1\n2\n\n"));
}

INSTANTIATE_TEST_SUITE_P(Db, ServerKv, ::testing::Values("sqlite", "postgres"));

}  // namespace
