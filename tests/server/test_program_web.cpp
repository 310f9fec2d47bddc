// Programs in the server's form: markup of runs both ways, the upload form
// of a program and the way back.

#include "base/json.h"
#include "server/web/program_web.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Parses a literal JSON text and dereferences the result; every text given here is expected to
// parse.
json J(const char* text) { return *js_parse(text); }

TEST(ProgramWeb, MarkupOfRuns) {
    // Colors are integers whose low byte is red: 255 is written as #FF0000, and 16711680, whose
    // value sits in the high byte, as #0000FF.
    const json runs = J(R"([{"text":"a<b>&c","color":255,"font":"黑体"},{"text":" bold\nnext","bold":1},
                            {"text":"\n"},{"text":"end","color":16711680}])");
    const QString xml = text_json_to_xml(runs);
    // A line feed inside a run closes the current div, and the lone "\n" run ends the second line
    // without adding an empty one; markup characters are escaped, bold runs become b elements, and
    // runs with no font or color get no font element.
    EXPECT_EQ(xml, QStringLiteral("<div><font face=\"黑体\" color=\"#FF0000\">a&lt;b&gt;&amp;c</font><b> bold</b></div>"
                                  "<div><b>next</b></div><div><font color=\"#0000FF\">end</font></div>"));
    // The second argument fills in the color of runs that carry no color attribute, as the
    // plain-text case below shows with 7.
    const json back = text_xml_to_json(xml, 255);
    std::string text;
    for (const json& r : back) text += js_str(r, "text");
    // Joining the returned texts restores the original characters, entities decoded, with one line
    // feed between lines.
    EXPECT_EQ(text, "a<b>&c bold\nnext\nend");
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(js_str(back[0], "font"), "黑体");
    EXPECT_EQ(js_int(back[0], "color"), 255);
    EXPECT_EQ(js_int(back[1], "bold"), 1);
    EXPECT_EQ(js_int(back[3], "color"), 16711680);
    EXPECT_EQ(js_int(back[3], "bold"), 0);

    // An unclosed div yields an empty array, not the partial text.
    EXPECT_EQ(text_xml_to_json(QStringLiteral("<div>open"), 255), json::array());
    // Text with no markup becomes one run with the default font name shown, the given color 7 and
    // bold 0.
    EXPECT_EQ(js_dump(text_xml_to_json(QStringLiteral("plain"), 7)),
              R"([{"text":"plain","font":"宋体","color":7,"bold":0}])");
}

