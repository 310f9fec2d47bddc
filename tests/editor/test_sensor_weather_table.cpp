// The sensor dialog (checks, preview, fields into the item, the test
// program, templates and their folder), the weather dialog (sources and
// places read safely, address placeholders, the choice into the item and
// local.ini, updates from a configuration server) and the table import
// (workbooks of the three kinds into a rich item, refused files and sheets).

#include "base/dialog.h"
#include "base/log.h"
#include "base/textfile.h"
#include "editor/frm_sensor.h"
#include "editor/frm_set_table.h"
#include "editor/frm_set_weather.h"
#include "editor/sensor_fields.h"
#include "program/model/items_graphic.h"
#include "program/model/weather.h"
#include "program/render/rich_document.h"
#include "server/weather_update.h"
#include "tests/editor/editor_test_util.h"
#include "tests/sheets/sheet_test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextTable>
#include <QTimer>
#include <functional>
#include <map>

using namespace sd;
using namespace sd::test;

namespace {

// JSON is compared as dumped text so that a failing QCOMPARE prints both sides.
QString dump(const json& j) { return QString::fromStdString(js_dump(j)); }
// A fixture that is not valid JSON stops the whole run with its text, instead of going on with an
// empty value that would make later checks fail for the wrong reason.
json parse(const char* text) {
    const auto j = js_parse(text);
    if (!j) qFatal("bad JSON in a test: %s", text);
    return *j;
}

// Runs `act` once the dialog shows modally, then presses OK or Cancel.
void when_shown(QDialog& d, std::function<void()> act, bool ok) {
    // exec_on blocks in a modal loop, so the steps are queued with a zero timer and run inside
    // that loop. Using the dialog as the timer's context drops the steps if the dialog is
    // destroyed first. QTRY_VERIFY waits until the dialog is actually visible before acting.
    QTimer::singleShot(0, &d, [&d, act = std::move(act), ok] {
        QTRY_VERIFY(d.isVisible());
        if (act) act();
        auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        // A refused OK leaves the dialog open: cancel so the test goes on.
        if (d.isVisible()) d.reject();
    });
}

// Finds a named child of type W or stops the run naming it, so a renamed or retyped widget fails
// loudly instead of through a null pointer.
template <class W>
W* child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(QLatin1String(name));
    if (!w) qFatal("no child %s", name);
    return w;
}

// Clicks a named push button found through child, so a missing button stops the run the same way.
void click(QWidget& parent, const char* name) { child<QPushButton>(parent, name)->click(); }

