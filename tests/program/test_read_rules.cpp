// Reading program documents: tolerances, failures and the values kept in range.

#include "base/blob.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/raster/bmp_pages.h"
#include "program_test_util.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// A minimal program, 64 x 16 with no regions, which each test changes to build the case it needs.
json base_doc() {
    return parse(R"({"name":"P","id_pro":1,"property_pro":{"width":64,"height":16,"type_color":1,"gray":0}})");
}

// Wraps one item in a single region that covers the whole 64 x 16 screen.
json with_item(const json& item) {
    json d = base_doc();
    d["list_region"] = json::array({json{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 64}, {"h", 16}}}, {"list_item", json::array({item})}}});
    return d;
}

// Returns the first item of the first region; it is only meaningful when loading produced at least
// one of each.
TLEDElement* first_item(Loaded& p) { return p.program->FListRegion.at(0)->FListElement.at(0).get(); }

// The low four bits of type_color, minus one, give the colour type, which falls back to 0 when it
// lies outside 0..2; a non-zero high nibble gives the grey depth, clamped to 7. For example 0x73
// gives colour type 2 and grey 7, and 0xF3 gives grey 15, clamped to 7.
TEST(ReadProgram, ColourTypeAndGreyDepth) {
    struct Case {
        const char* property;
        int color_type, gray;
    } cases[] = {
        {R"({"type_color":3,"gray":4})", 2, 4},
        {R"({"type_color":2,"gray":0})", 1, 0},
        {R"({"type_color":18})", 1, 1},        // packed: grey in the high four bits
        {R"({"type_color":0})", 0, 0},
        {R"({"type_color":0,"gray":0})", 0, 0}, // -1 becomes single colour
        {R"({"type_color":5,"gray":2})", 0, 2}, // beyond full colour
        {R"({"type_color":115})", 2, 7},  // 0x73
        {R"({"type_color":243})", 2, 7},  // 0xF3: grey depth kept within 0..7
        {R"({"type_color":2,"gray":12})", 1, 7},
        {R"({"type_color":-5})", 0, 0},
        {R"({})", 0, 0},
    };
    for (const Case& c : cases) {
        json d = base_doc();
        d["property_pro"] = parse(c.property);
        Loaded p(d);
        ASSERT_TRUE(p.ok) << c.property;
        EXPECT_EQ(p.program->ColorType(), c.color_type) << c.property;
        EXPECT_EQ(p.program->Gray(), c.gray) << c.property;
    }
}

// Without play keys the program loops once with a 30-second fixed time; play_fixed_time switches
// to model 1 and forces the count to 1 even when play_loop is also set. Seconds saturate at 65535,
// and a negative loop count becomes 0.
TEST(ReadProgram, PlayRules) {
    struct Case {
        const char* property;
        int model, count, seconds;
        const char* written;
    } cases[] = {
        {R"({})", 0, 1, 30, R"("play_loop":1)"},
        {R"({"play_loop":4})", 0, 4, 30, R"("play_loop":4)"},
        {R"({"play_fixed_time":45,"play_loop":4})", 1, 1, 45, R"("play_fixed_time":45)"},
        {R"({"play_fixed_time":100000})", 1, 1, 65535, R"("play_fixed_time":65535)"},
        {R"({"play_loop":-3})", 0, 0, 30, R"("play_loop":0)"},
    };
    for (const Case& c : cases) {
        json d = base_doc();
        d["property_pro"].update(parse(c.property));
        Loaded p(d);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.program->FPlayModel, c.model) << c.property;
        EXPECT_EQ(p.program->FPlayValue_count, c.count) << c.property;
        EXPECT_EQ(p.program->FPlayValue_fixTime, c.seconds) << c.property;
        // The written document must carry only the key of the chosen model, holding the clamped
        // value.
        EXPECT_NE(p.edit().find(c.written), std::string::npos) << c.property;
    }
}

