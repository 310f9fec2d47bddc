#pragma once
// Helpers shared by the program model tests.

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/render_iface.h"

#include <QFile>
#include <QString>
#include <string>

namespace sd::test {

inline std::string data_path(const std::string& name) {
    std::string path = SIGNDESK_SOURCE_DIR "/tests/data/program/";
    path += name;
    return path;
}

inline std::string read_data(const std::string& name) {
    QFile f(QString::fromStdString(data_path(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::string s = f.readAll().toStdString();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

inline json parse(const std::string& text) {
    auto j = js_parse(text);
    return j ? *j : json();
}

// A program document of w x h with one region over the whole screen holding the items.
inline json one_region_program(const json& items, int w = 64, int h = 16, int type_color = 3, int gray = 7) {
    json p = json::object();
    p["id_pro"] = 1;
    p["property_pro"] = {{"width", w}, {"height", h}, {"type_color", type_color}, {"gray", gray}};
    json region = {{"info_pos", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}, {"list_item", items}};
    p["list_region"] = json::array({region});
    return p;
}

// Installs an item renderer for a scope; the one before comes back after.
class TRenderScope {
public:
    explicit TRenderScope(IItemRender* render) : before_(item_render()) { set_item_render(render); }
    ~TRenderScope() { set_item_render(before_); }
    TRenderScope(const TRenderScope&) = delete;
    TRenderScope& operator=(const TRenderScope&) = delete;

private:
    IItemRender* before_;
};

// A program read from a document (empty name on failure is checked by callers).
struct Loaded {
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    bool ok = false;
    explicit Loaded(const std::string& text) { ok = program->load_data_json(parse(text)); }
    explicit Loaded(const json& doc) { ok = program->load_data_json(doc); }
    std::string edit() { return js_dump(program->get_data_json(false)); }
    std::string send() { return js_dump(program->get_data_json(true)); }
};

}  // namespace sd::test