// The debug log written into a folder while the object lives.
struct TLogCapture {
    // QTemporaryDir is destroyed after the destructor body runs, so the log file is closed before
    // its folder is removed.
    QTemporaryDir dir;
    TLogCapture() {
        // TLog is a shared instance: logging is enabled, console output is turned off, and the log
        // is opened into this object's own folder, so the test reads only what was written while
        // it lives.
        TLog::instance().set_enabled(true);
        TLog::instance().set_console(false);
        TLog::instance().open(dir.path().toStdString(), "clt");
    }
    // Closes and disables the shared log again, so later tests do not keep writing into a folder
    // that is about to be removed.
    ~TLogCapture() {
        TLog::instance().close();
        TLog::instance().set_enabled(false);
    }
    // Reads the whole current log file; a file that cannot be opened gives an empty array, and any
    // contains() check on it then fails.
    QByteArray text() const {
        QFile f(QString::fromStdString(TLog::instance().file_path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Lists passed to set_config: the sensor types, as name and value pairs, and the units the dialog
// offers.
const char* const kSensorLists =
    R"({"type_sensor":[{"name":"温度","value":0},{"name":"PM2.5","value":1}],"unit":["℃","ug"]})";

// The texts of the first table of a rich item's document.
std::vector<std::vector<QString>> item_table(const TLEDRich& item) {
    // Returns the cell texts, row by row, of the first table among the root frame's direct child
    // frames. A table nested inside another frame is not found, and a document that fails to load
    // gives an empty result.
    std::vector<std::vector<QString>> out;
    TRichDocument doc;
    if (!load_rich_document(item.FStream_src.data(), doc)) return out;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) {
            for (int r = 0; r < t->rows(); ++r) {
                out.emplace_back();
                for (int c = 0; c < t->columns(); ++c) {
                    // A cursor placed at a cell's first position and extended to its last position
                    // selects the whole cell text.
                    QTextCursor a = t->cellAt(r, c).firstCursorPosition();
                    a.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                    out.back().push_back(a.selectedText());
                }
            }
            // Only the first table is read; any later tables are ignored.
            break;
        }
    return out;
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders, then writes the bytes; false if either step fails. write_text
    // does the same for text.
    return QDir().mkpath(QFileInfo(path).path()) && write_file_atomic(path, bytes);
}
bool write_text(const QString& path, const QString& text) {
    return QDir().mkpath(QFileInfo(path).path()) && write_text_file(path, text);
}

// Answers each request from a table of URL paths (failing the others).
struct TTableHttp : IWeatherHttp {
    std::map<QString, QByteArray> files;
    void get(const QUrl& url, int, std::function<void(bool, const QByteArray&)> done) override {
        // A path with no entry answers ok = false with an empty body. The body is copied into the
        // callback, so changing files later does not alter an answer already queued.
        const auto it = files.find(url.path());
        // Answers arrive later, as from a network.
        QTimer::singleShot(0, [done = std::move(done), ok = it != files.end(),
                               body = it == files.end() ? QByteArray() : it->second] { done(ok, body); });
    }
};

}  // namespace

class TestSensorWeatherTable : public QObject {
    Q_OBJECT
private slots:
    // --- sensor dialog ----------------------------------------------------------

    void sensorChecks() {
        // Two fields already exist, with the keys {a} and {b}. Each case gives the message key
        // that sensor_check must return, empty meaning accepted. Where a text is given, it is the
        // Chinese language file's message for that key. When updating, target −1 and target 2
        // (past the two fields) give the same key. Updating field 1 with its own key {b} counts as
        // no repeat. A {title} record needs neither a type nor a format.
        const json fields = parse(R"([{"key":"{a}","type_sensor":0,"format":[{"type":1,"len":2}]},{"key":"{b}"}])");
        const TEditorTexts zh = language_texts("chinese.xml");
        const struct {
            const char* name;
            const char* record;
            bool update;
            int target;
            const char* key;
            const char* text;
        } cases[] = {
            {"no_target", R"({"key":"{c}"})", true, -1, "sensor_select_target", "请选择要修改的字段!"},
            {"target_out_of_range", R"({"key":"{c}"})", true, 2, "sensor_select_target", nullptr},
            {"empty_key", R"({"key":"  ","type_sensor":0})", false, -1, "sensor_empty_key", "关键字不能为空!"},
            {"repeated_key", R"({"key":"{b}","type_sensor":0})", false, -1, "sensor_repeat_key", "关键字重复!"},
            {"own_key_on_update", R"({"key":"{b}","type_sensor":0,"format":[{"type":1,"len":1}]})", true, 1, "",
             nullptr},
            {"no_type", R"({"key":"{c}","format":[{"type":1,"len":1}]})", false, -1, "seneor_select_type_sensor",
             "请选择传感器类型!"},
            {"no_parts", R"({"key":"{c}","type_sensor":1,"format":[]})", false, -1, "sensor_select_ver",
             "请添加数据格式!"},
            {"unknown_part", R"({"key":"{c}","type_sensor":1,"format":[{"type":7}]})", false, -1, "sensor_unknown_ver",
             "未知的数据格式!"},
            {"part_without_type", R"({"key":"{c}","type_sensor":1,"format":[{"len":2}]})", false, -1,
             "sensor_unknown_ver", nullptr},
            {"digits_unset", R"({"key":"{c}","type_sensor":1,"format":[{"type":2,"len":0}]})", false, -1,
             "sensor_unready_int", "请设置数字位数(1-255)!"},
            {"digits_too_many", R"({"key":"{c}","type_sensor":1,"format":[{"type":1,"len":300}]})", false, -1,
             "sensor_unready_int", nullptr},
            {"empty_text", R"({"key":"{c}","type_sensor":1,"format":[{"type":0,"value":""}]})", false, -1,
             "sensor_err_str", "文本内容无效!"},
            {"text_not_in_code_page", R"({"key":"{c}","type_sensor":1,"format":[{"type":0,"value":"a😀"}]})", false, -1,
             "sensor_err_str", nullptr},
            {"long_text", nullptr, false, -1, "sensor_err_len_str", "文本过长(最多255字节)!"},
            {"title_line", R"({"key":"{title}","value_def":"扬尘监测系统"})", false, -1, "", nullptr},
            {"good",
             R"({"key":"{c}","type_sensor":0,"format":[{"type":0,"value":"T="},{"type":1,"len":2},{"type":2,"len":1}]})",
             false, -1, "", nullptr},
        };
        for (const auto& c : cases) {
            json record;
            if (c.record) {
                record = parse(c.record);
            } else {
                // The long text case is built here: 254 ASCII bytes plus two CJK characters, each
                // taking more than one byte, go past the 255-byte limit.
                record = parse(R"({"key":"{c}","type_sensor":1})");
                record["format"] = json::array({{{"type", 0}, {"value", std::string(254, 'x') + "汉字"}}});
            }
            // The key is compared as text, so a refused record must give exactly the expected key
            // and an accepted one an empty string.
            QCOMPARE(QString::fromStdString(sensor_check(record, fields, c.update, c.target)), QLatin1String(c.key));
            // The language file must hold a message for each key the check can return; a missing
            // entry would show the user an empty warning.
            if (c.text) QCOMPARE(zh.text(QStringLiteral("Message/") + QLatin1String(c.key)), QString::fromUtf8(c.text));
        }
    }

    void sensorPreview() {
        // Cases traced through sensor_preview. 25.47 with three zero-filled integer digits and one
        // decimal gives "025.5" followed by the unit. 9.96 with one integer digit rounds up to
        // "10.0" instead of being cut off. The plus sign appears only when signed is set. Without
        // zero fill, −7 keeps its sign next to the digits, giving "  -7". −0.01 rounds to "0.0"
        // with no minus. A value that is not a number shows as 0.
        const struct {
            const char* record;
            const char* text;
        } cases[] = {
            {R"({"value_def":"扬尘监测系统","format":[]})", "扬尘监测系统"},
            {R"({"value_def":"25.47","unit":"ug","format":[{"type":1,"len":3,"fill_zero":1},{"type":2,"len":1}]})",
             "025.5ug"},
            {R"({"value_def":"9.96","format":[{"type":1,"len":1},{"type":2,"len":1}]})", "10.0"},
            {R"({"value_def":"7","signed":1,"show_plus":1,"format":[{"type":1,"len":3,"fill_zero":1}]})", "+007"},
            {R"({"value_def":"7","signed":0,"show_plus":1,"format":[{"type":1,"len":3,"fill_zero":1}]})", "007"},
            {R"({"value_def":"-7","signed":1,"format":[{"type":1,"len":3}],"unit":"℃"})", "  -7℃"},
            {R"({"value_def":"-7","signed":1,"format":[{"type":1,"len":3,"fill_zero":1}]})", "-007"},
            {R"({"value_def":"-0.01","signed":1,"format":[{"type":1,"len":1},{"type":2,"len":1}]})", "0.0"},
            {R"({"value_def":"0.25","format":[{"type":2,"len":2}]})", "0.25"},
            {R"({"value_def":"x","format":[{"type":0,"value":"PM:"},{"type":1,"len":2,"fill_zero":1}]})", "PM:00"},
            {R"({"value_def":"1e300","format":[{"type":1,"len":99999}]})", nullptr},
        };
        for (const auto& c : cases) {
            // Only the length is checked in the last case, since its digit count comes from the
            // cap and not from the file.
            const QString p = sensor_preview(parse(c.record));
            if (c.text)
                QCOMPARE(p, QString::fromUtf8(c.text));
            else
                QVERIFY(p.size() < 1000);  // digits are capped at 255, whatever the file says
        }
    }

    void sensorFilesMissingOrMalformed() {
        QTemporaryDir dir;
        TRecordingDialog msgs;
        TfrmSensor d;
        d.set_services(&msgs);
        // Missing files are no error: load_files succeeds with empty boxes and shows no message.
        QVERIFY(d.load_files(dir.path()));
        QCOMPARE(child<QComboBox>(d, "cboType")->count(), 0);
        QCOMPARE(child<QComboBox>(d, "cboCatalogue")->count(), 0);
        QVERIFY(msgs.calls.empty());

        const QByteArray broken = "{\"type_sensor\":[{\"name\":\"x\"";
        QVERIFY(write_bytes(dir.filePath(kSensorConfig), broken));
        QVERIFY(write_text_file(dir.filePath(kSensorCatalogue),
                                QStringLiteral(R"([{"key":"{pm25}","name":"PM2.5","type_sensor":1}])")));
        // A config that is not JSON fails the load with one error naming the file. The readable
        // catalogue is still loaded, and the broken file is not rewritten.
        QVERIFY(!d.load_files(dir.path()));
        QCOMPARE(msgs.texts("error").size(), 1);
        QVERIFY(msgs.texts("error")[0].contains(QStringLiteral("config_sensor.json: the file is not JSON")));
        QCOMPARE(child<QComboBox>(d, "cboCatalogue")->count(), 1);              // the readable file still serves
        QCOMPARE(*read_file_bytes(dir.filePath(kSensorConfig), 1024), broken);  // left as it was

        // A file one byte over kSensorFileCap is refused before parsing, with a "larger than"
        // reason.
        QVERIFY(write_bytes(dir.filePath(kSensorConfig), QByteArray(kSensorFileCap + 1, ' ')));
        json out = json::object();
        QString err;
        QVERIFY(!load_sensor_json(dir.filePath(kSensorConfig), json::object(), out, &err));
        QVERIFY(err.contains(QStringLiteral("larger than")));
    }

    void sensorDialogEditsTheItem() {
        // The item is filled with one PM field before the dialog opens; the Cancel run below must
        // leave it exactly as dumped here.
        TOneItem<TLEDText_sensor> f(64, 32, 1);
        f.item->FjsInfo = parse(R"([{"key":"PM","data":{"name":"PM2.5","type_sensor":1,"index_sensor":0,"unit":"ug",
            "value_def":"35","format":[{"type":1,"len":3,"fill_zero":1}]}}])");
        const json before = f.item_json();
        TRecordingDialog msgs;
        TfrmSensor d;
        d.loadLanguage(language_texts("chinese.xml"));
        d.set_services(&msgs);
        d.set_config(parse(kSensorLists));
        QCOMPARE(d.windowTitle(), QStringLiteral("设置传感器参数"));

