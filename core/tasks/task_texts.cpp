/*
 * Turns task states, command codes, device error codes and device replies into display text
 * through the language document; each lookup passes a key and a built-in Chinese fallback.
 * show_cmd names a command from its low seven bits and adds a get or set word unless the command
 * is plain. get_cmd_ex recovers the variant of a setting command from its JSON document, using the
 * same variant numbers that show_cmd indexes. show_ret_get parses a read reply and formats it by
 * command code, using the helpers in the second anonymous namespace.
 */
#include "core/tasks/task_texts.h"

#include "base/json.h"
#include "core/language/language.h"
#include "core/tree/tree_texts.h"

#include <climits>

namespace sd {

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// An index outside 0..INT_MAX cannot be passed on as an int, so the fallback is returned without
// asking the language; for example, a size_pic of -1 from a reply yields the given fallback
// directly.
QString setting(const TLanguage& l, const char* key, int64_t index, const char* zh) {
    if (index < 0 || index > INT_MAX) return u8(zh);
    return l.get_setting_by_index(u8(key), u8(zh), int(index));
}
QString pub(const TLanguage& l, const char* key, const char* zh) { return l.get_public(u8(key), u8(zh)); }
QString cmd(const TLanguage& l, const char* key, const char* zh) { return l.get_cmd(u8(key), u8(zh)); }
QString message(const TLanguage& l, const char* key, const char* zh) { return l.get_message(u8(key), u8(zh)); }

QString str(const json& v, const char* key) { return QString::fromStdString(js_str(v, key)); }

// A value as text: numbers and strings as they are, anything else as JSON.
QString as_text(const json& v) {
    // Booleans also take the js_as_str path; arrays, objects and null are dumped as JSON text.
    if (v.is_string() || v.is_number() || v.is_boolean()) return QString::fromStdString(js_as_str(v));
    return QString::fromStdString(js_dump(v));
}

// Device passwords are not shown (task lists are kept and saved).
const QString kHidden = QStringLiteral("******");

// An absent or empty field gives an empty text, so a missing password is not shown as masked; any
// non-empty password becomes the fixed mask whatever its length.
QString hidden(const json& v, const char* key) { return js_str(v, key).empty() ? QString() : kHidden; }

}  // namespace

// States 0 down to -8 index the fallback table by their negation, so -3 picks entry 3 and setting
// index 3, and 255 uses index 9. Every other value, including progress 1 to 99, is printed as a
// percentage: 42 gives "42%", and so do values outside those ranges.
QString show_state_task(const TLanguage& l, int64_t state) {
    static const char* const zh[] = {"成功", "发送中", "待发送", "失败", "超时", "待审查", "连接异常", "发送失败", "放弃"};
    if (state <= 0 && state >= -8) return setting(l, "state", -state, zh[-state]);
    if (state == 255) return setting(l, "state", 9, "未定义");
    return QString::number(state) + QStringLiteral("%");
}