TEST(ProgramWeb, UploadForm) {
    const json local = J(R"({"id":"p1","id_pro":3,"name":"n","property_pro":{"width":64,"height":32,"type_pro":0,
        "time_sync":10,"time_sync_ex":4,"play_loop":2},
        "list_region":[{"list_item":[{"type_item":"text","text":"hi"},
                                     {"type_item":"text","text":"x","size":24,"color":65280,"font":"楷体","bold":1,
                                      "info_animate":{"model_continue":"left","speed":5},"rotate":90,
                                      "info_border":{"fixed_value":7}}]},
                       {"info_pos":{"x":8,"y":0,"w":8,"h":8},
                        "list_item":[{"type_item":"graphic_gif","zip_gif":"Z","delay_frame":[10,20],"type_crop":2},
                                     {"type_item":"text_clock","list_text":[{"text":"hh","color":255}]},
                                     {"type_item":"text_sensor"}]}]})");
    // Default options: simple text is off and no append section is expected.
    const TWebUpload up = pgm_local_to_web_upload(local, {});
    const json& w = up.program;
    EXPECT_EQ(js_str(w, "program_id"), "p1");
    // The local program has no info_period_pro, so time control is expected to be ignored and no
    // start time written.
    EXPECT_EQ(js_int(w, "pro.ignore_time_control"), 1);
    EXPECT_FALSE(js_has(w, "pro.starttime"));
    // The web time_sync is time_sync minus time_sync_ex: 10 - 4 = 6; the download form adds them
    // back.
    EXPECT_EQ(js_int(w, "pro.time_sync"), 6);
    // play_loop 2 maps to the play_loop model with a play count of 2.
    EXPECT_EQ(js_str(w, "pro.play_model"), "play_loop");
    EXPECT_EQ(js_int(w, "pro.count_play"), 2);
    // The first region has no info_pos, so it is given the whole program area, 64 by 32 at the
    // origin.
    EXPECT_EQ(js_dump(*js_get(w, "data")->at(0).find("info_pos")), R"({"x":0,"y":0,"w":64,"h":32})");
    const json& plain = js_get(w, "data")->at(0)["list_item"][0];
    EXPECT_EQ(js_str(plain, "value"), "hi");
    // An item with no styling is expected to get font 2, size 16, color 255, no continuous move
    // and border color 0.
    EXPECT_EQ(js_int(plain, "font"), 2);
    EXPECT_EQ(js_int(plain, "fontSize"), 16);
    EXPECT_EQ(js_int(plain, "color"), 255);
    EXPECT_EQ(js_int(plain, "continue"), 0);
    EXPECT_EQ(js_int(plain, "bordercolor"), 0);
    const json& styled = js_get(w, "data")->at(0)["list_item"][1];
    // The item's font name maps to 3; info_animate with model_continue "left" sets continue 1 and
    // animationway left, rotate 90 sets vertical, and info_border.fixed_value becomes bordercolor.
    EXPECT_EQ(js_int(styled, "font"), 3);
    EXPECT_EQ(js_int(styled, "fontSize"), 24);
    EXPECT_EQ(js_int(styled, "color"), 65280);
    EXPECT_EQ(js_int(styled, "continue"), 1);
    EXPECT_EQ(js_str(styled, "animationway"), "left");
    EXPECT_EQ(js_int(styled, "vertical"), 1);
    EXPECT_EQ(js_int(styled, "bordercolor"), 7);
    const json& gif = js_get(w, "data")->at(1)["list_item"][0];
    // A GIF item becomes an animation: type_crop 2 maps to "cut" and the delay_frame array is
    // joined with commas.
    EXPECT_EQ(js_str(gif, "type"), "animation");
    EXPECT_EQ(js_str(gif, "zip_path"), "Z");
    EXPECT_EQ(js_str(gif, "delay"), "10,20");
    EXPECT_EQ(js_str(gif, "imageHandleType"), "cut");
    const json& clock = js_get(w, "data")->at(1)["list_item"][1];
    EXPECT_EQ(js_str(clock, "type"), "time");
    // A clock's runs are turned into markup, using the same color rule as text, so 255 appears as
    // #FF0000.
    EXPECT_EQ(js_str(clock, "format"), "<div><font color=\"#FF0000\">hh</font></div>");
    // text_sensor items are expected to come out with no type key.
    EXPECT_FALSE(js_has(js_get(w, "data")->at(1)["list_item"][2], "type"));
    EXPECT_FALSE(up.append);

    // Play period, simple runs, and the line length of an auto-sized program.
    const json local2 = J(R"({"auto_adapt":1,"property_pro":{"play_fixed_time":30,
        "info_period_pro":{"ignore_time_control":0,"date_play":"2024-01-01 2024-12-31","week":[1,2]}},
        "list_region":[{"list_item":[{"type_item":"text_pic","list_text":[{"text":"ab\n分区12","color":1},
                                                                          {"text":"x","color":2}]}]}]})");
    TWebConvertOptions opt;
    // text_simple and diy_append 1 are expected to produce the append section, whose speed comes
    // from diy_speed_continue_left.
    opt.text_simple = true;
    opt.diy_append = 1;
    opt.diy_speed_continue_left = 9;
    const TWebUpload up2 = pgm_local_to_web_upload(local2, opt);
    // date_play holds two dates split at the space into start and end time; ignore_time_control 0
    // lets the period through.
    EXPECT_EQ(js_str(up2.program, "pro.starttime"), "2024-01-01");
    EXPECT_EQ(js_str(up2.program, "pro.endtime"), "2024-12-31");
    // A play_fixed_time of 30 selects the fixed-time model and carries 30 as its value.
    EXPECT_EQ(js_str(up2.program, "pro.play_model"), "model_fixed_time");
    EXPECT_EQ(js_int(up2.program, "pro.model_fixed_time"), 30);
    ASSERT_TRUE(up2.append);
    EXPECT_EQ(js_dump(*up2.append), R"({"type_append":1,"value_append":{"max_count_line":7,"speed":9}})");
}

