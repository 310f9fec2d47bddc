/*
 * Reads and writes the editor's per-item and composite properties as JSON values, each looked up
 * by key. get_item and put_item choose a branch by the element's dynamic type or its FItemType.
 * They hand audio fields, rich formats and borders to helpers, and the member_* readers check one
 * member of an object into a local variable. Every setter checks all members into locals before it
 * assigns any of them. Accepted rich, dial, clock-text, sensor and crop changes then call
 * buildFormat, as does a border whose size changed.
 */
#include "core/editor_run/editor_props.h"

#include "core/editor_run/editor_control.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_border.h"
#include "program/model/led_program.h"
#include "program/model/text_attr.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace sd::editor_props {

namespace {

// The same format prints a timing's target and parses it back, so a value from rich_get can go
// straight back into rich_put.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

std::string str(const QString& s) { return s.toStdString(); }

// A JSON boolean is taken as is. Any other value counts as true when js_as_int reads it as
// non-zero, so both 1 and true set a flag and 0 clears it.
bool flag(const json& v) { return v.is_boolean() ? v.get<bool>() : js_as_int(v) != 0; }

// Only a number or numeric text is taken; objects, arrays, booleans and null fail at once.
bool int_in(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number() && !v.is_string()) return false;
    // The second argument, lo - 1, is just below the range, so if js_as_int gives it back the
    // check below refuses the value. Example: lo 1, hi 9 and a value of 10 leave out at 10 and
    // return false.
    out = js_as_int(v, lo - 1);
    return out >= lo && out <= hi;
}

// A member of an object value: present and a number (or numeric text) in range.
bool member_in(const json& v, const char* key, int64_t lo, int64_t hi, int64_t& out) {
    const json* m = js_get(v, key);
    return m && int_in(*m, lo, hi, out);
}

// A missing member fails. A present one always succeeds because flag converts it, so a non-boolean
// is never refused here.
bool member_flag(const json& v, const char* key, bool& out) {
    const json* m = js_get(v, key);
    if (!m) return false;
    out = flag(*m);
    return true;
}

// A non-empty text member.
bool member_text(const json& v, const char* key, QString& out) {
    const json* m = js_get(v, key);
    if (!m || !m->is_string()) return false;
    out = QString::fromStdString(m->get<std::string>());
    // out keeps the untrimmed text even when it is blank, but the caller gets false, so a value
    // made only of spaces is refused.
    return !out.trimmed().isEmpty();
}

bool member_real(const json& v, const char* key, double lo, double hi, double& out) {
    const json* m = js_get(v, key);
    if (!m || !m->is_number()) return false;
    out = m->get<double>();
    // NaN and infinities are rejected before the range test; integers pass too, since is_number
    // covers them.
    return std::isfinite(out) && out >= lo && out <= hi;
}

// Each audio key maps to one field. An unknown key gives null, which get_item passes on as the
// answer.
json audio_get(const TLEDText_audio& a, const std::string& key) {
    if (key == "speaker") return a.FSpeaker;
    if (key == "hint_voice") return a.FHintVoice;
    if (key == "speak_speed") return a.FSpeakSpeed;
    if (key == "volume") return a.FVolume;
    if (key == "tone") return a.FTone;
    if (key == "play_count") return a.FPlayCount;
    if (key == "synchronous") return a.FbSynchronous;
    return nullptr;
}

bool audio_put(TLEDText_audio& a, const std::string& key, const json& v) {
    // Each row holds an integer field's key, its inclusive range and a pointer to the member, so
    // all rows share one check-and-store loop.
    struct Field {
        const char* key;
        int lo, hi;
        int TLEDText_audio::*member;
    };
    static const Field fields[] = {
        {"speaker", 0, 5, &TLEDText_audio::FSpeaker},       {"hint_voice", 0, 99, &TLEDText_audio::FHintVoice},
        {"speak_speed", 1, 9, &TLEDText_audio::FSpeakSpeed}, {"volume", 1, 9, &TLEDText_audio::FVolume},
        {"tone", 1, 9, &TLEDText_audio::FTone},              {"play_count", 1, 255, &TLEDText_audio::FPlayCount},
    };
    // The one boolean field is not in the table and never fails, since flag accepts any value.
    if (key == "synchronous") {
        a.FbSynchronous = flag(v);
        return true;
    }
    for (const Field& f : fields) {
        if (key != f.key) continue;
        int64_t n = 0;
        // An out-of-range value returns before the member is written. Example: "volume" 0 is below
        // 1 and leaves FVolume unchanged.
        if (!int_in(v, f.lo, f.hi, n)) return false;
        a.*f.member = int(n);
        return true;
    }
    // A key that matches no row is refused.
    return false;
}