// Week days 1..7 map to bits 0..6, so [1, 2, 7] gives 0x01 | 0x02 | 0x40 = 0x43, and other numbers
// are ignored. date_play needs two 10-character dates, one space apart. The period is on when a
// valid week list or date range is present; the weeks default to 0xFF and the dates to
// 2000-01-01..2037-12-31.
TEST(ReadProgram, Period) {
    struct Case {
        const char* period;
        bool on;
        int weeks;
        const char* begin;
        const char* end;
    } cases[] = {
        {R"({"week":[1,2,7]})", true, 0x43, "2000-01-01", "2037-12-31"},
        {R"({"date_play":"2024-02-01 2024-03-01"})", true, 0xFF, "2024-02-01", "2024-03-01"},
        {R"({"date_play":"2024-02-01 2024-03-0"})", false, 0xFF, "2000-01-01", "2037-12-31"},  // 20 characters
        {R"({"date_play":"2024-02-01 2024-03-0","week":[3]})", true, 0x04, "2000-01-01", "2037-12-31"},
        {R"({"week":[0,8,-1,3]})", true, 0x04, "2000-01-01", "2037-12-31"},  // only real days count
        {R"({"week":[]})", true, 0x00, "2000-01-01", "2037-12-31"},
        {R"({"period":["08:00-09:00"]})", false, 0xFF, "2000-01-01", "2037-12-31"},
        {R"("week")", false, 0xFF, "2000-01-01", "2037-12-31"},
    };
    for (const Case& c : cases) {
        json d = base_doc();
        d["property_pro"]["info_period_pro"] = parse(c.period);
        Loaded p(d);
        ASSERT_TRUE(p.ok) << c.period;
        EXPECT_EQ(p.program->FbPeriod, c.on) << c.period;
        EXPECT_EQ(p.program->FWeeks, c.weeks) << c.period;
        EXPECT_EQ(p.program->FdtBegin.toString(Qt::ISODate).toStdString(), c.begin) << c.period;
        EXPECT_EQ(p.program->FdtEnd.toString(Qt::ISODate).toStdString(), c.end) << c.period;
        // info_period_pro is written back only when the period is on.
        EXPECT_EQ(p.edit().find("info_period_pro") != std::string::npos, c.on) << c.period;
    }
}

// The computed duration is the sum of the item stay times plus the extra seconds; a negative extra
// is stored as 0 and not subtracted, so 5 + 0 = 5, and with an extra of 3 the total is 5 + 3 = 8.
TEST(ReadProgram, ComputedDurationAndNegativeExtraSeconds) {
    // One formatted item that stays 5 seconds; 8 seconds taken off.
    json item = parse(R"({"type_item":"text_clock","info_animate":{"model_normal":1,"speed":10,"time_stay":5},"text":"x"})");
    json d = with_item(item);
    d["property_pro"]["time_sync"] = 0;
    d["property_pro"]["time_sync_ex"] = -8;
    Loaded p(d);
    ASSERT_TRUE(p.ok);
    const json out = p.program->get_data_json(false);
    EXPECT_EQ(out["property_pro"]["time_sync"], 5);
    EXPECT_EQ(out["property_pro"]["time_sync_ex"], 0);

    d["property_pro"]["time_sync_ex"] = 3;
    Loaded q(d);
    const json out2 = q.program->get_data_json(false);
    EXPECT_EQ(out2["property_pro"]["time_sync"], 8);
    EXPECT_EQ(out2["property_pro"]["time_sync_ex"], 3);
}

// With the play model set to a value other than the loop model, update_time_syn returns the
// computed 7 seconds and copies them into the fixed play time.
TEST(ReadProgram, FixedPlayTimeFollowsTheDuration) {
    Loaded p(with_item(parse(R"({"type_item":"text_clock","info_animate":{"model_normal":1,"time_stay":7},"text":"x"})")));
    p.program->FPlayModel = 5;
    EXPECT_EQ(p.program->update_time_syn(false), 7);
    EXPECT_EQ(p.program->FPlayValue_fixTime, 7);
}

// A stay of 99999999 saturates to 65535 on reading, and adding 40000 extra seconds still gives
// 65535 rather than wrapping.
TEST(ReadProgram, DurationsSaturate) {
    json d = with_item(parse(R"({"type_item":"text_clock","info_animate":{"model_normal":1,"time_stay":99999999},"text":"x"})"));
    d["property_pro"]["time_sync_ex"] = 40000;
    Loaded p(d);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(first_item(p)->FStayTime, 65535);
    const json out = p.program->get_data_json(true);
    EXPECT_EQ(out["property_pro"]["time_sync"], 65535);
}

