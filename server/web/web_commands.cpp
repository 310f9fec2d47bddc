/*
 * Converts device commands between three forms. The local command object is identified by its
 * first member named in TData_deal_led_tlv's command table. The server's command object carries
 * "cmd" and "instruct". The posted form uses "data[...]" fields. cmd_local_to_web builds the
 * server object, send_cmd_fields flattens one into fields and refuses layouts it lacks, and
 * cmd_web_to_local wraps a server reply into a local "ack" object.
 */
#include "server/web/web_commands.h"

#include "base/log.h"
#include "device/protocol/tlv.h"
#include "server/web/web_tables.h"

namespace sd {

namespace {

// The first member of an object that is a key of the command table, with
// its code; code 255 when there is none.
std::pair<int, const json*> first_command(const json& obj) {
    // Members are tried in the object's iteration order and the first with a code other than 255
    // wins, so extra members such as "type" or "expend" beside the command are passed over.
    if (obj.is_object()) {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const int code = TData_deal_led_tlv::command_code(it.key());
            if (code != 255) return {code, &it.value()};
        }
    }
    return {255, nullptr};
}

const json* member(const json& obj, const char* name) {
    return obj.is_object() ? js_get(obj, name) : nullptr;
}

// A non-object value yields an empty object, so forms built from it still get their cmd and
// instruct.
json copy_object(const json& v) { return v.is_object() ? v : json::object(); }

std::optional<json> param_dev_form(const json& v) {
    json w;
    // A type_scan without data_out selects the short param_dev form. Anything else is sent as
    // param_dev_5 with all of the value's members, and a type_scan there becomes trend with senior
    // set to 1; send_cmd_fields uses senior to pick the extended field list.
    if (js_has(v, "type_scan") && !js_has(v, "data_out")) {
        w = json::object();
        w["instruct"] = "param_dev";
        w["type_scan"] = js_int(v, "type_scan");
    } else {
        w = copy_object(v);
        w["instruct"] = "param_dev_5";
        if (js_has(v, "type_scan")) {
            w["senior"] = 1;
            w["trend"] = js_int(v, "type_scan");
        }
        w["gray"] = js_int(v, "gray");
        w["background"] = js_int(v, "background");
    }
    // The size and polarity members are always written as integers, whether present or not.
    for (const char* k : {"width", "height", "type_color", "polar_data", "polar_oe"}) w[k] = js_int(v, k);
    w["cmd"] = "param_dev";
    return w;
}

std::optional<json> power_form(const json& v) {
    json w = {{"cmd", "power"}, {"instruct", "power"}, {"type", js_int(v, "type")}};
    // Type 2 carries a period, either as text or as the first element of an array. It is read as
    // two five-character times: "HH:MM-HH:MM" gives starttime from the first five characters and
    // endtime from the last five.
    if (js_int(v, "type") == 2) {
        std::string period;
        if (const json* p = member(v, "period")) {
            if (p->is_string()) period = p->get<std::string>();
            else if (p->is_array() && !p->empty()) period = js_as_str((*p)[0]);
        }
        const QString text = QString::fromStdString(period);
        w["starttime"] = text.left(5).toStdString();
        w["endtime"] = text.right(5).toStdString();
    }
    return w;
}

std::optional<json> light_form(const json& v) {
    json w = {{"cmd", "light"}, {"instruct", "light"}, {"light_type", js_int(v, "type")}};
    const json* periods = member(v, "value_period");
    // Type 1 with a period array becomes three parallel arrays, where lightCheck holds the
    // indices, so three periods give [0,1,2]. Type 0 sends the fixed value, and any other type
    // sends only light_type.
    if (js_int(v, "type") == 1 && periods && periods->is_array()) {
        json times = json::array(), values = json::array(), checks = json::array();
        for (size_t i = 0; i < periods->size(); ++i) {
            times.push_back(js_str((*periods)[i], "time"));
            values.push_back(js_int((*periods)[i], "value"));
            checks.push_back(i);
        }
        w["lightTime"] = times;
        w["value_fixs"] = values;
        w["lightCheck"] = checks;
    } else if (js_int(v, "type") == 0) {
        w["light"] = js_int(v, "value_fix");
    }
    return w;
}

std::optional<json> expend_form(const json& cmd, const json& v) {
    json w;
    // Members are checked in a fixed order, so a value holding both rate_star and param_car is
    // sent as rate_star.
    if (const json* rs = member(v, "rate_star")) {
        w = {{"rate_star", *rs}, {"instruct", "star"}};
    } else if (const json* car = member(v, "param_car")) {
        w = copy_object(v);
        // The nested settings object is merged into the copy, and its members overwrite same-named
        // ones of the outer value.
        if (car->is_object()) w.update(*car);
        w["instruct"] = "param_car";
    } else if (const json* cam = member(v, "param_camera")) {
        // The camera settings travel as members of the form itself.
        w = copy_object(v);
        if (cam->is_object()) w.update(*cam);
        w["instruct"] = "param_camera";
    } else if (member(v, "camera")) {
        w = {{"camera", "camera"}};
    } else {
        return std::nullopt;
    }
    // type comes from the outer command object, not from the expansion value.
    w["type"] = js_str(cmd, "type");
    w["cmd"] = "expend";
    return w;
}

}  // namespace