TEST(ProgramWeb, DownloadForm) {
    const json web = J(R"({"program_id":"p9","pro":{"program_no":4,"program_name":"n","auto_adapt":1,
        "width":64,"height":32,"time_sync":6,"time_sync_number":4,"play_model":"model_fixed_time",
        "play_model_value":30,"type_bg":2,"md5key_bg":"k","path_bg":"bg.png","bk_fit":1},
        "data":[{"info_pos":{"x":0,"y":0,"w":64,"h":32},"list_item":[
            {"type":"text_part","address":"a","city":"c","value":"<div>w</div>","continue":1,"animationway":"up",
             "remaintime":3,"bordercolor":5,"alignHorizontal":"center","font":1,"fontSize":12},
            {"type":"image","bmp_path":"B","imageHandleType":"adapt"},
            {"type":"animation","zip_path":"G","delay":"10,20"}]}]})");
    // Converts the web form back; pgm_web_to_local is the inverse path of the upload form above.
    const json local = pgm_web_to_local(web);
    EXPECT_EQ(js_str(local, "name"), "n");
    // 6 + 4: time_sync_number is added back to time_sync, giving 10.
    EXPECT_EQ(js_int(local, "property_pro.time_sync"), 10);
    EXPECT_EQ(js_int(local, "property_pro.play_fixed_time"), 30);
    const json& regions = *js_get(local, "list_region");
    // The background fields (type_bg, md5key_bg, path_bg, bk_fit) produce a second region after
    // the data region.
    ASSERT_EQ(regions.size(), 2u);
    const json& weather = regions[0]["list_item"][0];
    // A text_part with address and city becomes a text_weather item; auto_adapt 1 sets adapt on
    // it, font 1 maps to a font name, and the markup value becomes list_text.
    EXPECT_EQ(js_str(weather, "type_item"), "text_weather");
    EXPECT_EQ(js_int(weather, "adapt"), 1);
    EXPECT_EQ(js_str(weather, "info_animate.model_continue"), "up");
    EXPECT_EQ(js_int(weather, "info_animate.time_stay"), 3);
    EXPECT_EQ(js_int(weather, "info_border.fixed_value"), 5);
    EXPECT_EQ(js_str(weather, "align_horizontal"), "center");
    EXPECT_EQ(js_str(weather, "font"), "黑体");
    EXPECT_EQ(js_str(weather, "weather.city"), "c");
    EXPECT_EQ(js_str(weather["list_text"][0], "text"), "w");
    // The crop names map back to numbers: "adapt" gives 1, matching the upload mapping in which 2
    // gives "cut".
    EXPECT_EQ(js_str(regions[0]["list_item"][1], "type_item"), "graphic_pic");
    EXPECT_EQ(js_int(regions[0]["list_item"][1], "type_crop"), 1);
    // The comma-separated delay string is split back into an integer array.
    EXPECT_EQ(js_dump(regions[0]["list_item"][2]["delay_frame"]), "[10,20]");
    EXPECT_EQ(js_dump(regions[1]), R"({"background":2,"list_item":[{"type_item":"graphic","key_res":"k","path":"bg.png","type_crop":1}]})");
}

}  // namespace
}  // namespace sd::test