// The low seven bits choose the command and bit 7 marks a read; for example, 0x86 is a read of
// code 6 and gives the get word followed by the brightness text. Plain commands return their text
// alone, and all others get the get or set prefix, so an unknown code yields just the prefix.
QString show_cmd(const TLanguage& l, int type_cmd, int type_param) {
    const int code = type_cmd & 0x7F;
    const bool read = (type_cmd & kReadMark) != 0;
    bool plain = false;
    QString text;
    switch (code) {
    case 2: plain = true; text = cmd(l, "timing", "校时"); break;
    case 3: {
        static const char* const zh[] = {"清屏", "清除指定节目", "格式化屏"};
        plain = true;
        // A type_param outside 0..2 leaves the text empty, and because the command is plain the
        // result is empty.
        if (type_param >= 0 && type_param <= 2) text = setting(l, "delete", type_param, zh[type_param]);
        break;
    }
    case 4: text = cmd(l, "param_dev", "屏参"); break;
    case 5:
        // A read of code 5 is not plain and gets the get prefix; a write names the chosen power
        // variant directly.
        if (read) {
            text = cmd(l, "power", "开关屏");
        } else {
            static const char* const zh[] = {"立即关屏", "立即开屏", "定时开关屏"};
            plain = true;
            if (type_param >= 0 && type_param <= 2) text = setting(l, "power", type_param, zh[type_param]);
        }
        break;
    case 6: text = cmd(l, "light", "亮度"); break;
    case 7: text = cmd(l, "param_gprs", "gprs参数"); break;
    case 8: text = cmd(l, "param_net", "网口参数"); break;
    case 9: text = cmd(l, "param_wifi", "wifi参数"); break;
    case 10:
        // type_param 0 and 1 name the mode itself; any other value names the server parameters.
        text = type_param == 0   ? pub(l, "model_local", "局域网模式")
               : type_param == 1 ? pub(l, "model_svr", "服务器模式")
                                 : cmd(l, "param_svr", "服务器参数");
        break;
    case 11: text = cmd(l, "part_update", "刷新天气"); break;
    case 13: text = cmd(l, "sync", "同步"); break;
    case 32: plain = true; text = cmd(l, "set_id", "设置设备id"); break;
    case 33: plain = true; text = cmd(l, "upgrade", "升级"); break;
    case 34: text = cmd(l, "play_list", "节目排期"); break;
    // The command has a name only when the low nibble of type_param is 1; otherwise only the
    // prefix remains.
    case 44: text = (type_param & 0x0F) == 1 ? QStringLiteral("IMSI") : QString(); break;
    case 81: text = cmd(l, "param_timing", "时钟参数"); break;
    case 82: plain = true; text = cmd(l, "dispatch", "调度节目"); break;
    case 85: text = cmd(l, "baudrate", "波特率"); break;
    case 88:
        plain = true;
        // Any other type_param leaves the text empty, and the plain result is empty.
        if (type_param == 1) text = cmd(l, "cancel_insert", "撤销插播");
        else if (type_param == 2) text = cmd(l, "cancel_alarm", "撤销警报");
        break;
    case 89: text = cmd(l, "delay_start", "延迟启动"); break;
    case 90: text = cmd(l, "show_dev", "屏显示设备信息"); break;
    case 91: text = cmd(l, "param_upload", "上传参数"); break;
    case 92: text = cmd(l, "param_inspect", "巡检参数"); break;
    case 93: text = cmd(l, "param_status_led", "状态屏参数"); break;
    case 96: text = cmd(l, "rate_star", "星级评价"); break;
    case 98: text = cmd(l, "param_car", "车载参数"); break;
    case 99: text = cmd(l, "param_camera", "摄像头参数"); break;
    case 100: plain = true; text = cmd(l, "camera", "拍照"); break;
    case 103: text = cmd(l, "param_sensor", "传感器参数"); break;
    case 105: text = cmd(l, "alarm", "警报"); break;
    case 127: plain = true; text = cmd(l, "test", "测试"); break;
    default: break;
    }
    if (plain) return text;
    return (read ? pub(l, "get", "获取") : pub(l, "set", "设置")) + text;
}

// Only codes 3, 5 and 88 have variants; any other code, or data that is not a JSON object, gives
// kNoVariant with params empty. For code 3, format takes precedence over del_all; otherwise the
// variant is 1 and params holds the dumped del_ids, or empty if absent.
int get_cmd_ex(int type_cmd, const std::string& data, std::string& params) {
    // Cleared first so that no early return leaves a value from an earlier call.
    params.clear();
    if (type_cmd != 3 && type_cmd != 5 && type_cmd != 88) return kNoVariant;
    const auto doc = js_parse(data);
    if (!doc || !doc->is_object()) return kNoVariant;
    switch (type_cmd) {
    case 3: {
        if (js_flag(*doc, "cmd.delete.format")) return 2;
        if (js_flag(*doc, "cmd.delete.del_all")) return 0;
        const json* ids = js_get(*doc, "cmd.delete.del_ids");
        params = ids ? js_dump(*ids) : std::string();
        return 1;
    }
    case 5: {
        const int64_t t = js_int(*doc, "cmd.power.type");
        // Only power types 0 to 254 are returned; anything else, including a missing type read as
        // whatever js_int yields out of range, becomes kNoVariant.
        return t >= 0 && t < kNoVariant ? int(t) : kNoVariant;
    }
    // For code 88, any cancel value other than "alarm", including a missing one, is variant 1.
    default: return js_str(*doc, "cmd.cancel") == "alarm" ? 2 : 1;
    }
}