std::optional<json> cmd_local_to_web(const json& jsCmd) {
    const auto [code, vp] = first_command(jsCmd);
    // Without a recognised command member there is nothing to send.
    if (!vp) return std::nullopt;
    const json& v = *vp;
    switch (code) {
        case 2: return json{{"cmd", "timing"}, {"instruct", "timing"}};
        case 3: {
            json w = {{"cmd", "delete"}, {"instruct", "delete"}};
            // format wins over del_all. Only a plain delete (type 0) carries program ids, as an
            // empty array when del_ids is missing, which send_cmd_fields then refuses.
            if (js_flag(v, "format")) {
                w["type"] = 2;
            } else if (js_flag(v, "del_all")) {
                w["type"] = 1;
            } else {
                w["type"] = 0;
                const json* ids = member(v, "del_ids");
                w["clear_proNo"] = ids ? *ids : json::array();
            }
            return w;
        }
        case 4: return param_dev_form(v);
        case 5: return power_form(v);
        case 6: return light_form(v);
        case 10: {
            json w = copy_object(v);
            w["cmd"] = "param_svr";
            w["instruct"] = "param_svr";
            return w;
        }
        // The sync command's value itself is the sync type.
        case 13: return json{{"cmd", "sync"}, {"instruct", "sync"}, {"type", js_as_int(v)}};
        case 33: {
            json w = copy_object(v);
            w["cmd"] = "upgrade";
            w["instruct"] = "upgrade";
            return w;
        }
        case 88: {
            json w = {{"cmd", "cancel"}};
            // Only the value "alarm" adds an instruct; any other cancel goes up with cmd alone.
            if (js_as_str(v) == "alarm") w["instruct"] = "cancel";
            return w;
        }
        case 96: return expend_form(jsCmd, v);
        case 128: {
            std::string what = js_as_str(v);
            // The value names what to read, so "light" gives instruct "get_light". The value
            // "expend" is replaced by the command object's own "expend" member.
            if (what == "expend") what = js_str(jsCmd, "expend");
            return json{{"cmd", "get"}, {"instruct", "get_" + what}};
        }
        default: return std::nullopt;
    }
}

std::optional<json> cmd_web_to_local(const json& jsWeb) {
    // A reply must be an object with "instruct"; anything else gives nothing.
    if (!jsWeb.is_object() || !js_has(jsWeb, "instruct")) return std::nullopt;
    const std::string instruct = js_str(jsWeb, "instruct");
    const int code = get_type_cmd(instruct);
    static const std::map<int, const char*> names = {{4, "param_dev"},   {5, "power"},       {6, "light"},
                                                     {10, "param_svr"},  {13, "sync"},       {96, "rate_star"},
                                                     {98, "param_car"},  {99, "param_camera"}};
    const auto it = names.find(code);
    // Codes in the table take the local name; any other instruct is used as its own name.
    const std::string name = it != names.end() ? it->second : instruct;
    // Expansion replies (codes 96, 98, 99) are nested under ack.expend beside the reply's type.
    // The others sit directly under ack, as {"ack":{"light":reply}} for code 6.
    if (code == 96 || code == 98 || code == 99)
        return json{{"ack", {{"expend", {{name, jsWeb}, {"type", js_str(jsWeb, "type")}}}}}};
    return json{{"ack", {{name, jsWeb}}}};
}

