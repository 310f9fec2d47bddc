// How long effects, items and programs play.

#include "program/model/durations.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/program_settings.h"
#include "program_test_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace sd::test {
namespace {

// Step counts of every effect number, as the effect families define them.
int expected_steps(int n, int w, int h) {
    // Numbers in by_w take one step per column and those in by_h one per row. Anything in range
    // -2..80 that no set lists falls through to 90 steps; effect 33 is one of these.
    const std::set<int> by_w{0, -2, 2, 3, 6, 8, 15, 18, 19, 20, 21, 27, 51, 58, 59};
    const std::set<int> by_h{-1, 4, 5, 7, 13, 14, 46, 54, 55, 56, 57, 60, 61};
    const std::set<int> h4{9, 10, 12, 49}, w4{11, 47, 48, 50}, w2{16, 17, 22, 23}, h2{24, 25, 52, 53};
    const std::set<int> zero{26}, eight{28, 29}, s180{32, 43, 44, 78, 79, 80}, wh{35, 36, 41, 42, 76, 77};
    const std::set<int> none{1};
    // Numbers outside -2..80 and effect 1 have no steps at all.
    if (n < -2 || n > 80 || none.count(n)) return 0;
    if (n == 30 || n == 31) return 11;           // flicker: frames 0..10
    // Worked for 7 x 5: (10 / 4) * (8 / 4) = 2 * 2 = 4 tiles, so partial tiles at the edges still
    // count as whole steps.
    if (n == 45) return ((w + 3) / 4) * ((h + 3) / 4);  // mosaic: one 4 x 4 tile per step
    if (by_w.count(n)) return w;
    if (by_h.count(n)) return h;
    if (h4.count(n)) return 4 * h;
    if (w4.count(n)) return 4 * w;
    if (w2.count(n)) return w / 2;
    if (h2.count(n)) return h / 2;
    if (zero.count(n)) return 0;
    if (eight.count(n)) return 8;
    if (s180.count(n)) return 180;
    if (wh.count(n)) return w + h;
    return 90;
}

// Milliseconds per frame, indexed by speed - 1: speed 1 is 350 ms and speed 15 is 2 ms. Durations
// charge twice this per step, so speed 10 gives 2 * 60 = 120 ms.
const int kFrame[15] = {350, 300, 250, 220, 180, 140, 120, 100, 80, 60, 40, 20, 10, 5, 2};

struct Sizes {
    int w, h;
};
// 7 x 5 is odd on both axes, so it checks the truncation in w / 2, h / 2 and the mosaic rounding.
const Sizes kSizes[] = {{64, 16}, {128, 32}, {7, 5}, {300, 200}};
const int kSpeeds[] = {1, 3, 10, 15};

class Durations : public ::testing::Test {
protected:
    // Clears any speed table loaded by a test, so a file from one test cannot change the durations
    // in the next.
    void TearDown() override { clear_speed_ini(); }
};

TEST_F(Durations, EveryEffectWithoutSpeedFile) {
    clear_speed_ini();
    for (int n = -4; n <= 82; ++n)
        for (const Sizes& s : kSizes)
            for (int speed : kSpeeds) {
                const int steps = expected_steps(n, s.w, s.h);
                ASSERT_EQ(effect_steps(n, s.w, s.h), steps) << n;
                const bool no_time = n < -2 || n > 80 || n == 1 || n == 30 || n == 31;
                // Seconds are rounded up: effect 2 at 64 x 16 and speed 10 is 64 * 120 = 7680 ms,
                // and (7680 + 999) / 1000 = 8. Flicker effects 30 and 31 have 11 steps but still
                // give 0 seconds.
                const int expected = no_time ? 0 : (steps * 2 * kFrame[speed - 1] + 999) / 1000;
                EXPECT_EQ(effect_duration(n, s.w, s.h, speed), expected) << "effect " << n << " " << s.w << "x" << s.h << " speed " << speed;
            }
}

TEST_F(Durations, EveryEffectWithSpeedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speed.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each section is a step count and each key a speed, with the value in milliseconds per step.
    f.write("[256]\n10=7\n1=3\n[512]\n3=1000\n[0]\n15=9\n");
    f.close();
    ASSERT_TRUE(load_speed_ini(path));
    auto step_ms = [](int steps, int speed) {
        // Step counts round up to a multiple of 256. For example, 180 steps use section 256, so
        // effect 32 at speed 10 takes 180 * 7 = 1260 ms, or 2 s. Width 300 gives section 512, so
        // by_w effects at speed 3 take 300 s. Zero steps use section 0.
        const int section = (steps + 255) / 256 * 256;
        if (section == 256 && speed == 10) return 7;
        if (section == 256 && speed == 1) return 3;
        if (section == 512 && speed == 3) return 1000;
        if (section == 0 && speed == 15) return 9;
        // Speeds the file does not list for that section keep the built-in time.
        return 2 * kFrame[speed - 1];
    };
    for (int n = -2; n <= 80; ++n)
        for (const Sizes& s : kSizes)
            for (int speed : kSpeeds) {
                const int steps = expected_steps(n, s.w, s.h);
                const bool no_time = n == 1 || n == 30 || n == 31;
                const int expected = no_time ? 0 : (steps * step_ms(steps, speed) + 999) / 1000;
                EXPECT_EQ(effect_duration(n, s.w, s.h, speed), expected) << "effect " << n << " " << s.w << "x" << s.h << " speed " << speed;
            }
}

TEST_F(Durations, HandPickedEffects) {
    struct Case {
        int effect, w, h, speed, seconds;
    } cases[] = {
        {2, 64, 16, 10, 8},     // 64 steps of 120 ms = 7.68 s
        {9, 64, 16, 10, 8},     // 4 x 16 steps
        {32, 64, 16, 10, 22},   // 180 steps
        {35, 128, 32, 15, 1},   // 160 steps of 4 ms
        {26, 64, 16, 1, 0},
        {1, 64, 16, 1, 0},
        {30, 64, 16, 1, 0},
        {33, 64, 16, 1, 63},    // 90 steps of 700 ms
        {81, 64, 16, 1, 0},
        {-3, 64, 16, 1, 0},
    };
    // Effect 35 at 128 x 32 has 160 steps, and at speed 15 that is 640 ms, rounded up to 1.
    for (const Case& c : cases)
        EXPECT_EQ(effect_duration(c.effect, c.w, c.h, c.speed), c.seconds) << c.effect;
}

json one_item_doc(const json& item, int w = 64, int h = 16) {
    json d = parse(R"({"id_pro":1,"property_pro":{"width":64,"height":16,"type_color":1,"gray":0}})");
    // The program stays 64 x 16 whatever w and h are; only the single region at the origin takes
    // the given size.
    d["list_region"] = json::array({json{{"info_pos", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}, {"list_item", json::array({item})}}});
    return d;
}

std::vector<QImage> blank_pages(int n, int w = 64, int h = 16) {
    QImage page(w, h, QImage::Format_RGB888);
    page.fill(Qt::black);
    // n is converted to size_t, so it must not be negative.
    return std::vector<QImage>(size_t(n), page);
}

TEST_F(Durations, ItemRules) {
    struct Case {
        const char* item;
        int pages, len_off, seconds;
    } cases[] = {
        {R"({"type_item":"text","info_animate":{"model_normal":2,"speed":10,"time_stay":3}})", 2, 0, 22},   // (3 + 8) x 2
        {R"({"type_item":"text","info_animate":{"model_normal":1,"speed":10,"time_stay":3}})", 4, 0, 12},
        {R"({"type_item":"text","info_animate":{"model_continue":"left","speed":10}})", 3, 10, 22},         // 182 px x 120 ms
        {R"({"type_item":"text","info_animate":{"model_normal":-1,"speed":10}})", 3, 10, 5},                 // 38 px x 120 ms
        {R"({"type_item":"text","info_animate":{"model_normal":-2,"speed":1}})", 1, 64, 0},
        {R"({"type_item":"text","info_animate":{"model_normal":1,"time_stay":3}})", 0, 0, 0},
        {R"({"type_item":"text_clock","info_animate":{"model_normal":2,"time_stay":6}})", 3, 0, 6},          // no effect object
        {R"({"type_item":"graphic_pic","info_border":{"type":"fixed","fixed_value":32},"info_animate":{"model_normal":2,"speed":10,"time_stay":1}})", 1, 0, 9},  // 1 + 60 steps inside a 2-pixel border
    };
    for (const Case& c : cases) {
        Loaded p(one_item_doc(parse(c.item)));
        ASSERT_TRUE(p.ok) << c.item;
        TLEDElement* e = p.program->FListRegion[0]->FListElement[0].get();
        e->set_pages(blank_pages(c.pages), c.len_off);
        EXPECT_EQ(e->getAutoSizeSyn(false), c.seconds) << c.item;
    }
}

TEST_F(Durations, GifRules) {
    // A GIF with ten frames.
    TBytes gif = to_bytes(std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19));
    for (int i = 0; i < 10; ++i) {
        const std::string frame("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 23);
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(0x3B);
    struct Case {
        std::vector<int> delays;
        int stay, seconds;
    } cases[] = {
        {{150}, 3, 15},        // 150 x 10 / 100
        {{10, 0, 20}, 3, 0},   // (10 + 10 + 20) / 100
        {{100, 250}, 3, 3},
        {{}, 0, 3},            // 10 x 3 / 10
        {{}, -1, 3},
        {{}, 5, 5},            // 5 x 10 / 10
    };
    for (const Case& c : cases) {
        TLEDProgram p;
        TLEDRegion* r = p.AddNewRegion();
        auto g = std::make_unique<TLEDGif>(r);
        g->gif_stream().set(gif);
        g->FDelay_frame = c.delays;
        g->FStayTime = c.stay;
        EXPECT_EQ(g->frame_count(), 10);
        EXPECT_EQ(g->getAutoSizeSyn(false), c.seconds) << c.delays.size() << " " << c.stay;
    }
}

TEST_F(Durations, ProgramTakesItsLongestRegion) {
    TLEDProgram p;
    p.SetWidth(64);
    p.SetHeight(16);
    TLEDRegion* a = p.AddNewRegion();
    // Region a sums to 2 + 1 + 4 = 7, which beats region b's 6.
    for (int stay : {2, 0, 4}) {  // an item of 0 seconds counts 1
        auto t = std::make_unique<TLEDText_clock>(a);
        t->FStayTime = stay;
        a->addElement(std::move(t));
    }
    TLEDRegion* b = p.AddNewRegion();
    auto t = std::make_unique<TLEDText_clock>(b);
    t->FStayTime = 6;
    b->addElement(std::move(t));
    EXPECT_EQ(p.update_time_syn(false), 7);
    // FTime_sync_ex is added to the longest region: 7 - 3 = 4.
    p.FTime_sync_ex = -3;
    EXPECT_EQ(p.update_time_syn(false), 4);
    // 7 - 30 would be negative, so the offset is reset to 0 and 7 is returned.
    p.FTime_sync_ex = -30;
    EXPECT_EQ(p.update_time_syn(false), 7);
    EXPECT_EQ(p.FTime_sync_ex, 0);
}

// Counts buildFormat calls, so the test can tell when update_time_syn(true) re-renders the item.
struct CountingRender : IItemRender {
    int calls = 0;
    void buildFormat(TLEDElement&) override { ++calls; }
};

TEST_F(Durations, RichItemsMoveContinuouslyWhenSizedAutomatically) {
    CountingRender render;
    set_item_render(&render);
    Loaded p(one_item_doc(parse(R"({"type_item":"graphic_rich","info_rich":{},"info_animate":{"model_normal":5,"speed":10,"time_stay":2}})")));
    ASSERT_TRUE(p.ok);
    auto* rich = p.program->FListRegion[0]->FListElement[0].get();
    rich->set_pages(blank_pages(2), 0);
    // Effect 5 runs along the height: 16 * 120 = 1920 ms, rounded up to 2 s, plus the 2 s stay,
    // for each of 2 pages.
    EXPECT_EQ(p.program->update_time_syn(false), (2 + 2) * 2);  // effect 5: 16 steps of 120 ms
    const int before = render.calls;
    // Automatic sizing turns the item into continuous effect 0 with FInsertSize 100. Its 2 pages
    // of 64 px take 128 * 120 = 15360 ms, which gives 15.
    EXPECT_EQ(p.program->update_time_syn(true), 15);  // 128 px x 120 ms
    EXPECT_EQ(rich->AnimateType(), 0);
    EXPECT_EQ(rich->FInsertSize, 100);
    EXPECT_EQ(render.calls, before + 1);
    p.program->update_time_syn(true);
    EXPECT_EQ(render.calls, before + 1);  // nothing changed the second time
    // Clearing the global render keeps later code from calling the local object after it is gone.
    set_item_render(nullptr);
}

struct FlickerEffect : IAnimateIntf {
    bool flicker;
    explicit FlickerEffect(bool f) : flicker(f) {}
    void setRes(const QImage&) override {}
    bool animateExe(int, QImage&, const QImage&) override { return true; }
    bool isFlicker() const override { return flicker; }
};

struct Registry : IEffectRegistry {
    // Returns an effect for any number that flickers only for 5, and reports every number as
    // existing.
    std::shared_ptr<IAnimateIntf> GetIntfByNO(int no) override { return std::make_shared<FlickerEffect>(no == 5); }
    bool HasExists(int) const override { return true; }
};

TEST_F(Durations, StayAndInterval) {
    struct Case {
        const char* item;
        bool need_stay;
        int interval;
    } cases[] = {
        {R"({"type_item":"text","info_animate":{"model_normal":2,"speed":10,"time_stay":3}})", true, 60},
        {R"({"type_item":"text","info_animate":{"model_normal":2,"speed":10,"time_stay":0}})", false, 60},
        {R"({"type_item":"text","info_animate":{"model_normal":30,"speed":10,"time_stay":3}})", false, 500},
        {R"({"type_item":"text","info_animate":{"model_continue":"left","speed":15}})", false, 2},
        {R"({"type_item":"text_clock","info_animate":{"model_normal":30,"speed":10,"time_stay":3}})", true, 1000},
        {R"({"type_item":"graphic_gif","info_animate":{"model_gif":4}})", true, 40},
        {R"({"type_item":"graphic_gif","info_animate":{"model_gif":0}})", false, 10},
        {R"({"type_item":"animate_word","info_animate":{"model_normal":1,"time_stay":3}})", true, 30},
    };
    for (const Case& c : cases) {
        Loaded p(one_item_doc(parse(c.item)));
        const TLEDElement* e = p.program->FListRegion[0]->FListElement[0].get();
        EXPECT_EQ(e->isNeedStay(), c.need_stay) << c.item;
        EXPECT_EQ(e->getInterval(), c.interval) << c.item;
    }
    // With the effect registry the effect object decides what flickers.
    Registry registry;
    set_effect_registry(&registry);
    Loaded p(one_item_doc(parse(R"({"type_item":"text","info_animate":{"model_normal":5,"speed":10,"time_stay":3}})")));
    const TLEDElement* e = p.program->FListRegion[0]->FListElement[0].get();
    // Through the registry, effect 5 (normally one step per row) now flickers, so it behaves like
    // effect 30.
    EXPECT_FALSE(e->isNeedStay());
    EXPECT_EQ(e->getInterval(), 500);
    // Reset so later tests fall back to the built-in effect tables.
    set_effect_registry(nullptr);
}

}  // namespace
}  // namespace sd::test
