// signdesk-screens: a PNG of every window in each language, for reviewing how
// the windows look without a display (offscreen platform, the packaged fonts
// of share/fonts). scripts/screens builds and runs it.
//
//   signdesk-screens --out DIR [WINDOW...]
//
// writes DIR/<language>/<window>.png for every window of the table below (or
// only the named ones). A window joins by adding one function to kWindows.

#include "base/dialog.h"
#include "editor/fm_time_edit.h"
#include "editor/frm_editor.h"
#include "editor/frm_animate_word.h"
#include "editor/frm_border.h"
#include "editor/frm_rich_edit.h"
#include "editor/frm_sensor.h"
#include "editor/frm_set_table.h"
#include "editor/frm_set_weather.h"
#include "editor/led_show.h"
#include "editor/my_rich_edit.h"
#include "editor/program_show.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"
#include "program/render/raster_render.h"
#include "tests/screens/core_shots.h"
#include "core/dm/dm.h"
#include "tests/screens/dialog_shots.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QEventLoop>
#include <QImageWriter>
#include <QListView>
#include <QListWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// What a window function gets: the language to show ("zh" or "en").
struct TScreenContext {
    // Compared with "en" to choose English; any other value gives Chinese.
    QString language;
};

using TWindowMaker = std::unique_ptr<QWidget> (*)(const TScreenContext&);

// name is both the command-line name of a window and the base name of its PNG.
struct TWindowShot {
    const char* name;
    TWindowMaker make;
};

// SIGNDESK_SOURCE_DIR is a string literal joined at compile time, so paths resolve against the
// source tree and not the working folder.
QString source_path(const QString& rel) { return QStringLiteral(SIGNDESK_SOURCE_DIR "/") + rel; }

// --- the windows ---------------------------------------------------------------

sd::json read_sample(const QString& name) {
    // A missing file or a parse failure gives an empty object, in which callers then find no
    // list_region.
    QFile f(source_path(QStringLiteral("share/samples/programs/editing/") + name));
    const auto doc = f.open(QIODevice::ReadOnly) ? sd::js_parse(f.readAll().toStdString()) : std::nullopt;
    return doc ? *doc : sd::json::object();
}

// The first region of a sample program, added to program at rect.
void add_sample_region(sd::TLEDProgram& program, const QString& sample, const QRect& rect) {
    const sd::json doc = read_sample(sample);
    const auto regions = doc.find("list_region");
    // Adds nothing when list_region is missing, not an array or empty.
    if (regions == doc.end() || !regions->is_array() || regions->empty()) return;
    sd::TLEDRegion* r = program.AddNewRegion();
    // Only the first region of the sample is loaded.
    r->load_data_json(regions->front());
    // The rect is set after loading so it overrides the sample's own position, then OnSizeChange
    // is called for the new size.
    r->set_rect_raw(rect.x(), rect.y(), rect.width(), rect.height());
    r->OnSizeChange();
}

// The preview surface at zoom step 2 with a 128 x 32 program made of sample
// regions (a moving text in a running border, a text, a picture), the first
// region picked: its outline and handles, the others' dotted outlines.
class PreviewShot : public QWidget {
public:
    // The program is loaded from scroll.json for its program-wide settings, then emptied of
    // regions and filled with the three regions below.
    explicit PreviewShot(const TScreenContext&) {
        show_ = new sd::TLEDShow(this);
        show_->SetZoomStep(2);
        program_->load_data_json(read_sample(QStringLiteral("scroll.json")));
        program_->SetWidth(128);
        program_->SetHeight(32);
        // Cleared before adding, so exactly three regions remain.
        program_->FListRegion.clear();
        // A one-pixel margin inside 128 x 32: the top region spans x 1 to 126, and the lower two
        // are 63 wide at x 1 and x 64, from y 15 to 30.
        add_sample_region(*program_, QStringLiteral("scroll.json"), QRect(1, 1, 126, 14));
        add_sample_region(*program_, QStringLiteral("text.json"), QRect(1, 15, 63, 16));
        add_sample_region(*program_, QStringLiteral("picture.json"), QRect(64, 15, 63, 16));
        program_->setCurRegion(0);
        sd::SetLEDShow(*program_, *show_);
        // Sized after SetLEDShow, so the fixed size is the show's size for this program at zoom
        // step 2.
        setFixedSize(show_->size());
    }
    // The body runs before group_ is destroyed and before QWidget deletes show_, so the show shows
    // nothing while the program still exists.
    ~PreviewShot() override { show_->showNone(); }

private:
    sd::TLEDGroup group_;
    // Declared after group_, so AddNewProgram runs on an already constructed group.
    sd::TLEDProgram* program_ = group_.AddNewProgram();
    sd::TLEDShow* show_ = nullptr;
};

