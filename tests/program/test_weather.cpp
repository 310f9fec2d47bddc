// Weather items: the fields of an answer and the text template.

#include "base/log.h"
#include "program/model/weather.h"
#include "program_test_util.h"
#include "tests/program/weather_answer.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Fields missing from the answer read "failed.", as clothes and wind3 do here; input that does not
// parse or has the wrong shape gives "failed." for every field.
TEST(WeatherText, FieldsOfAnAnswer) {
    const json f = weather_fields(kWeatherAnswer);
    EXPECT_EQ(f["city"], "北京");
    EXPECT_EQ(f["pm"], "80");
    EXPECT_EQ(f["rays"], "弱");
    EXPECT_EQ(f["rays_des"], "无需防护");
    EXPECT_EQ(f["carwash"], "适宜");
    EXPECT_EQ(f["clothes"], "failed.");
    EXPECT_EQ(f["week"], "周三");
    EXPECT_EQ(f["date"], "03月06日");
    EXPECT_EQ(f["temperature"], "10/-2℃");
    EXPECT_EQ(f["weather1"], "阴");
    EXPECT_EQ(f["week1"], "周四");
    EXPECT_EQ(f["wind3"], "failed.");
    for (const char* broken : {kWeatherFailed, "{", R"({"results":7})", R"({"results":[1]})"}) {
        const json g = weather_fields(broken);
        for (auto it = g.begin(); it != g.end(); ++it) EXPECT_EQ(it.value(), "failed.") << broken << " " << it.key();
    }
}

// Known {name} placeholders are filled in, both in text and in each list_text run; unknown ones
// such as {nothing} stay as written, and an empty answer returns the attributes unchanged.
TEST(WeatherText, TemplateIsFilledIn) {
    json attr = parse(R"({"size":16,"text":"{city}:{weather} {nothing}","list_text":[{"text":"{pm}","color":1},{"text":"x{wind}"}]})");
    const json f = weather_format(attr, kWeatherAnswer);
    EXPECT_EQ(f["text"], "北京:晴 {nothing}");
    EXPECT_EQ(f["list_text"][0]["text"], "80");
    EXPECT_EQ(f["list_text"][1]["text"], "x北风3级");
    EXPECT_EQ(weather_format(attr, ""), attr);
}

TEST(WeatherText, ItemSettingsAndReading) {
    TLEDProgram p;
    TLEDRegion* r = p.AddNewRegion();
    TLEDText_weather w(r);
    // The city and address come from the location parameter of the URL, and formatStr becomes the
    // item's text.
    w.apply_weather_json(parse(R"({"formatStr":"{city} {weather}","url":"http://x/w?location=%E4%B8%8A%E6%B5%B7&k=1"})"));
    EXPECT_EQ(w.FCityName, QStringLiteral("上海"));
    EXPECT_EQ(w.FAddr, QStringLiteral("上海"));
    EXPECT_EQ(w.simple_text(), QStringLiteral("{city} {weather}"));
    // Feeding an answer fills FjsFormat by applying the template to it.
    w.set_weather_data(QString::fromUtf8(kWeatherAnswer));
    ASSERT_TRUE(w.FjsFormat);
    EXPECT_EQ((*w.FjsFormat)["text"], "北京 晴");

    // An empty address becomes the city; the settings may come as text.
    Loaded doc(parse(R"({"property_pro":{"width":64,"height":16},"list_region":[{"list_item":[
        {"type_item":"text_weather","text":"t","weather":{"id_city":"1","city":"广州","address":"",
         "json_weather":"{\"city\":\"成都\"}","day_inter":3}}]}]})"));
    ASSERT_TRUE(doc.ok);
    auto* item = dynamic_cast<TLEDText_weather*>(doc.program->FListRegion[0]->FListElement[0].get());
    ASSERT_NE(item, nullptr);
    // The city is taken from the json_weather text, which is parsed, rather than from the city
    // key; day_inter becomes the interval.
    EXPECT_EQ(item->FCityName, QStringLiteral("成都"));
    EXPECT_EQ(item->FInterval, 3);
    EXPECT_EQ(item->FWeatherJson, parse(R"({"city":"成都"})"));
}

}  // namespace
}  // namespace sd::test
