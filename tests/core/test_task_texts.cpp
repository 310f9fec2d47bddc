/*
 * Checks the texts that task views show: state, command and error labels, one-line summaries of
 * read-back replies, and program review states. Each table row gives the inputs and the expected
 * Chinese and English text. check_both runs every row against the shipped Chinese file, a language
 * with no document, and the shipped English file. This means the built-in defaults must match the
 * shipped Chinese wording word for word. get_cmd_ex is checked on its own, since it picks a
 * command variant from the sent JSON rather than producing a text.
 */
#include "core/tasks/task_texts.h"

#include "tests/core/lang_fixture.h"

#include <gtest/gtest.h>

using namespace sd;

namespace {

// Built for each use; zh and en are loaded from the shipped XML files and can be null if loading
// fails, so every user asserts them before dereferencing.
struct Langs {
    std::unique_ptr<TLanguage> zh = sdtest::shipped_language("chinese.xml");
    std::unique_ptr<TLanguage> en = sdtest::shipped_language("english.xml");
    TLanguage none;  // no document: the built-in Chinese texts
};

// One table row: a and b are handed to the function under test, b only where it takes a second
// value, and zh and en are the expected results as UTF-8.
struct TextCase {
    int a, b;
    const char* zh;
    const char* en;
};

// Every case in both shipped languages, and the Chinese one with no language file.
template <class Fn>
void check_both(const std::vector<TextCase>& cases, Fn fn) {
    Langs l;
    // An ASSERT here returns from this helper only, so a missing language file records a fatal
    // failure and skips all rows, while the calling test body goes on.
    ASSERT_TRUE(l.zh && l.en);
    for (const TextCase& c : cases) {
        // One EXPECT covers many rows, so the trace labels each failure with a/b.
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
        EXPECT_EQ(fn(*l.zh, c), QString::fromUtf8(c.zh));
        // The language without a document is held to the Chinese texts, which keeps the built-in
        // defaults and chinese.xml in step.
        EXPECT_EQ(fn(l.none, c), QString::fromUtf8(c.zh));
        EXPECT_EQ(fn(*l.en, c), QString::fromUtf8(c.en));
    }
}

}  // namespace

// Codes 0, -1 to -8 and 255 have names; any other value, including 1, 256 and -9, shows as that
// number with a percent sign, so the named codes form an exact set rather than a range.
TEST(TaskTexts, States) {
    check_both({{0, 0, "成功", "Succeeded"},        {-1, 0, "发送中", "Sending"},
                {-2, 0, "待发送", "Waiting"},       {-3, 0, "失败", "Failed"},
                {-4, 0, "超时", "Timed out"},       {-5, 0, "待审查", "Awaiting review"},
                {-6, 0, "连接异常", "Connection error"}, {-7, 0, "发送失败", "Sending failed"},
                {-8, 0, "放弃", "Abandoned"},       {255, 0, "未定义", "Undefined"},
                {57, 0, "57%", "57%"},              {1, 0, "1%", "1%"},
                {-9, 0, "-9%", "-9%"},              {256, 0, "256%", "256%"}},
               [](const TLanguage& l, const TextCase& c) { return show_state_task(l, c.a); });
}