// A program without regions writes no list_region key, and that output reads back as a valid
// program with no regions.
TEST(ReadProgram, WithoutRegions) {
    Loaded p(base_doc());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.program->FListRegion.empty());
    const json out = p.program->get_data_json(false);
    EXPECT_TRUE(out.contains("property_pro"));
    EXPECT_FALSE(out.contains("list_region"));
    Loaded back(out);
    EXPECT_TRUE(back.ok);
    EXPECT_TRUE(back.program->FListRegion.empty());
}

// The rejected documents are a root that is not an object, a missing property_pro, a property_pro
// that is not an object, a region that is not an object, a graphic_rich with no info_rich or with
// one that is not an object, and a GIF whose zip_gif the loader cannot use.
TEST(ReadProgram, Failures) {
    const char* docs[] = {
        R"([1,2])",
        R"("text")",
        R"({"name":"x"})",
        R"({"property_pro":[]})",
        R"({"property_pro":{},"list_region":[7]})",
        R"({"property_pro":{},"list_region":[{"list_item":[{"type_item":"graphic_rich"}]}]})",
        R"({"property_pro":{},"list_region":[{"list_item":[{"type_item":"graphic_rich","info_rich":1}]}]})",
        R"({"property_pro":{},"list_region":[{"list_item":[{"type_item":"graphic_gif","zip_gif":"AAAA"}]}]})",
    };
    for (const char* doc : docs) {
        Loaded p{std::string(doc)};
        EXPECT_FALSE(p.ok) << doc;
        // Every failure must leave a message in FLastError.
        EXPECT_FALSE(p.program->FLastError.empty()) << doc;
    }
}

// Loading is all or nothing: the bad document changes the width and ends in an unusable region,
// and after the refusal both the width and the written text match what was there before.
TEST(ReadProgram, FailedReadLeavesTheProgramAsItWas) {
    Loaded p(read_data("period_border_background.edit.json"));
    ASSERT_TRUE(p.ok);
    const std::string before = p.edit();
    const int width = p.program->Width();
    json bad = parse(read_data("text.edit.json"));
    bad["property_pro"]["width"] = 300;
    bad["list_region"].push_back(json{{"list_item", json::array({json{{"type_item", "graphic_rich"}}})}});
    // The error must name the failing region by its position.
    EXPECT_FALSE(p.program->load_data_json(bad));
    EXPECT_NE(p.program->FLastError.find("region 2"), std::string::npos) << p.program->FLastError;
    EXPECT_EQ(p.program->Width(), width);
    EXPECT_EQ(p.edit(), before);
}

// Items of an unknown type_item, and entries that are not objects, are dropped while the rest
// still load; the current index then points at the one item left.
TEST(ReadProgram, UnknownKindsAreLeftOut) {
    json d = with_item(parse(R"({"type_item":"graphic"})"));
    d["list_region"][0]["list_item"].push_back(parse(R"({"type_item":"text","text":"a"})"));
    d["list_region"][0]["list_item"].push_back(7);
    Loaded p(d);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.program->FListRegion[0]->FListElement.size(), 1u);
    EXPECT_EQ(first_item(p)->FItemType, ik_text);
    EXPECT_EQ(p.program->FListRegion[0]->FCurIndex, 0);
}

