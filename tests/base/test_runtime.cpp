/*
 * Checks the runtime pieces: a bounded FIFO queue, a worker thread woken by events or by a period,
 * masking of secrets in log text and in JSON documents, the log file itself, a node tree with an
 * id index, and a dialog that records instead of showing. The log test works on the shared TLog
 * instance, so it closes it before opening its own file and closes it again at the end.
 */
#include "base/dialog.h"
#include "base/locked_queue.h"
#include "base/log.h"
#include "base/node_doc.h"
#include "base/thread_ex.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace sd;

TEST(LockedQueue, FifoAndBounded) {
    // With capacity 2 the third push is refused; a pop on an empty queue gives an empty result,
    // and pop_wait(1) waits and gives none.
    TLockedQueue<int> q(2);
    EXPECT_TRUE(q.push(1));
    EXPECT_TRUE(q.push(2));
    EXPECT_FALSE(q.push(3));
    EXPECT_EQ(q.pop(), 1);
    EXPECT_EQ(q.pop(), 2);
    EXPECT_FALSE(q.pop());
    EXPECT_FALSE(q.pop_wait(1));
}

TEST(ThreadEx, RunsOnWakeSurvivesExceptionsAndStops) {
    std::atomic<int> runs{0};
    {
        // With period 0 the body runs only when CallEvent wakes it. The first run throws, and the
        // next two runs must still happen; each wait polls for up to about 2000 ms.
        TThread_ex t("test", 0, [&](TThread_ex&) {
            if (++runs == 1) throw std::runtime_error("boom");
        });
        t.start();
        for (int i = 0; i < 3; ++i) {
            const int before = runs;
            t.CallEvent();
            for (int k = 0; k < 2000 && runs == before; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(runs, 3);  // the exception did not end the loop
    }                        // destruction joins
    std::atomic<int> periodic{0};
    // Period 1 runs the body repeatedly without any CallEvent.
    TThread_ex p("period", 1, [&](TThread_ex&) { ++periodic; });
    p.start();
    for (int k = 0; k < 2000 && periodic < 3; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(periodic, 3);
}

TEST(Log, RedactsSecretsInEveryLine) {
    // Values under pwd, password and token keys, in any case, become *** in JSON, in query strings
    // and in "key: value" text, including values with escaped quotes.
    struct Case { const char* in; const char* out; } cases[] = {
        {R"({"user":"a","pwd":"s3cret"})", R"({"user":"a","pwd":"***"})"},
        {R"(login {"password": "p\"q"} ok)", R"(login {"password": "***"} ok)"},
        {"user=a&pwd=secret&x=1", "user=a&pwd=***&x=1"},
        {"token: abc123", "token: ***"},
        {R"({"Token":"t"})", R"({"Token":"***"})"},
        {"nothing here", "nothing here"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;
}

TEST(Log, RedactsSecretsInsideKeptDocuments) {
    // String values that contain JSON or key=value text are masked inside, and the numeric Token
    // value is masked too. Only keys decide, so "name":"pass" and key_access stay as they are.
    json doc = *js_parse(R"({"childs":[{"ret":"{\"param_wifi\":{\"user\":\"n\",\"pwd\":\"hunter2\"}}",
        "params":"pwd=hunter2 x","Token":123,"name":"pass","list":[{"secret":"s"}],"key_access":{"deep":"kept"}}]})");
    redact_json(doc);
    const std::string out = js_dump(doc);
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_EQ(out.find("123"), std::string::npos) << out;
    EXPECT_EQ(js_str(doc, "childs"), "");
    const json& n = doc["childs"][0];
    EXPECT_EQ(js_str(n, "ret"), R"({"param_wifi":{"user":"n","pwd":"***"}})");
    EXPECT_EQ(js_str(n, "params"), "pwd=*** x");
    EXPECT_EQ(js_str(n, "name"), "pass");
    // A dotted path does not index into arrays, so this reads empty even though list[0].secret
    // holds "***".
    EXPECT_EQ(js_str(n, "list.0.secret"), "");
    EXPECT_EQ(js_dump(n["list"]), R"([{"secret":"***"}])");
    EXPECT_EQ(js_str(n, "key_access.deep"), "kept");
}

TEST(Log, DailyFileWithTimePrefixOnlyWhenEnabled) {
    QTemporaryDir dir;
    auto& log = TLog::instance();
    log.close();
    log.set_console(false);
    log.set_enabled(true);
    ASSERT_TRUE(log.open(dir.filePath("log").toStdString(), "clt"));
    // The arguments are joined by spaces, with true printed as True and the JSON argument masked.
    // The line carries an hh:mm:ss: prefix and ends in " \n". The regex matches the whole file, so
    // the trace line and the line written while disabled were not written.
    log_write("hello", 5, true, QString("x"), R"({"pwd":"p"})");
    log_trace("trace only");
    log.set_enabled(false);
    log_write("not written");
    const QString path = QString::fromStdString(log.file_path());
    log.close();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("clt_"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(R"(^\d\d:\d\d:\d\d:hello 5 True x \{"pwd":"\*\*\*"\} \n$)"))) << text.toStdString();
}

TEST(NodeDoc, StableNodesAndIdMap) {
    TNodeDoc doc;
    // Nodes are found by id at any depth.
    ASSERT_TRUE(doc.load(*js_parse(R"({"childs":[{"type":"unit","id":"u_1","childs":[{"type":"dev","id":"d1"}]}]})")));
    TNode* unit = doc.find("u_1");
    TNode* dev = doc.find("d1");
    ASSERT_TRUE(unit && dev);
    for (int i = 0; i < 1000; ++i) doc.add(unit, {{"type", "dev"}, {"id", "x" + std::to_string(i)}});
    // Adding 1000 siblings leaves existing nodes at their addresses.
    EXPECT_EQ(doc.find("d1"), dev);  // address unchanged by sibling growth
    EXPECT_EQ(dev->parent, unit);
    // unit + d1 + 1000 = 1002. Removing unit removes its subtree from the index too.
    EXPECT_EQ(doc.size(), 1002u);
    EXPECT_TRUE(doc.remove(unit));
    EXPECT_EQ(doc.find("x5"), nullptr);
    EXPECT_EQ(doc.size(), 0u);
    EXPECT_EQ(js_dump(doc.to_json()), R"({"childs":[]})");
    EXPECT_FALSE(doc.load(json::array()));
}

TEST(NodeDoc, FrontInsertionsMovesAndKeyFunction) {
    // The key function maps id "a" to "k_a", and find looks nodes up by that key. add_front puts
    // each new child first, so the last one added ends up at the front.
    TNodeDoc doc([](const TNode& n) { return n.id().empty() ? std::string() : "k_" + n.id(); });
    TNode* a = doc.add(nullptr, {{"id", "a"}});
    TNode* b = doc.add(nullptr, {{"id", "b"}});
    std::vector<TNode*> front;
    for (int i = 0; i < 1000; ++i) front.push_back(doc.add_front(a, {{"id", std::to_string(i)}}));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(doc.find("k_" + std::to_string(i)), front[size_t(i)]);
    EXPECT_EQ(a->childs.front().get(), front.back());
    // A node cannot be moved below its own descendant.
    EXPECT_FALSE(doc.move(a, front[5]));  // not below itself
    ASSERT_TRUE(doc.move(front[5], b));
    EXPECT_EQ(front[5]->parent, b);
    EXPECT_EQ(doc.find("k_5"), front[5]);
    // 1000 - 1 = 999 children remain in a, and the moved node survives when a is removed.
    EXPECT_EQ(a->childs.size(), 999u);
    EXPECT_TRUE(doc.remove(a));
    EXPECT_EQ(doc.find("k_0"), nullptr);
    EXPECT_EQ(doc.find("k_5"), front[5]);
    EXPECT_EQ(js_dump(doc.to_json(true)), R"({"childs":[{"id":"b","childs":[{"id":"5","childs":[]}]}]})");
}

TEST(Dialog, RecordingDoubleAndCaptions) {
    TRecordingDialog d;
    // Answers are used in order; once they run out, ask returns false. Every question is recorded
    // under "ask".
    d.answers = {true};
    EXPECT_TRUE(d.ask("q1"));
    EXPECT_FALSE(d.ask("q2"));
    d.show_error("e");
    EXPECT_EQ(d.texts("ask"), (QStringList{"q1", "q2"}));
    // Captions change only for exactly four comma-separated parts, and "#" becomes a space, so
    // "W#1" gives "W 1".
    d.set_captions("W,E,I");  // not four parts: unchanged
    EXPECT_EQ(d.captions.warning, QString::fromUtf8("警告"));
    d.set_captions("W#1,E,I,Q");
    EXPECT_EQ(d.captions.warning, "W 1");
    EXPECT_EQ(d.captions.question, "Q");
}