// Names depend on the code and on a sub-value b, and adding kReadMark to a code turns the Set form
// into the Get form. Unknown sub-values of codes with variants (3/9, 5/255, 88/0) give an empty
// text. Codes with no name of their own, such as 0 or 50 + R, fall back to the bare Set or Get
// prefix. For 44 + R, only sub-value 0x11 names the IMSI read.
TEST(TaskTexts, Commands) {
    const int R = kReadMark;
    check_both({
                   {2, 0, "校时", "Time sync"},
                   {3, 0, "清屏", "Clear screen"},
                   {3, 1, "清除指定节目", "Delete chosen programs"},
                   {3, 2, "格式化屏", "Format screen"},
                   {3, 9, "", ""},
                   {4, 0, "设置屏参", "Set Screen parameters"},
                   {4 + R, 128, "获取屏参", "Get Screen parameters"},
                   {5, 0, "立即关屏", "Screen off now"},
                   {5, 1, "立即开屏", "Screen on now"},
                   {5, 2, "定时开关屏", "Timed screen on/off"},
                   {5, 255, "", ""},
                   {5 + R, 0, "获取开关屏", "Get Screen on/off"},
                   {6, 0, "设置亮度", "Set Brightness"},
                   {6 + R, 0, "获取亮度", "Get Brightness"},
                   {7, 0, "设置gprs参数", "Set GPRS parameters"},
                   {8, 0, "设置网口参数", "Set Ethernet parameters"},
                   {9 + R, 0, "获取wifi参数", "Get Wi-Fi parameters"},
                   {10, 0, "设置局域网模式", "Set LAN mode"},
                   {10, 1, "设置服务器模式", "Set Server mode"},
                   {10, 255, "设置服务器参数", "Set Server parameters"},
                   {10 + R, 255, "获取服务器参数", "Get Server parameters"},
                   {11, 0, "设置刷新天气", "Set Weather refresh"},
                   {13, 0, "设置同步", "Set Synchronisation"},
                   {32, 0, "设置设备id", "Set device ID"},
                   {33, 0, "升级", "Upgrade"},
                   {34, 0, "设置节目排期", "Set Program schedule"},
                   {44 + R, 0x11, "获取IMSI", "Get IMSI"},
                   {44 + R, 2, "获取", "Get "},
                   {81, 0, "设置时钟参数", "Set Clock parameters"},
                   {82, 0, "调度节目", "Dispatch programs"},
                   {85 + R, 0, "获取波特率", "Get Baud rate"},
                   {88, 1, "撤销插播", "Cancel insert program"},
                   {88, 2, "撤销警报", "Cancel alarm"},
                   {88, 0, "", ""},
                   {89, 0, "设置延迟启动", "Set Delayed start"},
                   {90, 0, "设置屏显示设备信息", "Set Show device information on screen"},
                   {91, 0, "设置上传参数", "Set Upload parameters"},
                   {92, 0, "设置巡检参数", "Set Inspection parameters"},
                   {93, 0, "设置状态屏参数", "Set Status screen parameters"},
                   {96, 0, "设置星级评价", "Set Star rating"},
                   {98, 0, "设置车载参数", "Set Vehicle parameters"},
                   {99 + R, 0, "获取摄像头参数", "Get Camera parameters"},
                   {100, 0, "拍照", "Take a photo"},
                   {103, 0, "设置传感器参数", "Set Sensor parameters"},
                   {105, 0, "设置警报", "Set Alarm"},
                   {127, 0, "测试", "Test"},
                   {0, 0, "设置", "Set "},
                   {50 + R, 0, "获取", "Get "},
               },
               [](const TLanguage& l, const TextCase& c) { return show_cmd(l, c.a, c.b); });
}

// get_cmd_ex reads the sent JSON to pick the sub-value that show_cmd takes as b, and fills params
// only for a delete by id list. The rows cover each case. format 1 with del_all gives 2. del_all
// alone, or a string del_all with format 2, gives 0. del_ids gives 1 with the list as params, and
// an empty cmd also gives 1. A power type is taken even as a string, but 9999 gives 255. Text that
// is not JSON, a non-object, a code without variants, and a read code all give 255.
TEST(TaskTexts, DisplayVariantOfSettings) {
    struct Case { int code; const char* data; int variant; const char* params; };
    const Case cases[] = {
        {3, R"({"cmd":{"delete":{"format":1,"del_all":1}}})", 2, ""},
        {3, R"({"cmd":{"delete":{"del_all":1}}})", 0, ""},
        {3, R"({"cmd":{"delete":{"del_all":"1","format":2}}})", 0, ""},
        {3, R"({"cmd":{"delete":{"del_ids":[3,4]}}})", 1, "[3,4]"},
        {3, R"({"cmd":{}})", 1, ""},
        {5, R"({"cmd":{"power":{"type":2}}})", 2, ""},
        {5, R"({"cmd":{"power":{"type":"1"}}})", 1, ""},
        {5, R"({"cmd":{"power":{"type":9999}}})", 255, ""},
        {88, R"({"cmd":{"cancel":"alarm"}})", 2, ""},
        {88, R"({"cmd":{"cancel":"insert"}})", 1, ""},
        {88, "not json", 255, ""},
        {3, "[1]", 255, ""},
        {4, R"({"cmd":{"param_dev":{}}})", 255, ""},
        {3 + kReadMark, R"({"cmd":{"delete":{"format":1}}})", 255, ""},
    };
    for (const Case& c : cases) {
        // params starts non-empty so each row proves the call overwrites it, down to an empty
        // string when there is nothing to report.
        std::string params = "stale";
        EXPECT_EQ(get_cmd_ex(c.code, c.data, params), c.variant) << c.data;
        EXPECT_EQ(params, c.params) << c.data;
    }
}

