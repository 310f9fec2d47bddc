/*
 * Loads the weather sources from a JSON list and the place tree of each source from XML, refusing
 * files over the size caps and trees over the place count. load_weather_places finds the file
 * through weather_area_path, parses it and hands the starting node to read_places, which walks the
 * levels with an explicit stack. weather_source_url fills a source's address from one place.
 * weather_format_text and weather_fields_in turn field lists into "{field}" text and back.
 */
#include "editor/weather_places.h"

#include "base/safe_path.h"
#include "base/textfile.h"
#include "base/xml_node.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace sd {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The percent-encoded form is plain ASCII, so fromLatin1 loses nothing; "a b" becomes "a%20b".
QString encoded(const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }

const char* const kItem = "regionItem";

// Reads the regionItem children of node into parent, level by level, without
// recursion on the file's depth.
bool read_places(pugi::xml_node node, TWeatherPlace& parent, int& count, QString* err) {
    struct Step {
        pugi::xml_node node;
        TWeatherPlace* place;
        int level;
    };
    // The holder starts at level 0, so steps at levels 0 to 3 read items; with kWeatherLevels at 4
    // that gives four levels of places, and a level-4 step is dropped at the check below.
    std::vector<Step> pending{{node, &parent, 0}};
    while (!pending.empty()) {
        // Copied, because pop_back destroys the element back() refers to.
        const Step s = pending.back();
        pending.pop_back();
        if (s.level >= kWeatherLevels) continue;
        for (pugi::xml_node c = s.node.child(kItem); c; c = c.next_sibling(kItem)) {
            // count runs over every level together, so the cap bounds the whole tree, not one
            // list.
            if (++count > kWeatherPlacesMax) {
                if (err) *err = QStringLiteral("more than %1 places").arg(kWeatherPlacesMax);
                return false;
            }
            TWeatherPlace p;
            p.name = QString::fromUtf8(c.attribute("name").value()).trimmed();
            // An empty or blank name attribute falls back to the element's own text.
            if (p.name.isEmpty()) p.name = QString::fromUtf8(c.text().get()).trimmed();
            p.code = QString::fromUtf8(c.attribute("value").value()).trimmed();
            p.py1 = QString::fromUtf8(c.attribute("py1").value()).trimmed();
            p.py2 = QString::fromUtf8(c.attribute("py2").value()).trimmed();
            s.place->children.push_back(std::move(p));
        }
        // Children are filled after the whole list of this level is in
        // place, so the pointers below stay valid.
        size_t i = 0;
        // This pass visits the same siblings in the same order as the first, so index i is the
        // child pushed for c.
        for (pugi::xml_node c = s.node.child(kItem); c; c = c.next_sibling(kItem), ++i)
            if (c.child(kItem)) pending.push_back({c, &s.place->children[i], s.level + 1});
    }
    return true;
}

}  // namespace

bool load_weather_sources(const QString& weather_dir, std::vector<TWeatherSource>& out, QString* err) {
    const QString path = QDir(weather_dir).filePath(kWeatherSources);
    auto fail = [&](const QString& why) {
        if (err) *err = QStringLiteral("%1: %2").arg(kWeatherSources, why);
        return false;
    };
    // A missing file is not an error: out is cleared and the call succeeds.
    if (!QFileInfo::exists(path)) {
        out.clear();
        return true;
    }
    if (QFileInfo(path).size() > kWeatherSourcesCap) return fail(QStringLiteral("the file is larger than 1 MB"));
    const std::optional<QString> text = read_text_file(path, kWeatherSourcesCap);
    if (!text) return fail(QStringLiteral("the file cannot be read"));
    const std::optional<json> doc = js_parse(text->toStdString());
    // Either a bare array or an object whose "list" member is the array is accepted; anything else
    // leaves list null or not an array.
    const json* list = doc ? (doc->is_array() ? &*doc : js_get(*doc, "list")) : nullptr;
    if (!list || !list->is_array()) return fail(QStringLiteral("the file is not a JSON list of sources"));
    std::vector<TWeatherSource> sources;
    for (const json& e : *list) {
        // Entries that are not objects are skipped without failing the load.
        if (!e.is_object()) continue;
        sources.push_back({qs(js_str(e, "title")), qs(js_str(e, "url")), qs(js_str(e, "region")),
                           qs(js_str(e, "getType")), qs(js_str(e, "pageCode")), qs(js_str(e, "dateFormat"))});
    }
    // out is replaced only here, so every failure leaves the caller's list untouched.
    out = std::move(sources);
    return true;
}