std::unique_ptr<QWidget> preview_window(const TScreenContext& ctx) { return std::make_unique<PreviewShot>(ctx); }

// The editor's texts in the shot's language.
sd::TEditorTexts editor_texts(const TScreenContext& ctx) {
    // english.xml for "en", chinese.xml for every other language.
    return sd::TEditorTexts::from_file(source_path(QStringLiteral("share/language/")) +
                                       (ctx.language == QLatin1String("en") ? QStringLiteral("english.xml")
                                                                            : QStringLiteral("chinese.xml")));
}

// A window holding one editor widget at a given size.
std::unique_ptr<QWidget> framed(QWidget* inner, QSize size) {
    // The returned widget takes ownership of inner and adds a 4-pixel margin around it.
    auto w = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(w.get());
    l->setContentsMargins(4, 4, 4, 4);
    inner->setParent(w.get());
    l->addWidget(inner);
    w->resize(size);
    return w;
}

// Two paragraphs of HTML with font family, size and colour per span, shared by the rich edit and
// animated word windows.
const char* const kSampleRich =
    "<p align='center' style='margin:0'><span style='font-family:黑体;font-size:16px;color:#ff0000'>欢迎光临</span>"
    "<span style='font-family:宋体;font-size:16px;color:#00ff00'> Welcome</span></p>"
    "<p style='margin:0'><span style='font-family:宋体;font-size:12px;color:#ffff00'>LED 12px</span></p>";

std::unique_ptr<QWidget> rich_edit_window(const TScreenContext& ctx) {
    auto* ed = new sd::TMyRichEdit;
    ed->setShow(true, true, true, true, true);
    ed->loadLanguage(editor_texts(ctx));
    ed->edit().setHtml(QString::fromUtf8(kSampleRich));
    return framed(ed, QSize(900, 220));
}

std::unique_ptr<QWidget> font_panel_window(const TScreenContext& ctx) {
    auto* p = new sd::TFontPanel;
    p->loadLanguage(editor_texts(ctx));
    // editor_texts reads the language file again for the colour names.
    p->setColours(sd::editor_colours(2, editor_texts(ctx)));
    return framed(p, QSize(360, 40));
}

std::unique_ptr<QWidget> text_edit_window(const TScreenContext& ctx) {
    auto* ed = new sd::TFrmRichEdit;
    ed->loadLanguage(editor_texts(ctx));
    ed->show_edit(1);
    const auto doc = sd::js_parse(R"({"size":16,"align_horizontal":"center","align_vertical":"center","list_text":[
        {"text":"欢迎 ","font":"黑体","color":255,"bold":1,"mark":0},
        {"text":"Welcome\n","font":"宋体","color":65280,"bold":0,"mark":1},
        {"text":"LED","font":"宋体","color":65535,"bold":0,"mark":0}]})");
    // The JSON literal is fixed, so the parse result is dereferenced directly.
    ed->load_data(*doc);
    ed->show_count_text(17, 986);
    return framed(ed, QSize(900, 200));
}

std::unique_ptr<QWidget> time_edit_window(const TScreenContext& ctx) {
    auto d = std::make_unique<sd::TfmTimeEdit>();
    d->loadLanguage(editor_texts(ctx));
    d->settime(QTime(18, 30), QTime(8, 0));
    // Returned without a frame, so it is sized to its own hint here.
    d->adjustSize();
    return d;
}