std::optional<TFormFields> send_cmd_fields(const json& w) {
    TFormFields f;
    // Every field is named "data[key]" and takes the member as text through js_str.
    auto add = [&](const char* key) { f.emplace_back(std::string("data[") + key + "]", js_str(w, key)); };
    auto unsupported = [&] {
        log_write("该指令接口暂不支持:", js_dump(w));
        return std::nullopt;
    };
    const int code = TData_deal_led_tlv::command_code(js_str(w, "cmd"));
    switch (code) {
        // These commands post no data fields.
        case 2:
        case 88:
        case 128: return f;
        case 3: {
            add("type");
            // A delete of chosen programs needs a non-empty clear_proNo, and each id becomes one
            // repeated "data[clear_proNo][]" field. A missing or empty list is logged and refused.
            if (js_int(w, "type") == 0) {
                const json* ids = member(w, "clear_proNo");
                if (!ids || !ids->is_array() || ids->empty()) {
                    log_write("err delete", js_dump(w));
                    return std::nullopt;
                }
                for (const json& id : *ids) f.emplace_back("data[clear_proNo][]", js_as_str(id));
            }
            return f;
        }
        case 4:
            add("width");
            add("height");
            // A senior member marks the param_dev_5 form: senior itself is always sent, and the
            // extended members only when it is set. The short form sends type_scan instead.
            if (js_has(w, "senior")) {
                add("senior");
                if (js_flag(w, "senior"))
                    for (const char* k : {"type_color", "polar_data", "polar_oe", "gray", "background", "trend"}) add(k);
            } else {
                for (const char* k : {"type_color", "polar_data", "polar_oe", "type_scan"}) add(k);
            }
            return f;
        case 5:
            for (const char* k : {"type", "starttime", "endtime"}) add(k);
            return f;
        case 6: {
            add("light_type");
            if (js_int(w, "light_type") == 0) {
                add("light");
                return f;
            }
            const json* checks = member(w, "lightCheck");
            if (!checks || !checks->is_array() || checks->empty()) {
                log_write("err light", js_dump(w));
                return std::nullopt;
            }
            const json* times = member(w, "lightTime");
            const json* values = member(w, "value_fixs");
            auto at = [](const json* a, size_t i) {
                return a && a->is_array() && i < a->size() ? js_as_str((*a)[i]) : std::string();
            };
            // Each period gives three repeated fields in step. lightCheck is sent as the index,
            // and a time or value missing at that index is sent as empty text.
            for (size_t i = 0; i < checks->size(); ++i) {
                f.emplace_back("data[lightCheck][]", std::to_string(i));
                f.emplace_back("data[lightTime][]", at(times, i));
                f.emplace_back("data[value_fixs][]", at(values, i));
            }
            return f;
        }
        case 10:
            for (const char* k : {"ip", "port", "sec_hb"}) add(k);
            return f;
        case 13: add("type"); return f;
        case 33:
            for (const char* k : {"key", "checksum", "model"}) add(k);
            return f;
        case 96: {
            std::string kind;
            // The expansion kind is the first member whose name has an expansion code. rate_star
            // is sent as its JSON text, and param_sensor and param_alarm are accepted with no
            // fields.
            if (w.is_object())
                for (auto it = w.begin(); it != w.end() && kind.empty(); ++it)
                    if (TData_deal_led_tlv::expansion_code(it.key()) != 255) kind = it.key();
            if (kind == "rate_star") {
                add("type");
                f.emplace_back("data[rate_star]", js_dump(w.at("rate_star")));
            } else if (kind == "param_camera") {
                for (const char* k : {"type", "model", "size_pic", "trigger_acc", "trigger_alarm", "trigger_guest",
                                      "trigger_io"})
                    add(k);
            } else if (kind == "camera") {
                add("type");
            } else if (kind != "param_sensor" && kind != "param_alarm") {
                return unsupported();
            }
            return f;
        }
        // Commands without a field layout are logged and give nothing.
        default: return unsupported();
    }
}

}  // namespace sd
