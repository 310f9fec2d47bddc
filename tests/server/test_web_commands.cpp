// Device commands in the web API's form: the conversion each way and the
// form fields each command goes out with, as tables.

#include "base/json.h"
#include "server/web/web_commands.h"
#include "server/web/web_tables.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Parses test text and dereferences the result, so every text passed here has to be valid JSON.
json J(const char* text) { return *js_parse(text); }

// Joins each field as "key=value&" with no escaping, so no fields give "" and a JSON value such as
// {"a":1} appears raw.
std::string fields_text(const TFormFields& f) {
    std::string out;
    for (const auto& [k, v] : f) out += k + "=" + v + "&";
    return out;
}

// Local command object -> server form -> the fields after the instruct.
TEST(WebCommands, SendFieldsPerCommand) {
    struct Case {
        const char* local;
        // "" means the command goes out with no fields after the instruct; nullptr means it is
        // refused, either at conversion or when its fields are built.
        const char* fields;  // nullptr: nothing is sent
    };
    // Delete picks type 2 for format, 1 for del_all and 0 with one field per program id. Param_dev
    // with data_out switches to the senior field set, and its type_scan goes out as "trend". Power
    // type 1 with no period sends empty times. A light period list that is empty is refused.
    // Camera triggers that are not given go out empty.
    const Case cases[] = {
        {R"({"timing":{}})", ""},
        {R"({"delete":{"format":1}})", "data[type]=2&"},
        {R"({"delete":{"del_all":1}})", "data[type]=1&"},
        {R"({"delete":{"del_ids":[3,5]}})", "data[type]=0&data[clear_proNo][]=3&data[clear_proNo][]=5&"},
        {R"({"delete":{}})", nullptr},
        {R"({"param_dev":{"type_scan":3,"width":64,"height":32,"type_color":2,"polar_data":1,"polar_oe":0}})",
         "data[width]=64&data[height]=32&data[type_color]=2&data[polar_data]=1&data[polar_oe]=0&data[type_scan]=3&"},
        {R"({"param_dev":{"type_scan":3,"data_out":1,"width":64,"height":32,"gray":7}})",
         "data[width]=64&data[height]=32&data[senior]=1&data[type_color]=0&data[polar_data]=0&data[polar_oe]=0&"
         "data[gray]=7&data[background]=0&data[trend]=3&"},
        {R"({"power":{"type":2,"period":["08:00-18:30"]}})", "data[type]=2&data[starttime]=08:00&data[endtime]=18:30&"},
        {R"({"power":{"type":1}})", "data[type]=1&data[starttime]=&data[endtime]=&"},
        {R"({"light":{"type":0,"value_fix":9}})", "data[light_type]=0&data[light]=9&"},
        {R"({"light":{"type":1,"value_period":[{"time":"08:00","value":5},{"time":"20:00","value":2}]}})",
         "data[light_type]=1&data[lightCheck][]=0&data[lightTime][]=08:00&data[value_fixs][]=5&"
         "data[lightCheck][]=1&data[lightTime][]=20:00&data[value_fixs][]=2&"},
        {R"({"light":{"type":1,"value_period":[]}})", nullptr},
        {R"({"param_svr":{"ip":"10.0.0.1","port":9000,"sec_hb":30}})",
         "data[ip]=10.0.0.1&data[port]=9000&data[sec_hb]=30&"},
        {R"({"sync":"2"})", "data[type]=2&"},
        {R"({"upgrade":{"key":"k","checksum":"c","model":"m"}})", "data[key]=k&data[checksum]=c&data[model]=m&"},
        {R"({"cancel":"alarm"})", ""},
        {R"({"expend":{"rate_star":{"a":1}},"type":"COM1"})", "data[type]=COM1&data[rate_star]={\"a\":1}&"},
        {R"({"expend":{"param_camera":{"model":3,"size_pic":1,"trigger_io":1}},"type":""})",
         "data[type]=&data[model]=3&data[size_pic]=1&data[trigger_acc]=&data[trigger_alarm]=&data[trigger_guest]=&"
         "data[trigger_io]=1&"},
        {R"({"expend":{"camera":1},"type":"B"})", "data[type]=B&"},
        {R"({"expend":{"param_car":{"x":1}}})", nullptr},
        {R"({"get":"imsi"})", ""},
        {R"({"param_net":{}})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        const auto web = cmd_local_to_web(J(c.local));
        // No server form at all must be one of the refused cases.
        if (!web) {
            EXPECT_EQ(c.fields, nullptr);
            continue;
        }
        const auto fields = send_cmd_fields(*web);
        // A server form that exists but yields no fields must also be a refused case; the dump
        // shows which form it was.
        if (!c.fields) {
            EXPECT_FALSE(fields) << js_dump(*web);
            continue;
        }
        ASSERT_TRUE(fields) << js_dump(*web);
        EXPECT_EQ(fields_text(*fields), c.fields) << js_dump(*web);
    }
}

TEST(WebCommands, ServerForms) {
    struct Case {
        const char* local;
        const char* web;
    };
    // A dump's text is compared, so the key order the converter writes is checked too. The sync
    // value replaces any local "type". Cancelling a task has no instruct, while cancelling an
    // alarm does. "get" of expend builds "get_" plus the expend name. Rate_star becomes the "star"
    // instruct. Missing param_dev sizes become 0. A power period string is split at '-' into start
    // and end times.
    const Case cases[] = {
        {R"({"timing":{}})", R"({"cmd":"timing","instruct":"timing"})"},
        {R"({"type":"x","sync":1})", R"({"cmd":"sync","instruct":"sync","type":1})"},
        {R"({"cancel":"task"})", R"({"cmd":"cancel"})"},
        {R"({"cancel":"alarm"})", R"({"cmd":"cancel","instruct":"cancel"})"},
        {R"({"get":"expend","expend":"rate_star"})", R"({"cmd":"get","instruct":"get_rate_star"})"},
        {R"({"get":"imsi"})", R"({"cmd":"get","instruct":"get_imsi"})"},
        {R"({"expend":{"rate_star":2},"type":"P1"})",
         R"({"rate_star":2,"instruct":"star","type":"P1","cmd":"expend"})"},
        {R"({"param_svr":{"ip":"h"}})", R"({"ip":"h","cmd":"param_svr","instruct":"param_svr"})"},
        {R"({"param_dev":{"type_scan":5}})",
         R"({"instruct":"param_dev","type_scan":5,"width":0,"height":0,"type_color":0,"polar_data":0,"polar_oe":0,"cmd":"param_dev"})"},
        {R"({"power":{"type":2,"period":"07:05-23:10"}})",
         R"({"cmd":"power","instruct":"power","type":2,"starttime":"07:05","endtime":"23:10"})"},
    };
    for (const Case& c : cases) {
        const auto web = cmd_local_to_web(J(c.local));
        ASSERT_TRUE(web) << c.local;
        EXPECT_EQ(js_dump(*web), c.web) << c.local;
    }
    // An empty object, an unknown key, dev_info and a value that is not an object all give no
    // server form.
    for (const char* none : {R"({})", R"({"unknown":1})", R"({"dev_info":{}})", "[]"})
        EXPECT_FALSE(cmd_local_to_web(J(none))) << none;
}

TEST(WebCommands, RepliesToLocalForm) {
    struct Case {
        const char* web;
        const char* local;
    };
    // The reply's instruct picks the local key: led_light maps to light, set_param to param_dev,
    // and an unknown instruct is used as its own key. Star and param_camera replies nest under
    // expend, with a type copied from the reply, or "" when there is none.
    const Case cases[] = {
        {R"({"instruct":"led_light","v":1})", R"({"ack":{"light":{"instruct":"led_light","v":1}}})"},
        {R"({"instruct":"set_param"})", R"({"ack":{"param_dev":{"instruct":"set_param"}}})"},
        {R"({"instruct":"timing"})", R"({"ack":{"timing":{"instruct":"timing"}}})"},
        {R"({"instruct":"whatever"})", R"({"ack":{"whatever":{"instruct":"whatever"}}})"},
        {R"({"instruct":"star","type":"P"})",
         R"({"ack":{"expend":{"rate_star":{"instruct":"star","type":"P"},"type":"P"}}})"},
        {R"({"instruct":"param_camera"})",
         R"({"ack":{"expend":{"param_camera":{"instruct":"param_camera"},"type":""}}})"},
    };
    for (const Case& c : cases) {
        const auto local = cmd_web_to_local(J(c.web));
        ASSERT_TRUE(local) << c.web;
        EXPECT_EQ(js_dump(*local), c.local);
    }
    // A reply with no instruct gives nothing.
    EXPECT_FALSE(cmd_web_to_local(J(R"({"cmd":"x"})")));
}

TEST(WebTables, NamesColoursAndKinds) {
    EXPECT_EQ(get_type_cmd("timeing_screen"), 5);
    EXPECT_EQ(get_type_cmd("camera"), 100);
    // A command name that is not known gives 255.
    EXPECT_EQ(get_type_cmd("nope"), 255);
    EXPECT_EQ(get_font(9), QStringLiteral("宋体"));
    EXPECT_EQ(get_font(7), QStringLiteral("华文琥珀"));
    EXPECT_EQ(get_font_value(QStringLiteral("微软雅黑")), 5);
    EXPECT_EQ(get_font_value(QStringLiteral("Arial")), 2);

    struct Colour {
        const char* text;
        uint32_t value;
    };
    // "#RRGGBB" is read with its bytes in reverse order, so #FF0000 gives 0x0000FF. Text without
    // '#' and empty text give 0. Some exact colours map to a pure one, such as #28EA28 to
    // 0x00FF00. A pair that is not hex, even one with a sign, reads as 0 for that byte, so #GG0102
    // gives 0x020100.
    const Colour colours[] = {{"#FF0000", 0x0000FF}, {"FF0000", 0},          {"#00ff80", 0x80FF00},
                              {"#28EA28", 0x00FF00}, {"#D705EF", 0xFF00FF}, {"#0EF2F5", 0xFFFF00},
                              {"#2363F7", 0xFF0000}, {"#GG0102", 0x020100}, {"#+F0102", 0x020100}, {"", 0}};
    for (const Colour& c : colours) EXPECT_EQ(string_to_color_ex(QString::fromLatin1(c.text)), c.value) << c.text;
    // The opposite direction puts the bytes back in order: 0x0080FF becomes "#FF8000".
    EXPECT_EQ(color_to_string_ex(0x0080FF), QStringLiteral("#FF8000"));

    EXPECT_EQ(get_type_crop_from_local(2), QStringLiteral("cut"));
    EXPECT_EQ(get_type_crop_from_local(7), QStringLiteral("zoom"));
    EXPECT_EQ(get_type_crop_from_web(QStringLiteral("adapt")), 1);
    // A web crop name that is not known gives 0; an item kind that is not known, such as "video",
    // also gives 0.
    EXPECT_EQ(get_type_crop_from_web(QStringLiteral("x")), 0);
    EXPECT_EQ(get_type_item(QStringLiteral("graphic_gif")), 32);
    EXPECT_EQ(get_type_item(QStringLiteral("text_weather")), 21);
    EXPECT_EQ(get_type_item(QStringLiteral("text_pic")), 33);
    EXPECT_EQ(get_type_item(QStringLiteral("video")), 0);
}

}  // namespace
}  // namespace sd::test
