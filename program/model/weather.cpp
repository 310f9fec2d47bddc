/*
 * Turns a weather service answer into named fields and substitutes them into a weather item's text
 * template, and gives weather items their load, save and build steps. weather_fields starts every
 * field at a failure marker and overwrites the ones that the first entry of "results" supplies.
 * weather_format copies a text attribute object and replaces each "{name}" in its "text" and in
 * every "list_text" piece. The item keeps its template in FjsText and the last answer in
 * FData_weather; update_format has to run after either one changes, so that FjsFormat, which the
 * sent data uses, matches them.
 */
#include "program/model/weather.h"

#include "program/model/text_attr.h"

#include <QUrl>
#include <QUrlQuery>

namespace sd {

namespace {

// A field keeps this text whenever the answer does not supply it, so the template still shows
// something in its place.
const char* const kFailedField = "failed.";

struct IndexName {
    const char* title;
    const char* field;
};
// Each index entry's "title" is compared exactly with these titles; a match fills the field from
// "zs" and the field plus "_des" from "des".
const IndexName kIndex[] = {{"穿衣", "clothes"}, {"洗车", "carwash"}, {"旅游", "travel"},
                            {"感冒", "cold"},    {"紫外线强度", "rays"}};
// Day 0 has no suffix, so its fields are "week", "weather" and so on; day 1 uses "week1" and the
// rest follow the same pattern.
const char* const kDaySuffix[] = {"", "1", "2", "3"};
const char* const kDayFields[] = {"week", "weather", "wind", "temperature"};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Only a string "text" is touched; every occurrence of "{key}" is replaced, and a placeholder that
// has no matching field stays as written.
void replace_fields(json& piece, const json& fields) {
    auto it = piece.find("text");
    if (it == piece.end() || !it->is_string()) return;
    QString text = qs(it->get<std::string>());
    for (auto f = fields.begin(); f != fields.end(); ++f)
        text.replace(QStringLiteral("{") + qs(f.key()) + QStringLiteral("}"), qs(f.value().get<std::string>()));
    *it = text.toStdString();
}

}  // namespace

json weather_fields(const std::string& answer) {
    json f = json::object();
    f["city"] = kFailedField;
    f["pm"] = kFailedField;
    for (const auto& ix : kIndex) f[ix.field] = kFailedField;
    for (const auto& ix : kIndex) f[std::string(ix.field) + "_des"] = kFailedField;
    for (const char* suffix : kDaySuffix)
        for (const char* name : kDayFields) f[std::string(name) + suffix] = kFailedField;
    f["date"] = kFailedField;

    auto doc = js_parse(answer);
    // An answer that does not parse as an object leaves every field at the failure marker.
    if (!doc || !doc->is_object()) return f;
    const json* results = js_get(*doc, "results");
    if (!results || !results->is_array() || results->empty() || !results->front().is_object()) return f;
    const json& r = results->front();
    if (r.contains("currentCity")) f["city"] = js_str(r, "currentCity");
    if (r.contains("pm25")) f["pm"] = js_str(r, "pm25");
    if (const json* index = js_get(r, "index"); index && index->is_array()) {
        for (const json& entry : *index) {
            if (!entry.is_object()) continue;
            const std::string title = js_str(entry, "title");
            for (const auto& ix : kIndex) {
                if (title != ix.title) continue;
                f[ix.field] = js_str(entry, "zs");
                f[std::string(ix.field) + "_des"] = js_str(entry, "des");
            }
        }
    }
    if (const json* days = js_get(r, "weather_data"); days && days->is_array()) {
        // At most four days are read; when the answer has fewer, the later days keep the marker.
        for (size_t d = 0; d < 4 && d < days->size(); ++d) {
            const json& day = (*days)[d];
            if (!day.is_object()) continue;
            const std::string sfx = kDaySuffix[d];
            const QString date = qs(js_str(day, "date"));
            // "week" is the first two characters of the day's "date", and the first day's "date"
            // field is six characters starting at index 3.
            f["week" + sfx] = date.left(2).toStdString();
            f["weather" + sfx] = js_str(day, "weather");
            f["wind" + sfx] = js_str(day, "wind");
            // A range such as "20 ~ 25" becomes "20/25".
            f["temperature" + sfx] = qs(js_str(day, "temperature")).replace(QStringLiteral(" ~ "), QStringLiteral("/")).toStdString();
            if (d == 0) f["date"] = date.mid(3, 6).toStdString();
        }
    }
    return f;
}

json weather_format(const json& text_attr, const std::string& answer) {
    json fmt = text_attr;
    // An empty answer returns the template unchanged, so its placeholders remain visible;
    // "failed_weather" is not empty, though, and it turns every placeholder into the failure
    // marker.
    if (answer.empty() || !fmt.is_object()) return fmt;
    const json fields = weather_fields(answer);
    replace_fields(fmt, fields);
    auto it = fmt.find("list_text");
    if (it != fmt.end() && it->is_array())
        for (json& piece : *it)
            if (piece.is_object()) replace_fields(piece, fields);
    return fmt;
}

TLEDText_weather::TLEDText_weather(TLEDRegion* region)
    : TLEDText_show(region, ik_text_weather, QStringLiteral("Weather")) {}

void TLEDText_weather::apply_weather_json(const json& settings) {
    // Settings that are not an object count as empty, which leaves the text and the city as they
    // were.
    FWeatherJson = settings.is_object() ? settings : json::object();
    if (FWeatherJson.contains("formatStr")) set_simple_text(FjsText, qs(js_str(FWeatherJson, "formatStr")));
    QString city;
    if (FWeatherJson.contains("url")) {
        const QUrl url(qs(js_str(FWeatherJson, "url")));
        // The city is the fully decoded "location" query value of the URL; when both keys are
        // present, "url" takes precedence over "city".
        city = QUrlQuery(url).queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded);
    } else if (FWeatherJson.contains("city")) {
        city = qs(js_str(FWeatherJson, "city"));
    }
    // An empty city leaves the current city name and address unchanged.
    if (!city.isEmpty()) {
        FCityName = city;
        FAddr = city;
    }
    update_format();
}