json rich_get(const TLEDRich_format& f, const std::string& key) {
    // The key must match the item's actual rich type. A clock asked for "rich_timing" fails the
    // cast in the second test and ends with null.
    if (auto* c = dynamic_cast<const TLEDRich_clock*>(&f); c && key == "rich_clock")
        return json{{"enable_date", c->FDateEnable}, {"format_date", str(c->FFormat_date)},
                    {"enable_week", c->FWeekEnable}, {"format_week", str(c->FFormat_week)},
                    {"enable_time", c->FTimeEnable}, {"format_time", str(c->FFormat_time)}};
    // The target is printed in kDateTimeFormat, the same form rich_put parses.
    if (auto* t = dynamic_cast<const TLEDRich_timing*>(&f); t && key == "rich_timing")
        return json{{"unit_max", t->FUnitMax},     {"unit_min", t->FUnitMin},
                    {"len_unit_max", t->FLen_unitMax}, {"reserve", t->FbReserve},
                    {"format", str(t->FstrFormat)}, {"target", str(t->FdtTarget.toString(kDateTimeFormat))}};
    if (auto* th = dynamic_cast<const TLEDRich_temp_humid*>(&f); th && key == "rich_temp_humid")
        return json{{"enable_temp", th->FTempEnable}, {"format_temp", str(th->FFormat_temp)},
                    {"enable_humid", th->FHumidEnable}, {"format_humid", str(th->FFormat_humid)}};
    return nullptr;
}

bool rich_put(TLEDRich_format& f, const std::string& key, const json& v) {
    // All three rich values are objects, so anything else is refused before the type is examined.
    if (!v.is_object()) return false;
    if (auto* c = dynamic_cast<TLEDRich_clock*>(&f); c && key == "rich_clock") {
        bool d = false, w = false, t = false;
        QString fd, fw, ft;
        // All six members are required. A missing flag or a blank format text refuses the whole
        // value.
        if (!member_flag(v, "enable_date", d) || !member_flag(v, "enable_week", w) || !member_flag(v, "enable_time", t) ||
            !member_text(v, "format_date", fd) || !member_text(v, "format_week", fw) || !member_text(v, "format_time", ft))
            return false;
        c->FDateEnable = d, c->FWeekEnable = w, c->FTimeEnable = t;
        c->FFormat_date = fd, c->FFormat_week = fw, c->FFormat_time = ft;
    } else if (auto* t = dynamic_cast<TLEDRich_timing*>(&f); t && key == "rich_timing") {
        int64_t top = 0, bottom = 0, len = 0;
        bool reserve = false;
        QString format, target;
        // unit_min's lower bound is the unit_max just read, so the order of checks matters. With
        // unit_max 2, unit_min may be 2 or 3, and 1 is refused.
        if (!member_in(v, "unit_max", 0, 3, top) || !member_in(v, "unit_min", top, 3, bottom) ||
            !member_in(v, "len_unit_max", 1, 4, len) || !member_flag(v, "reserve", reserve) ||
            !member_text(v, "format", format) || !member_text(v, "target", target))
            return false;
        const QDateTime when = QDateTime::fromString(target, kDateTimeFormat);
        // A target that does not match kDateTimeFormat fails here, still before anything is
        // stored.
        if (!when.isValid()) return false;
        t->FUnitMax = int(top), t->FUnitMin = int(bottom), t->FLen_unitMax = int(len);
        t->FbReserve = reserve, t->FstrFormat = format, t->FdtTarget = when;
    } else if (auto* th = dynamic_cast<TLEDRich_temp_humid*>(&f); th && key == "rich_temp_humid") {
        bool te = false, he = false;
        QString ft, fh;
        if (!member_flag(v, "enable_temp", te) || !member_flag(v, "enable_humid", he) ||
            !member_text(v, "format_temp", ft) || !member_text(v, "format_humid", fh))
            return false;
        th->FTempEnable = te, th->FHumidEnable = he, th->FFormat_temp = ft, th->FFormat_humid = fh;
    } else {
        // A rich item asked for a key of another rich type ends here unchanged.
        return false;
    }
    // The format is rebuilt once after any accepted change, so the item's shown text follows the
    // new settings.
    f.buildFormat();
    return true;
}

}  // namespace

json get_border(const TLEDBorder& b) {
    // Enums are written as plain ints, the same numbers put_border accepts back.
    return json{{"style", int(b.style())}, {"fixed", int(b.fixed_type())}, {"matrix", str(b.matrix())}, {"direct", int(b.direct())}};
}

