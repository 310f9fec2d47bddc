#pragma once
// The weather sources and their places, without windows. The folder
// "Weather" of the program's folder holds "weather.txt", the sources (a JSON
// list of {"title", "url", "region", "getType", "pageCode", "dateFormat"}),
// and for each source "<region>/area.xml", its places: nested "regionItem"
// elements, up to four levels (country, province, area, city), each with
// "name" (else its own text), "value" (the place's code) and the romanised
// forms "py1" and "py2".

#include "base/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sd {

inline const QString kWeatherDir = QStringLiteral("Weather");
inline const QString kWeatherSources = QStringLiteral("weather.txt");
inline const QString kWeatherAreaFile = QStringLiteral("area.xml");
inline const QString kWeatherLocalIni = QStringLiteral("local.ini");

// Caps of what is read from the folder.
constexpr qint64 kWeatherSourcesCap = 1024 * 1024;
constexpr qint64 kWeatherAreaCap = 16 * 1024 * 1024;
constexpr int kWeatherPlacesMax = 100000;
constexpr int kWeatherLevels = 4;

struct TWeatherSource {
    QString title, url, region, getType, pageCode, dateFormat;
};

struct TWeatherPlace {
    QString name, code, py1, py2;
    std::vector<TWeatherPlace> children;
};

// The sources of weather_dir/weather.txt. A missing file gives none and
// true; a file over the cap or not a JSON list gives false with the reason.
bool load_weather_sources(const QString& weather_dir, std::vector<TWeatherSource>& out, QString* err = nullptr);

// The place file of a source: weather_dir/<region>/area.xml, when region is
// one plain folder name that stays inside weather_dir; nullopt otherwise.
std::optional<QString> weather_area_path(const QString& weather_dir, const QString& region);

// The places of a source (children of root). False with the reason when the
// region is not a folder of weather_dir, the file is over the cap, is not
// XML, or holds more than kWeatherPlacesMax places; levels below the fourth
// are left out. A source without a place file has no places (true).
bool load_weather_places(const QString& weather_dir, const TWeatherSource& source, TWeatherPlace& root,
                         QString* err = nullptr);

// A source's address for a place: "{id}", "{name}", "{py1}" and "{py2}"
// replaced by the place's code, name and romanised forms, each
// percent-encoded (UTF-8), so a name cannot add parts to the address.
QString weather_source_url(const QString& url, const TWeatherPlace& place);

// The weather contents offered (fields of the weather answer, in list order).
const std::vector<const char*>& weather_contents();
// The item's text for the chosen fields: "{field}" each, separated by blanks.
QString weather_format_text(const QStringList& fields);
// The listed fields a text shows ("{field}" in it).
QStringList weather_fields_in(const QString& text);

}  // namespace sd