// Effect 0 clears the stay time; model_continue maps left to 0, top to 4 and right to 27;
// size_interval is kept within 0..100 and speed within 1..15; model_gif takes precedence as effect
// 1 with its value as the stay; numbers given as strings are accepted; an empty object gives
// effect 1, a 3-second stay and speed 10.
TEST(ReadItem, EffectModels) {
    struct Case {
        const char* animate;
        int effect, stay, gap, speed;
    } cases[] = {
        {R"({"model_normal":5,"speed":3,"time_stay":7})", 5, 7, 0, 3},
        {R"({"model_normal":0,"time_stay":7})", 0, 0, 0, 10},
        {R"({"model_normal":-1,"time_stay":2})", -1, 2, 0, 10},
        {R"({"model_continue":"left","size_interval":30})", 0, 0, 30, 10},
        {R"({"model_continue":"top"})", 4, 0, 0, 10},
        {R"({"model_continue":"right"})", 27, 0, 0, 10},
        {R"({"model_continue":"left","size_interval":250,"speed":99})", 0, 0, 100, 15},
        {R"({"model_continue":"left","size_interval":-4,"speed":0})", 0, 0, 0, 1},
        {R"({"model_gif":12,"model_normal":5})", 1, 12, 0, 10},
        {R"({"model_normal":"6","time_stay":"4"})", 6, 4, 0, 10},
        {R"({})", 1, 3, 0, 10},
    };
    for (const Case& c : cases) {
        json item = parse(R"({"type_item":"text","text":"a"})");
        item["info_animate"] = parse(c.animate);
        Loaded p(with_item(item));
        ASSERT_TRUE(p.ok) << c.animate;
        TLEDElement* e = first_item(p);
        EXPECT_EQ(e->AnimateType(), c.effect) << c.animate;
        EXPECT_EQ(e->FStayTime, c.stay) << c.animate;
        EXPECT_EQ(e->FInsertSize, c.gap) << c.animate;
        EXPECT_EQ(e->FAnimateSpeed, c.speed) << c.animate;
    }
}

// The text object is rebuilt with defaults: size 16, colour 255 and a default font. Size 0 becomes
// 16 and sizes cap at 1024; auto_adapt on the document forces size 16 and auto_size 1. A non-empty
// list_text replaces text and lends its first run's colour, while an empty one is ignored.
// Out-of-range dir_rtl is dropped, and bold true is written as 1.
TEST(ReadItem, TextKeys) {
    struct Case {
        const char* item;
        bool auto_adapt;
        const char* text_object;  // the item's text attribute object afterwards
    } cases[] = {
        {R"({"size":24,"text":"a"})", false,
         R"({"size":24,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","text":"a"})"},
        {R"({"size":0,"auto_size":1})", false,
         R"({"size":16,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","auto_size":1,"text":""})"},
        {R"({"size":20000,"text":"a"})", false,
         R"({"size":1024,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","text":"a"})"},
        {R"({"size":24,"text":"a"})", true,
         R"({"size":16,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","auto_size":1,"text":"a"})"},
        {R"({"type_space":3,"dir_rtl":1,"rotate":"90","color_bg":65280,"align_horizontal":"right","color":1,"font":"黑体","text":"b"})", false,
         R"({"size":16,"color":1,"font":"黑体","align_horizontal":"right","align_vertical":"top","dir_rtl":1,"color_bg":65280,"rotate":90,"type_space":3,"text":"b"})"},
        {R"({"list_text":[{"text":"x","color":7,"size":5000},{"text":"y"}],"text":"ignored","color":9})", false,
         R"({"size":16,"color":7,"font":"宋体","align_horizontal":"left","align_vertical":"top","list_text":[{"text":"x","color":7,"size":1024},{"text":"y"}]})"},
        {R"({"list_text":[],"text":"z"})", false,
         R"({"size":16,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","text":"z"})"},
        {R"({"dir_rtl":2,"bold":true})", false,
         R"({"size":16,"color":255,"font":"宋体","align_horizontal":"left","align_vertical":"top","bold":1,"text":""})"},
    };
    for (const Case& c : cases) {
        json item = parse(c.item);
        item["type_item"] = "text";
        json d = with_item(item);
        if (c.auto_adapt) d["auto_adapt"] = 1;
        Loaded p(d);
        ASSERT_TRUE(p.ok) << c.item;
        auto* t = dynamic_cast<TLEDTextBase*>(first_item(p));
        ASSERT_NE(t, nullptr);
        // The dumped text is compared as a string, so key order and integer forms such as rotate
        // 90 from "90" must match too.
        EXPECT_EQ(js_dump(t->FjsText), c.text_object) << c.item;
    }
}