void TLEDText_weather::set_weather_data(const QString& data) {
    FData_weather = data;
    // Goes through this class's buildFormat, so the format is rebuilt from the new answer before
    // the base renders.
    buildFormat();
}

void TLEDText_weather::update_format() { FjsFormat = weather_format(FjsText, FData_weather.toStdString()); }

void TLEDText_weather::buildFormat() {
    update_format();
    // The format is updated first so that the base build renders the current answer.
    TLEDText_show::buildFormat();
}

void TLEDText_weather::get_data_json_ex(json& j, bool bSend) const {
    if (bSend) {
        // Devices get the text with the weather already filled in.
        merge_keys(j, FjsFormat ? *FjsFormat : weather_format(FjsText, FData_weather.toStdString()));
        // The page stream is sent only when FbRes is set and the item has pages.
        if (FbRes && GetpageCount() > 0) j["zip_bmp"] = get_data_zip_bmp();
        return;
    }
    // Saving writes the template text together with the weather object, which keeps the city, the
    // settings and the last answer, so load_kind can restore them.
    write_text_keys(j, bSend);
    json w = json::object();
    w["id_city"] = FCityID.toStdString();
    w["city"] = FCityName.toStdString();
    w["address"] = FAddr.toStdString();
    w["day_inter"] = FInterval;
    w["data_weather"] = FData_weather.toStdString();
    w["json_weather"] = FWeatherJson;
    j["weather"] = std::move(w);
}

bool TLEDText_weather::load_kind(const json& js, std::string* err) {
    // When the base load fails, the weather keys are not read at all.
    if (!TLEDTextBase::load_kind(js, err)) return false;
    auto it = js.find("weather");
    if (it == js.end() || !it->is_object()) {
        // Without a weather object the address defaults to the city name, and the format is built
        // from whatever answer the item already holds.
        if (FAddr.isEmpty()) FAddr = FCityName;
        update_format();
        return true;
    }
    const json& w = *it;
    if (w.contains("id_city")) FCityID = qs(js_str(w, "id_city"));
    if (w.contains("city")) FCityName = qs(js_str(w, "city"));
    if (w.contains("address")) FAddr = qs(js_str(w, "address"));
    if (FAddr.isEmpty()) FAddr = FCityName;
    // The last answer is kept so the item shows (and sends) the same weather
    // after a reload until it is fetched again.
    if (w.contains("data_weather")) FData_weather = qs(js_str(w, "data_weather"));
    update_format();
    json settings = json::object();
    // The settings may be stored as an object or as a JSON string; a string that does not parse,
    // or any other type, gives empty settings.
    if (auto s = w.find("json_weather"); s != w.end()) {
        if (s->is_object()) {
            settings = *s;
        } else if (s->is_string()) {
            auto parsed = js_parse(s->get<std::string>());
            if (parsed && parsed->is_object()) settings = std::move(*parsed);
        }
    }
    // The saved settings can still replace the text from "formatStr" and the city and address from
    // "url" or "city", overriding the values read above; apply_weather_json then rebuilds the
    // format again.
    apply_weather_json(settings);
    // Clamped to 0..65535, falling back to the current FInterval.
    FInterval = int(js_clamped(w, "day_inter", 0, 65535, FInterval));
    return true;
}

}  // namespace sd