class PeriodShot : public QWidget {
public:
    explicit PeriodShot(const TScreenContext& ctx) {
        // The period fields are set before show_program, so the panel shows them when it loads the
        // program.
        program_->FbPeriod = true;
        program_->FWeeks = 0x9F;  // weekdays only
        program_->FdtBegin = QDate(2026, 1, 1);
        program_->FdtEnd = QDate(2026, 12, 31);
        program_->FListPeriod = {QStringLiteral("07:30-09:00"), QStringLiteral("18:00-20:00")};
        auto* panel = new sd::TPeriodPanel(this);
        panel->loadLanguage(editor_texts(ctx));
        panel->show_program(program_);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(4, 4, 4, 4);
        l->addWidget(panel);
        resize(560, 220);
    }

private:
    sd::TLEDGroup group_;
    // Declared after group_ for the same reason as in PreviewShot.
    sd::TLEDProgram* program_ = group_.AddNewProgram();
};

std::unique_ptr<QWidget> period_window(const TScreenContext& ctx) { return std::make_unique<PeriodShot>(ctx); }

// The border editor with pattern 5 chosen, and below it every entry of its
// pattern list as the open list shows them.
std::unique_ptr<QWidget> border_window(const TScreenContext& ctx) {
    auto w = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(w.get());
    auto* ed = new sd::TfrmBorder(w.get());
    ed->loadLanguage(editor_texts(ctx));
    sd::TLEDBorder b;
    // The border is shown with the fixed style and pattern 5 before the list is built.
    b.set_style(sd::TLEDBorderStyle::lbsFixed);
    b.set_fixed_type(5);
    ed->show_border(b);
    l->addWidget(ed);
    auto* list = new QListView(w.get());
    auto* styles = ed->findChild<QComboBox*>(QStringLiteral("rzcbStyle"));
    // The list shares the combo box's model and icon size, so it shows the same entries the open
    // combo would; stretch 1 gives it the spare height.
    list->setModel(styles->model());
    list->setIconSize(styles->iconSize());
    l->addWidget(list, 1);
    w->resize(460, 560);
    return w;
}

std::unique_ptr<QWidget> animate_word_window(const TScreenContext& ctx) {
    auto* ed = new sd::TfrmAnimateWord;
    ed->loadLanguage(editor_texts(ctx));
    // The show size is set before the text and mode, and BuildGifAndShow runs last, on all three.
    ed->SetShowWidth(96);
    ed->SetShowHeight(32);
    ed->edit().setHtml(QString::fromUtf8(kSampleRich));
    ed->setMode(3);
    ed->BuildGifAndShow();
    return framed(ed, QSize(820, 420));
}

// The sensor dialog on a dust-monitor item: a title line and two readings,
// the second shown in the controls.
std::unique_ptr<QWidget> sensor_window(const TScreenContext& ctx) {
    auto d = std::make_unique<sd::TfrmSensor>();
    d->loadLanguage(editor_texts(ctx));
    d->set_config(
        *sd::js_parse(R"({"type_sensor":[{"name":"PM2.5","value":1},{"name":"T","value":2}],"unit":["ug/m3","C"]})"));
    d->set_catalogue(
        *sd::js_parse(R"([{"key":"{h}","name":"RH","type_sensor":3,"unit":"%","format":[{"type":1,"len":2}]}])"));
    d->load_fields(*sd::js_parse(R"([
        {"key":"{title}","data":{"name":"Title","value_def":"Dust monitor","format":[]}},
        {"key":"{pm25}","data":{"name":"PM2.5","type_sensor":1,"unit":"ug/m3","value_def":"35","format":[{"type":1,"len":3,"fill_zero":1}]}},
        {"key":"{t}","data":{"name":"T","type_sensor":2,"index_sensor":1,"unit":"C","value_def":"21.5","signed":1,"show_plus":1,
         "format":[{"type":1,"len":2,"fill_zero":0},{"type":2,"len":1}]}}])"));
    // Row 2 is the third field, {t}, the second reading after the title and PM2.5.
    d->findChild<QListWidget*>(QStringLiteral("lstField"))->setCurrentRow(2);
    return d;
}

