#pragma once
// Sensor fields of sensor text items, without windows: the files that offer
// them ("sensor.json", the catalogue of field records, and
// "config_sensor.json", the sensor dialog's lists), the checks a field must
// pass, its preview text, the one-item program that tests a sensor display
// on a device, and the sensor templates of "templet_sensor".
//
// A field record: {"key", "name", "type_sensor", "index_sensor", "unit",
// "value_def", "signed", "show_plus", "format": [parts]}, each part
// {"type": 0 text | 1 integer digits | 2 decimal digits, "len", "count",
// "value", "fill_zero"}. The key is the text the field takes the place of in
// the item's text, "{title}" for the title line. In an item's "info_format"
// each field is {"key": key, "data": the rest of the record}.

#include "base/json.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace sd {

inline const QString kSensorCatalogue = QStringLiteral("sensor.json");
inline const QString kSensorConfig = QStringLiteral("config_sensor.json");
inline const QString kSensorTempletDir = QStringLiteral("templet_sensor");
inline const QString kSensorTitleKey = QStringLiteral("{title}");
constexpr qint64 kSensorFileCap = 1024 * 1024;
// Digits of a part and bytes of a text part: one byte on the wire.
constexpr int kSensorPartLenMax = 255;

// Reads one of the sensor files (catalogue, configuration, template). A
// missing file gives def and true; a file over the cap or that is not JSON
// gives false with the reason, out unchanged (the file is never rewritten,
// so nothing in it is lost).
bool load_sensor_json(const QString& path, const json& def, json& out, QString* err = nullptr);

// The field records of a catalogue: an array of records, or an object with
// one under "list". Entries that are not objects are skipped.
json sensor_catalogue_fields(const json& catalogue);

// An entry of the dialog's lists ("type_sensor" of the configuration:
// [{"name", "value"}]).
struct TSensorChoice {
    QString name;
    int value = 0;
};
std::vector<TSensorChoice> sensor_choices(const json& config, const char* list);
// The units offered ("unit" of the configuration: a list of texts).
QStringList sensor_units(const json& config);

// info_format entry <-> field record. Records are also read from the flat
// form (the record itself as the entry).
json sensor_entry(const json& record);
json sensor_record(const json& entry);

// The message key of the first check a field fails, "" when it passes:
//   updating without a chosen field        "sensor_select_target"
//   no key                                 "sensor_empty_key"
//   the key of another field               "sensor_repeat_key"
//   then, except for the title line:
//   no sensor type                         "seneor_select_type_sensor"
//   no format part                         "sensor_select_ver"
//   a part of no known type                "sensor_unknown_ver"
//   digits without a count (len 1 .. 255)  "sensor_unready_int"
//   a text part empty or not in the code page "sensor_err_str"
//   a text part over 255 bytes             "sensor_err_len_str"
// fields: the item's records; target: the field being updated (-1 when the
// record is to be added).
std::string sensor_check(const json& record, const json& fields, bool update, int target);

// What the field shows with its default value: fixed text parts as they
// are, the default value's integer digits padded to "len" (zeros with
// "fill_zero", blanks without) and its decimal digits, a "-" before negative
// and, with "show_plus", a "+" before positive values of signed fields,
// then the unit. A field without parts shows its default value.
QString sensor_preview(const json& record);

// The one-item program that tests a sensor display on a device: one region
// of w x h holding a sensor text of the fields, one line each ("name:key",
// the title line its key alone), in the item's size and colour.
json sensor_test_program(const json& fields, int w, int h, int colour_type, int size, uint32_t colour);

// Templates: "templet_sensor/w<w>_h<h>_s<size>.json" below the program's
// folder, holding {"format": fields, "data": text document}.
QString sensor_template_name(int w, int h, int size);
// The template files of the folder, sorted by name.
QStringList list_sensor_templates(const QString& program_dir);
// Writes a template (atomically, creating the folder).
bool save_sensor_template(const QString& program_dir, int w, int h, int size, const json& format, const json& data,
                          QString* err = nullptr);
// Reads a template chosen by its file name. Only a plain "*.json" name of
// the template folder is read (no folder part, no "..", no link leading
// out), at most kSensorFileCap bytes, and it must hold "format" (an array)
// and "data" (an object); else false with the reason.
bool load_sensor_template(const QString& program_dir, const QString& file_name, json& format, json& data,
                          QString* err = nullptr);

}  // namespace sd
