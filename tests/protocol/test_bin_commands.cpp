// Binary protocol: command documents -> payloads.

#include "device/protocol/bin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {

// Encodes with the binary protocol's settings and a local clock that reads
// 2031-12-30 23:58:07; err gets the encoding error.
TBytes encode(const std::string& cmd, int& count, uint8_t* err = nullptr) {
    // A text that does not parse leaves j empty, and the builder is then handed a null document
    // rather than the text being refused here.
    const auto j = js_parse(cmd);
    uint8_t type = 0;
    TEncodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    // The fixed clock makes "timing":1 reproducible: 2031-12-30 23:58:07 becomes 1F 0C 1E 17 3A
    // 07, which is the year minus 2000 (31), then month, day, hour, minute and second, one byte
    // each.
    ctx.clock = [] { return QDateTime(QDate(2031, 12, 30), QTime(23, 58, 7)); };
    // count and type are outputs only; NothingOrRefused starts count at 7 to show that a refused
    // command sets it back to 0.
    TBytes out = B::build_data_cmd(ctx, j ? &*j : nullptr, count, type);
    // The frame type is checked only when something was encoded; a refused command may leave it at
    // any value.
    if (!out.empty()) {
        EXPECT_EQ(type, 1) << cmd;
    }
    // The error code is copied out only when the caller asked for it, so Payloads ignores errors
    // and compares bytes alone.
    if (err) *err = ctx.error;
    return out;
}

std::string encode_hex(const std::string& cmd) {
    int count = 0;
    const TBytes out = encode(cmd, count);
    // Every command in the Payloads table must fit one block; the firmware upgrade, which gives
    // four, calls encode directly instead.
    if (!out.empty()) {
        EXPECT_EQ(count, 1) << cmd;
    }
    return hex_text(out, " ");
}

}  // namespace

