/*
 * Reads, converts and checks sensor fields and builds what is derived from them. load_sensor_json
 * is the shared reader for the catalogue, configuration and template files, whose contents
 * sensor_catalogue_fields, sensor_choices and sensor_units unpack. sensor_entry and sensor_record
 * move a field between the flat record and the nested info_format entry, and sensor_check,
 * sensor_preview and sensor_test_program work on those shapes. Templates sit in one folder below
 * the program directory under names built from width, height and size, and each template path is
 * resolved through path_inside.
 */
#include "editor/sensor_fields.h"

#include "base/codepage.h"
#include "base/safe_path.h"
#include "base/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace sd {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The keys a field record has besides "key", in the order they are written.
const char* const kRecordKeys[] = {"name",      "type_sensor", "index_sensor", "unit",
                                   "value_def", "signed",      "show_plus",    "format"};

// A negative len becomes 0 and anything above kSensorPartLenMax becomes 255.
int part_len(const json& part) { return int(std::clamp<int64_t>(js_int(part, "len"), 0, kSensorPartLenMax)); }

}  // namespace

bool load_sensor_json(const QString& path, const json& def, json& out, QString* err) {
    const QFileInfo fi(path);
    // A missing file is not an error: the caller's default stands in.
    if (!fi.exists()) {
        out = def;
        return true;
    }
    auto fail = [&](const QString& why) {
        if (err) *err = QStringLiteral("%1: %2").arg(fi.fileName(), why);
        return false;
    };
    // Size is checked before reading, so an oversized file gets its own message instead of a read
    // failure.
    if (fi.size() > kSensorFileCap) return fail(QStringLiteral("the file is larger than %1 bytes").arg(kSensorFileCap));
    const std::optional<QString> text = read_text_file(path, kSensorFileCap);
    if (!text) return fail(QStringLiteral("the file cannot be read"));
    std::optional<json> doc = js_parse(text->toStdString());
    if (!doc) return fail(QStringLiteral("the file is not JSON"));
    // out is replaced only here, after a successful parse.
    out = std::move(*doc);
    return true;
}

json sensor_catalogue_fields(const json& catalogue) {
    // Both catalogue shapes are accepted; anything else yields an empty array.
    const json* list = catalogue.is_array() ? &catalogue : js_get(catalogue, "list");
    json out = json::array();
    if (!list || !list->is_array()) return out;
    for (const json& r : *list)
        if (r.is_object()) out.push_back(r);
    return out;
}

std::vector<TSensorChoice> sensor_choices(const json& config, const char* list) {
    std::vector<TSensorChoice> out;
    const json* l = js_get(config, list);
    if (!l || !l->is_array()) return out;
    for (const json& e : *l)
        if (e.is_object() && e.contains("name"))
            out.push_back({qs(js_str(e, "name")), int(std::clamp<int64_t>(js_int(e, "value"), 0, 255))});
    return out;
}

QStringList sensor_units(const json& config) {
    QStringList out;
    const json* l = js_get(config, "unit");
    if (!l || !l->is_array()) return out;
    for (const json& u : *l)
        if (u.is_string()) out << qs(u.get<std::string>());
    return out;
}

json sensor_entry(const json& record) {
    json data = json::object();
    for (const char* k : kRecordKeys)
        if (record.contains(k)) data[k] = record[k];
    json e = json::object();
    // "key" is always written, as the string js_str gives; data holds only the keys the record
    // has.
    e["key"] = js_str(record, "key");
    e["data"] = std::move(data);
    return e;
}

json sensor_record(const json& entry) {
    json r = json::object();
    r["key"] = js_str(entry, "key");
    const json* data = js_get(entry, "data");
    // With a "data" object the fields come from it; otherwise the entry itself is read as the flat
    // form.
    const json& src = data && data->is_object() ? *data : entry;
    for (const char* k : kRecordKeys)
        if (src.contains(k)) r[k] = src[k];
    return r;
}

