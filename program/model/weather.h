#pragma once
// Weather items: where the weather is for, the template of the weather text,
// and the fields taken from a weather service answer.

#include "program/model/items_text.h"

namespace sd {

constexpr const char* kWeatherFailed = "failed_weather";

// Field object of a weather answer: city, pm, clothes, carwash, travel, cold,
// rays (and the same with "_des"), and for four days (suffix "", 1, 2, 3)
// week, weather, wind, temperature; the first day also date. Every field is
// "failed." unless the answer gives it.
json weather_fields(const std::string& answer);
// A copy of the text attribute object whose texts have every "{field}"
// replaced (nothing is replaced without an answer).
json weather_format(const json& text_attr, const std::string& answer);

class TLEDText_weather : public TLEDText_show {
public:
    explicit TLEDText_weather(TLEDRegion* region);

    QString FCityID = QStringLiteral("101280601");
    QString FCityName = QStringLiteral("深圳");
    QString FAddr;
    int FInterval = 1;                 // days between updates
    json FWeatherJson = json::object();  // settings made by the weather editor
    QString FData_weather;             // the last answer, or "failed_weather"

    // Applies the weather editor's settings: "formatStr" becomes the text,
    // "url" (its location) or "city" gives the city and the address.
    void apply_weather_json(const json& settings);
    // Takes a fetched answer and renders again.
    void set_weather_data(const QString& data);
    // Rebuilds the format object from the text and the answer.
    void update_format();
    void buildFormat() override;

protected:
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

}  // namespace sd
