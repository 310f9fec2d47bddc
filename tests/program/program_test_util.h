#pragma once
// Helpers shared by the program model tests.

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"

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
