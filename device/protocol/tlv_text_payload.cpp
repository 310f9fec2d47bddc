// Text payload of TLV text items: layout and spacing commands, pieces with
// their colours, and the field codes the device fills in at play time.

#include "device/protocol/tlv.h"

#include "base/codepage.h"
#include "base/log.h"

#include <QDate>
#include <QString>

#include <cstdio>
#include <vector>

namespace sd {

namespace {

using T = TData_deal_led_tlv;

// A placeholder as it appears in the text, and the bytes that take its place in the payload.
struct TField {
    const char* placeholder;
    TBytes code;  // empty: the countdown target text
};

// A field code of the weekday: the device picks one of the seven names.
TBytes week_code() {
    // The seven names follow the five code bytes in code-page form, so the length of the result
    // depends on what to_codepage makes of them.
    TBytes b{6, 0, 6, 2, 7};
    const std::string names = to_codepage(QString::fromUtf8("一二三四五六日"));
    b.insert(b.end(), names.begin(), names.end());
    return b;
}

// Built once, on the first call, and shared by every later call; week_code runs only at that
// point.
const std::vector<TField>& clock_fields() {
    static const std::vector<TField> f = {{"{YYYY}", {6, 4, 0}}, {"{YY}", {6, 2, 0}}, {"{MM}", {6, 2, 1}},
                                          {"{DD}", {6, 2, 2}},   {"{hh}", {6, 2, 3}}, {"{mm}", {6, 2, 4}},
                                          {"{ss}", {6, 2, 5}},   {"{w}", week_code()}};
    return f;
}

const std::vector<TField>& countdown_fields() {
    // {T} is the one entry with an empty code, so field_keys gives it the bytes of the countdown
    // target text. The other entries have fixed codes.
    static const std::vector<TField> f = {{"{T}", {}},           {"{N}", {6, 4, 8}},  {"{NNN}", {6, 3, 8}},
                                          {"{NN}", {6, 2, 8}},   {"{ss}", {6, 2, 11}}, {"{mm}", {6, 2, 10}},
                                          {"{hh}", {6, 2, 9}}};
    return f;
}

const std::vector<TField>& temp_fields() {
    // Unlike the countdown list, {T} here has a fixed code; piece_text picks one list per item
    // code, so the two never meet.
    static const std::vector<TField> f = {{"{H}", {6, 2, 12}}, {"{T}", {6, 0xD2, 13}}, {"{S}", {6, 0x33, 14}}};
    return f;
}

void put_text(TBytes& out, const QString& text) {
    // Only the code-page bytes of the text are appended, with no length or terminator; callers
    // frame them themselves.
    const std::string b = to_codepage(text);
    out.insert(out.end(), b.begin(), b.end());
}

// A placeholder's replacement, found at a position of the text.
struct TReplace {
    QString key;
    // These bytes are written out as they are and never go through the code page.
    TBytes bytes;
};

// The text with every key replaced by its bytes. The text is split at the
// keys and only the literal runs go through the code page: code bytes such as
// 0xD2 are lead bytes there, and trail bytes of the code page can look like
// braces. Earlier keys of the list win at the same position.
void replace_and_convert(const QString& text, const std::vector<TReplace>& keys, TBytes& out) {
    // run gathers literal characters until a key or the end of the text, so each literal stretch
    // is converted in one piece.
    QString run;
    qsizetype i = 0;
    while (i < text.size()) {
        const TReplace* hit = nullptr;
        for (const TReplace& k : keys)
            if (!k.key.isEmpty() && text.mid(i, k.key.size()) == k.key) {
                hit = &k;
                break;
            }
        // No key starts here, so the character joins the literal run and the scan moves on by one.
        if (!hit) {
            run += text[i++];
            continue;
        }
        // The pending run is flushed before the key bytes so the output keeps the order of the
        // text. For example, "A{hh}B" with {hh} mapped to 6 2 3 gives the bytes of "A", then 6 2
        // 3, then the bytes of "B".
        put_text(out, run);
        run.clear();
        out.insert(out.end(), hit->bytes.begin(), hit->bytes.end());
        i += hit->key.size();
    }
    // Flushes the literal text after the last key, or the whole text when no key matched.
    put_text(out, run);
}

// Makes one key per field, in the same order. A field whose code is empty takes the target's
// code-page bytes, which is how the countdown {T} becomes the target text.
std::vector<TReplace> field_keys(const std::vector<TField>& fields, const QString& target) {
    std::vector<TReplace> keys;
    for (const TField& f : fields) {
        TBytes b = f.code;
        if (b.empty()) {
            const std::string t = to_codepage(target);
            b.assign(t.begin(), t.end());
        }
        keys.push_back({QString::fromLatin1(f.placeholder), b});
    }
    return keys;
}

// Decodes the JSON string as UTF-8, using the string's own size.
QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Uses param_timing.target when it is not empty, otherwise today's date as yyyy-MM-dd.
// countdown_param reads that text at fixed offsets.
QString countdown_target(const json& item) {
    const std::string t = js_str(item, "param_timing.target");
    if (!t.empty()) return qstr(t);
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Parses len characters from pos and returns def when they are missing or not a number. For a
// yyyy-MM-dd text, the slices (0,4), (5,2) and (8,2) are the year, month and day.
int64_t number_in(const QString& t, int pos, int len, int64_t def) {
    bool ok = false;
    const int v = t.mid(pos, len).toInt(&ok);
    return ok ? v : def;
}

// Adds a key "{key}" for each info entry, built from its format parts followed by the unit text.
// Entries without a key or without a non-empty format list are skipped, and info that is not an
// array adds nothing. Always returns true.
bool format_keys(const json& info, std::vector<TReplace>& keys) {
    if (!info.is_array()) return true;
    for (const json& e : info) {
        const std::string key = js_str(e, "key");
        const json* fmt = js_get(e, "data.format");
        if (key.empty() || !fmt || !fmt->is_array() || fmt->empty()) continue;
        const int64_t ver = js_int(e, "data.ver"), len = js_int(e, "data.len"), count = js_int(e, "data.count");
        TBytes b;
        for (const json& f : *fmt) {
            const int64_t type = js_int(f, "type");
            // pad is true only when fill_zero is present and equals 0; when fill_zero is missing,
            // the 0x20 bit stays clear.
            const bool pad = js_has(f, "fill_zero") && js_int(f, "fill_zero") == 0;
            if (type == 0) {
                // A type 0 part starts with five code bytes that carry the entry's len and count,
                // then its literal value text.
                b.insert(b.end(), {6, 0, uint8_t(31 - ver), uint8_t(len), uint8_t(count)});
                put_text(b, qstr(js_str(f, "value")));
            } else if (type == 1) {
                // The flags byte holds len in its low bits, plus 0x10 for this part type and 0x20
                // for padding: len 3 with fill_zero 0 gives 0x33.
                b.insert(b.end(), {6, uint8_t((len | 0x10) | (pad ? 0x20 : 0)), uint8_t(31 - ver)});
            } else if (type == 2) {
                // When the format is only a decimal part, a '0' is written before the point, so
                // the result reads "0." followed by the digits.
                if (fmt->size() == 1) b.push_back('0');
                b.insert(b.end(), {'.', 6, uint8_t(len | (pad ? 0x20 : 0)), uint8_t(31 - ver)});
            }
        }
        put_text(b, qstr(js_str(e, "data.unit")));
        // Braces are added around the key here, whereas sensor_keys uses its keys exactly as
        // given.
        keys.push_back({qstr("{" + key + "}"), b});
    }
    return true;
}

// Each entry becomes a key used exactly as written. An entry with no format list becomes its
// data.value_def text. Otherwise each format part becomes an element that starts with byte 7 and a
// two-byte count of the bytes after it. Fails with kErrBadValue when that count cannot fit.
bool sensor_keys(TEncodeCtx& ctx, const json& info, std::vector<TReplace>& keys) {
    if (!info.is_array()) return true;
    for (const json& e : info) {
        const std::string key = js_str(e, "key");
        if (key.empty()) continue;
        const json* fmt = js_get(e, "data.format");
        TBytes b;
        if (!fmt || !fmt->is_array() || fmt->empty()) {
            put_text(b, qstr(js_str(e, "data.value_def")));
            keys.push_back({qstr(key), b});
            continue;
        }
        // These are the digits and count for the whole field; a part uses them only when it has
        // none of its own.
        const int64_t field_len = js_int(e, "data.len"), field_count = js_int(e, "data.count");
        const uint8_t type_sensor = uint8_t(js_int(e, "data.type_sensor"));
        const uint8_t index = uint8_t(js_int(e, "data.index_sensor"));
        bool first = true;
        for (const json& f : *fmt) {
            const int64_t type = js_int(f, "type");
            // A part may carry its own digits and count (an integer and a
            // decimal part of different widths); else the field's apply.
            const int64_t len = js_has(f, "len") ? js_int(f, "len") : field_len;
            const int64_t count = js_has(f, "count") ? js_int(f, "count") : field_count;
            const bool pad = js_has(f, "fill_zero") && js_int(f, "fill_zero") == 0;
            // idx starts as the sensor index, and a type 2 part sets 0x80 on it. The flags use the
            // same len, 0x10 and 0x20 packing as format_keys.
            uint8_t flags = 0, idx = index;
            std::string value;
            if (type == 1) flags = uint8_t((len | 0x10) | (pad ? 0x20 : 0));
            if (type == 2) {
                flags = uint8_t(len | (pad ? 0x20 : 0));
                idx = uint8_t(index | 0x80);
                // The decimal point goes out as literal text before the element, with a leading
                // "0" when the decimal part is the only part.
                put_text(b, fmt->size() == 1 ? QStringLiteral("0.") : QStringLiteral("."));
            }
            if (type == 0) value = to_codepage(qstr(js_str(f, "value")));
            // The sign bits go on the first part only: 0x80 when signed, and 0x40 as well when the
            // plus sign shows. Later parts keep both bits clear.
            if (first && js_flag(e, "data.signed")) {
                flags |= 0x80;
                if (js_flag(e, "data.show_plus")) flags |= 0x40;
            }
            first = false;
            // This counts the bytes after the length: 2, flags, sensor type and index make 4. A
            // type 0 part adds len, count and its value, so a 3-byte value gives 6 + 3 = 9.
            const size_t follow = type == 0 ? 6 + value.size() : 4;
            // The count has to fit the two-byte length written next. Failing here marks ctx and
            // abandons the whole item.
            if (follow > 0xFFFF) return ctx.fail_with(kErrBadValue);
            TStream s;
            write_byte(s, 7);
            write_uint(s, 2, follow);
            s.write(TBytes{2, flags, type_sensor, idx});
            if (type == 0) {
                s.write(TBytes{uint8_t(len), uint8_t(count)});
                s.write(value);
            }
            b.insert(b.end(), s.data.begin(), s.data.end());
        }
        put_text(b, qstr(js_str(e, "data.unit")));
        keys.push_back({qstr(key), b});
    }
    return true;
}

// Piece text for an item code.
bool piece_text(TEncodeCtx& ctx, int code, const json& item, const QString& text, TBytes& out) {
    // Code 17 writes no text. Codes 18, 19 and 20 use the clock, countdown and temperature fields,
    // 30 uses sensor keys and 31 format keys. Any other code writes the text as it is. Only code
    // 30 can fail.
    switch (code) {
    case 17:
        return true;
    case 18:
        replace_and_convert(text, field_keys(clock_fields(), {}), out);
        return true;
    case 19:
        replace_and_convert(text, field_keys(countdown_fields(), countdown_target(item)), out);
        return true;
    case 20:
        replace_and_convert(text, field_keys(temp_fields(), {}), out);
        return true;
    case 30: {
        std::vector<TReplace> keys;
        // When info_format is missing, keys stays empty and the text goes out as literal text.
        if (const json* info = js_get(item, "info_format"); info && !sensor_keys(ctx, *info, keys)) return false;
        replace_and_convert(text, keys, out);
        return true;
    }
    case 31: {
        std::vector<TReplace> keys;
        // format_keys always returns true, so its result is not checked.
        if (const json* info = js_get(item, "info_format")) format_keys(*info, keys);
        replace_and_convert(text, keys, out);
        return true;
    }
    default:
        put_text(out, text);
        return true;
    }
}

void put_color(TBytes& out, int64_t c) {
    // Writes the low three bytes, lowest first: 0x123456 gives 56 34 12. Any higher bits are
    // dropped.
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t((c >> 8) & 0xFF));
    out.push_back(uint8_t((c >> 16) & 0xFF));
}

bool countdown_param(const json& item, TBytes& out) {
    const QString t = countdown_target(item);
    // Reserve is on when isReserve is absent as well as when it is set.
    const bool reserve = !js_has(item, "param_timing.isReserve") || js_flag(item, "param_timing.isReserve");
    // Each part falls back on its own when its slice is not a number. For example, a target of
    // "2030" keeps the year 2030 and falls back to month 1 and day 1.
    const int64_t year = number_in(t, 0, 4, 2000), month = number_in(t, 5, 2, 1), day = number_in(t, 8, 2, 1);
    TStream s;
    // With reserve, the date is framed by the bytes 7 8 0 3 and followed by 23 59 59. Without it,
    // the date follows the single byte 5 and is followed by 0 0 0.
    if (reserve) s.write(TBytes{7, 8, 0, 3});
    else write_byte(s, 5);
    // The year is masked to the two bytes of its field.
    write_uint(s, 2, uint64_t(year & 0xFFFF));
    write_byte(s, uint8_t(month));
    write_byte(s, uint8_t(day));
    if (reserve) s.write(TBytes{23, 59, 59});
    else s.write(TBytes{0, 0, 0});
    out.insert(out.end(), s.data.begin(), s.data.end());
    return true;
}

uint8_t speech_level(int64_t v) {
    static const uint8_t levels[9] = {1, 13, 25, 38, 50, 53, 75, 88, 100};
    // Values outside 1..9 are clamped before the table lookup, so 0 gives level 1 and 12 gives
    // level 100.
    if (v < 1) v = 1;
    if (v > 9) v = 9;
    return levels[v - 1];
}

bool speech_param(TEncodeCtx& ctx, int type_audio, const json& item, TBytes& out) {
    // The spoken text is audio when that key is present, otherwise the list_text texts joined
    // without separators, otherwise text.
    QString spoken;
    if (js_has(item, "audio")) {
        spoken = qstr(js_str(item, "audio"));
    } else if (const json* list = js_get(item, "list_text"); list && list->is_array() && !list->empty()) {
        for (const json& e : *list) spoken += qstr(js_str(e, "text"));
    } else {
        spoken = qstr(js_str(item, "text"));
    }
    const json* pa = js_get(item, "param_audio");
    const bool have = pa && pa->is_object();
    const json empty = json::object();
    // When param_audio is missing, a refers to an empty object, so the count_play and type_num
    // reads fall back to their defaults.
    const json& a = have ? *pa : empty;
    const int64_t hint = have ? js_int(a, "hint") : 0, speaker = have ? js_int(a, "speaker") : 0;
    const int64_t speed = have ? js_int(a, "speed") : 6, volume = have ? js_int(a, "volume") : 8;
    const int64_t tone = have ? js_int(a, "tone") : 6;
    const int64_t count = js_int(a, "count_play", 1);
    const int type = type_audio;
    TStream s;
    if (type != 0) {
        const std::string text = to_codepage(spoken);
        // total counts the 3 lead-in bytes (7 and the length), the 9 fixed bytes and the text, and
        // the length field holds total - 3. A 10-byte text gives 22 and a length of 19.
        const size_t total = 12 + text.size();
        if (total - 3 > 0xFFFF) return ctx.fail_with(kErrBadValue);
        write_byte(s, 7);
        write_uint(s, 2, total - 3);
        s.write(TBytes{0, uint8_t(count), uint8_t(type), speech_level(volume),
                       uint8_t(js_int(a, "type_num", 1)), speech_level(tone), speech_level(speed), 0, 2});
        s.write(text);
    } else {
        static const int speakers[6] = {3, 51, 52, 53, 54, 55};
        // Speakers 0 to 5 map through the table; any other value uses 3.
        const int sp = speaker >= 0 && speaker <= 5 ? speakers[speaker] : 3;
        QString sound;
        // Hints from 1 to 899 add a sound tag numbered hint + 100, so hint 5 gives [x1]sound105.
        if (hint > 0 && hint < 900) sound = QStringLiteral("[x1]sound%1").arg(hint + 100);
        // The seven '0' characters reserve room for the header written below. Volume, speed and
        // tone go into the tags as given, without passing through speech_level.
        const QString t = QStringLiteral("0000000%1[m%2][v%3][s%4][t%5]")
                              .arg(sound)
                              .arg(sp)
                              .arg(volume)
                              .arg(speed)
                              .arg(tone) +
                          spoken;
        std::string b = to_codepage(t);
        if (b.size() - 3 > 0xFFFF) return ctx.fail_with(kErrBadValue);
        // n is the count of bytes after the three lead-in bytes, and it goes into the header low
        // byte first.
        const size_t n = b.size() - 3;
        const char head[7] = {7, char(n & 0xFF), char(n >> 8), 0, char(uint8_t(count)), char(type), 0};
        // Overwrites the first seven bytes with the header; the size does not change, so n still
        // matches.
        b.replace(0, 7, head, 7);
        s.write(b);
    }
    out.insert(out.end(), s.data.begin(), s.data.end());
    return true;
}

// Returns 1 for "center", 2 for the given far side ("right" or "bottom"), and 0 for anything else,
// including an empty string.
int align_code(const std::string& a, const char* second) {
    if (a == "center") return 1;
    if (a == second) return 2;
    return 0;
}

}  // namespace

// Clears out, then writes the parameters for codes 19 and 22, the alignment and rotation commands,
// and the spacing commands. After those comes one piece per list_text entry, or a single piece for
// the item itself. A false return leaves a partial payload in out.
bool TData_deal_led_tlv::build_text_bin(TEncodeCtx& ctx, const TProgramOptions& opt, const json& item, int code,
                                        TBytes& out) {
    out.clear();
    if (code == 19 && !countdown_param(item, out)) return false;
    if (code == 22 && !speech_param(ctx, opt.type_audio, item, out)) return false;

    const int h = align_code(js_str(item, "align_horizontal"), "right");
    const int v = align_code(js_str(item, "align_vertical"), "bottom");
    // Turns the rotation into quarter turns, normalised so negative angles work: -90 becomes 270,
    // which gives 3.
    const int r = int(((js_int(item, "rotate") % 360) + 360) % 360 / 90);
    if (r == 0) {
        out.insert(out.end(), {3, 1, uint8_t(h), 3, 0, uint8_t(v)});
    } else {
        // When the text is rotated, the horizontal and vertical alignment swap places and the
        // quarter-turn count follows. Three quarter turns add one extra command.
        out.insert(out.end(), {3, 1, uint8_t(v), 3, 0, uint8_t(h), 2, uint8_t(r)});
        if (r == 3) out.insert(out.end(), {3, 2, 1});
    }
    // A spacing command is written only when its value is nonzero, and the value is cut down to
    // one byte.
    if (const int64_t sl = js_int(item, "space_line")) out.insert(out.end(), {4, 0, uint8_t(sl)});
    if (const int64_t sf = js_int(item, "space_font")) out.insert(out.end(), {4, 1, uint8_t(sf)});

    const int64_t bg = js_int(item, "color_bg");
    int64_t color = js_int(item, "color", 255);
    const json* list = js_get(item, "list_text");
    // Every piece repeats both colours ahead of its own text.
    auto piece = [&](const json& src) {
        out.push_back(0);
        put_color(out, color);
        put_color(out, bg);
        return piece_text(ctx, code, item, qstr(js_str(src, "text")), out);
    };
    if (list && list->is_array() && !list->empty()) {
        for (const json& e : *list) {
            // An entry's colour stays in force for the entries after it.
            if (js_has(e, "color")) color = js_int(e, "color");
            if (!piece(e)) return false;
        }
    } else if (!piece(item)) {
        return false;
    }
    return true;
}

}  // namespace sd