std::string sensor_check(const json& record, const json& fields, bool update, int target) {
    const int count = fields.is_array() ? int(fields.size()) : 0;
    // The target index is checked first, before anything about the record itself.
    if (update && (target < 0 || target >= count)) return "sensor_select_target";
    const std::string key = js_str(record, "key");
    // A whitespace-only key counts as empty, but duplicates are compared on the untrimmed key.
    if (QString::fromStdString(key).trimmed().isEmpty()) return "sensor_empty_key";
    for (int i = 0; i < count; ++i)
        if (!(update && i == target) && js_str(fields[size_t(i)], "key") == key) return "sensor_repeat_key";
    // The title line needs no sensor type or format.
    if (QString::fromStdString(key) == kSensorTitleKey) return {};
    if (!js_has(record, "type_sensor") || js_int(record, "type_sensor", -1) < 0) return "seneor_select_type_sensor";
    const json* fmt = js_get(record, "format");
    if (!fmt || !fmt->is_array() || fmt->empty()) return "sensor_select_ver";
    for (const json& part : *fmt) {
        // A part that is not an object or has no "type" is treated as type -1 and fails as
        // unknown.
        const int64_t type = part.is_object() && part.contains("type") ? js_int(part, "type", -1) : -1;
        if (type < 0 || type > 2) return "sensor_unknown_ver";
        if (type != 0) {
            const int64_t len = js_int(part, "len");
            if (len < 1 || len > kSensorPartLenMax) return "sensor_unready_int";
            continue;
        }
        const QString value = qs(js_str(part, "value"));
        // The text must survive a round trip through the code page unchanged, so any character
        // outside it fails.
        if (value.isEmpty() || from_codepage(to_codepage(value)) != value) return "sensor_err_str";
        // Length is counted in code-page bytes, not characters.
        if (codepage_length(value) > size_t(kSensorPartLenMax)) return "sensor_err_len_str";
    }
    return {};
}

QString sensor_preview(const json& record) {
    const QString def = qs(js_str(record, "value_def"));
    const json* fmt = js_get(record, "format");
    if (!fmt || !fmt->is_array() || fmt->empty()) return def;
    bool ok = false;
    double v = def.trimmed().toDouble(&ok);
    // A non-numeric or infinite default previews as 0.
    if (!ok || !std::isfinite(v)) v = 0;
    const bool is_signed = js_flag(record, "signed");
    int decimals = 0;
    // Only the first decimal part sets the rounding precision.
    for (const json& part : *fmt)
        if (js_int(part, "type") == 2) {
            decimals = part_len(part);
            break;
        }
    // One rounding for both halves, so 9.96 with one decimal shows 10.0.
    const QString digits = QString::number(std::fabs(v), 'f', decimals);
    // With 0 decimals there is no '.', so fraction is empty; -3.456 with 2 decimals gives digits
    // "3.46", whole "3", fraction "46".
    const QString whole = digits.section(u'.', 0, 0), fraction = digits.section(u'.', 1);
    // A value that rounds to zero shows no sign.
    const bool nonzero = std::any_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    QString sign;
    // The sign goes only before the first numeric part, through lead below.
    if (is_signed && nonzero && v < 0)
        sign = QStringLiteral("-");
    else if (is_signed && nonzero && js_flag(record, "show_plus"))
        sign = QStringLiteral("+");

    QString out;
    bool first_number = true;
    for (const json& part : *fmt) {
        const int64_t type = js_int(part, "type");
        if (type == 0) {
            out += qs(js_str(part, "value"));
            continue;
        }
        if (type != 1 && type != 2) continue;
        const QString lead = first_number ? sign : QString();
        first_number = false;
        const int len = part_len(part);
        if (type == 1) {
            // whole "7" with len 3 gives "007" with fill_zero, and with sign "-" and no fill gives
            // "  -7"; longer digits are never cut.
            if (js_flag(part, "fill_zero"))
                out += lead + whole.rightJustified(len, u'0');
            else
                out += (lead + whole).rightJustified(len + int(lead.size()), u' ');
        } else {
            // A lone decimal part gets "0." before it; the fraction is padded with zeros or cut to
            // len, so "46" becomes "460" with len 3.
            out += lead + (fmt->size() == 1 ? QStringLiteral("0.") : QStringLiteral(".")) +
                   fraction.leftJustified(len, u'0', true);
        }
    }
    // The unit is appended after all parts, with no separator.
    return out + qs(js_str(record, "unit"));
}

