/*
 * Converts programs between the editor's local document and the server's web document, field by
 * field, and converts formatted text between a list of runs and the div markup the server stores.
 * pgm_local_to_web_upload walks regions and items through web_pro, common_members, text_content
 * and graphic_members, and it may add an append block for an auto-sized program holding a single
 * text_pic item. pgm_web_to_local walks back through local_item. Missing source members mostly
 * become null or are left out rather than causing a failure. Both directions log the input and
 * output documents, each cut to kLoggedDoc characters.
 */
#include "server/web/program_web.h"

#include "base/blob.h"
#include "base/codepage.h"
#include "base/log.h"
#include "base/xml_node.h"
#include "program/raster/image_stream.h"
#include "server/web/web_tables.h"

#include <QRegularExpression>
#include <algorithm>

namespace sd {

namespace {

// Characters of a dumped document, or of markup, kept in a log line; longer text is cut, not
// rejected.
constexpr size_t kLoggedDoc = 2000;

using TNames = std::initializer_list<std::pair<const char*, const char*>>;

// substr with a count past the end returns the whole dump, so short documents are logged in full.
std::string logged(const json& doc) { return js_dump(doc).substr(0, kLoggedDoc); }

// Copies src[from] to dst[to] when present.
void copy_if(json& dst, const char* to, const json& src, const char* from) {
    // A non-object source or a missing member leaves dst untouched, so defaults already written
    // there survive.
    if (const json* v = src.is_object() ? js_get(src, from) : nullptr) dst[to] = *v;
}

// Always yields a value: null when src is not an object or lacks the path. This is why a missing
// "property_pro" still fills every web member that reads from it with null. Dotted paths such as
// "info_border.fixed_value" are passed straight to js_get.
json value_or_null(const json& src, const char* path) {
    const json* v = src.is_object() ? js_get(src, path) : nullptr;
    return v ? *v : json();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// ---- markup ----

void add_text(pugi::xml_node parent, const std::string& text) {
    // An empty part adds no text node, leaving its element empty.
    if (!text.empty()) parent.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Walks one node with the bold flag, colour and font in force.
void html_deal_node(const pugi::xml_node& node, bool bold, uint32_t color, const std::string& font, json& runs) {
    // bold, color and font are copies, so a b or font element changes them only for its own
    // subtree; later siblings see the outer values again.
    const std::string name = node.name();
    // Every text or CDATA node becomes one run carrying the state in force, with bold stored as 1
    // or 0.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        runs.push_back({{"text", node.value()}, {"font", font}, {"color", color}, {"bold", bold ? 1 : 0}});
        return;
    }
    // Comments and other non-element nodes are dropped along with their content.
    if (node.type() != pugi::node_element) return;
    std::string f = font;
    // A font element may change colour and face. Any other element keeps the state and is only
    // descended into.
    if (name == "font") {
        if (auto a = node.attribute("color")) color = string_to_color_ex(QString::fromUtf8(a.value()));
        if (auto a = node.attribute("face")) f = a.value();
    } else if (name == "div") {
        // A div ends the line before it by appending a newline to the last run so far. For
        // "<div>a</div><div>b</div>" the second div turns run "a" into "a\n" and "b" follows; the
        // first div finds no run and adds nothing.
        if (!runs.empty()) runs.back()["text"] = js_str(runs.back(), "text") + "\n";
    } else if (name == "b") {
        bold = true;
    }
    for (const pugi::xml_node& child : node.children()) html_deal_node(child, bold, color, f, runs);
}

}  // namespace

// The document starts with one open div, so the output has at least one div even for an empty or
// non-array list.
QString text_json_to_xml(const json& list_text) {
    FreeNode doc = new_xml_document(QStringLiteral("h"));
    pugi::xml_node root = doc->OleNode();
    pugi::xml_node line = root.append_child("div");
    if (list_text.is_array()) {
        for (const json& run : list_text) {
            const QString text = qs(js_str(run, "text"));
            const QStringList parts = text.split(QLatin1Char('\n'));
            // A run's first part continues the current div and each further part opens a new div,
            // so runs on one line share a div. An empty part writes nothing but its div remains,
            // which keeps blank lines. Example: {"text":"ab\ncd","bold":1} gives
            // <div><b>ab</b></div><div><b>cd</b></div>.
            for (int i = 0; i < parts.size(); ++i) {
                if (i > 0) line = root.append_child("div");
                QString part = parts[i];
                part.remove(QLatin1Char('\r'));
                if (part.isEmpty()) continue;
                pugi::xml_node at = line;
                // Each part gets its own wrappers: a font element with face and color for just the
                // attributes the run has, then b inside it when the run is bold.
                if (js_has(run, "font") || js_has(run, "color")) {
                    at = at.append_child("font");
                    if (js_has(run, "font")) at.append_attribute("face") = js_str(run, "font").c_str();
                    if (js_has(run, "color"))
                        at.append_attribute("color") =
                            color_to_string_ex(uint32_t(js_int(run, "color"))).toStdString().c_str();
                }
                if (js_flag(run, "bold")) at = at.append_child("b");
                add_text(at, part.toStdString());
            }
        }
    }
    QString out;
    for (int i = 0; i < doc->ChildCount(); ++i) out += doc->ChildNodes(i)->XML();
    return out;
}

json text_xml_to_json(const QString& markup, uint32_t default_color) {
    json runs = json::array();
    QString err;
    // The markup is a sequence of sibling divs with no single root, so it is wrapped in <h> to
    // parse as one document.
    FreeNode doc = parse_xml_document(QStringLiteral("<h>") + markup + QStringLiteral("</h>"), &err);
    // Markup that does not parse, such as plain text holding a bare "<" or "&", is logged as its
    // first kLoggedDoc characters with the parser's message, and the result is an empty list.
    if (!doc) {
        log_write("----except text_xml_to_json", markup.left(int(kLoggedDoc)), err);
        return runs;
    }
    // Top-level children start not bold, in default_color and in the font get_font gives for 2,
    // the same font number text_content writes as the web default. Text with no markup at all
    // parses as one run.
    for (const pugi::xml_node& child : doc->OleNode().children())
        html_deal_node(child, false, default_color, get_font(2).toStdString(), runs);
    return runs;
}

namespace {

// ---- local -> web ----

json web_pro(const json& local) {
    // Missing members of the program or of "property_pro" are written as null rather than left
    // out, so every header key is sent.
    const json pp = value_or_null(local, "property_pro");
    json pro = json::object();
    pro["program_no"] = value_or_null(local, "id_pro");
    pro["program_name"] = value_or_null(local, "name");
    pro["program_group"] = value_or_null(local, "id_group");
    pro["auto_adapt"] = value_or_null(local, "auto_adapt");
    pro["platform"] = value_or_null(local, "platform");
    pro["program_type"] = value_or_null(pp, "type_pro");
    pro["type_color"] = value_or_null(pp, "type_color");
    pro["gray"] = value_or_null(pp, "gray");
    pro["width"] = value_or_null(pp, "width");
    pro["height"] = value_or_null(pp, "height");
    pro["type_bg"] = value_or_null(pp, "background");
    // The web time_sync is the local total minus time_sync_ex, and pgm_web_to_local adds the two
    // back. A local 10 with extension 3 goes up as 7 and 3 and returns as 10.
    pro["time_sync"] = js_int(pp, "time_sync") - js_int(pp, "time_sync_ex");
    pro["time_sync_number"] = js_int(pp, "time_sync_ex");
    pro["path_bg"] = nullptr;
    pro["bg_fit"] = nullptr;
    // A fixed play time wins over a loop count. Without it the loop model is sent even when
    // "play_loop" is absent, with count_play null.
    if (js_has(pp, "play_fixed_time")) {
        pro["play_model"] = "model_fixed_time";
        pro["model_fixed_time"] = value_or_null(pp, "play_fixed_time");
    } else {
        pro["play_model"] = "play_loop";
        pro["count_play"] = value_or_null(pp, "play_loop");
    }
    // date_play is read as a start and an end date of ten characters each with one separator
    // between them. The first ten characters become starttime and the last ten endtime, which
    // pgm_web_to_local joins again with a space.
    if (const json* period = pp.is_object() ? js_get(pp, "info_period_pro") : nullptr) {
        pro["ignore_time_control"] = value_or_null(*period, "ignore_time_control");
        const QString dates = qs(js_str(*period, "date_play"));
        pro["starttime"] = dates.left(10).toStdString();
        pro["endtime"] = dates.right(10).toStdString();
        pro["week"] = value_or_null(*period, "week");
        pro["period"] = value_or_null(*period, "period");
    } else {
        // With no period, the program is marked to ignore time control.
        pro["ignore_time_control"] = 1;
    }
    return pro;
}

void common_members(const json& item, json& w) {
    // An absent info_animate reads as null, so each animation member is still written, as null.
    const json anim = value_or_null(item, "info_animate");
    w["speed"] = value_or_null(anim, "speed");
    w["remaintime"] = value_or_null(anim, "time_stay");
    // The presence of model_continue, not its value, sets continue to 1 and picks which model
    // becomes animationway; local_item uses continue to choose the key on the way back.
    if (js_has(anim, "model_continue")) {
        w["continue"] = 1;
        w["animationway"] = value_or_null(anim, "model_continue");
    } else {
        w["continue"] = 0;
        w["animationway"] = value_or_null(anim, "model_normal");
    }
    w["size_interval"] = value_or_null(anim, "size_interval");
    w["alignHorizontal"] = value_or_null(item, "align_horizontal");
    w["align_vertical"] = value_or_null(item, "align_vertical");
    w["rotate"] = value_or_null(item, "rotate");
    w["align_rotate"] = value_or_null(item, "align_rotate");
    // vertical is written only for a positive rotate; otherwise the key is left out.
    if (js_int(item, "rotate") > 0) w["vertical"] = 1;
    copy_if(w, "space_line", item, "space_line");
    copy_if(w, "space_font", item, "space_font");
    // An item without info_border sends bordercolor 0, so the web form always carries a border
    // colour.
    w["bordercolor"] = js_has(item, "info_border") ? value_or_null(item, "info_border.fixed_value") : json(0);
}

// The text of an item under key ("value" or "format").
void text_content(const json& item, json& w, const char* key, bool rich, const TWebConvertOptions& opt) {
    // Web defaults are written first and overwritten only by members that exist: font number 2,
    // size 16, colour 255.
    w["font"] = 2;
    w["fontSize"] = 16;
    w["color"] = 255;
    copy_if(w, "fontSize", item, "size");
    auto from = [&](const json& src) {
        copy_if(w, "bold", src, "bold");
        if (js_has(src, "font")) w["font"] = get_font_value(qs(js_str(src, "font")));
        copy_if(w, "color", src, "color");
    };
    const json* runs = js_get(item, "list_text");
    // There are three cases. No runs, or an empty or non-array list, send the item's plain text.
    // Rich items, or any item when text_simple is off, send markup. Otherwise the runs are joined
    // into one plain text.
    if (!runs || !runs->is_array() || runs->empty()) {
        from(item);
        w[key] = js_str(item, "text");
    } else if (rich || !opt.text_simple) {
        // The markup's font, colour and bold come from the run when there is exactly one, and from
        // the item when there are several.
        from(runs->size() == 1 ? (*runs)[0] : item);
        w[key] = text_json_to_xml(*runs).toStdString();
    } else {
        from(item);
        std::string text;
        // Joining keeps the runs' own newlines. Each run with a colour overwrites the previous
        // one, so the last coloured run decides the colour.
        for (const json& r : *runs) {
            text += js_str(r, "text");
            copy_if(w, "color", r, "color");
        }
        w[key] = text;
    }
}

void graphic_members(const json& item, json& w) {
    copy_if(w, "gamma", item, "gamma");
    // An item that already points at a server resource keeps img_url and path. Otherwise its
    // packed local pictures are sent, and a GIF blob takes precedence over the source blob for
    // zip_path.
    if (js_has(item, "img_url")) {
        copy_if(w, "img_url", item, "img_url");
        copy_if(w, "path", item, "path");
    } else {
        w["bmp_path"] = value_or_null(item, "zip_bmp");
        w["zip_path"] = js_has(item, "zip_gif") ? value_or_null(item, "zip_gif") : value_or_null(item, "zip_src");
    }
    w["imageHandleType"] = get_type_crop_from_local(int(js_int(item, "type_crop"))).toStdString();
}

json web_item(const json& item, bool auto_sized, const TWebConvertOptions& opt) {
    json w = json::object();
    // Common members are written first, so a type branch below may overwrite them, as graphic_rich
    // does with rotate.
    common_members(item, w);
    const std::string kind = js_str(item, "type_item");
    if (kind == "text") {
        w["type"] = "text";
        text_content(item, w, "value", false, opt);
    } else if (kind == "text_audio") {
        w["type"] = "text_audio";
        text_content(item, w, "value", false, opt);
        const json pa = value_or_null(item, "param_audio");
        // Each pair is the web name then the local name; local_item walks the same pairs in the
        // other direction.
        for (auto [to, from] : TNames{{"speaker", "speaker"}, {"audio_count_play", "count_play"}, {"hint", "hint"},
                                {"audio_volume", "volume"}, {"audio_speed", "speed"}, {"audio_tone", "tone"}})
            w[to] = value_or_null(pa, from);
    } else if (kind == "text_clock") {
        w["type"] = "time";
        // A clock keeps its text in "format" instead of "value", and local_item reads it back from
        // there.
        text_content(item, w, "format", false, opt);
    } else if (kind == "text_part" || kind == "text_weather") {
        // Weather and partial text share one web type; local_item tells them apart by an "address"
        // member.
        w["type"] = "text_part";
        text_content(item, w, "value", false, opt);
        const json we = value_or_null(item, "weather");
        for (const char* k : {"city", "address", "day_inter"}) w[k] = value_or_null(we, k);
        w["api_key"] = "baidu";
    } else if (kind == "text_temp_humid") {
        w["type"] = "text_temp_humid";
        text_content(item, w, "value", false, opt);
    } else if (kind == "text_timing") {
        w["type"] = "text_timing";
        text_content(item, w, "value", false, opt);
        w["tg_date"] = value_or_null(item, "param_timing.target");
        // reserve is 0 only when isReserve is present and equal to 0; a missing flag is sent as 1.
        w["reserve"] = js_has(item, "param_timing.isReserve") && js_int(item, "param_timing.isReserve") == 0 ? 0 : 1;
    } else if (kind == "text_pic") {
        w["type"] = "text_pic";
        // rich is true, so text with pictures always goes up as markup, whatever text_simple says.
        text_content(item, w, "value", true, opt);
        json images = json::array();
        // Pictures are extracted only for programs that are not auto-sized and only when the
        // option asks. Otherwise, or when the blob does not unpack, "images" is an empty array.
        if (!auto_sized && opt.upload_res_text_pic) {
            if (auto raw = unpack_blob(js_str(item, "zip_bmp"))) {
                size_t pos = 0;
                // next_picture advances pos through the unpacked blob, and the bytes of each slice
                // are Base64-encoded as one image.
                while (const auto slice = next_picture(*raw, pos))
                    images.push_back(base64_encode(TBytes(raw->begin() + long(slice->offset),
                                                          raw->begin() + long(slice->offset + slice->length))));
            }
        }
        w["images"] = images;
    } else if (kind == "graphic_pic") {
        w["type"] = "image";
        graphic_members(item, w);
    } else if (kind == "graphic_gif") {
        w["type"] = "animation";
        graphic_members(item, w);
        // delay_frame is dumped as JSON and its first and last characters are dropped, so the
        // array [100,40] becomes "100,40". local_item puts the brackets back before parsing.
        const std::string delays = js_dump(value_or_null(item, "delay_frame"));
        w["delay"] = delays.size() >= 2 ? delays.substr(1, delays.size() - 2) : std::string();
    } else if (kind.rfind("graphic", 0) == 0) {
        w["type"] = "graphic_rich";
        graphic_members(item, w);
        w["rotate"] = value_or_null(item, "info_rich.angle");
        w["isline"] = value_or_null(item, "info_rich.isline");
        w["color_bg"] = value_or_null(item, "info_rich.color_bg");
    } else {
        // An unknown type is logged, and the item goes up with only the common members and no
        // "type".
        log_write("err_type_item", kind);
    }
    return w;
}

// Longest line (code page bytes) of an item's text.
int64_t longest_line(const json& item) {
    // Runs are joined without separators, so line breaks inside the runs still split lines below.
    std::string text;
    if (const json* runs = js_get(item, "list_text"); runs && runs->is_array() && !runs->empty()) {
        for (const json& r : *runs) text += js_str(r, "text");
    } else {
        text = js_str(item, "text");
    }
    int64_t best = 0;
    // Lines end at CRLF, CR or LF; for "abc\r\nde" in a single-byte code page the result is 3.
    for (const QString& line : qs(text).split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        best = std::max<int64_t>(best, int64_t(codepage_length(line)));
    return best;
}

}  // namespace

TWebUpload pgm_local_to_web_upload(const json& local, const TWebConvertOptions& opt) {
    log_write("data_local:", logged(local));
    TWebUpload up;
    const bool auto_sized = js_flag(local, "auto_adapt");
    json data = json::array();
    if (const json* regions = js_get(local, "list_region"); regions && regions->is_array()) {
        for (const json& region : *regions) {
            json r = json::object();
            // A region without info_pos covers the whole program, starting at 0,0 with
            // property_pro's width and height.
            if (const json* pos = js_get(region, "info_pos")) {
                r["info_pos"] = *pos;
            } else {
                r["info_pos"] = {{"x", 0}, {"y", 0}, {"w", js_int(local, "property_pro.width")},
                                 {"h", js_int(local, "property_pro.height")}};
            }
            json items = json::array();
            if (const json* list = js_get(region, "list_item"); list && list->is_array())
                for (const json& item : *list) items.push_back(web_item(item, auto_sized, opt));
            r["list_item"] = items;
            data.push_back(r);
        }
    }
    up.program = {{"program_id", value_or_null(local, "id")}, {"pro", web_pro(local)}, {"data", data}};
    const json* first = js_get(local, "list_region");
    // The append block is built only for an auto-sized program with diy_append 1 whose first
    // region holds exactly one text_pic item. It carries that item's longest line and the
    // configured continuous speed; in every other case append stays empty.
    if (auto_sized && opt.diy_append == 1 && first && first->is_array() && !first->empty()) {
        const json* items = js_get((*first)[0], "list_item");
        if (items && items->is_array() && items->size() == 1 && js_str((*items)[0], "type_item") == "text_pic")
            up.append = json{{"type_append", 1},
                             {"value_append",
                              {{"max_count_line", longest_line((*items)[0])}, {"speed", opt.diy_speed_continue_left}}}};
    }
    log_write("data_web:", logged(up.program));
    return up;
}

namespace {

// ---- web -> local ----

json local_item(const json& w, bool auto_sized) {
    json item = json::object();
    std::string kind = js_str(w, "type");
    // Web types map back to local ones, and a text_part with an "address" member is taken as
    // weather. Types with no mapping, such as text, text_pic or graphic_rich, keep their web name.
    if (kind == "text_part" && js_has(w, "address")) kind = "text_weather";
    else if (kind == "time") kind = "text_clock";
    else if (kind == "image") kind = "graphic_pic";
    else if (kind == "animation") kind = "graphic_gif";
    item["type_item"] = kind;
    // In auto-sized programs every item is marked with adapt 1.
    if (auto_sized) item["adapt"] = 1;
    json anim = json::object();
    copy_if(anim, "speed", w, "speed");
    copy_if(anim, "time_stay", w, "remaintime");
    // continue 1 puts animationway under model_continue and anything else puts it under
    // model_normal, mirroring common_members.
    copy_if(anim, js_int(w, "continue") == 1 ? "model_continue" : "model_normal", w, "animationway");
    copy_if(anim, "size_interval", w, "size_interval");
    item["info_animate"] = anim;
    if (js_has(w, "bordercolor")) item["info_border"] = {{"fixed_value", value_or_null(w, "bordercolor")}};
    copy_if(item, "align_horizontal", w, "alignHorizontal");
    for (const char* k : {"align_vertical", "rotate", "align_rotate", "space_line", "space_font"}) copy_if(item, k, w, k);

    // Every type starting with "text" takes the text path; all others take the graphic path.
    const bool text = kind.rfind("text", 0) == 0;
    if (text) {
        copy_if(item, "size", w, "fontSize");
        copy_if(item, "bold", w, "bold");
        if (js_has(w, "font")) item["font"] = get_font(int(js_int(w, "font"))).toStdString();
        copy_if(item, "color", w, "color");
        const char* key = kind == "text_clock" ? "format" : "value";
        // The markup is parsed into runs, with the item colour as default, or 255 when there is
        // none. Plain text sent while text_simple was on comes back as a single run.
        item["list_text"] = text_xml_to_json(qs(js_str(w, key)), uint32_t(js_int(w, "color", 255)));
        if (kind == "text_audio") {
            json pa = json::object();
            for (auto [from, to] : TNames{{"speaker", "speaker"}, {"audio_count_play", "count_play"},
                                    {"hint", "hint"}, {"audio_volume", "volume"}, {"audio_speed", "speed"},
                                    {"audio_tone", "tone"}})
                copy_if(pa, to, w, from);
            item["param_audio"] = pa;
        } else if (kind == "text_weather" || kind == "text_part") {
            json we = json::object();
            for (const char* k : {"city", "address", "day_inter"}) copy_if(we, k, w, k);
            // weather is added only when at least one of its members was present.
            if (!we.empty()) item["weather"] = we;
        } else if (kind == "text_timing") {
            item["param_timing"] = {{"target", value_or_null(w, "tg_date")}, {"isReserve", js_int(w, "reserve")}};
        }
    } else {
        copy_if(item, "gamma", w, "gamma");
        copy_if(item, "img_url", w, "img_url");
        copy_if(item, "path", w, "path");
        copy_if(item, "zip_bmp", w, "bmp_path");
        // zip_path returns to zip_gif for animations and to zip_src for everything else.
        copy_if(item, kind == "graphic_gif" ? "zip_gif" : "zip_src", w, "zip_path");
        item["type_crop"] = get_type_crop_from_web(qs(js_str(w, "imageHandleType")));
        if (kind == "graphic_gif") {
            // The brackets web_item removed are restored. A delay text that does not parse gives
            // an empty frame list.
            auto delays = js_parse("[" + js_str(w, "delay") + "]");
            item["delay_frame"] = delays ? *delays : json::array();
        } else if (kind == "graphic_rich") {
            // The angle comes from rotate, which is also copied into the item's own rotate above.
            item["info_rich"] = {{"angle", value_or_null(w, "rotate")},
                                 {"isline", value_or_null(w, "isline")},
                                 {"color_bg", value_or_null(w, "color_bg")}};
        }
    }
    return item;
}

}  // namespace

json pgm_web_to_local(const json& web) {
    log_write("data_web:", logged(web));
    const json pro = value_or_null(web, "pro");
    json local = json::object();
    local["id"] = value_or_null(web, "program_id");
    local["id_pro"] = value_or_null(pro, "program_no");
    local["name"] = value_or_null(pro, "program_name");
    local["auto_adapt"] = value_or_null(pro, "auto_adapt");
    // auto_adapt is copied as sent, and it is also read as a flag for local_item.
    const bool auto_sized = js_flag(pro, "auto_adapt");
    json pp = json::object();
    pp["type_pro"] = value_or_null(pro, "program_type");
    for (const char* k : {"width", "height", "type_color", "gray"}) pp[k] = value_or_null(pro, k);
    pp["time_sync_ex"] = js_int(pro, "time_sync_number");
    // This is the inverse of web_pro: the local total is web time_sync plus time_sync_number.
    pp["time_sync"] = js_int(pro, "time_sync") + js_int(pro, "time_sync_number");
    const bool fixed = js_str(pro, "play_model") == "model_fixed_time";
    // play_model_value, when present, is used for either model. Otherwise the member named after
    // the model is read, and the result goes under play_fixed_time or play_loop.
    json play = value_or_null(pro, "play_model_value");
    if (play.is_null()) play = value_or_null(pro, fixed ? "model_fixed_time" : "count_play");
    pp[fixed ? "play_fixed_time" : "play_loop"] = play;
    // A period is rebuilt only when both dates are present, joined with one space into date_play.
    if (js_has(pro, "starttime") && js_has(pro, "endtime")) {
        pp["info_period_pro"] = {{"ignore_time_control", value_or_null(pro, "ignore_time_control")},
                                 {"date_play", js_str(pro, "starttime") + " " + js_str(pro, "endtime")},
                                 {"week", value_or_null(pro, "week")},
                                 {"period", value_or_null(pro, "period")}};
    }
    local["property_pro"] = pp;
    json regions = json::array();
    if (const json* data = js_get(web, "data"); data && data->is_array()) {
        for (const json& wr : *data) {
            json r = json::object();
            copy_if(r, "info_pos", wr, "info_pos");
            json items = json::array();
            if (const json* list = js_get(wr, "list_item"); list && list->is_array())
                for (const json& w : *list) items.push_back(local_item(w, auto_sized));
            r["list_item"] = items;
            regions.push_back(r);
        }
    }
    // A non-zero background type adds one more region after the content regions. It holds a single
    // "graphic" item built from the background key, path and fit.
    if (js_int(pro, "type_bg") != 0) {
        regions.push_back({{"background", js_int(pro, "type_bg")},
                           {"list_item", json::array({{{"type_item", "graphic"},
                                                       {"key_res", value_or_null(pro, "md5key_bg")},
                                                       {"path", value_or_null(pro, "path_bg")},
                                                       {"type_crop", value_or_null(pro, "bk_fit")}}})}});
    }
    local["list_region"] = regions;
    log_write("data_local:", logged(local));
    return local;
}

}  // namespace sd
