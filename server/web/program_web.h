#pragma once
// Programs between the program document of the editor and the encoders
// (the local form) and the server's program form (the web form), with the
// markup the server keeps formatted text in.

#include "base/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace sd {

struct TWebConvertOptions {
    bool text_simple = false;          // editor setting: runs kept as one plain text
    bool upload_res_text_pic = false;  // pictures of text-with-pictures items go up too
    int diy_append = 0;                // auto-sized programs send their line length
    int diy_speed_continue_left = 0;
};

// Runs {"text","font","color","bold"} -> "<div>…</div>…" markup: one div per
// line, bold runs in "b", runs with a font or colour in "font" with "face"
// and "color"; text escaped.
QString text_json_to_xml(const json& list_text);
// The markup back to runs; colours default to default_color. An empty array
// (and a log line) when the markup does not parse.
json text_xml_to_json(const QString& markup, uint32_t default_color);

struct TWebUpload {
    json program;                 // {"program_id","pro","data"}
    std::optional<json> append;   // {"type_append":1,"value_append":{…}}
};
TWebUpload pgm_local_to_web_upload(const json& local, const TWebConvertOptions& opt);
json pgm_web_to_local(const json& web);

}  // namespace sd