// The weather dialog over a Weather folder of one source and a few places.
std::unique_ptr<QWidget> weather_window(const TScreenContext& ctx) {
    // The temporary folder and everything written into it are removed when this function returns.
    QTemporaryDir dir;
    // weather.txt lists two sources, but only the nmc region gets a folder and an area.xml.
    QDir().mkpath(dir.filePath(QStringLiteral("Weather/nmc")));
    QFile sources(dir.filePath(QStringLiteral("Weather/weather.txt")));
    if (sources.open(QIODevice::WriteOnly))
        sources.write(R"([{"title":"NMC","url":"","region":"nmc"},{"title":"Other","url":"","region":"other"}])");
    sources.close();
    QFile area(dir.filePath(QStringLiteral("Weather/nmc/area.xml")));
    if (area.open(QIODevice::WriteOnly))
        area.write(R"(<area><regionItem name="中国 China" value="CN"><regionItem name="广东 Guangdong" value="GD">
            <regionItem name="深圳 Shenzhen" value="SZ"><regionItem name="南山 Nanshan" value="101280604"/></regionItem>
            </regionItem></regionItem></area>)");
    area.close();
    auto d = std::make_unique<sd::TfrmSetWeather>();
    d->loadLanguage(editor_texts(ctx));
    d->set_folder(dir.path());
    // The dialog is given the folder before its contents list.
    d->set_contents({QStringLiteral("city"), QStringLiteral("weather"), QStringLiteral("temperature")});
    return d;
}

// The table import with the sample workbook of the sheet tests read.
std::unique_ptr<QWidget> set_table_window(const TScreenContext& ctx) {
    auto d = std::make_unique<sd::TfrmSetTable>();
    d->loadLanguage(editor_texts(ctx));
    // Blocks in a local loop until the frame emits loaded, so the workbook is shown before the
    // dialog is returned; loaded must arrive through the event loop after open_file returns.
    QEventLoop wait;
    QObject::connect(&d->frame(), &sd::TF_SetTable::loaded, &wait, &QEventLoop::quit);
    d->frame().open_file(source_path(QStringLiteral("tests/data/sheets/book.xls")));
    wait.exec();
    return d;
}