// Zero means no error and yields an empty text. A code found in the table uses its key and
// fallback, and any other code maps to the ACK_Undefine text. The search is linear, so a
// duplicated code would resolve to its first row.
QString show_err(const TLanguage& l, int64_t errcode) {
    struct Err { int64_t code; const char* key; const char* zh; };
    static const Err errs[] = {
        {1, "ACK_BIN_ERR_CMD_Out", "指令错误"},
        {2, "ACK_BIN_ERR_Pkt_len", "包长度错误"},
        {3, "ACK_BIN_ERR_RangeErr", "参数设置超范围"},
        {4, "ACK_BIN_ERR_PlayIndexErr", "节目编号错误"},
        {5, "ACK_BIN_ERR_PlayTimeErr", "节目时段错误"},
        {6, "ACK_BIN_ERR_PlayAreaErr", "节目分区错误"},
        {7, "ACK_BIN_ERR_PlayAttriErr", "节目属性错误"},
        {8, "ACK_BIN_ERR_PlayAttriAddrErr", "节目属性地址错误"},
        {9, "ACK_BIN_ERR_PlayAttriExistErr", "节目属性不存在"},
        {10, "ACK_BIN_ERR_PlayUserIDErr", "节目流水号和用户ID不一致"},
        {11, "ACK_BIN_ERR_ItemIndexErr", "播放项指示超范围"},
        {12, "ACK_BIN_ERR_ItemAddrErr", "播放项地址重复"},
        {13, "ACK_BIN_ERR_ItemAddrSaveErr", "播放项地址保存错误"},
        {14, "ACK_BIN_ERR_ItemSizeErr", "播放项过大"},
        {15, "ACK_BIN_ERR_BagNumErr", "数据包号错误"},
        {16, "ACK_BIN_ERR_BagExistErr", "数据包已存在"},
        {17, "ACK_BIN_ERR_UpdateBagErr", "升级包错误"},
        {18, "ACK_BIN_ERR_NoValidItemAddr", "存储空间已满"},
        {19, "ACK_BIN_ERR_CMDIDError", "指令ID不符"},
        {65, "ACK_TLV_ERR_CMD_Out", "指令不支持"},
        {66, "ACK_TLV_ERR_Checksum", "校验码错误"},
        {67, "ACK_TLV_ERR_Tag", "未知tag"},
        {68, "ACK_TLV_ERR_ID_Out", "id(节目/分区/播放项)超出"},
        {69, "ACK_TLV_ERR_Param_Out", "屏参不支持"},
        {70, "ACK_TLV_ERR_Pkt_Out", "数据包过长"},
        {71, "ACK_TLV_ERR_ID_Invalid", "id(节目/分区/播放项)无效"},
        {72, "ACK_TLV_ERR_IO_Invalid", "io无效"},
        {73, "ACK_TLV_ERR_Tag_Property", "TAG中的属性参数非法"},
        {128, "ACK_BIN_ERR_NewVersion", "程序已是最新版本"},
        {129, "ACK_BIN_ERR_Invild_model", "升级程序和卡型号不匹配"},
        {130, "ACK_BIN_ERR_Unexist_res", "资源不存在"},
        {131, "ACK_BIN_Out_except_err_load", "请求资源异常"},
        {254, "ACK_TIMEOUT", "超时"},
        {255, "ACK_Unknown", "未知错误"},
    };
    if (errcode == 0) return {};
    for (const Err& e : errs)
        if (e.code == errcode) return l.get_err(u8(e.key), u8(e.zh));
    return l.get_err(QStringLiteral("ACK_Undefine"), u8("未定义错误"));
}