// Error 0 has no text. The named codes are 1-19, 65-73, 128-131, 254 and 255, and values between
// them such as 20, 64 or a negative one give the undefined-error text.
TEST(TaskTexts, ErrorCodes) {
    check_both({{0, 0, "", ""},
                {1, 0, "指令错误", "Command error"},
                {2, 0, "包长度错误", "Wrong packet length"},
                {3, 0, "参数设置超范围", "Parameter out of range"},
                {4, 0, "节目编号错误", "Wrong program number"},
                {5, 0, "节目时段错误", "Wrong program period"},
                {6, 0, "节目分区错误", "Wrong program region"},
                {7, 0, "节目属性错误", "Wrong program property"},
                {8, 0, "节目属性地址错误", "Wrong program property address"},
                {9, 0, "节目属性不存在", "Program property does not exist"},
                {10, 0, "节目流水号和用户ID不一致", "Program serial number does not match the user ID"},
                {11, 0, "播放项指示超范围", "Play item index out of range"},
                {12, 0, "播放项地址重复", "Play item address used twice"},
                {13, 0, "播放项地址保存错误", "Could not store the play item address"},
                {14, 0, "播放项过大", "Play item too large"},
                {15, 0, "数据包号错误", "Wrong packet number"},
                {16, 0, "数据包已存在", "Packet already exists"},
                {17, 0, "升级包错误", "Wrong upgrade package"},
                {18, 0, "存储空间已满", "Storage full"},
                {19, 0, "指令ID不符", "Command ID mismatch"},
                {65, 0, "指令不支持", "Command not supported"},
                {66, 0, "校验码错误", "Checksum error"},
                {67, 0, "未知tag", "Unknown tag"},
                {68, 0, "id(节目/分区/播放项)超出", "ID (program/region/play item) out of range"},
                {69, 0, "屏参不支持", "Screen parameters not supported"},
                {70, 0, "数据包过长", "Packet too long"},
                {71, 0, "id(节目/分区/播放项)无效", "Invalid ID (program/region/play item)"},
                {72, 0, "io无效", "Invalid IO"},
                {73, 0, "TAG中的属性参数非法", "Invalid property in a tag"},
                {128, 0, "程序已是最新版本", "The firmware is already up to date"},
                {129, 0, "升级程序和卡型号不匹配", "The upgrade does not fit the card model"},
                {130, 0, "资源不存在", "Resource does not exist"},
                {131, 0, "请求资源异常", "Resource request failed"},
                {254, 0, "超时", "Timed out"},
                {255, 0, "未知错误", "Unknown error"},
                {20, 0, "未定义错误", "Undefined error"},
                {-3, 0, "未定义错误", "Undefined error"},
                {64, 0, "未定义错误", "Undefined error"}},
               [](const TLanguage& l, const TextCase& c) { return show_err(l, c.a); });
}