        // Cancel: a field deleted in the dialog stays in the item.
        when_shown(
            d,
            [&] {
                QCOMPARE(d.preview_text(), QStringLiteral("035ug"));
                click(d, "btnDelete");
                QVERIFY(d.fields().empty());
            },
            false);
        // Deleting in a cancelled dialog must not reach the item; exec_on copies fields back only
        // on Accepted.
        QCOMPARE(d.exec_on(*f.item), int(QDialog::Rejected));
        QCOMPARE(dump(f.item_json()), dump(before));

        // OK: the field updated once the question is answered yes (the first
        // update is answered no), a temperature field and a title line added.
        msgs.answers = {false, true};
        when_shown(
            d,
            [&] {
                child<QLineEdit>(d, "edtName")->setText(QStringLiteral("PM10"));
                click(d, "btnUpdate");
                QCOMPARE(QString::fromStdString(js_str(sensor_record(d.fields()[0]), "name")), QStringLiteral("PM2.5"));
                click(d, "btnUpdate");
                QCOMPARE(QString::fromStdString(js_str(sensor_record(d.fields()[0]), "name")), QStringLiteral("PM10"));
                // A second field with the same key is refused.
                click(d, "btnAdd");
                child<QLineEdit>(d, "edtKey")->setText(QStringLiteral("{T}"));
                child<QComboBox>(d, "cboType")->setCurrentIndex(0);
                child<QComboBox>(d, "cboUnit")->setCurrentText(QStringLiteral("℃"));
                child<QLineEdit>(d, "edtValueDef")->setText(QStringLiteral("21.5"));
                child<QCheckBox>(d, "cbSigned")->setChecked(true);
                child<QCheckBox>(d, "cbShowPlus")->setChecked(true);
                auto* table = child<QTableWidget>(d, "tblFormat");
                // The new format part becomes table row 1. Setting its length to 1 and its type
                // combo to index 2 gives the saved part {"type":2,"len":1}. With row 0's three
                // zero-filled digits and the sign turned on, 21.5 previews as "+021.5℃".
                click(d, "btnAddPart");
                qobject_cast<QSpinBox*>(table->cellWidget(1, 1))->setValue(1);
                qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentIndex(2);
                QCOMPARE(d.preview_text(), QStringLiteral("+021.5℃"));
                click(d, "btnAdd");
                // The title box fills in the key {title} and disables the format table, so the
                // title record is saved with an empty format and only name and value_def.
                child<QCheckBox>(d, "cbTitle")->click();
                QCOMPARE(child<QLineEdit>(d, "edtKey")->text(), QStringLiteral("{title}"));
                QVERIFY(!table->isEnabled());
                child<QLineEdit>(d, "edtValueDef")->setText(QStringLiteral("扬尘监测系统"));
                click(d, "btnAdd");
            },
            true);
        QCOMPARE(d.exec_on(*f.item), int(QDialog::Accepted));
        QCOMPARE(msgs.texts("ask"), QStringList({"是否修改配置:PM2.5", "是否修改配置:PM2.5"}));
        QCOMPARE(msgs.texts("warning"), QStringList({"关键字重复!"}));
        // The saved fields carry every format key (count, value, fill_zero) and signed and
        // show_plus even where the input had none. The name PM10 typed earlier stays in the name
        // box, so both added fields take it.
        const char* const kEditedFields = R"([
            {"key":"PM","data":{"name":"PM10","type_sensor":1,"index_sensor":0,"unit":"ug","value_def":"35","signed":0,
             "show_plus":0,"format":[{"type":1,"len":3,"count":0,"value":"","fill_zero":1}]}},
            {"key":"{T}","data":{"name":"PM10","type_sensor":0,"index_sensor":0,"unit":"℃","value_def":"21.5","signed":1,
             "show_plus":1,"format":[{"type":1,"len":3,"count":0,"value":"","fill_zero":1},
                                      {"type":2,"len":1,"count":0,"value":"","fill_zero":0}]}},
            {"key":"{title}","data":{"name":"PM10","value_def":"扬尘监测系统","format":[]}}])";
        QCOMPARE(dump(f.item_json()["info_format"]), dump(parse(kEditedFields)));
        // The catalogue fills the controls with one of its records.
        d.set_catalogue(parse(R"({"list":[{"key":"{h}","name":"湿度","type_sensor":0,"unit":"%","value_def":"40",
            "format":[{"type":1,"len":2}]}]})"));
        QCOMPARE(child<QComboBox>(d, "cboCatalogue")->count(), 1);
        // Emitting activated directly runs the same slot as a user's pick: the catalogue record
        // fills the controls, giving key {h} and the preview "40%".
        child<QComboBox>(d, "cboCatalogue")->activated(0);
        QCOMPARE(QString::fromStdString(js_str(d.edited_record(), "key")), QStringLiteral("{h}"));
        QCOMPARE(d.preview_text(), QStringLiteral("40%"));
    }

    void sensorTestProgram() {
        TOneItem<TLEDText_sensor> f(96, 16, 2);
        f.item->FjsInfo = parse(R"([{"key":"{title}","data":{"value_def":"监测"}},
            {"key":"PM","name":"PM2.5","type_sensor":1,"format":[{"type":1,"len":3}]}])");
        TfrmSensor d;
        json sent;
        // btnSend builds the program from the fields shown and hands it to FOnSend. The dialog is
        // then cancelled, so sending does not need an accepted dialog.
        d.FOnSend = [&](const json& p) { sent = p; };
        when_shown(
            d, [&] { click(d, "btnSend"); }, false);
        d.exec_on(*f.item);
        // The program holds one region at 0,0 with the item's 96 by 16 size and type_color 2, as
        // given to TOneItem. A field stored with its keys at the top level is sent wrapped under
        // "data". list_text puts each field on a line: the title as "{title}\n" and the others as
        // "name:key".
        const char* const kSentProgram = R"({"pkts_program":{"id_pro":1,
            "property_pro":{"width":96,"height":16,"type_color":2,"gray":0,"time_sync":10},
            "list_region":[{"id_rect":1,"info_pos":{"x":0,"y":0,"w":96,"h":16},"list_item":[{"type_item":"text_sensor",
            "info_format":[{"key":"{title}","data":{"value_def":"监测"}},
                           {"key":"PM","data":{"name":"PM2.5","type_sensor":1,"format":[{"type":1,"len":3}]}}],
            "list_text":[{"text":"{title}\n"},{"text":"PM2.5:PM"}],"size":16,"color":255}]}]}})";
        QCOMPARE(dump(sent), dump(parse(kSentProgram)));
    }

    void sensorTemplates() {
        QTemporaryDir dir;
        const json format = parse(R"([{"key":"{a}","data":{"name":"甲"}}])");
        const json data = parse(R"({"text":"{a}","size":16})");
        QString err;
        // The template file name is built from width, height and size: 64, 32 and 16 give
        // "w64_h32_s16.json".
        QVERIFY(save_sensor_template(dir.path(), 64, 32, 16, format, data, &err));
        QCOMPARE(list_sensor_templates(dir.path()), QStringList({"w64_h32_s16.json"}));
        json f2, d2;
        QVERIFY(load_sensor_template(dir.path(), QStringLiteral("w64_h32_s16.json"), f2, d2, &err));
        QCOMPARE(dump(f2), dump(format));
        QCOMPARE(dump(d2), dump(data));

        // Names that leave the folder, files that are not templates.
        const QString folder = dir.filePath(kSensorTempletDir);
        QVERIFY(write_bytes(dir.filePath("secret.json"), R"({"format":[],"data":{}})"));
        // The link points at a valid template outside the folder; it must still be refused, so a
        // link cannot read files outside the folder.
        QVERIFY(QFile::link(dir.filePath("secret.json"), folder + "/link.json"));
        QVERIFY(write_bytes(folder + "/big.json", QByteArray(kSensorFileCap + 1, ' ')));
        QVERIFY(write_bytes(folder + "/bad.json", "{\"format\":"));
        QVERIFY(write_bytes(folder + "/shape.json", R"({"format":{},"data":{}})"));
        QVERIFY(write_bytes(folder + "/sub/x.json", R"({"format":[],"data":{}})"));
        const struct {
            const char* file;
            const char* why;
        } refused[] = {
            {"../secret.json", "is not a template"},
            {"sub/x.json", "is not a template"},
            {"/etc/passwd", "is not a template"},
            {"w64_h32_s16.txt", "is not a template"},
            {"link.json", "is not a template"},
            {"big.json", "larger than"},
            {"bad.json", "is not JSON"},
            {"shape.json", "holds \"format\""},
            {"none.json", "does not exist"},
        };
        // Each refusal must give its reason and leave the caller's format output untouched; "[1]"
        // marks the value that must survive.
        for (const auto& r : refused) {
            json keep = parse("[1]");
            QString why;
            QVERIFY2(!load_sensor_template(dir.path(), QLatin1String(r.file), keep, d2, &why), r.file);
            QVERIFY2(why.contains(QLatin1String(r.why)), qPrintable(why));
            QCOMPARE(dump(keep), QStringLiteral("[1]"));
        }
    }

    // --- weather dialog ---------------------------------------------------------

    void weatherUrlPlaceholders() {
        // The name holds "&" and "=", which must not add query parameters: {name} is
        // percent-encoded, while {id}, {py1} and {py2} are inserted as given. Every occurrence of
        // a placeholder is replaced, and a URL without placeholders passes unchanged.
        TWeatherPlace p{QStringLiteral("深圳&ak=x"),
                        QStringLiteral("101280601"),
                        QStringLiteral("shenzhen"),
                        QStringLiteral("sz"),
                        {}};
        const struct {
            const char* url;
            const char* out;
        } cases[] = {
            {"http://w/q?id={id}", "http://w/q?id=101280601"},
            {"http://w/q?location={name}", "http://w/q?location=%E6%B7%B1%E5%9C%B3%26ak%3Dx"},
            {"http://w/{py1}/{py2}.html", "http://w/shenzhen/sz.html"},
            {"http://w/{id}/{id}", "http://w/101280601/101280601"},
            {"no placeholders", "no placeholders"},
        };
        for (const auto& c : cases) QCOMPARE(weather_source_url(QLatin1String(c.url), p), QString::fromUtf8(c.out));
        // The city of the item comes back out of the address unchanged.
        TOneItem<TLEDText_weather> f;
        json settings = json::object();
        settings["url"] = weather_source_url(QStringLiteral("http://w/q?location={name}"), p).toStdString();
        // The item decodes the city name back out of the encoded address, so FCityName equals the
        // original name with its "&" and "=".
        f.item->apply_weather_json(settings);
        QCOMPARE(f.item->FCityName, p.name);
    }

    void weatherPlacesReadSafely() {
        QTemporaryDir dir;
        const QString w = dir.filePath(kWeatherDir);
        const char* const kDeepArea = R"(<?xml version="1.0" encoding="UTF-8"?>
<area>
 <regionItem name="中国" value="CN">
  <regionItem name="广东" value="GD">
   <regionItem name="深圳" value="SZ">
    <regionItem name="南山" value="101280604" py1="nanshan" py2="ns"><regionItem name="too deep"/></regionItem>
    <regionItem value="101280601">福田</regionItem>
   </regionItem>
  </regionItem>
  <regionItem name="北京" value="101010100"/>
 </regionItem>
</area>)";
        // Places are read from area.xml inside the folder named by the source's third field. A
        // name comes from the name attribute or, failing that, from the element text, as with 福田.
        // Levels past the fourth are dropped.
        QVERIFY(write_bytes(w + "/nmc/area.xml", kDeepArea));
        TWeatherPlace root;
        QString err;
        QVERIFY(load_weather_places(w, {"NMC", "", "nmc", "", "", ""}, root, &err));
        QCOMPARE(root.children.size(), size_t(1));
        const TWeatherPlace& china = root.children[0];
        QCOMPARE(china.children.size(), size_t(2));
        const TWeatherPlace& sz = china.children[0].children[0];
        QCOMPARE(sz.children.size(), size_t(2));
        QCOMPARE(sz.children[0].py1, QStringLiteral("nanshan"));
        QVERIFY(sz.children[0].children.empty());  // a fifth level is left out
        QCOMPARE(sz.children[1].name, QStringLiteral("福田"));

        const struct {
            const char* region;
            const char* why;
        } refused[] = {{"..", "is not a folder"}, {"../x", "is not a folder"}, {"/etc", "is not a folder"},
                       {"big", "larger than"},    {"broken", "is not XML"},    {"many", "more than 100000 places"}};
        QVERIFY(write_bytes(w + "/big/area.xml", QByteArray(kWeatherAreaCap + 1, ' ')));
        QVERIFY(write_bytes(w + "/broken/area.xml", "<area><regionItem"));
        QByteArray many = "<area>";
        for (int i = 0; i <= kWeatherPlacesMax; ++i) many += "<regionItem/>";
        QVERIFY(write_bytes(w + "/many/area.xml", many + "</area>"));
        for (const auto& r : refused) {
            TWeatherPlace kept;
            kept.name = QStringLiteral("kept");
            QVERIFY2(!load_weather_places(w, {"S", "", QLatin1String(r.region), "", "", ""}, kept, &err), r.region);
            QVERIFY2(err.contains(QLatin1String(r.why)), qPrintable(err));
            QCOMPARE(kept.name, QStringLiteral("kept"));
        }
        // Sources: missing is none, malformed is an error.
        std::vector<TWeatherSource> sources{{}};
        QVERIFY(load_weather_sources(dir.filePath("nowhere"), sources, &err));
        QVERIFY(sources.empty());
        QVERIFY(write_bytes(w + "/weather.txt", "{\"list\":3}"));
        QVERIFY(!load_weather_sources(w, sources, &err));
    }

    void weatherDialogEditsTheItem() {
        QTemporaryDir dir;
        const QString w = dir.filePath(kWeatherDir);
        // "\/" for "/": the meta-object compiler takes "//" in a raw string for a comment.
        const char* const kSources = R"([
            {"title":"中国天气","url":"http:\/\/w/q?id={id}&location={name}","region":"nmc","getType":"json"},
            {"title":"Other","url":"","region":"other"}])";
        QVERIFY(write_text(w + "/weather.txt", QString::fromUtf8(kSources)));
        const char* const kArea = R"(<area><regionItem name="中国" value="CN">
            <regionItem name="广东" value="GD"><regionItem name="深圳" value="SZ">
            <regionItem name="南山" value="101280604"/><regionItem name="福田"/></regionItem></regionItem>
            <regionItem name="北京" value="101010100"/></regionItem></area>)";
        QVERIFY(write_bytes(w + "/nmc/area.xml", kArea));
        TOneItem<TLEDText_weather> f;
        const json before = f.item_json();
        TRecordingDialog msgs;
        TfrmSetWeather d;
        d.loadLanguage(language_texts("chinese.xml"));
        d.set_services(&msgs);
        d.set_folder(dir.path());
        // Both sources are read from weather.txt. With no local.ini yet, the city box is expected
        // to start at 南山.
        QCOMPARE(d.source_count(), 2);
        QCOMPARE(child<QComboBox>(d, "cboCity")->currentText(), QStringLiteral("南山"));

        when_shown(
            d,
            [&] {
                QVERIFY(d.choose_place({QStringLiteral("中国"), QStringLiteral("北京")}));
                d.set_contents({QStringLiteral("week")});
            },
            false);
        // Cancelling must leave the item unchanged and must not create local.ini.
        QCOMPARE(d.exec_on(*f.item), int(QDialog::Rejected));
        QCOMPARE(dump(f.item_json()), dump(before));
        QVERIFY(!QFile::exists(dir.filePath(kWeatherLocalIni)));

        when_shown(
            d,
            [&] {
                // The contents start at city, weather and temperature before any are chosen.
                QCOMPARE(d.contents(), QStringList({"city", "weather", "temperature"}));
                QVERIFY(d.choose_place(
                    {QStringLiteral("中国"), QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("南山")}));
                d.set_contents({QStringLiteral("city"), QStringLiteral("date"), QStringLiteral("temperature")});
            },
            true);
        QCOMPARE(d.exec_on(*f.item), int(QDialog::Accepted));
        const json item = f.item_json();
        // The id 101280604 and the encoded name replace the placeholders in the source URL.
        // formatStr, like the item's text, joins the chosen contents as braced keys separated by
        // spaces.
        const char* const kWeatherObject = R"({"id_city":"101280604","city":"南山","address":"中国 广东 深圳 南山",
            "day_inter":1,"data_weather":"","json_weather":{"title":"中国天气",
            "url":"http:\/\/w/q?id=101280604&location=%E5%8D%97%E5%B1%B1","city":"南山","id":"101280604",
            "formatStr":"{city} {date} {temperature}"}})";
        QCOMPARE(dump(item["weather"]), dump(parse(kWeatherObject)));
        QCOMPARE(QString::fromStdString(js_str(item, "text")), QStringLiteral("{city} {date} {temperature}"));
        // Accepting writes the source title and city to local.ini; the next dialog restores its
        // choice from there.
        const TSettings local(dir.filePath(kWeatherLocalIni));
        QCOMPARE(local.read_string("weather", "source"), QStringLiteral("中国天气"));
        QCOMPARE(local.read_string("weather", "city"), QStringLiteral("南山"));

        // Shown again, with the choice of local.ini and the item's contents;
        // a place without a code is logged.
        TLogCapture log;
        TfrmSetWeather again;
        // No language or services are set here, so the address comes back from local.ini alone.
        again.set_folder(dir.path());
        QCOMPARE(again.address(), QStringLiteral("中国 广东 深圳 南山"));
        when_shown(
            again,
            [&] {
                QCOMPARE(again.contents(), QStringList({"city", "date", "temperature"}));
                QVERIFY(again.choose_place(
                    {QStringLiteral("中国"), QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("福田")}));
            },
            true);
        QCOMPARE(again.exec_on(*f.item), int(QDialog::Accepted));
        QVERIFY(log.text().contains("adcode unexist! 福田"));
        // 福田 has no value attribute, so the item's city id becomes empty and the missing code is
        // logged instead of reported to the user.
        QCOMPARE(f.item->FCityID, QString());

        // Area selection off: the city is typed in.
        TSettings(dir.filePath(kWeatherLocalIni)).write_string("setting", "use_area_weather", "0");
        TfrmSetWeather typed;
        typed.set_folder(dir.path());
        when_shown(
            typed,
            [&] {
                QVERIFY(!child<QComboBox>(typed, "cboCity")->isVisible());
                child<QLineEdit>(typed, "edtCity")->setText(QStringLiteral("杭州"));
            },
            true);
        QCOMPARE(typed.exec_on(*f.item), int(QDialog::Accepted));
        QCOMPARE(f.item->FCityName, QStringLiteral("杭州"));
        QCOMPARE(f.item->FAddr, QStringLiteral("杭州"));
        // Nothing in the three runs reached the first dialog's message services.
        QVERIFY(msgs.calls.empty());
    }

    void weatherUpdateButton() {
        QTemporaryDir dir;
        const QString w = dir.filePath(kWeatherDir);
        QVERIFY(write_text(w + "/weather.txt", QStringLiteral(R"([{"title":"A","region":"a"}])")));
        TRecordingDialog msgs;
        TfrmSetWeather d;
        d.loadLanguage(language_texts("chinese.xml"));
        d.set_services(&msgs);
        d.set_folder(dir.path());
        auto* update = child<QPushButton>(d, "btnUpdate");
        auto* state = child<QLabel>(d, "lbUpdateState");
        // No server by default: no updates, and the dialog says so.
        QVERIFY(!update->isEnabled());
        QCOMPARE(state->text(), QStringLiteral("未设置更新服务器"));
        QCOMPARE(update->text(), QStringLiteral("更新"));

        TTableHttp http;
        // Port 1 never matters because every request goes to the fake http object.
        d.set_update(QStringLiteral("http://127.0.0.1:1/cfg"), &http);
        QVERIFY(update->isEnabled());
        QSignalSpy done(&d, &TfrmSetWeather::update_finished);
        update->click();  // the server has nothing: a network error
        // The button stays disabled while an update runs, so a second click cannot start another.
        QVERIFY(!update->isEnabled());
        QVERIFY(done.wait(5000));
        // With no canned files every request fails: the result is failed, and the same text
        // appears in the label and in one error message.
        QCOMPARE(done.takeFirst().at(0).toInt(), int(TWeatherUpdate::failed));
        QCOMPARE(state->text(), QStringLiteral("net err!"));
        QCOMPARE(msgs.texts("error"), QStringList({"net err!"}));

        // The index lists version 2 and one file to fetch. Downloading the new weather.txt takes
        // the source count from 1 to 2.
        http.files["/cfg/weather.ini"] = "[weather]\nversion=2\n[files]\n1=weather.txt\n";
        http.files["/cfg/weather.txt"] = R"([{"title":"A","region":"a"},{"title":"B","region":"b"}])";
        update->click();
        QVERIFY(done.wait(5000));
        QCOMPARE(done.takeFirst().at(0).toInt(), int(TWeatherUpdate::updated));
        QCOMPARE(d.source_count(), 2);
        QCOMPARE(state->text(), QStringLiteral("更新完成"));
        // A second update against the same files reports up_to_date.
        update->click();
        QVERIFY(done.wait(5000));
        QCOMPARE(done.takeFirst().at(0).toInt(), int(TWeatherUpdate::up_to_date));
    }

    // --- table import -----------------------------------------------------------

    void tableImportFromEachKind() {
        QTemporaryDir dir;
        const QString xlsx_path = dir.filePath("book.xlsx");
        // Rows start at column B, row 2, and the imported table starts at the first used cell, so
        // this becomes 2 × 2. The .xls case reads sheet 1, "Sparse", whose used cells D2 and C5
        // span C2..D5: 4 rows by 2 columns, mostly blank. The CSV keeps the quoted comma inside
        // one cell and is named after the file's base name.
        const char* const kRows = R"(<row r="2"><c r="B2" t="inlineStr"><is><t>甲</t></is></c>
            <c r="C2"><v>1.5</v></c></row><row r="3"><c r="B3" t="inlineStr"><is><t>乙</t></is></c><c r="C3"><v>2</v></c></row>)";
        QVERIFY(write_bytes(xlsx_path, xlsx({{QStringLiteral("价目"), sheet_xml(kRows)}})));
        const QString csv_path = dir.filePath("list.csv");
        QVERIFY(write_bytes(csv_path, "名称,数量\n\"a,b\",3\n"));
        const struct {
            QString path;
            int sheet;
            QStringList sheets;
            std::vector<std::vector<QString>> table;
        } cases[] = {
            {xlsx_path, 0, {QStringLiteral("价目")}, {{"甲", "1.5"}, {"乙", "2"}}},
            {QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/sheets/book.xls"),
             1,
             {QStringLiteral("节目表"), QStringLiteral("Sparse")},
             {{"", "D2"}, {"", ""}, {"", ""}, {"C5", ""}}},
            {csv_path, 0, {QStringLiteral("list")}, {{"名称", "数量"}, {"a,b", "3"}}},
        };
        for (const auto& c : cases) {
            TOneItem<TLEDRich> f;
            TRecordingDialog msgs;
            TfrmSetTable d;
            d.loadLanguage(language_texts("chinese.xml"));
            d.set_services(&msgs);
            QSignalSpy loaded(&d.frame(), &TF_SetTable::loaded);
            // open_file loads in the background: the status shows the loading text at once, and
            // loaded reports success later.
            d.frame().open_file(c.path);
            QCOMPARE(d.frame().status_text(), QStringLiteral("加载表格中...."));
            QVERIFY(loaded.wait(10000));
            QCOMPARE(loaded.takeFirst().at(0).toBool(), true);
            auto* sheets = child<QListWidget>(d, "lstSheet");
            QStringList names;
            for (int i = 0; i < sheets->count(); ++i) names << sheets->item(i)->text();
            QCOMPARE(names, c.sheets);
            when_shown(
                d,
                [&] {
                    // Choosing the sheet fills the preview, whose size must match the table the
                    // item gets.
                    sheets->setCurrentRow(c.sheet);
                    auto* preview = child<QTableWidget>(d, "tblPreview");
                    QCOMPARE(preview->rowCount(), int(c.table.size()));
                    QCOMPARE(preview->columnCount(), int(c.table[0].size()));
                },
                true);
            QCOMPARE(d.exec_on(*f.item), int(QDialog::Accepted));
            // Accepting writes the sheet into the item's rich document as its first table and
            // renders pages.
            QCOMPARE(item_table(*f.item), c.table);
            QVERIFY(f.item->GetpageCount() > 0);
            QVERIFY(msgs.calls.empty());
        }
    }

    void tableImportRefused() {
        QTemporaryDir dir;
        // A zip whose sheet part claims 100 MB unpacked, and a sheet past
        // the last column a workbook may have.
        std::vector<TZipEntry> bomb = xlsx_parts({{QStringLiteral("S"), sheet_xml("")}});
        for (TZipEntry& e : bomb)
            if (e.name == QLatin1String("xl/worksheets/sheet1.xml")) e.declared = int64_t(100) << 20;
        QVERIFY(write_bytes(dir.filePath("bomb.xlsx"), zip_archive(bomb)));
        QVERIFY(write_bytes(dir.filePath("wide.xlsx"),
                            xlsx({{QStringLiteral("Bad"),
                                   sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="AMK1"><v>2</v></c></row>)")}})));
        const struct {
            const char* file;
            bool read;
            const char* message;
        } cases[] = {
            {"bomb.xlsx", false, "启动Excel失败，可能没有安装Excel!\n"},
            {"bomb.xlsx", false, "unpacks to more than 64 MB"},
            {"wide.xlsx", true, "Sheet \"Bad\" is wider than 1024 columns (cell AMK1)"},
            {"missing.xlsx", false, "The file cannot be opened"},
        };
        // The wide book itself opens (loaded is true); only its sheet is refused. In every case OK
        // keeps the dialog open with one warning carrying the message, and the item's stored bytes
        // stay as they were.
        for (const auto& c : cases) {
            TOneItem<TLEDRich> f;
            TRichDocument kept;
            kept.setPlainText(QStringLiteral("kept"));
            f.item->FStream_src.set(save_rich_document(kept));
            const TBytes before = f.item->FStream_src.data();
            TRecordingDialog msgs;
            TfrmSetTable d;
            d.loadLanguage(language_texts("chinese.xml"));
            d.set_services(&msgs);
            QSignalSpy loaded(&d.frame(), &TF_SetTable::loaded);
            d.frame().open_file(dir.filePath(QLatin1String(c.file)));
            QVERIFY(loaded.wait(10000));
            QCOMPARE(loaded.takeFirst().at(0).toBool(), c.read);
            QVERIFY2(d.frame().status_text().contains(QString::fromUtf8(c.message)),
                     qPrintable(d.frame().status_text()));
            bool stayed = false;
            when_shown(
                d,
                [&] {
                    child<QDialogButtonBox>(d, "buttons")->button(QDialogButtonBox::Ok)->click();
                    stayed = d.isVisible();
                },
                false);
            QCOMPARE(d.exec_on(*f.item), int(QDialog::Rejected));
            QVERIFY(stayed);
            QCOMPARE(msgs.texts("warning").size(), 1);
            QVERIFY2(msgs.texts("warning")[0].contains(QString::fromUtf8(c.message)),
                     qPrintable(msgs.texts("warning")[0]));
            QVERIFY(f.item->FStream_src.data() == before);
        }
    }
};

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSensorWeatherTable)
#include "test_sensor_weather_table.moc"