std::optional<QString> weather_area_path(const QString& weather_dir, const QString& region) {
    if (!plain_file_name(region)) return std::nullopt;
    return path_inside(weather_dir, region + u'/' + kWeatherAreaFile);
}

bool load_weather_places(const QString& weather_dir, const TWeatherSource& source, TWeatherPlace& root, QString* err) {
    auto fail = [&](const QString& why) {
        if (err) *err = QStringLiteral("%1: %2").arg(source.title, why);
        return false;
    };
    // Filled locally and moved into root only on success, so a failure after a partial read leaves
    // root as it was.
    TWeatherPlace places;
    const std::optional<QString> path = weather_area_path(weather_dir, source.region);
    if (!path)
        return fail(QStringLiteral("the region \"%1\" is not a folder of the weather folder").arg(source.region));
    if (!QFileInfo::exists(*path)) {
        root = std::move(places);
        return true;
    }
    if (QFileInfo(*path).size() > kWeatherAreaCap) return fail(QStringLiteral("area.xml is larger than 16 MB"));
    const std::optional<QByteArray> bytes = read_file_bytes(*path, kWeatherAreaCap);
    if (!bytes) return fail(QStringLiteral("area.xml cannot be read"));
    FreeNode doc = new_xml_document();
    QString why;
    if (!doc->LoadFromBytes(*bytes, &why)) return fail(QStringLiteral("area.xml is not XML: %1").arg(why));
    // The places start at the root itself when it is a regionItem list's
    // holder, or at the root's children.
    int count = 0;
    pugi::xml_node top = doc->OleNode();
    // A document whose top node is itself a regionItem is read from its parent, so that node
    // counts as a place among its siblings.
    if (std::string_view(top.name()) == kItem) top = top.parent();
    if (!read_places(top, places, count, &why)) return fail(why);
    root = std::move(places);
    return true;
}

QString weather_source_url(const QString& url, const TWeatherPlace& place) {
    QString out = url;
    // Encoding turns '{' and '}' into escapes, so an inserted value cannot form a placeholder for
    // a later replace.
    out.replace(QStringLiteral("{id}"), encoded(place.code));
    out.replace(QStringLiteral("{name}"), encoded(place.name));
    out.replace(QStringLiteral("{py1}"), encoded(place.py1));
    out.replace(QStringLiteral("{py2}"), encoded(place.py2));
    return out;
}

const std::vector<const char*>& weather_contents() {
    // Built once; this order is the order weather_fields_in reports fields in.
    static const std::vector<const char*> all = {"city", "date",    "week",    "weather", "temperature", "wind",
                                                 "pm",   "clothes", "carwash", "travel",  "cold",        "rays"};
    return all;
}

QString weather_format_text(const QStringList& fields) {
    QStringList parts;
    // {"city", "wind"} gives "{city} {wind}".
    for (const QString& f : fields) parts << u'{' + f + u'}';
    return parts.join(u' ');
}

QStringList weather_fields_in(const QString& text) {
    QStringList out;
    // Results follow weather_contents order, not text order: "{wind} {city}" gives city then wind.
    // Unknown names in braces are ignored.
    for (const char* f : weather_contents())
        if (text.contains(u'{' + QLatin1String(f) + u'}')) out << QLatin1String(f);
    return out;
}

}  // namespace sd