// show_ret_get turns the reply data of a read for a command code into one line, and each row's
// three texts follow the same layout per language.
TEST(TaskTexts, ReadBacks) {
    // builtin: where the shipped file words a shared key differently from this
    // text's own default, what shows without a language file.
    struct Case { int cmd; const char* data; const char* zh; const char* en; const char* builtin = nullptr; };
    // Missing keys fall back to 0 or empty, as with width and height 0 or a blank OE polarity.
    // Out-of-table values show as unknown or empty. A sent password shows as six asterisks, but
    // one that is absent stays blank. A sensor register is split into two byte values, low one
    // first: 772 shows as 4,3, and 70000 as 112,17. Text that is not JSON, or a code with no
    // formatter, comes back unchanged. An empty list or an unknown shape gives an empty text.
    const std::vector<Case> cases = {
        {4, R"({"width":128,"height":32,"polar_data":1,"polar_oe":0,"type_color":2,"gray":1,"type_scan":72,"data_out":1,"decoder":0})",
         "宽:128,高:32,数据极性:高,oe极性:低,双基色4级,无译码器4扫",
         "Width:128,height:32,data polarity:High,OE polarity:Low,Dual colour4 levels,No decoder 4 scan"},
        {4, R"({"width":64,"height":16,"polar_oe":2,"type_color":1,"type_scan":3})",
         "宽:64,高:16,数据极性:低,oe极性:无,单色,3/16扫",
         "Width:64,height:16,data polarity:Low,OE polarity:None,Single colour,3/16 scan"},
        {4, R"({"polar_oe":7,"type_scan":4129,"data_out":0,"decoder":1})", "宽:0,高:0,数据极性:低,oe极性:,单色,2扫",
         "Width:0,height:0,data polarity:Low,OE polarity:,Single colour,2 scan"},
        {5, R"({"type":0})", "立即关屏", "Screen off now", "关屏"},
        {5, R"({"type":1})", "立即开屏", "Screen on now", "开屏"},
        {5, R"({"type":2,"period":"08:00-20:00"})", "定时开关屏:08:00-20:00", "Timed screen on/off:08:00-20:00"},
        {5, R"({"type":3})", "", ""},
        {6, R"({"type":0,"value_fix":12})", "固定亮度:12", "Fixed brightness:12"},
        {6, R"({"type":1,"value_period":[{"time":"08:00","value":10},{"time":"20:00","value":3}]})",
         "定时亮度:[时间:08:00,亮度:10 时间:20:00,亮度:3]",
         "Timed brightness:[Time:08:00,brightness:10 Time:20:00,brightness:3]"},
        {6, R"({"type":1})", "", ""},
        {7, R"({"apn":"cmnet"})", "apn:cmnet", "apn:cmnet"},
        {7, R"({"apn":"cmnet","user":"u","pwd":"secret","ip_svr":"127.0.0.9","port_svr":9000,"sec_hb":30})",
         "apn:cmnet,用户:u,密码:******,服务器ip:127.0.0.9,端口:9000,心跳:30s",
         "apn:cmnet,User:u,password:******,Server IP:127.0.0.9,port:9000,heartbeat:30s"},
        {8, R"({"type":1})", "动态ip", "Dynamic ip"},
        {8, R"({"type":0,"ip":"127.0.0.2","port_udp_dev":9090,"port_udp_svr":9001,"mask":"255.0.0.0","gateway":"127.0.0.1","dns":"127.0.0.53","ip_svr":"s","port_svr":1,"sec_hb":2})",
         "固定ip:127.0.0.2,设备端口:9090,服务器端口:9001,子网掩码:255.0.0.0,网关:127.0.0.1,DNS:127.0.0.53,服务器ip:s,端口:1,心跳:2s",
         "Fixed IP:127.0.0.2,device port:9090,server port:9001,subnet mask:255.0.0.0,gateway:127.0.0.1,DNS:127.0.0.53,Server IP:s,port:1,heartbeat:2s"},
        {9, R"({"type":1,"user":"net","pwd":"12345678"})", "站点模式,wifi:net,密码:******", "Station mode,Wi-Fi:net,password:******"},
        {9, R"({"type":0,"user":"ap1","ip_svr":"h","port_svr":5,"sec_hb":6})", "热点模式,wifi:ap1,密码:,服务器ip:h,端口:5,心跳:6s",
         "Hotspot mode,Wi-Fi:ap1,password:,Server IP:h,port:5,heartbeat:6s"},
        {10, R"({"ip":"127.0.0.3","port":9590,"sec_hb":30,"open":1})", "ip:127.0.0.3,端口:9590,心跳:30s,服务器模式",
         "IP:127.0.0.3,port:9590,heartbeat:30s,Server mode"},
        {10, R"({"ip":"x","port":"1","open":0})", "ip:x,端口:1,心跳:0s,局域网模式", "IP:x,port:1,heartbeat:0s,LAN mode"},
        {13, "1", "打开", "Enable"},
        {13, "0", "关闭", "Disable"},
        {44, R"("460001234567890")", "imsi:\"460001234567890\"", "imsi:\"460001234567890\""},
        {81, R"({"timezone":"8","interval":"60"})", "时区:8,间隔:60s", "Time zone:8,interval:60s"},
        {85, "9600", "波特率:9600", "Baud rate:9600"},
        {89, "5", "延迟启动:5", "Delayed start:5", "启动延迟:5"},
        {91, R"({"interval":30})", "间隔:30", "Interval:30"},
        {92, R"({"interval":10})", "间隔:10", "Interval:10"},
        {92, R"({"interval":0})", "关闭", "Disable"},
        {97, R"({"rate_star":4,"polar_io":1})", "星级:4,io极性:1", "Stars:4,IO polarity:1"},
        {98, R"({"delay_acc":5,"trigger_alarm":1,"trigger_guest":0,"trigger_io":1})",
         "acc延迟:5,报警触发极性:1,有客触发极性:0,io触发极性:1",
         "ACC delay:5,alarm trigger polarity:1,passenger trigger polarity:0,IO trigger polarity:1"},
        {98, R"({"delay_acc":5,"offset_y":16,"w_extend":8})",
         "扩展屏居上,高:16,acc延迟:5,报警触发极性:0,有客触发极性:0,io触发极性:0",
         "Extended screen Top,Height:16,ACC delay:5,alarm trigger polarity:0,passenger trigger polarity:0,IO trigger polarity:0"},
        {98, R"({"h_extend":8})", "扩展屏居下,高:8,acc延迟:0,报警触发极性:0,有客触发极性:0,io触发极性:0",
         "Extended screen Bottom,Height:8,ACC delay:0,alarm trigger polarity:0,passenger trigger polarity:0,IO trigger polarity:0"},
        {99, R"({"model":"VC0706","ratio_compress":80,"size_pic":1,"trigger_acc":1,"trigger_alarm":2})",
         "acc触发:1,报警触发:2,有客触发:0,io触发:0,尺寸:unknown,压缩率:80",
         "ACC trigger:1,alarm trigger:2,passenger trigger:0,IO trigger:0,size:unknown,Compression ratio:80"},
        {99, R"({"model":"zzyy","quality":0})", "acc触发:0,报警触发:0,有客触发:0,io触发:0,尺寸:unknown,质量:好",
         "ACC trigger:0,alarm trigger:0,passenger trigger:0,IO trigger:0,size:unknown,Quality:Good"},
        {99, R"({"model":"ZZYY","quality":1,"size_pic":-1})", "acc触发:0,报警触发:0,有客触发:0,io触发:0,尺寸:unknown,质量:更好",
         "ACC trigger:0,alarm trigger:0,passenger trigger:0,IO trigger:0,size:unknown,Quality:Better"},
        {103, R"([{"type":1,"addr":2,"register":772},{"addr":9,"register":70000}])",
         "类型:unknown,地址:2,寄存器:4,3;类型:unknown,地址:9,寄存器:112,17;",
         "Type:unknown,address:2,register:4,3;Type:unknown,address:9,register:112,17;"},
        {103, "[]", "", ""},
        {105, R"({"a":1})", "", ""},
        {6, "not json {", "not json {", "not json {"},
        {4, "", "", ""},
        {50, R"({"x":1})", R"({"x":1})", R"({"x":1})"},
    };
    Langs l;
    ASSERT_TRUE(l.zh && l.en);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + " " + c.data);
        EXPECT_EQ(show_ret_get(*l.zh, c.cmd, c.data), QString::fromUtf8(c.zh));
        // Without a language file, the builtin text is expected where a row gives one; otherwise
        // the Chinese one.
        EXPECT_EQ(show_ret_get(l.none, c.cmd, c.data), QString::fromUtf8(c.builtin ? c.builtin : c.zh));
        EXPECT_EQ(show_ret_get(*l.en, c.cmd, c.data), QString::fromUtf8(c.en));
    }
}

// Review states 1 to 3 have texts. A rejection with a message shows the message itself in both
// languages, a message on other states is ignored, and states 0 and 4 give an empty text.
TEST(TaskTexts, ProgramReviewStates) {
    Langs l;
    ASSERT_TRUE(l.zh && l.en);
    struct Case { int state; const char* msg; const char* zh; const char* en; };
    const Case cases[] = {
        {1, "", "未审核", "Not reviewed"}, {2, "x", "通过", "Approved"}, {3, "", "拒绝", "Rejected"},
        {3, "图片不清楚", "图片不清楚", "图片不清楚"}, {0, "x", "", ""}, {4, "", "", ""},
    };
    // Only the two shipped files are checked here, not the language without a document.
    for (const Case& c : cases) {
        EXPECT_EQ(show_pgm_state(*l.zh, c.state, QString::fromUtf8(c.msg)), QString::fromUtf8(c.zh));
        EXPECT_EQ(show_pgm_state(*l.en, c.state, QString::fromUtf8(c.msg)), QString::fromUtf8(c.en));
    }
}