TEST(ReadItem, KindKeys) {
    Loaded p(with_item(parse(R"({"type_item":"text_timing","param_timing":{"target":"2031-2-3","isReserve":1}})")));
    auto* timing = dynamic_cast<TLEDText_timing*>(first_item(p));
    ASSERT_NE(timing, nullptr);
    // The target date is ignored because "2031-2-3" is not 10 characters long, while isReserve is
    // still read.
    EXPECT_NE(timing->FTargetTime.date(), QDate(2031, 2, 3));  // not 10 characters: ignored
    EXPECT_TRUE(timing->FbReserve);

    Loaded a(with_item(parse(R"({"type_item":"text_audio","param_audio":"loud"})")));
    auto* audio = dynamic_cast<TLEDText_audio*>(first_item(a));
    ASSERT_NE(audio, nullptr);
    // A param_audio that is not an object leaves the volume at 8.
    EXPECT_EQ(audio->FVolume, 8);

    Loaded r(with_item(parse(R"({"type_item":"graphic_rich","info_rich":{"isline":1,"angle":-90,"color_bg":5}})")));
    auto* rich = dynamic_cast<TLEDRich*>(first_item(r));
    ASSERT_NE(rich, nullptr);
    // An angle of -90 is brought into 0..359 as 270.
    EXPECT_EQ(rich->FAngle, 270);
    EXPECT_TRUE(rich->FbLine);
    EXPECT_EQ(rich->FBackColor, 5u);

    // 0 stretch, 1 keep proportion, 2 crop, 3 tile.
    for (const auto& [in, crop] : {std::pair{-2, 0}, {2, 2}, {3, 3}, {9, 3}}) {
        json item = parse(R"({"type_item":"graphic_pic"})");
        item["type_crop"] = in;
        Loaded g(with_item(item));
        EXPECT_EQ(dynamic_cast<TLEDRes*>(first_item(g))->FType_crop, crop) << in;
        EXPECT_EQ(js_int(g.program->get_data_json(false)["list_region"][0]["list_item"][0], "type_crop"), crop) << in;
    }
}

// Pages of any picture kind the encoders read come back; pages that cannot
// be read cost only their own item's pages: the item stays, keeps the text
// it was read with, and the program says which region and item it was.
TEST(ReadItem, PagesThatCannotBeReadKeepTheItemAndTheRest) {
    const QImage q = quarters(8, 4);
    TBytes bmp_png = encode_bmp_pages({q});
    append(bmp_png, encode_picture(q, "PNG"));
    // Dropping the last four bytes removes the end of the final chunk, so the PNG can no longer be
    // read whole.
    TBytes cut = encode_picture(q, "PNG");
    cut.resize(cut.size() - 4);
    // A pages value of -1 marks a case whose pages cannot be read.
    struct Case {
        const char* what;
        std::string zip;
        int pages;
    } cases[] = {
        {"a PNG page", pack_blob(encode_picture(q, "PNG")), 1},
        {"a bitmap and a PNG page", pack_blob(bmp_png), 2},
        {"a PNG page cut short", pack_blob(cut), -1},
        {"bytes that are no picture", pack_blob(to_bytes("not a picture")), -1},
        {"a text that is no packed blob", "%%%", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json d = base_doc();
        json pic = {{"type_item", "graphic_pic"}, {"name", "photo"}, {"zip_bmp", c.zip}};
        json text = {{"type_item", "text"}, {"name", "after"}, {"text", "kept"}};
        json pos = {{"x", 0}, {"y", 0}, {"w", 32}, {"h", 16}};
        // The item under test is the second of three in region "top", and the second region shows
        // that later regions still load.
        d["list_region"] = json::array({json{{"name", "top"}, {"info_pos", pos}, {"list_item", json::array({text, pic, text})}},
                                        json{{"name", "next"}, {"info_pos", pos}, {"list_item", json::array({text})}}});
        Loaded p(d);
        ASSERT_TRUE(p.ok) << p.program->FLastError;
        ASSERT_EQ(p.program->FListRegion.size(), 2u);
        ASSERT_EQ(p.program->FListRegion[0]->FListElement.size(), 3u);
        ASSERT_EQ(p.program->FListRegion[1]->FListElement.size(), 1u);
        const TLEDElement& item = *p.program->FListRegion[0]->FListElement[1];
        const bool unreadable = c.pages < 0;
        EXPECT_EQ(item.pages_unreadable(), unreadable);
        EXPECT_EQ(item.GetpageCount(), std::max(c.pages, 0));
        if (!unreadable) {
            EXPECT_TRUE(p.program->FLoadWarnings.empty());
            EXPECT_EQ(art(item.pages().back()), art(q));
            continue;
        }
        ASSERT_EQ(p.program->FLoadWarnings.size(), 1u);
        const std::string& w = p.program->FLoadWarnings[0];
        // The warning counts regions and items from 1 and also gives their names and the key that
        // failed.
        for (const char* part : {"region 1", "top", "item 2", "photo", "zip_bmp"})
            EXPECT_NE(w.find(part), std::string::npos) << w;
        // Written back as it was read, so nothing is lost.
        EXPECT_EQ(js_str(p.program->get_data_json(false)["list_region"][0]["list_item"][1], "zip_bmp"), c.zip);
        // Reading the written text again must give the same text back, so keeping the unreadable
        // blob is stable across saves.
        EXPECT_EQ(Loaded(p.edit()).edit(), p.edit());
    }
}

// The GIF bytes land in one of two streams depending on the crop type: crop 0 leaves FStream_adapt
// empty, and any other crop leaves FStream_stretch empty; gif_stream returns the bytes unchanged
// either way.
TEST(ReadItem, GifStreamFollowsTheCropTypeItWasWrittenWith) {
    const TBytes gif = to_bytes("GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    for (int crop : {0, 1, 2}) {
        json item = parse(R"({"type_item":"graphic_gif","delay_frame":[10]})");
        item["zip_gif"] = pack_blob(gif);
        item["type_crop"] = crop;
        Loaded p(with_item(item));
        ASSERT_TRUE(p.ok);
        auto* g = dynamic_cast<TLEDGif*>(first_item(p));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->gif_stream().data(), gif) << crop;
        EXPECT_EQ((crop != 0 ? g->FStream_stretch : g->FStream_adapt).empty(), true) << crop;
        EXPECT_EQ(p.edit(), Loaded(p.edit()).edit());
    }
}