namespace {

// Shared by the GPRS, network and Wi-Fi replies when they also carry ip_svr; formats the server
// address, port and heartbeat seconds.
QString server_part(const TLanguage& l, const json& v) {
    return format_text(message(l, "ret_get_param_svr_v4", "服务器ip:%s,端口:%d,心跳:%ds"),
                       {str(v, "ip_svr"), js_int(v, "port_svr"), js_int(v, "sec_hb")});
}

QString ret_param_dev(const TLanguage& l, const json& v) {
    // OE polarity accepts 0, 1 and 2, and any other value leaves that field empty; data polarity
    // below reads as high for any non-zero value.
    const int64_t oe = js_int(v, "polar_oe");
    const QString oe_text = oe == 0   ? setting(l, "polarity", 0, "低")
                            : oe == 1 ? setting(l, "polarity", 1, "高")
                            : oe == 2 ? pub(l, "none", "无")
                                      : QString();
    const QString data_pol = js_int(v, "polar_data") != 0 ? setting(l, "polarity", 1, "高") : setting(l, "polarity", 0, "低");
    const int64_t type_scan = js_int(v, "type_scan");
    // Bits 4 to 11 of type_scan give the scan count, with 0 read as 16; for example, type_scan
    // 0x23 gives n = 2 and, in the older form, the text "3/2".
    int64_t n = (type_scan >> 4) & 0xFF;
    if (n == 0) n = 16;
    QString scan;
    // A reply with data_out uses the newer form: a no-decoder word when decoder is 0, then the
    // count. Other replies show the low nibble, a slash and the count; the double modulo keeps the
    // nibble in 0..15 even for a negative type_scan.
    if (v.contains("data_out"))
        scan = (js_int(v, "decoder") == 0 ? pub(l, "no_decoder", "无译码器") : QString()) + QString::number(n);
    else
        scan = QString::number(((type_scan % 16) + 16) % 16) + QStringLiteral("/") + QString::number(n);
    return format_text(message(l, "ret_get_param_dev", "宽:%d,高:%d,数据极性:%s,oe极性:%s,%s,%s扫"),
                       {js_int(v, "width"), js_int(v, "height"), data_pol, oe_text,
                        show_color_gray(l, js_int(v, "type_color"), js_int(v, "gray")), scan});
}

QString ret_light(const TLanguage& l, const json& v) {
    // Type 0 shows the fixed value; any other type lists the periods, and a missing or non-array
    // value_period gives an empty text.
    if (js_int(v, "type") == 0)
        return setting(l, "light", 0, "固定亮度") + QStringLiteral(":") + str(v, "value_fix");
    const json* periods = js_get(v, "value_period");
    if (!periods || !periods->is_array()) return {};
    const QString tmpl = message(l, "ret_get_light", "时间:%s,亮度:%d ");
    QString list;
    for (const json& p : *periods) list += format_text(tmpl, {str(p, "time"), js_int(p, "value")});
    // The template ends in a space, so chop removes the trailing one after the last period; with
    // no periods the empty list stays empty.
    list.chop(1);
    return setting(l, "light", 1, "定时亮度") + QStringLiteral(":[") + list + QStringLiteral("]");
}

QString ret_param_car(const TLanguage& l, const json& v) {
    const QString t = format_text(
        message(l, "ret_get_param_car", "acc延迟:%d,报警触发极性:%d,有客触发极性:%d,io触发极性:%d"),
        {js_int(v, "delay_acc"), js_int(v, "trigger_alarm"), js_int(v, "trigger_guest"), js_int(v, "trigger_io")});
    struct Side { const char* key; const char* align; int index; const char* align_zh; bool width; };
    static const Side sides[] = {
        {"offset_x", "align_horizental", 0, "居左", true},
        {"offset_y", "align_vertical", 0, "居上", false},
        {"w_extend", "align_horizental", 2, "居右", true},
        {"h_extend", "align_vertical", 2, "居下", false},
    };
    // Only the first side with a positive value is reported, checked as left offset, top offset,
    // width extension, then height extension; if none is positive the text holds only the trigger
    // settings.
    for (const Side& s : sides) {
        const int64_t value = js_int(v, s.key);
        if (value <= 0) continue;
        const QString label = s.width ? pub(l, "width", "宽") : pub(l, "height", "高");
        return pub(l, "expend_screen", "扩展屏") + setting(l, s.align, s.index, s.align_zh) + QStringLiteral(",") +
               label + QStringLiteral(":") + QString::number(value) + QStringLiteral(",") + t;
    }
    return t;
}

QString ret_param_camera(const TLanguage& l, const json& v) {
    const QString model = str(v, "model");
    QString c;
    // The extra field depends on the model, compared case-insensitively: VC0706 adds the
    // compression ratio, and zzyy adds quality, shown as better for any value other than "0".
    // Other models add nothing.
    if (model.compare(QStringLiteral("VC0706"), Qt::CaseInsensitive) == 0)
        c = QStringLiteral(",") + pub(l, "ratio_compress", "压缩率") + QStringLiteral(":") + str(v, "ratio_compress");
    else if (model.compare(QStringLiteral("zzyy"), Qt::CaseInsensitive) == 0)
        c = QStringLiteral(",") + pub(l, "quality", "质量") + QStringLiteral(":") +
            (js_str(v, "quality") != "0" ? pub(l, "better", "更好") : pub(l, "good", "好"));
    return format_text(message(l, "ret_get_param_camera", "acc触发:%d,报警触发:%d,有客触发:%d,io触发:%d,尺寸:%s"),
                       {js_int(v, "trigger_acc"), js_int(v, "trigger_alarm"), js_int(v, "trigger_guest"),
                        js_int(v, "trigger_io"), setting(l, "size_pic", js_int(v, "size_pic"), "unknown")}) +
           c;
}

// Expects an array and returns empty otherwise. Every sensor ends with a semicolon, the last
// included. The register is cut to 16 bits and shown as low byte then high byte, so 0x0102 gives
// 2, then 1.
QString ret_sensors(const TLanguage& l, const json& v) {
    if (!v.is_array()) return {};
    const QString tmpl = message(l, "ret_get_sensor", "类型:%s,地址:%d,寄存器:%d,%d");
    QString out;
    for (const json& s : v) {
        const int64_t reg = js_int(s, "register") & 0xFFFF;
        out += format_text(tmpl, {setting(l, "sensor", js_int(s, "type"), "unknown"), js_int(s, "addr"), reg & 0xFF,
                                  reg >> 8}) +
               QStringLiteral(";");
    }
    return out;
}

}  // namespace

