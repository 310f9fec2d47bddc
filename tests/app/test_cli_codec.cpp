// signdesk-cli encode / decode as operators script them.

#include "tests/support/cli_run.h"

#include <QStringList>
#include <gtest/gtest.h>

using sdtest::cli;
using sdtest::CliResult;

TEST(CliCodec, EncodeCases) {
    // Each case lists the arguments, the exit code, stdout and stderr; an empty expected stderr
    // means stderr is not compared.
    struct Case { QStringList args; int code; std::string out; std::string err; } cases[] = {
        {{"encode", R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})"}, 0,
         "AA55FFFF0F00000041020509E807030508090A7B00\n", ""},
        {{"encode", "--counter", "70000", "--mark", "1", "--checksum", R"({"cmd":{"sync":1}})"}, 0,
         "AA55010009007011C1022501017402\n", ""},
        {{"encode", R"({"cmd":{"what":1}})"}, 2, "", "signdesk-cli encode: cannot encode the document (error 97)\n"},
        {{"encode", "not json"}, 2, "", "signdesk-cli encode: cannot encode the document (error 96)\n"},
        {{"encode", "--unit", "5", "{}"}, 1, "", ""},
        {{"encode", "--counter"}, 1, "", ""},
        {{"encode", "--protocol", "nope", "{}"}, 1, "", ""},
        {{"encode", "@/no/such/file"}, 2, "", ""},
    };
    for (const auto& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err;
        // Exit code 1 is a usage error: stdout is not compared there, but stderr must not be
        // empty.
        if (c.code != 1) {
            EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        }
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
        }
        if (c.code == 1) {
            EXPECT_FALSE(r.err.empty()) << c.args.join(' ').toStdString();
        }
    }
}

TEST(CliCodec, PacketListPrintsEveryFrame) {
    // With --unit 256 this document comes out as three frames; the four hex characters at offset
    // 12 of frame i must be i in two upper-case digits followed by "00", e.g. "0200" for the third
    // frame.
    const CliResult r = cli({"encode", "--unit", "256", R"({"cmd":{"gamma":2.2}})"});
    ASSERT_EQ(r.code, 0);
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].mid(12, 4), QString("%1").arg(i, 2, 16, QChar('0')).toUpper() + "00");
}

TEST(CliCodec, DecodeLoopsUntilNothingIsLeft) {
    // The input has junk before, between and after frames; decode prints one line per pass, then a
    // final "rest" line with the hex it could not use.
    const CliResult r = cli({"decode", "01 BB55 AA55FFFF05000700418200 AA55FFFF0500"});
    ASSERT_EQ(r.code, 0);
    const std::string nothing = R"(255 {"ack":{"cmd":"err","errCode":111},"sno":0})";
    EXPECT_EQ(r.out, "2 \n0 {\"ack\":{\"cmd\":\"ok\"},\"sno\":7}\n" + nothing + "\nrest AA55FFFF0500\n");
    // An odd number of hex digits and a missing document are both usage errors.
    EXPECT_EQ(cli({"decode", "AA5"}).code, 1);
    EXPECT_EQ(cli({"decode"}).code, 1);
    EXPECT_EQ(cli({"decode", "--help"}).code, 0);
    // A stray start with no end never makes the loop spin.
    const CliResult stray = cli({"decode", "AA00AA00AA"});
    EXPECT_EQ(stray.out, nothing + "\nrest AA\n");
}