// A region hanging off the right edge is moved left: x 60 with w 20 on a 64-wide screen becomes 64
// - 20 = 44. Negative positions become 0, oversized regions shrink to the screen, sizes never fall
// below 4, and values near the int limit end up as the whole screen without overflowing.
TEST(ReadRegion, GeometryStaysOnTheScreen) {
    struct Case {
        int x, y, w, h;
        int rx, ry, rw, rh;
    } cases[] = {
        {0, 0, 64, 16, 0, 0, 64, 16},
        {10, 2, 20, 8, 10, 2, 20, 8},
        {60, 0, 20, 16, 44, 0, 20, 16},      // moved back from the right edge
        {-50, -9, 10, 4, 0, 0, 10, 4},
        {0, 0, 100000, 100000, 0, 0, 64, 16},
        {5, 5, 1, 0, 5, 5, 4, 4},            // never below the size increment
        {2000000000, 2000000000, 2000000000, 2000000000, 0, 0, 64, 16},
    };
    for (const Case& c : cases) {
        json d = base_doc();
        d["list_region"] = json::array({json{{"info_pos", {{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}}}}});
        Loaded p(d);
        ASSERT_TRUE(p.ok);
        const TLEDRegion& r = *p.program->FListRegion[0];
        EXPECT_EQ(r.Left(), c.rx) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(r.Top(), c.ry) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(r.Width(), c.rw) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(r.Height(), c.rh) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
}

// The screen width is capped at kScreenSideMax, and a height of -3 rises to 1.
TEST(ReadRegion, ScreenSizeIsKeptInRange) {
    json d = base_doc();
    d["property_pro"]["width"] = 1000000;
    d["property_pro"]["height"] = -3;
    Loaded p(d);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.program->Width(), kScreenSideMax);
    EXPECT_EQ(p.program->Height(), 1);
}

// Once the item has a border of size 3, the region's declared width of 2 is raised to 6.
TEST(ReadRegion, ItemBordersRaiseTheSmallestSize) {
    json d = with_item(parse(R"({"type_item":"text","info_border":{"type":"fixed","fixed_value":48}})"));
    d["list_region"][0]["info_pos"] = {{"x", 0}, {"y", 0}, {"w", 2}, {"h", 16}};
    Loaded p(d);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(first_item(p)->FLEDBorder.size(), 3);
    EXPECT_EQ(p.program->FListRegion[0]->Width(), 6);
}

}  // namespace
}  // namespace sd::test