// Empty data, data that does not parse, and any code without a case are returned as received; code
// 105 and an unknown power type give empty text. cmd_code must come without the read mark, or no
// case matches.
QString show_ret_get(const TLanguage& l, int cmd_code, const std::string& data) {
    const QString raw = QString::fromStdString(data);
    if (data.empty()) return raw;
    const auto parsed = js_parse(data);
    if (!parsed) return raw;
    const json& v = *parsed;
    const QString comma = QStringLiteral(",");
    switch (cmd_code) {
    case 4: return ret_param_dev(l, v);
    case 5: {
        const int64_t t = js_int(v, "type");
        if (t == 0) return setting(l, "power", 0, "关屏");
        if (t == 1) return setting(l, "power", 1, "开屏");
        if (t == 2) return setting(l, "power", 2, "定时开关屏") + QStringLiteral(":") + str(v, "period");
        return {};
    }
    case 6: return ret_light(l, v);
    case 7: {
        QString s = QStringLiteral("apn:") + str(v, "apn");
        // The user part, with its masked password, appears only when a user name is set.
        if (!js_str(v, "user").empty())
            s += comma + format_text(message(l, "ret_get_param_gprs", "用户:%s,密码:%s"), {str(v, "user"), hidden(v, "pwd")});
        if (v.contains("ip_svr")) s += comma + server_part(l, v);
        return s;
    }
    case 8: {
        QString s;
        // A non-zero type means dynamic addressing and shows only that word; type 0 lists the
        // fixed addresses.
        if (js_int(v, "type") != 0)
            s = pub(l, "dynamic", "动态") + QStringLiteral("ip");
        else
            s = format_text(message(l, "ret_get_param_net", "%sip:%s,设备端口:%d,服务器端口:%d,子网掩码:%s,网关:%s,DNS:%s"),
                            {pub(l, "fixed", "固定"), str(v, "ip"), js_int(v, "port_udp_dev"), js_int(v, "port_udp_svr"),
                             str(v, "mask"), str(v, "gateway"), str(v, "dns")});
        if (v.contains("ip_svr")) s += comma + server_part(l, v);
        return s;
    }
    case 9: {
        QString s = format_text(message(l, "ret_get_param_wifi", "%s模式,wifi:%s,密码:%s"),
                                {js_int(v, "type") != 0 ? pub(l, "sta", "站点") : pub(l, "ap", "热点"), str(v, "user"),
                                 hidden(v, "pwd")});
        if (v.contains("ip_svr")) s += comma + server_part(l, v);
        return s;
    }
    case 10:
        return format_text(message(l, "ret_get_param_svr", "ip:%s,端口:%d,心跳:%ds,%s模式"),
                           {str(v, "ip"), js_int(v, "port"), js_int(v, "sec_hb"),
                            js_int(v, "open") == 1 ? pub(l, "server", "服务器") : pub(l, "local", "局域网")});
    // The whole reply is the value: 1 shows open and any other value shows closed.
    case 13: return js_as_int(v) == 1 ? pub(l, "open", "打开") : pub(l, "close", "关闭");
    // Uses the raw text rather than the parsed value, so a reply sent as a JSON string keeps its
    // quotes.
    case 44: return QStringLiteral("imsi:") + raw;
    case 81:
        return format_text(message(l, "ret_get_param_timing", "时区:%s,间隔:%ss"), {str(v, "timezone"), str(v, "interval")});
    case 85: return cmd(l, "baudrate", "波特率") + QStringLiteral(":") + as_text(v);
    case 89: return cmd(l, "delay_start", "启动延迟") + QStringLiteral(":") + as_text(v);
    case 91: return pub(l, "interval", "间隔") + QStringLiteral(":") + str(v, "interval");
    case 92:
        // An interval of zero means inspection is off.
        if (js_int(v, "interval") != 0) return pub(l, "interval", "间隔") + QStringLiteral(":") + str(v, "interval");
        return pub(l, "close", "关闭");
    case 97:
        return format_text(message(l, "ret_get_rate_star", "星级:%d,io极性:%d"), {js_int(v, "rate_star"), js_int(v, "polar_io")});
    case 98: return ret_param_car(l, v);
    case 99: return ret_param_camera(l, v);
    case 103: return ret_sensors(l, v);
    case 105: return {};
    default: return raw;
    }
}

QString show_pgm_state(const TLanguage& l, int state, const QString& msg) {
    switch (state) {
    case 1: return setting(l, "state_pgm", 0, "未审核");
    case 2: return setting(l, "state_pgm", 1, "通过");
    // State 3 shows the server's message when one is given, otherwise the rejected text; states
    // other than 1 to 3 give empty text.
    case 3: return msg.isEmpty() ? setting(l, "state_pgm", 2, "拒绝") : msg;
    default: return {};
    }
}

}  // namespace sd