bool put_border(TLEDBorder& b, const json& v) {
    int64_t style = 0, fixed = 0, direct = 0;
    // Any one of style 0..2, fixed 0..255 or direct 0..3 out of range refuses the whole border.
    if (!v.is_object() || !member_in(v, "style", 0, 2, style) || !member_in(v, "fixed", 0, 255, fixed) ||
        !member_in(v, "direct", 0, 3, direct))
        return false;
    const json* matrix = js_get(v, "matrix");
    // The matrix may be empty text but must be a string. It is checked before the first setter
    // runs.
    if (!matrix || !matrix->is_string()) return false;
    b.set_matrix(QString::fromStdString(matrix->get<std::string>()));
    b.set_fixed_type(int(fixed));
    b.set_direct(TLEDBorderDirect(direct));
    b.set_style(TLEDBorderStyle(style));
    return true;
}

json get_period(const TLEDProgram& p) {
    json periods = json::array();
    // Periods come out in their stored order, which put_period keeps sorted.
    for (const QString& s : p.FListPeriod) periods.push_back(str(s));
    return json{{"use", p.FbPeriod},
                {"begin", str(p.FdtBegin.toString(Qt::ISODate))},
                {"end", str(p.FdtEnd.toString(Qt::ISODate))},
                {"weeks", int(p.FWeeks)},
                {"periods", std::move(periods)}};
}

bool put_period(TLEDProgram& p, const json& v, const QDate& last) {
    bool use = false;
    int64_t weeks = 0;
    QString b, e;
    // Begin and end must be non-blank text here; their date form is checked below.
    if (!v.is_object() || !member_flag(v, "use", use) || !member_in(v, "weeks", 0, 255, weeks) ||
        !member_text(v, "begin", b) || !member_text(v, "end", e))
        return false;
    const QDate begin = QDate::fromString(b, Qt::ISODate);
    QDate end = QDate::fromString(e, Qt::ISODate);
    const json* list = js_get(v, "periods");
    // A list longer than kMaxPeriods refuses the whole value rather than dropping the extra
    // entries.
    if (!begin.isValid() || !end.isValid() || !list || !list->is_array() || list->size() > size_t(kMaxPeriods))
        return false;
    QStringList periods;
    for (const json& s : *list) {
        // A non-string entry becomes empty text, which then goes through the same period check as
        // the rest.
        const QString t = s.is_string() ? QString::fromStdString(s.get<std::string>()).trimmed() : QString();
        if (!TEditorControl::valid_period_text(t)) return false;
        periods << t;
    }
    // The list is sorted as plain text, so the stored order does not depend on the order that was
    // sent.
    periods.sort();
    // Only the end is held back: when last is valid and end is later, end becomes last. An invalid
    // last leaves end as sent.
    if (last.isValid() && end > last) end = last;
    p.FbPeriod = use;
    p.FdtBegin = begin;
    p.FdtEnd = end;
    p.FWeeks = uint8_t(weeks);
    p.FListPeriod = periods;
    return true;
}

json get_item(const TLEDElement& e, const std::string& key) {
    // Every element has a border, so this key is answered before any type check.
    if (key == "border") return get_border(e.FLEDBorder);
    // An audio item returns here whatever the key, so keys of other kinds give null for it. Rich
    // items do the same on the next line.
    if (auto* a = dynamic_cast<const TLEDText_audio*>(&e)) return audio_get(*a, key);
    if (auto* f = dynamic_cast<const TLEDRich_format*>(&e)) return rich_get(*f, key);
    if (auto* d = dynamic_cast<const TLEDDial*>(&e); d && key == "dial_color") return d->FColor;
    // Text clocks are picked by FItemType rather than by a cast, and their format is the item's
    // simple text.
    if (e.FItemType == ik_text_clock && key == "clock_format")
        return str(static_cast<const TLEDTextBase&>(e).simple_text());
    if (auto* s = dynamic_cast<const TLEDText_sensor*>(&e)) {
        if (key == "sensor_info") return s->FjsInfo;
        // The template pairs FjsInfo as "format" with FjsText as "data", the same shape put_item
        // takes back.
        if (key == "templet") return json{{"format", s->FjsInfo}, {"data", s->FjsText}};
        // Only a sensor template has a title; other sensor items fall through.
        if (auto* t = dynamic_cast<const TLEDText_sensor_templet*>(&e); t && key == "title") return str(t->FName_Templet);
    }
    if (auto* p = dynamic_cast<const TLEDPic*>(&e); p && key == "pic_color")
        return json{{"scale_r", p->FScale_r}, {"scale_g", p->FScale_g}, {"scale_b", p->FScale_b}, {"gamma", p->FGamma}};
    // Pictures and GIFs are both read as TLEDRes, chosen by FItemType.
    if (e.FItemType == ik_graphic_pic || e.FItemType == ik_graphic_gif) {
        if (key == "type_crop") return int(static_cast<const TLEDRes&>(e).FType_crop);
    }
    return nullptr;
}