// Data commands begin 00 00 00 and then the command byte, while "get" requests begin 02.
// Multi-byte numbers are little-endian, e.g. threshold value 300 gives 2C 01.
TEST(BinCommands, Payloads) {
    struct Case {
        const char* cmd;
        const char* hex;
    } cases[] = {
        {R"({"timing":"2024-03-05 08:09:10"})", "00 00 00 54 18 03 05 08 09 0A"},
        {R"({"timing":1})", "00 00 00 54 1F 0C 1E 17 3A 07"},
        {R"({"delete":{"del_all":1}})", "00 00 00 45"},
        {R"({"delete":{"del_ids":[1,2]}})", "00 00 00 45 05 06"},
        {R"({"param_dev":{"width":64,"height":32,"type_color":0,"polar_data":1,"polar_oe":0,"type_scan":3}})",
         "00 00 00 50 08 00 04 00 01 01 00 03"},
        {R"({"power":{"type":2,"time":"07:30-22:00"}})", "00 00 00 52 02 07 1E 16 00"},
        {R"({"power":{"type":2,"period":["07:30-ab:cd"]}})", "00 00 00 52 02 07 1E 17 3B"},
        {R"({"power":{"type":1}})", "00 00 00 52 01"},
        {R"({"light":{"type":0,"value_fix":9}})", "00 00 00 49 00 09"},
        {R"({"light":{"type":1,"value_period":[{"time":"06:00","value":100},{"time":"18:3","value":50}]}})",
         "00 00 00 49 01 06 00 00 00 00 00 00 00 64 32 FF FF"},
        {R"({"light":{"type":3}})", "00 00 00 49 03 00"},
        {R"({"param_gprs":{"ip_svr":"1.2.3.4","port_svr":9000,"apn":"ab","sec_hb":30}})",
         "00 00 00 4D 31 2E 32 2E 33 2E 34 2C 39 30 30 30 2C 61 62 2C 1E 00"},
        {R"({"param_gprs":{"ip_svr":"1.2","port_svr":1,"apn":"[x","sec_hb":0}})",
         "00 00 00 4D 24 31 2E 32 2C 31 2C 5B 78 2C 00 00"},
        {R"({"param_net":{"type":0,"ip":"10.0.0.2","getway":"10.0.0.1","ip_svr":"10.0.0.2","port_svr":9000,)"
         R"("sec_hb":30,"mask":"255.255.255.0"}})",
         "00 00 00 5A 00 02 00 00 0A 01 00 00 0A 02 00 00 0A 28 23 1E 00 00 FF FF FF"},
        {R"({"param_net":{"type":1,"ip":"1.1.1.1","ip_svr":"10.0.0.2","port_svr":1,"sec_hb":2}})",
         "00 00 00 5A 01 00 00 00 00 00 00 00 00 02 00 00 0A 01 00 02 00 00 00 00 00"},
        {R"({"param_wifi":{"type":1,"user":"me","pwd":"abcd","ip_svr":"1.2","port_svr":9,"sec_hb":30}})",
         "00 00 00 5B 01 6D 65 2C 61 62 63 64 30 30 30 30 2C 31 2E 32 2C 39 2C 1E 00"},
        {R"({"play_list":{"list":[1,2],"time":"08:30"}})", "00 00 00 41 08 1E 02 05 06"},
        {R"({"rt_show":{"id_pro":1,"res_show":[{"id_rect":2,"text":"AB","size":32,"color":65280,"time":5}]}})",
         "00 00 00 4B 01 05 02 05 04 02 05 41 42"},
        {R"({"rt_show":{"id_pro":1,"res_show":[{"text":"A"}]}})", "00 00 00 4B 01 05 01 04 02 01 00 41"},
        {R"({"rt_property":{"id_pro":1,"res_rect":[{"x":0,"y":8,"w":64,"h":32}]}})",
         "00 00 00 4B 00 01 05 01 00 00 08 00 40 00 20 00"},
        {R"({"param_io":[{"id_gpio":3,"state":1},{"id_gpio":1,"state":0},{"id_gpio":0,"state":1}]})",
         "00 00 00 5C 00 03 00 10 00 11"},
        {R"({"param_io":[{"id_gpio":2,"state":1},{"id_all":1,"state":1},{"id_gpio":5,"state":1}]})",
         "00 00 00 5C 00 02 00 11 11"},
        {R"({"trans":"AQID"})", "00 00 00 5C 01 03 00 01 02 03"},
        {R"({"threshold_light":{"value":300,"time":"06:00-22:00"}})", "00 00 00 40 2C 01 06 16"},
        {R"({"threshold_light":{"value":1,"time":"xx:00-yy:00"}})", "00 00 00 40 01 00 00 17"},
        {R"({"get":"gpio"})", "02 00 00 5C"},
        {R"({"get":"dev_info"})", "02 00 00 4E"},
        {R"({"test":{"data":"01 02 ff"}})", "01 02 FF"},
        {R"({"unknown":1,"get":"param_net"})", "02 00 00 5A"},
    };
    // Ids go out raised by 4: del_ids [1,2] and list [1,2] give 05 06, and id_pro 1 gives 05. That
    // is why NothingOrRefused expects 252 to be refused, since 252 + 4 no longer fits one byte.
    for (const auto& c : cases) EXPECT_EQ(encode_hex(c.cmd), c.hex) << c.cmd;
}

TEST(BinCommands, NothingOrRefused) {
    struct Case {
        const char* cmd;
        uint8_t error;
    } cases[] = {
        {R"({"unknown":1})", kErrUnknownKey},
        {R"({"get":"bogus"})", kErrUnknownKey},
        {R"({"param_svr":{"ip":"1.2.3.4"}})", kErrNoCommand},
        {R"({"timing":"2024-03-05"})", kErrNoCommand},
        {R"({"timing":"1999-01-01 00:00:00"})", kErrBadValue},
        {R"({"delete":{}})", kErrNoCommand},
        {R"({"delete":{"del_ids":[]}})", kErrNoCommand},
        {R"({"delete":{"del_ids":[252]}})", kErrBadValue},
        {R"({"param_dev":{"width":4,"height":32}})", kErrNoCommand},
        {R"({"param_dev":{"width":64,"height":32,"type_color":300}})", kErrBadValue},
        {R"({"power":{"time":"07:30-22:00"}})", kErrNoCommand},
        {R"({"power":{"type":2,"time":"7:30-22:00"}})", kErrNoCommand},
        {R"({"param_net":{"type":0,"ip":"10.0.0"}})", kErrBadValue},
        {R"({"param_wifi":{"type":1,"user":"me","pwd":"x"}})", kErrNoCommand},
        {R"({"play_list":{"list":[1],"time":"8:30"}})", kErrNoCommand},
        {R"({"play_list":{"list":[252],"time":"08:30"}})", kErrBadValue},
        {R"({"param_io":[{"id_gpio":0,"state":1}]})", kErrNoCommand},
        {R"({"param_io":[{"id_gpio":1018,"state":1}]})", kErrBadValue},
        {R"({"param_io":[{"id_gpio":1,"state":16}]})", kErrBadValue},
        {R"({"trans":""})", kErrNoCommand},
        {R"({"threshold_light":{"value":70000,"time":"06:00-22:00"}})", kErrBadValue},
        {R"({"rt_show":{"id_pro":1,"res_show":[]}})", kErrNoCommand},
    };
    for (const auto& c : cases) {
        // Starting count at a nonzero value proves each refusal resets it rather than leaving it
        // untouched.
        int count = 7;
        uint8_t err = 0;
        EXPECT_TRUE(encode(c.cmd, count, &err).empty()) << c.cmd;
        EXPECT_EQ(count, 0) << c.cmd;
        EXPECT_EQ(err, c.error) << c.cmd;
    }
    // The largest GPIO payload that fits one block is accepted.
    int count = 0;
    // id_gpio 1017 fills exactly 1024 bytes; 1018 is refused with kErrBadValue in the table above.
    EXPECT_EQ(encode(R"({"param_io":[{"id_gpio":1017,"state":1}]})", count).size(), 1024u);
}

TEST(BinCommands, RealTimeTextIsCutAtACharacterBoundary) {
    // One ASCII letter and double-byte characters: 252 falls inside one.
    std::string text = "A";
    for (int i = 0; i < 200; ++i) text += "\xE4\xB8\xAD";  // one CJK character, two bytes in the code page
    json cmd;
    cmd["rt_show"]["id_pro"] = 1;
    cmd["rt_show"]["res_show"] = json::array({json{{"text", text}}});
    int count = 0;
    const TBytes out = encode(js_dump(cmd), count);
    ASSERT_FALSE(out.empty());
    // Byte 7 holds the text length plus 3, so 251 shows up as 254.
    EXPECT_EQ(out[7], 251 + 3);  // text length + 3
    // 11 bytes come before the text and 251 bytes of text follow.
    EXPECT_EQ(out.size(), 11u + 251u);
}

TEST(BinCommands, TextPartUpdateIsAPartTextBlock) {
    int count = 0;
    const TBytes out =
        encode(R"({"text_part_update":{"id_pro":1,"id_rect":2,"id_item":3,"count_item":0,"text":"Hi","ver":3,)"
               R"("info_pos":{"x":8,"y":16,"w":64,"h":32}}})",
               count);
    // The payload is 24 bytes of block header, 8 bytes for the position and 2 bytes for "Hi".
    ASSERT_EQ(out.size(), 24u + 8u + 2u);
    EXPECT_EQ(out[3], 'J');
    EXPECT_EQ(out[4], 5);     // program id + 4
    EXPECT_EQ(out[5], 0x81);  // part text
    EXPECT_EQ(out[6], 2);
    EXPECT_EQ(out[7], 1);  // count 0 counts as 1
    EXPECT_EQ(out[8], 3);
    // The position is counted in units of 8 pixels, each a little-endian pair: x 8 gives 01 00, y
    // 16 gives 02 00, w 64 gives 08 00 and h 32 gives 04 00. 48 69 is "Hi".
    EXPECT_EQ(hex_text(TBytes(out.begin() + 24, out.end()), " "), "01 00 02 00 08 00 04 00 48 69");
}

TEST(BinCommands, FirmwareBlocks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("fw.bin");
    // 2049 bytes needs two full 1024-byte slices plus one byte, so the last slice must be padded.
    // Each byte is i × 7 truncated to 8 bits, so every slice starts with a different value.
    QByteArray data(2049, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // The checksum is sum16 over the whole file; the bad cases below show that one off or missing
    // is refused with kErrFirmwareSum.
    const uint16_t sum = sum16(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
    json cmd;
    cmd["upgrade"] = json{{"model", "4660"}, {"path", path.toStdString()}, {"checksum", sum}};
    int count = 0;
    const TBytes list = encode(js_dump(cmd), count);
    // Four blocks: one head block followed by three data slices.
    ASSERT_EQ(count, 4);
    ASSERT_EQ(count_blocks(list), 4u);
    const TBytes head = nth_block(list, 0);
    ASSERT_EQ(head.size(), 23u);
    EXPECT_EQ(hex_text(head, " "),
              "00 00 00 5E 03 00 00 00 " + hex_text(TBytes{uint8_t(sum), uint8_t(sum >> 8)}, " ") +
                  " 34 12 00 00 00 00 00 00 00 00 00 00 00");
    for (size_t k = 1; k <= 3; ++k) {
        const TBytes b = nth_block(list, k);
        ASSERT_EQ(b.size(), 1031u) << k;
        // Each slice is 7 header bytes, with its own index k in byte 5, followed by 1024 data
        // bytes, for 1031 in all.
        EXPECT_EQ(hex_text(TBytes(b.begin(), b.begin() + 7), " "), "00 00 5E 03 00 0" + std::to_string(k) + " 00");
        // Slice k starts at file byte (k − 1) × 1024, whose value is that offset times 7 truncated
        // to 8 bits.
        EXPECT_EQ(b[7], uint8_t((k - 1) * 1024 * 7));
    }
    const TBytes last = nth_block(list, 3);
    // The third slice holds only file byte 2048; the other 1023 bytes are zeros.
    EXPECT_EQ(last[7], uint8_t(2048 * 7));
    EXPECT_EQ(TBytes(last.begin() + 8, last.end()), TBytes(1023, 0)) << "the last slice is filled with zeros";

    struct Bad {
        json value;
        uint8_t error;
    } bad[] = {
        {json{{"model", "4660"}, {"path", path.toStdString()}, {"checksum", sum + 1}}, kErrFirmwareSum},
        {json{{"model", "4660"}, {"path", path.toStdString()}}, kErrFirmwareSum},
        {json{{"model", "PA10"}, {"path", path.toStdString()}, {"checksum", sum}}, kErrBadValue},
        {json{{"model", "1"}, {"path", dir.filePath("none").toStdString()}, {"checksum", sum}}, kErrFirmwareOpen},
        {json{{"model", "1"}, {"path", dir.path().toStdString()}, {"checksum", sum}}, kErrFirmwareOpen},
    };
    // A non-numeric model is a bad value; a missing path or a directory path cannot be opened.
    // count still holds 4 from the good encode, which these checks do not look at.
    for (const auto& b : bad) {
        json c;
        c["upgrade"] = b.value;
        uint8_t err = 0;
        EXPECT_TRUE(encode(js_dump(c), count, &err).empty()) << js_dump(c);
        EXPECT_EQ(err, b.error) << js_dump(c);
    }
}