// The program editor on a 128 x 32 program of three sample regions, with a
// node selected: its page, the preview with the region's outline and handles.
// `second` is the sample of the lower left region; `prepare`, when given,
// picks the node itself (adding an item, switching a field on).
class EditorShot : public QWidget {
public:
    EditorShot(const TScreenContext& ctx, const sd::TEditorNode& node, const QString& second = QStringLiteral("text.json"),
               std::function<void(sd::TfrmEditor&)> prepare = {}) {
        // editor.ini in the shot's temporary folder switches on every editor part the page needs.
        QFile ini(dir_.filePath(QStringLiteral("editor.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[EditorTLV]\nRegion=1\nText=1\nSubtitle=1\nPic=1\nGif=1\nClock_text=1\nTiming_text=1\n"
                      "Clock_rich=1\nAnimateWord=1\nDel=1\nSave=1\nSearch=1\nshow_up_color=1\n");
        // Closed, and so flushed, before loadSet reads it by name.
        ini.close();
        program_->load_data_json(read_sample(QStringLiteral("scroll.json")));
        program_->SetWidth(128);
        program_->SetHeight(32);
        program_->FListRegion.clear();
        // Top region full width 128 x 16; the lower two are 64 x 16 side by side, the left from
        // second.
        add_sample_region(*program_, QStringLiteral("scroll.json"), QRect(0, 0, 128, 16));
        add_sample_region(*program_, second, QRect(0, 16, 64, 16));
        add_sample_region(*program_, QStringLiteral("picture.json"), QRect(64, 16, 64, 16));
        // The program name follows the shot's language.
        program_->FName = ctx.language == QLatin1String("en") ? QStringLiteral("Welcome") : QStringLiteral("欢迎节目");
        editor_ = new sd::TfrmEditor(&dialog_, this);
        // Qt::Widget makes the editor embed in this layout instead of opening as a window of its
        // own.
        editor_->setWindowFlags(Qt::Widget);
        editor_->setCaption(QStringLiteral("signdesk"));
        editor_->loadLanguage(editor_texts(ctx));
        editor_->loadSet(ini.fileName(), 3);
        editor_->set_able_edit(true);
        // The group is added before a node is selected, and prepare runs last, on the selected
        // node.
        editor_->addNode_group(group_);
        editor_->select_node(node);
        if (prepare) prepare(*editor_);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(editor_);
        resize(1024, 640);
    }
    // The window goes before the program it edits.
    ~EditorShot() override { delete editor_; }

private:
    // Holds editor.ini for the editor's lifetime; the members below are declared so group_ exists
    // before program_'s initializer calls AddNewProgram.
    QTemporaryDir dir_;
    sd::TRecordingDialog dialog_;
    sd::TLEDGroup group_;
    sd::TLEDProgram* program_ = group_.AddNewProgram();
    sd::TfrmEditor* editor_ = nullptr;
};

std::unique_ptr<QWidget> editor_window(const TScreenContext& ctx) {
    // Region 1 is the lower-left region built from second, here text.json; item 0 is its first
    // item.
    return std::make_unique<EditorShot>(ctx, sd::TEditorNode::of_item(1, 0));
}
// The same with the program page.
std::unique_ptr<QWidget> editor_program_window(const TScreenContext& ctx) {
    return std::make_unique<EditorShot>(ctx, sd::TEditorNode::program());
}

// An item page: a sample's item, or an item of a kind added to the top region.
std::unique_ptr<QWidget> editor_sample_item(const TScreenContext& ctx, const char* sample) {
    // The sample replaces text.json in the lower-left region, whose first item is selected.
    return std::make_unique<EditorShot>(ctx, sd::TEditorNode::of_item(1, 0), QString::fromLatin1(sample));
}
std::unique_ptr<QWidget> editor_added_item(const TScreenContext& ctx, int kind) {
    // Region 0 is selected, so prepare sets colour type 2 on the current program and add_item adds
    // the kind to the top region.
    return std::make_unique<EditorShot>(ctx, sd::TEditorNode::of_region(0), QStringLiteral("text.json"),
                                        [kind](sd::TfrmEditor& e) {
                                            e.getCurProgram()->SetColorType(2);
                                            e.add_item(kind);
                                        });
}
std::unique_ptr<QWidget> editor_text_clock(const TScreenContext& ctx) { return editor_sample_item(ctx, "clock.json"); }
std::unique_ptr<QWidget> editor_audio(const TScreenContext& ctx) { return editor_sample_item(ctx, "speech.json"); }
std::unique_ptr<QWidget> editor_sensor(const TScreenContext& ctx) { return editor_sample_item(ctx, "sensor.json"); }
std::unique_ptr<QWidget> editor_sensor_templet(const TScreenContext& ctx) {
    return editor_added_item(ctx, sd::ik_text_sensor_templet);
}
std::unique_ptr<QWidget> editor_dial(const TScreenContext& ctx) { return editor_added_item(ctx, sd::ik_dial); }
std::unique_ptr<QWidget> editor_rich_clock(const TScreenContext& ctx) { return editor_added_item(ctx, sd::ik_rich_clock); }
std::unique_ptr<QWidget> editor_rich_timing(const TScreenContext& ctx) { return editor_added_item(ctx, sd::ik_rich_timing); }
std::unique_ptr<QWidget> editor_rich_temp_humid(const TScreenContext& ctx) {
    return editor_added_item(ctx, sd::ik_rich_temp_humid);
}
// The picture page with the colour boost and gamma switched on.
std::unique_ptr<QWidget> editor_pic(const TScreenContext& ctx) {
    // Region 2 is the picture region; its first item's page carries the two check boxes ticked
    // below.
    return std::make_unique<EditorShot>(ctx, sd::TEditorNode::of_item(2, 0), QStringLiteral("text.json"), [](sd::TfrmEditor& e) {
        e.findChild<QCheckBox*>(QStringLiteral("cbUp_color"))->setChecked(true);
        e.findChild<QCheckBox*>(QStringLiteral("cbGamma"))->setChecked(true);
    });
}

std::unique_ptr<QWidget> login_window(const TScreenContext& ctx) {
    // The core shots get the source tree's language folder.
    return core_shot_login(ctx.language, source_path(QStringLiteral("share/language")));
}
std::unique_ptr<QWidget> main_window(const TScreenContext& ctx) {
    return core_shot_main(ctx.language, source_path(QStringLiteral("share/language")));
}

std::unique_ptr<QWidget> main_lan_window(const TScreenContext& ctx) {
    return core_shot_main_lan(ctx.language, source_path(QStringLiteral("share/language")));
}
std::unique_ptr<QWidget> main_menu_command_window(const TScreenContext& ctx) {
    return core_shot_main_menu_command(ctx.language, source_path(QStringLiteral("share/language")));
}
std::unique_ptr<QWidget> list_dev_filtered_window(const TScreenContext& ctx) {
    return core_shot_list_dev_filtered(ctx.language, source_path(QStringLiteral("share/language")));
}
std::unique_ptr<QWidget> history_cmd_window(const TScreenContext& ctx) {
    return core_shot_history_cmd(ctx.language, source_path(QStringLiteral("share/language")));
}
// The tree's edit dialogs.
QString language_dir() { return source_path(QStringLiteral("share/language")); }
// Around the login.
std::unique_ptr<QWidget> login_relay(const TScreenContext& ctx) { return core_shot_login_mode(ctx.language, language_dir(), sd::kTransRelay); }
std::unique_ptr<QWidget> login_lan(const TScreenContext& ctx) { return core_shot_login_mode(ctx.language, language_dir(), sd::kTransLan); }
std::unique_ptr<QWidget> set_login_server(const TScreenContext& ctx) { return core_shot_set_login(ctx.language, language_dir(), sd::kTransServer); }
std::unique_ptr<QWidget> set_login_relay(const TScreenContext& ctx) { return core_shot_set_login(ctx.language, language_dir(), sd::kTransRelay); }
std::unique_ptr<QWidget> set_login_lan(const TScreenContext& ctx) { return core_shot_set_login(ctx.language, language_dir(), sd::kTransLan); }
std::unique_ptr<QWidget> set_login_comm(const TScreenContext& ctx) { return core_shot_set_login(ctx.language, language_dir(), sd::kTransSerial); }
std::unique_ptr<QWidget> del_log_user(const TScreenContext& ctx) { return core_shot_del_log_user(ctx.language, language_dir()); }
std::unique_ptr<QWidget> modify_pwd(const TScreenContext& ctx) { return core_shot_modify_pwd(ctx.language, language_dir()); }
std::unique_ptr<QWidget> main_push(const TScreenContext& ctx) { return core_shot_main_push(ctx.language, language_dir()); }
std::unique_ptr<QWidget> main_server(const TScreenContext& ctx) { return core_shot_main_server(ctx.language, language_dir()); }
std::unique_ptr<QWidget> dlg_unit(const TScreenContext& ctx) { return dialog_shot_unit(ctx.language, language_dir()); }
std::unique_ptr<QWidget> dlg_user(const TScreenContext& ctx) { return dialog_shot_user(ctx.language, language_dir()); }
std::unique_ptr<QWidget> dlg_dev(const TScreenContext& ctx) { return dialog_shot_dev(ctx.language, language_dir()); }
std::unique_ptr<QWidget> dlg_chooser(const TScreenContext& ctx) { return dialog_shot_chooser(ctx.language, language_dir()); }
std::unique_ptr<QWidget> dlg_unit_mark(const TScreenContext& ctx) {
    return dialog_shot_unit_mark(ctx.language, language_dir());
}

// Every entry is written for each language in this order; the names are what the command line
// accepts and what the PNGs are called.
const TWindowShot kWindows[] = {
    {"preview", preview_window},     {"rich_edit", rich_edit_window},       {"font_panel", font_panel_window},
    {"text_edit", text_edit_window}, {"time_edit", time_edit_window},       {"period", period_window},
    {"border", border_window},       {"animate_word", animate_word_window}, {"sensor", sensor_window},
    {"weather", weather_window},     {"set_table", set_table_window},       {"editor", editor_window},
    {"editor_program", editor_program_window},
    {"editor_text_clock", editor_text_clock},
    {"editor_audio", editor_audio},
    {"editor_sensor", editor_sensor},
    {"editor_sensor_templet", editor_sensor_templet},
    {"editor_dial", editor_dial},
    {"editor_rich_clock", editor_rich_clock},
    {"editor_rich_timing", editor_rich_timing},
    {"editor_rich_temp_humid", editor_rich_temp_humid},
    {"editor_pic", editor_pic},
    {"login", login_window},
    {"login_relay", login_relay},
    {"login_lan", login_lan},
    {"set_login_server", set_login_server},
    {"set_login_relay", set_login_relay},
    {"set_login_lan", set_login_lan},
    {"set_login_comm", set_login_comm},
    {"del_log_user", del_log_user},
    {"modify_pwd", modify_pwd},
    {"main_push", main_push},
    {"main_server", main_server},
    {"main", main_window},
    {"main_lan", main_lan_window},
    {"main_menu_command", main_menu_command_window},
    {"list_dev_filtered", list_dev_filtered_window},
    {"history_cmd", history_cmd_window},
    {"dlg_unit", dlg_unit},
    {"dlg_user", dlg_user},
    {"dlg_dev", dlg_dev},
    {"dlg_chooser", dlg_chooser},
    {"dlg_unit_mark", dlg_unit_mark},
};

// Each language becomes a subfolder of --out, zh first.
const char* const kLanguages[] = {"zh", "en"};

// --------------------------------------------------------------------------------

bool write_png(const QString& path, const QImage& img) {
    // QSaveFile writes to a temporary file; if opening, writing or commit fails the result is
    // false, and without a commit the target is left untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QImageWriter w(&f, "png");
    return w.write(img) && f.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // The same display-less platform and pinned fonts the tests use, unless
    // the caller names others.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", source_path(QStringLiteral("share/fonts/fonts.conf")).toLocal8Bit());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a PNG of every window in each language."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("the folder for <language>/<window>.png"), QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("window"), QStringLiteral("only these windows"), QStringLiteral("[WINDOW...]"));
    parser.process(app);
    // --out is required; a missing value exits with 1 before any window is made.
    if (parser.value(QStringLiteral("out")).isEmpty()) {
        std::fprintf(stderr, "signdesk-screens: --out is missing\n");
        return 1;
    }
    const QStringList only = parser.positionalArguments();
    // Every named window is checked against kWindows first, so an unknown name exits with 1 before
    // anything is written.
    for (const QString& name : only) {
        bool known = false;
        for (const TWindowShot& w : kWindows) known = known || name == QLatin1String(w.name);
        if (!known) {
            std::fprintf(stderr, "signdesk-screens: no window '%s'\n", name.toUtf8().constData());
            return 1;
        }
    }
    // Installed once, before the first window is made.
    sd::install_raster_render();
    int written = 0;
    for (const char* language : kLanguages) {
        // DIR/zh and DIR/en; mkpath of "." creates the whole path, and failure exits with 2.
        const QDir dir(QDir(parser.value(QStringLiteral("out"))).filePath(QLatin1String(language)));
        if (!dir.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "signdesk-screens: cannot create %s\n", dir.path().toUtf8().constData());
            return 2;
        }
        for (const TWindowShot& w : kWindows) {
            // With names given, only those windows are made; with none, every window is.
            if (!only.isEmpty() && !only.contains(QLatin1String(w.name))) continue;
            // A fresh window for each language; it is destroyed at the end of the iteration.
            std::unique_ptr<QWidget> window = w.make({QLatin1String(language)});
            window->show();
            // Let what a window fills in just after it opens (the editor's
            // status bar) arrive, as an operator would see it.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
            const QString path = dir.filePath(QLatin1String(w.name) + QStringLiteral(".png"));
            if (!write_png(path, window->grab().toImage())) {
                std::fprintf(stderr, "signdesk-screens: cannot write %s\n", path.toUtf8().constData());
                return 2;
            }
            // Each written path is printed on its own line.
            std::printf("%s\n", path.toUtf8().constData());
            ++written;
        }
    }
    // 0 when at least one PNG was written, 2 when none was; 1 is reserved for usage errors.
    return written > 0 ? 0 : 2;
}