bool put_item(TLEDElement& e, const std::string& key, const json& v) {
    if (key == "border") {
        // The size is taken before the change so that the rebuild below runs only when the
        // border's size changed.
        const int before = e.FLEDBorder.size();
        if (!put_border(e.FLEDBorder, v)) return false;
        // A thicker or thinner border changes the room for the content.
        if (e.FLEDBorder.size() != before) e.buildFormat();
        return true;
    }
    // Audio and rich items return the helper's answer directly, so no later key is tried for them.
    if (auto* a = dynamic_cast<TLEDText_audio*>(&e)) return audio_put(*a, key, v);
    if (auto* f = dynamic_cast<TLEDRich_format*>(&e)) return rich_put(*f, key, v);
    if (auto* d = dynamic_cast<TLEDDial*>(&e); d && key == "dial_color") {
        int64_t c = 0;
        // The colour is capped at 0xFFFFFF; anything above is refused.
        if (!int_in(v, 0, 0xFFFFFF, c)) return false;
        d->FColor = uint32_t(c);
        d->buildFormat();
        return true;
    }
    if (e.FItemType == ik_text_clock && key == "clock_format") {
        // Only a non-empty string is accepted; unlike member_text, text of spaces alone passes.
        if (!v.is_string() || v.get<std::string>().empty()) return false;
        auto& t = static_cast<TLEDTextBase&>(e);
        // set_simple_text is given an object, so a text that was null or another JSON kind is
        // first replaced by an empty object.
        if (!t.FjsText.is_object()) t.FjsText = json::object();
        set_simple_text(t.FjsText, QString::fromStdString(v.get<std::string>()));
        t.buildFormat();
        return true;
    }
    if (auto* s = dynamic_cast<TLEDText_sensor*>(&e)) {
        if (key == "sensor_info") {
            // The field list must be an array; its entries are not examined here.
            if (!v.is_array()) return false;
            s->FjsInfo = v;
        } else if (key == "templet") {
            const json* format = js_get(v, "format");
            const json* data = js_get(v, "data");
            // format must be an array and data an object, and both are checked before either is
            // stored.
            if (!format || !format->is_array() || !data || !data->is_object()) return false;
            s->FjsInfo = *format;
            s->FjsText = *data;
        } else if (auto* t = dynamic_cast<TLEDText_sensor_templet*>(&e); t && key == "title") {
            // A blank title is refused, and the stored title is trimmed.
            if (!v.is_string() || QString::fromStdString(v.get<std::string>()).trimmed().isEmpty()) return false;
            t->FName_Templet = QString::fromStdString(v.get<std::string>()).trimmed();
        } else {
            // An unknown key for a sensor item ends here without a rebuild.
            return false;
        }
        // The format is rebuilt once for any accepted sensor change.
        s->buildFormat();
        return true;
    }
    if (auto* p = dynamic_cast<TLEDPic*>(&e); p && key == "pic_color") {
        double r = 0, g = 0, b = 0, gamma = 0;
        // Each colour scale must lie in 0..10 and gamma in 0.1..10, so a gamma of 0 is refused.
        if (!v.is_object() || !member_real(v, "scale_r", 0, 10, r) || !member_real(v, "scale_g", 0, 10, g) ||
            !member_real(v, "scale_b", 0, 10, b) || !member_real(v, "gamma", 0.1, 10, gamma))
            return false;
        p->FScale_r = r, p->FScale_g = g, p->FScale_b = b, p->FGamma = gamma;
        return true;
    }
    if ((e.FItemType == ik_graphic_pic || e.FItemType == ik_graphic_gif) && key == "type_crop") {
        int64_t crop = 0;
        // The range check comes first, so narrowing to one byte keeps the value.
        if (!int_in(v, 0, 3, crop)) return false;
        auto& g = static_cast<TLEDRes&>(e);
        g.FType_crop = uint8_t(crop);
        g.buildFormat();
        return true;
    }
    // No property of this item matched the key.
    return false;
}

}  // namespace sd::editor_props