json sensor_test_program(const json& fields, int w, int h, int colour_type, int size, uint32_t colour) {
    json info = json::array();
    json pieces = json::array();
    const size_t n = fields.is_array() ? fields.size() : 0;
    for (size_t i = 0; i < n; ++i) {
        const json r = sensor_record(fields[i]);
        info.push_back(sensor_entry(r));
        const std::string key = js_str(r, "key");
        // A newline ends each line except the last, so the text has one line per field.
        std::string line = QString::fromStdString(key) == kSensorTitleKey ? key : js_str(r, "name") + ":" + key;
        if (i + 1 < n) line += "\n";
        json piece = json::object();
        piece["text"] = line;
        pieces.push_back(std::move(piece));
    }
    json item = json::object();
    item["type_item"] = "text_sensor";
    item["info_format"] = std::move(info);
    item["list_text"] = std::move(pieces);
    item["size"] = size;
    item["color"] = colour;
    json pos = json::object();
    pos["x"] = 0;
    pos["y"] = 0;
    pos["w"] = w;
    pos["h"] = h;
    json region = json::object();
    region["id_rect"] = 1;
    region["info_pos"] = std::move(pos);
    region["list_item"] = json::array({std::move(item)});
    json prop = json::object();
    prop["width"] = w;
    prop["height"] = h;
    prop["type_color"] = colour_type;
    prop["gray"] = 0;
    prop["time_sync"] = 10;
    json program = json::object();
    program["id_pro"] = 1;
    program["property_pro"] = std::move(prop);
    program["list_region"] = json::array({std::move(region)});
    json doc = json::object();
    doc["pkts_program"] = std::move(program);
    return doc;
}

// For example 64, 32, 16 gives "w64_h32_s16.json".
QString sensor_template_name(int w, int h, int size) { return QString::asprintf("w%d_h%d_s%d.json", w, h, size); }

QStringList list_sensor_templates(const QString& program_dir) {
    QStringList out;
    const QDir dir(QDir(program_dir).filePath(kSensorTempletDir));
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (plain_file_name(f)) out << f;
    return out;
}

bool save_sensor_template(const QString& program_dir, int w, int h, int size, const json& format, const json& data,
                          QString* err) {
    const QString folder = QDir(program_dir).filePath(kSensorTempletDir);
    const std::optional<QString> path = path_inside(folder, sensor_template_name(w, h, size));
    json doc = json::object();
    doc["format"] = format;
    doc["data"] = data;
    // Short-circuit order: the folder is created only once path_inside has given a path, and a
    // missing path reports the same failure as a failed write.
    if (!path || !QDir().mkpath(folder) || !write_text_file(*path, qs(js_dump(doc)))) {
        if (err) *err = QStringLiteral("The template %1 cannot be written.").arg(sensor_template_name(w, h, size));
        return false;
    }
    return true;
}

bool load_sensor_template(const QString& program_dir, const QString& file_name, json& format, json& data,
                          QString* err) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    const QString folder = QDir(program_dir).filePath(kSensorTempletDir);
    // The name must end in ".json", in any case, before path_inside is tried.
    const std::optional<QString> path = file_name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
                                            ? path_inside(folder, file_name)
                                            : std::nullopt;
    // A name with '/' is refused even when path_inside resolved it.
    if (!path || file_name.contains(u'/'))
        return fail(QStringLiteral("\"%1\" is not a template of the folder.").arg(file_name));
    if (!QFileInfo(*path).isFile()) return fail(QStringLiteral("The template %1 does not exist.").arg(file_name));
    json doc;
    QString why;
    if (!load_sensor_json(*path, json::object(), doc, &why)) return fail(why);
    const json* f = js_get(doc, "format");
    const json* d = js_get(doc, "data");
    // format and data are left untouched on every failure path.
    if (!f || !f->is_array() || !d || !d->is_object())
        return fail(
            QStringLiteral("%1: a template holds \"format\" (a list) and \"data\" (an object).").arg(file_name));
    format = *f;
    data = *d;
    return true;
}

}  // namespace sd
