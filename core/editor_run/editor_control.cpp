/*
 * Edits an LED program model, made of regions that hold items, and records each change as an
 * undoable step. Free functions take out and put back regions and items and read or write named
 * properties. The step classes replay those same functions, keeping indices rather than pointers
 * and owning any object while it is outside the program. TEditorControl checks the selection and
 * the limits from the loaded TEditorSet, applies the change, and then pushes a step describing the
 * state before and after. After undo or redo it reselects so that stale indices fall back to the
 * program node. Loading or restoring a whole program clears the history.
 */
#include "core/editor_run/editor_control.h"

#include "core/editor_run/editor_props.h"
#include "core/editor_run/program_kind.h"
#include "core/language/language.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"
#include "program/model/program_settings.h"
#include "program/model/text_attr.h"
#include "program/model/weather.h"
#include "program/xml/program_xml.h"

#include <QTime>
#include <algorithm>
#include <utility>

namespace sd {

namespace {

// Lower bound for each screen side in set_screen_size.
constexpr int kScreenMin = 8;

// --- model edits shared by the controller and its undo steps ---------------

std::unique_ptr<TLEDRegion> take_region(TLEDProgram& p, int r) {
    // The caller must pass an existing index. The current index is clamped to the new last region:
    // with three regions and current 2, removing one leaves current 1, and an emptied list leaves
    // -1.
    auto out = std::move(p.FListRegion[size_t(r)]);
    p.FListRegion.erase(p.FListRegion.begin() + r);
    p.FCurIndex = std::min(p.FCurIndex, int(p.FListRegion.size()) - 1);
    p.Refresh();
    return out;
}

// Inserts at r, which may equal the list size, and makes the region current. Undo uses it to
// return a region to the position it was taken from.
void put_region(TLEDProgram& p, int r, std::unique_ptr<TLEDRegion> region) {
    p.FListRegion.insert(p.FListRegion.begin() + r, std::move(region));
    p.setCurRegion(r);
    p.Refresh();
}

std::unique_ptr<TLEDElement> take_item(TLEDRegion& region, int i) {
    auto out = std::move(region.FListElement[size_t(i)]);
    region.FListElement.erase(region.FListElement.begin() + i);
    // Same clamp as for regions. Items need no Refresh of the program.
    region.FCurIndex = std::min(region.FCurIndex, int(region.FListElement.size()) - 1);
    return out;
}

void put_item(TLEDRegion& region, int i, std::unique_ptr<TLEDElement> item) {
    region.FListElement.insert(region.FListElement.begin() + i, std::move(item));
    region.setCurElement(i);
}

// Returns null for an index out of range, so a step whose region has gone does nothing.
TLEDRegion* region_of(TLEDProgram& p, int r) {
    return r >= 0 && r < int(p.FListRegion.size()) ? p.FListRegion[size_t(r)].get() : nullptr;
}

QRect rect_of(const TLEDRegion& r) { return QRect(r.Left(), r.Top(), r.Width(), r.Height()); }

void restore_rect(TLEDRegion& r, const QRect& to) {
    // Compares the sizes before the raw set. A pure move then skips OnSizeChange, and only a real
    // resize lays the region's content out again.
    const bool resized = to.size() != QSize(r.Width(), r.Height());
    r.set_rect_raw(to.x(), to.y(), to.width(), to.height());
    if (resized) r.OnSizeChange();
}

// Booleans are used as they are. Any other value goes through js_as_int, so 2 gives true and 0
// gives false.
bool as_bool(const json& v) { return v.is_boolean() ? v.get<bool>() : js_as_int(v) != 0; }

bool int_in(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number() && !v.is_string()) return false;
    // The fallback lo - 1 lies below the range, so a value that cannot be read as a number fails
    // the test. With the range 1..1000, an unreadable value gives 0 and is refused.
    out = js_as_int(v, lo - 1);
    return out >= lo && out <= hi;
}

// Non-strings give "", which every name or city setter refuses.
QString text_of(const json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()).trimmed() : QString(); }

// --- properties ------------------------------------------------------------

json get_property(TLEDProgram& p, const TEditorNode& node, const std::string& key) {
    // Returns null for an unknown key or a missing node. The controller reads null as "no such
    // property", both in property() and to refuse a set.
    if (node.kind == TNodeKind::program) {
        if (key == "name") return p.FName.toStdString();
        if (key == "no") return p.FNO;
        if (key == "play_model") return int(p.FPlayModel);
        if (key == "loop") return int(p.FPlayValue_count);
        if (key == "fix_time") return int(p.FPlayValue_fixTime);
        // Bundles the three fields that apply_program_kind may change. Undo can then write them
        // back through the object branch of put_property.
        if (key == "kind") return json{{"kind", int(p.FPlayModel_ex)}, {"model", int(p.FPlayModel)}, {"fix_time", int(p.FPlayValue_fixTime)}};
        if (key == "time_sync_ex") return p.FTime_sync_ex;
        if (key == "ram") return p.FbRam;
        if (key == "color_type") return p.ColorType();
        if (key == "gray") return p.Gray();
        if (key == "use_period") return p.FbPeriod;
        if (key == "weeks") return int(p.FWeeks);
        if (key == "date_begin") return p.FdtBegin.toString(Qt::ISODate).toStdString();
        if (key == "date_end") return p.FdtEnd.toString(Qt::ISODate).toStdString();
        if (key == "periods") {
            json a = json::array();
            for (const QString& s : p.FListPeriod) a.push_back(s.toStdString());
            return a;
        }
        if (key == "period") return editor_props::get_period(p);
        if (key == "border") return editor_props::get_border(p.FLEDBorder);
        return nullptr;
    }
    TLEDRegion* r = region_of(p, node.region);
    if (!r) return nullptr;
    if (node.kind == TNodeKind::region) {
        if (key == "name") return r->FName.toStdString();
        if (key == "ram") return r->isSaveRam();
        return nullptr;
    }
    // An item node must point at an existing item; otherwise there is no property.
    if (node.kind != TNodeKind::item || node.item < 0 || node.item >= int(r->FListElement.size())) return nullptr;
    const TLEDElement& e = *r->FListElement[size_t(node.item)];
    if (key == "name") return e.FName.toStdString();
    if (key == "stay_time") return e.FStayTime;
    if (key == "speed") return int(e.FAnimateSpeed);
    // The effect group decides the stay time, so both travel together.
    if (key == "animate") return json{{"animate", e.AnimateType()}, {"stay_time", e.FStayTime}};
    if (key == "insert") return int(e.FInsertSize);
    if (key == "ram") return e.FbRam;
    if (key == "play_cmd") return e.FbPlay_cmd;
    // A "text" key on a non-text item falls through to the checks below and finally to
    // editor_props::get_item.
    if (key == "text")
        if (const auto* t = dynamic_cast<const TLEDTextBase*>(&e)) return t->FjsText;
    if (const auto* t = dynamic_cast<const TLEDText_timing*>(&e)) {
        if (key == "target") return t->FTargetTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
        if (key == "reserve") return t->FbReserve;
    }
    // The object's shape is the one the "counter" branch of put_property reads, so a value read
    // here can be put back unchanged.
    if (const auto* f = dynamic_cast<const TLEDRich_format*>(&e); f && key == "counter")
        return json{{"line", f->FIsLine},
                    {"front", f->FFront.toStdString()},
                    {"behind", f->FBehind.toStdString()},
                    {"font", json{{"name", f->FFont.name.toStdString()},
                                  {"size", f->FFont.size},
                                  {"color", f->FFont.color},
                                  {"bold", f->FFont.bold}}}};
    if (const auto* w = dynamic_cast<const TLEDText_weather*>(&e)) {
        if (key == "city") return w->FCityName.toStdString();
        if (key == "interval") return w->FInterval;
    }
    return editor_props::get_item(e, key);
}

// Applies a value; set carries the limits of the fields (nullptr when an undo
// step puts back a value the program had).
bool put_property(TLEDProgram& p, const TEditorNode& node, const std::string& key, const json& v, const TEditorSet* set) {
    // Receives the number that int_in parsed.
    int64_t n = 0;
    if (node.kind == TNodeKind::program) {
        if (key == "name") {
            const QString t = text_of(v);
            if (t.isEmpty()) return false;
            p.FName = t;
        } else if (key == "no") {
            // A user change is capped by the set's highest program number. An undo, with no set,
            // allows up to 65535 so an earlier value can always go back.
            if (!int_in(v, 1, set ? set->max_pro_no : 65535, n)) return false;
            p.FNO = int(n);
        } else if (key == "play_model") {
            // Accepted only for program kinds that offer a play mode.
            if (!kind_offers_play_mode(p.FPlayModel_ex) || !int_in(v, 0, 1, n)) return false;
            p.FPlayModel = uint8_t(n);
        } else if (key == "loop") {
            if (!int_in(v, 1, 1000, n)) return false;
            p.FPlayValue_count = uint16_t(n);
        } else if (key == "fix_time") {
            if (!int_in(v, 1, 9999, n)) return false;
            p.FPlayValue_fixTime = uint16_t(n);
        } else if (key == "kind") {
            // The object form is what get_property returns for "kind". It is written field by
            // field, clamped to each field's type range, without re-deriving the other fields.
            if (v.is_object()) {
                p.FPlayModel_ex = uint8_t(std::clamp<int64_t>(js_int(v, "kind"), 0, 255));
                p.FPlayModel = uint8_t(std::clamp<int64_t>(js_int(v, "model"), 0, 255));
                p.FPlayValue_fixTime = uint16_t(std::clamp<int64_t>(js_int(v, "fix_time"), 0, 65535));
            } else {
                if (!int_in(v, 0, 255, n)) return false;
                // A plain number is a new kind chosen by the user, and apply_program_kind derives
                // the related fields from it.
                apply_program_kind(p, int(n));
            }
        } else if (key == "time_sync_ex") {
            if (!int_in(v, -65535, 65535, n)) return false;
            p.FTime_sync_ex = int32_t(n);
            // The time sync value is applied to the program right after it is stored.
            p.update_time_syn(false);
        } else if (key == "ram") {
            p.FbRam = as_bool(v);
        } else if (key == "color_type") {
            if (!int_in(v, 0, 2, n)) return false;
            // Changing the colour type rebuilds the format of the items in every region.
            p.SetColorType(int(n));
            // The items are drawn in the colours the screen can show.
            for (auto& r : p.FListRegion)
                for (auto& e : r->FListElement) e->buildFormat();
        } else if (key == "gray") {
            if (!int_in(v, 0, 7, n)) return false;
            p.SetGray(int(n));
        } else if (key == "use_period") {
            p.FbPeriod = as_bool(v);
        } else if (key == "weeks") {
            if (!int_in(v, 0, 255, n)) return false;
            p.FWeeks = uint8_t(n);
        } else if (key == "date_begin" || key == "date_end") {
            QDate d = QDate::fromString(text_of(v), Qt::ISODate);
            if (!d.isValid()) return false;
            // An end date later than the set's last date is cut to that date. An undo has no set,
            // so it restores the old date unchanged.
            if (key == "date_end") {
                const QDate last = set ? QDate::fromString(set->date_end, Qt::ISODate) : QDate();
                if (last.isValid() && d > last) d = last;
                p.FdtEnd = d;
            } else {
                p.FdtBegin = d;
            }
        } else if (key == "periods") {
            // At most kMaxPeriods entries, each of the "hh:mm-hh:mm" form. One bad entry refuses
            // the whole list.
            if (!v.is_array() || v.size() > size_t(kMaxPeriods)) return false;
            QStringList list;
            for (const json& s : v) {
                const QString t = text_of(s);
                if (!TEditorControl::valid_period_text(t)) return false;
                list << t;
            }
            // The list is stored sorted. Reading it back therefore gives the sorted order, which
            // is what set_property compares against.
            list.sort();
            p.FListPeriod = list;
        } else if (key == "period") {
            // The whole period control as one step.
            return editor_props::put_period(p, v, set ? QDate::fromString(set->date_end, Qt::ISODate) : QDate());
        } else if (key == "border") {
            if (!editor_props::put_border(p.FLEDBorder, v)) return false;
            // The border takes room from the regions; undo puts their
            // rectangles back itself.
            if (set) p.DoAutoAdsorbAll();
        } else {
            return false;
        }
        return true;
    }
    TLEDRegion* r = region_of(p, node.region);
    if (!r) return false;
    if (node.kind == TNodeKind::region) {
        if (key == "name") {
            const QString t = text_of(v);
            if (t.isEmpty()) return false;
            r->FName = t;
        } else if (key == "ram") {
            // Applied through set_ram rather than a direct field write.
            r->set_ram(as_bool(v));
        } else {
            return false;
        }
        return true;
    }
    if (node.kind != TNodeKind::item || node.item < 0 || node.item >= int(r->FListElement.size())) return false;
    TLEDElement& e = *r->FListElement[size_t(node.item)];
    if (key == "name") {
        const QString t = text_of(v);
        if (t.isEmpty()) return false;
        e.FName = t;
    } else if (key == "stay_time") {
        // A user change may not go below the set's minimum stay time (never below 0). An undo may
        // use any value from 0 to 255.
        if (!int_in(v, set ? std::max(0, set->min_time_stay) : 0, 255, n)) return false;
        e.FStayTime = int(n);
    } else if (key == "speed") {
        if (!int_in(v, 1, 15, n)) return false;
        e.FAnimateSpeed = uint8_t(n);
    } else if (key == "animate") {
        // The object form comes from get_property on undo. It is written without range checks: the
        // effect first, then the stay time that travelled with it.
        if (v.is_object()) {
            e.SetanimateType(int(js_int(v, "animate")));
            e.FStayTime = int(js_int(v, "stay_time"));
        } else {
            // A plain number is the effect alone, within -255..255.
            if (!int_in(v, -255, 255, n)) return false;
            e.SetanimateType(int(n));
        }
    } else if (key == "insert") {
        if (!int_in(v, 0, 100, n)) return false;
        e.FInsertSize = uint8_t(n);
    } else if (key == "ram") {
        e.FbRam = as_bool(v);
    } else if (key == "play_cmd") {
        e.FbPlay_cmd = as_bool(v);
    } else if (key == "target" || key == "reserve") {
        auto* t = dynamic_cast<TLEDText_timing*>(&e);
        if (!t) return false;
        if (key == "target") {
            const QDateTime d = QDateTime::fromString(text_of(v), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!d.isValid()) return false;
            t->FTargetTime = d;
        } else {
            t->FbReserve = as_bool(v);
        }
        // The timing item is re-laid out after either field changes.
        t->buildFormat();
    } else if (key == "counter") {
        // Counters (clock, timing, temperature drawn as rich text): the line
        // mode, the texts around the value and the font, as one step.
        auto* f = dynamic_cast<TLEDRich_format*>(&e);
        if (!f || !v.is_object()) return false;
        const json* font = js_get(v, "font");
        if (!font || !font->is_object()) return false;
        const QString name = QString::fromStdString(js_str(*font, "name")).trimmed();
        const int64_t size = js_int(*font, "size");
        // The font name must be non-empty and its size between 1 and 1024. A missing "line" or
        // "bold" counts as false.
        if (name.isEmpty() || size < 1 || size > 1024) return false;
        f->FIsLine = js_get(v, "line") && as_bool(*js_get(v, "line"));
        f->FFront = QString::fromStdString(js_str(v, "front"));
        f->FBehind = QString::fromStdString(js_str(v, "behind"));
        f->FFont.name = name;
        f->FFont.size = int(size);
        f->FFont.color = uint32_t(js_int(*font, "color"));
        f->FFont.bold = js_get(*font, "bold") && as_bool(*js_get(*font, "bold"));
        f->buildFormat();
    } else if (key == "city" || key == "interval") {
        auto* w = dynamic_cast<TLEDText_weather*>(&e);
        if (!w) return false;
        if (key == "city") {
            const QString c = text_of(v);
            if (c.isEmpty()) return false;
            w->FCityName = c;
        } else {
            // The interval is accepted from 1 to 7.
            if (!int_in(v, 1, 7, n)) return false;
            w->FInterval = int(n);
        }
    } else if (key == "text") {
        // The whole text object: every change of the text editor is one step.
        auto* t = dynamic_cast<TLEDTextBase*>(&e);
        if (!t || !v.is_object()) return false;
        // The whole text object replaces the old one without further checks, and the item is
        // re-laid out.
        t->FjsText = v;
        t->buildFormat();
    } else {
        // Every other key is handled by editor_props, whose result decides whether the set counts.
        return editor_props::put_item(e, key, v);
    }
    return true;
}

// --- undo steps --------------------------------------------------------------

// A region or an item added (present afterwards) or deleted.
class TPresenceStep : public TUndoStep {
public:
    // added tells whether the recorded change put the object in (true) or took it out. An item of
    // -1 means the step concerns a whole region. The step is pushed after the change is made, so
    // r_ or e_ holds the object only while it is outside the program.
    TPresenceStep(bool added, int region, int item, std::unique_ptr<TLEDRegion> r = {}, std::unique_ptr<TLEDElement> e = {})
        : added_(added), region_(region), item_(item), r_(std::move(r)), e_(std::move(e)) {}
    // Undoing an addition takes the object out; undoing a deletion puts it back.
    void undo(TLEDProgram& p) override { added_ ? take(p) : put(p); }
    void redo(TLEDProgram& p) override { added_ ? put(p) : take(p); }

private:
    // Moves the removed object into this step, which keeps it alive for a later put.
    void take(TLEDProgram& p) {
        if (item_ < 0) {
            r_ = take_region(p, region_);
        } else if (TLEDRegion* r = region_of(p, region_)) {
            e_ = take_item(*r, item_);
        }
    }
    // Gives the held object back to the program at its recorded index, leaving the step's pointer
    // empty.
    void put(TLEDProgram& p) {
        if (item_ < 0) {
            put_region(p, region_, std::move(r_));
        } else if (TLEDRegion* r = region_of(p, region_)) {
            put_item(*r, item_, std::move(e_));
        }
    }
    bool added_;
    int region_, item_;
    std::unique_ptr<TLEDRegion> r_;  // held while not in the program
    std::unique_ptr<TLEDElement> e_;
};

// Two neighbours swapped (regions when region < 0).
class TSwapStep : public TUndoStep {
public:
    TSwapStep(int region, int a, int b) : region_(region), a_(a), b_(b) {}
    // A swap is its own inverse, so undo and redo do the same thing. Callers apply it once with
    // redo before pushing it.
    void undo(TLEDProgram& p) override { swap(p); }
    void redo(TLEDProgram& p) override { swap(p); }

private:
    void swap(TLEDProgram& p) {
        if (region_ < 0) {
            std::swap(p.FListRegion[size_t(a_)], p.FListRegion[size_t(b_)]);
        } else if (TLEDRegion* r = region_of(p, region_)) {
            std::swap(r->FListElement[size_t(a_)], r->FListElement[size_t(b_)]);
        }
    }
    int region_, a_, b_;
};

// One region's rectangle before and after a move or resize, applied through restore_rect.
class TRectStep : public TUndoStep {
public:
    TRectStep(int region, QRect before, QRect after) : region_(region), before_(before), after_(after) {}
    void undo(TLEDProgram& p) override { apply(p, before_); }
    void redo(TLEDProgram& p) override { apply(p, after_); }

private:
    void apply(TLEDProgram& p, const QRect& to) {
        if (TLEDRegion* r = region_of(p, region_)) restore_rect(*r, to);
    }
    int region_;
    QRect before_, after_;
};

// The screen size and the region rectangles it made the model fit.
class TScreenStep : public TUndoStep {
public:
    // The screen size and each region's rectangle, in list order.
    struct State {
        QSize size;
        std::vector<QRect> rects;
    };
    static State capture(const TLEDProgram& p) {
        State s{QSize(p.Width(), p.Height()), {}};
        for (const auto& r : p.FListRegion) s.rects.push_back(rect_of(*r));
        return s;
    }
    TScreenStep(State before, State after) : before_(std::move(before)), after_(std::move(after)) {}
    void undo(TLEDProgram& p) override { apply(p, before_); }
    void redo(TLEDProgram& p) override { apply(p, after_); }

private:
    static void apply(TLEDProgram& p, const State& s) {
        p.SetWidth(s.size.width());
        p.SetHeight(s.size.height());
        // Rectangles are applied by index, up to the shorter of the two lists.
        for (size_t i = 0; i < s.rects.size() && i < p.FListRegion.size(); ++i) restore_rect(*p.FListRegion[i], s.rects[i]);
        p.Refresh();
    }
    State before_, after_;
};

// Holds the program's background type and every region's background flag. set_region_background
// captures all of them before and after, not only the selected region's.
class TBackgroundStep : public TUndoStep {
public:
    struct State {
        uint8_t type_bk = 0;
        std::vector<bool> flags;
    };
    static State capture(const TLEDProgram& p) {
        State s{p.FType_bk, {}};
        for (const auto& r : p.FListRegion) s.flags.push_back(r->FbBackground);
        return s;
    }
    TBackgroundStep(State before, State after) : before_(std::move(before)), after_(std::move(after)) {}
    void undo(TLEDProgram& p) override { apply(p, before_); }
    void redo(TLEDProgram& p) override { apply(p, after_); }

private:
    static void apply(TLEDProgram& p, const State& s) {
        p.FType_bk = s.type_bk;
        for (size_t i = 0; i < s.flags.size() && i < p.FListRegion.size(); ++i) p.FListRegion[i]->FbBackground = s.flags[i];
    }
    State before_, after_;
};

class TPropertyStep : public TUndoStep {
public:
    // Replays put_property with no set, so the current limits never block putting back a value the
    // program had.
    TPropertyStep(TEditorNode node, std::string key, json before, json after)
        : node_(node), key_(std::move(key)), before_(std::move(before)), after_(std::move(after)) {}
    void undo(TLEDProgram& p) override { put_property(p, node_, key_, before_, nullptr); }
    void redo(TLEDProgram& p) override { put_property(p, node_, key_, after_, nullptr); }

private:
    TEditorNode node_;
    std::string key_;
    json before_, after_;
};

// The automatic-size flag and the region rectangles it made the model fit.
class TAutoAdaptStep : public TUndoStep {
public:
    // on_ is the value that was set, and undo writes its opposite. This holds because
    // set_auto_adapt pushes a step only when the flag actually changes.
    TAutoAdaptStep(bool on, TScreenStep::State before, TScreenStep::State after)
        : on_(on), rects_(std::move(before), std::move(after)) {}
    void undo(TLEDProgram& p) override {
        p.FbAuto_adapt = !on_;
        rects_.undo(p);
    }
    void redo(TLEDProgram& p) override {
        p.FbAuto_adapt = on_;
        rects_.redo(p);
    }

private:
    bool on_;
    TScreenStep rects_;
};

// An item replaced by another object (a picture opened into a copy of it):
// the one not in the program is held here.
class TReplaceItemStep : public TUndoStep {
public:
    // other_ holds whichever version of the item is not in the program. Each swap exchanges the
    // two, so undo and redo are the same operation.
    TReplaceItemStep(int region, int item, std::unique_ptr<TLEDElement> other)
        : region_(region), item_(item), other_(std::move(other)) {}
    void undo(TLEDProgram& p) override { swap(p); }
    void redo(TLEDProgram& p) override { swap(p); }

private:
    void swap(TLEDProgram& p) {
        TLEDRegion* r = region_of(p, region_);
        // Does nothing when the region or the item index no longer exists.
        if (!r || item_ >= int(r->FListElement.size())) return;
        std::swap(r->FListElement[size_t(item_)], other_);
    }
    int region_, item_;
    std::unique_ptr<TLEDElement> other_;
};

// Several steps done as one (a region made for an item).
class TCompoundStep : public TUndoStep {
public:
    std::vector<std::unique_ptr<TUndoStep>> steps;
    // Undone in reverse order, so a later step is undone first. In add_item, for example, the item
    // is taken out before the region made for it.
    void undo(TLEDProgram& p) override {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)->undo(p);
    }
    void redo(TLEDProgram& p) override {
        for (auto& s : steps) s->redo(p);
    }
};

// Texts that new clock, timing and temperature items start with.
const char* initial_text_key(int kind) {
    // Other kinds get nullptr, meaning no initial text is set.
    switch (kind) {
    case ik_text_clock: return "Setting/TextClock";
    case ik_text_timing: return "Setting/TextTime";
    case ik_text_temp_humid: return "Setting/TextTemp_humid";
    default: return nullptr;
    }
}

}  // namespace

TEditorControl::TEditorControl(TLEDProgram& program, IDialog& dialog, TEditorTexts texts)
    : FProgram(program), FDialog(dialog), FTexts(std::move(texts)) {
    // A program of kind 5 reads back as fixed time; the editor shows it as
    // following the duration again.
    FProgram.FPlayModel = play_model_for_kind(FProgram.FPlayModel_ex, FProgram.FPlayModel);
}

void TEditorControl::loadSet(const TEditorSet& set) {
    FSet = set;
    TProgramSettings s = program_settings();
    // Set types 3 and 4 allow texts of up to 60000 characters; every other type allows 986.
    s.max_text_len = set.type == 3 || set.type == 4 ? 60000 : 986;
    // The size increment is replaced only by a positive value from the set.
    if (set.increment > 0) s.size_increment = set.increment;
    set_program_settings(s);
}

void TEditorControl::warn(const QString& key, const QStringList& args) {
    // The message is looked up by key, with the key itself as the fallback text.
    QString text = FTexts.message(key, key);
    if (!args.isEmpty()) {
        std::vector<TFmtArg> a;
        for (const QString& s : args) {
            bool ok = false;
            const int n = s.toInt(&ok);
            // An argument that parses as an integer is passed as a number, otherwise as text: "5"
            // becomes 5.
            a.push_back(ok ? TFmtArg(n) : TFmtArg(s));
        }
        text = format_text(text, a);
    }
    FDialog.show_warning(text);
}

TLEDRegion* TEditorControl::region_at(int r) const { return region_of(FProgram, r); }

TLEDElement* TEditorControl::item_at(int r, int i) const {
    TLEDRegion* region = region_at(r);
    return region && i >= 0 && i < int(region->FListElement.size()) ? region->FListElement[size_t(i)].get() : nullptr;
}

void TEditorControl::select(TEditorNode node) {
    // A region or item that no longer exists turns the selection into none.
    if (node.kind == TNodeKind::region && !region_at(node.region)) node = {};
    if (node.kind == TNodeKind::item && !item_at(node.region, node.item)) node = {};
    FSelected = node;
    if (node.kind == TNodeKind::region || node.kind == TNodeKind::item) {
        // Selecting a region or item makes the region current. An item selection also makes the
        // item current and turns it to its first page; a region selection clears the region's
        // current item to -1.
        FProgram.setCurRegion(node.region);
        TLEDRegion* r = region_at(node.region);
        if (node.kind == TNodeKind::item) {
            r->setCurElement(node.item);
            r->FListElement[size_t(node.item)]->SetpageIndex(0);
        } else {
            r->FCurIndex = -1;
        }
    }
}

bool TEditorControl::region_limit_reached() {
    // True once the region count reaches the set's maximum, after warning the user.
    if (int(FProgram.FListRegion.size()) < FSet.max_count_region) return false;
    warn(QStringLiteral("OverMaxRegionCount"));
    return true;
}

TLEDRegion* TEditorControl::add_region(const QString& name) {
    // Nothing is added while nothing at all is selected, or once the region limit is reached.
    if (FSelected.kind == TNodeKind::none || region_limit_reached()) return nullptr;
    TLEDRegion* r = FProgram.AddNewRegion();
    if (!name.isEmpty()) r->FName = name;
    // The new region is last in the list. It already exists when its step is pushed, which matches
    // the "added" form of TPresenceStep.
    const int index = int(FProgram.FListRegion.size()) - 1;
    FUndo.push(std::make_unique<TPresenceStep>(true, index, -1));
    select(TEditorNode::of_region(index));
    return r;
}

TLEDElement* TEditorControl::add_item(int kind, const QString& name) {
    // Kinds outside 0..ik_count-1 are refused.
    if (kind < 0 || kind >= ik_count) return nullptr;
    // 1. The target region; a region to be made is only made once every rule
    // has passed, so a refusal leaves the program as it was.
    int target = -1;
    bool new_region = false;
    switch (FSelected.kind) {
    case TNodeKind::none: return nullptr;
    case TNodeKind::item:
    case TNodeKind::region: target = FSelected.region; break;
    // On the program node, an empty program gets a new region and a single region is used as it
    // is. With several regions the user is asked to pick one and nothing is added.
    case TNodeKind::program:
        if (FProgram.FListRegion.empty()) {
            new_region = true;
        } else if (FProgram.FListRegion.size() == 1) {
            target = 0;
        } else {
            warn(QStringLiteral("AskSelectRegion"));
            return nullptr;
        }
        break;
    }
    if (new_region && region_limit_reached()) return nullptr;
    // 2. Real-time text gets a region of its own.
    if (kind == ik_text_rt && !new_region && !region_at(target)->FListElement.empty()) {
        if (region_limit_reached()) return nullptr;
        new_region = true;
    }
    // 3. Real-time text stands alone in a program.
    const int rt = FProgram.checkElement_rt();
    // Refused for every kind when the check returns 3, for real-time text when it returns 1, and
    // for any other kind when it returns 2.
    if (rt == 3 || (rt == 1 && kind == ik_text_rt) || (rt == 2 && kind != ik_text_rt)) {
        warn(QStringLiteral("RTCannotExistWithOther"));
        return nullptr;
    }
    // 4. One weather or part item per program.
    if (kind == ik_text_weather && FProgram.hasElement_part()) {
        warn(QStringLiteral("HasOnlyOnePart"));
        return nullptr;
    }
    TLEDRegion* region = new_region ? nullptr : region_at(target);
    // 5. Item limit.
    const int held = region ? int(region->FListElement.size()) : 0;
    if (held >= FSet.max_count_item) {
        warn(QStringLiteral("OverOfRegionContentCount_ex"), {QString::number(FSet.max_count_item)});
        return nullptr;
    }
    // 6. Foreground and background regions hold pictures only.
    if (region && region->FbBackground && FSet.bg_only_graphic && kind != ik_graphic_pic && kind != ik_graphic_gif) {
        warn(QStringLiteral("BG_only_graphic"));
        return nullptr;
    }

    // All rules have passed, so the program changes only from here. A region made now and the item
    // share one compound step, so a single undo removes both.
    auto step = std::make_unique<TCompoundStep>();
    if (new_region) {
        region = FProgram.AddNewRegion();
        target = int(FProgram.FListRegion.size()) - 1;
        step->steps.push_back(std::make_unique<TPresenceStep>(true, target, -1));
    }
    std::unique_ptr<TLEDElement> item = region->build_element(kind);
    if (!name.isEmpty()) item->FName = name;
    // Clock, timing and temperature items start with a text from the editor's texts. This is
    // skipped when that text is empty, and the text object is made an object first if needed.
    if (const char* key = initial_text_key(kind)) {
        const QString text = FTexts.text(QLatin1String(key));
        auto* t = dynamic_cast<TLEDTextBase*>(item.get());
        if (t && !text.isEmpty()) {
            if (!t->FjsText.is_object()) t->FjsText = json::object();
            set_simple_text(t->FjsText, text);
        }
    }
    // In the server editor a new gif item gets crop type 0.
    if (kind == ik_graphic_gif && FSet.type == kEditorTypeServer)
        if (auto* g = dynamic_cast<TLEDGif*>(item.get())) g->FType_crop = 0;
    // A rich item in a program whose kind follows the duration is synchronised with it at once.
    if (kind == ik_graphic_rich && kind_follows_duration(FProgram.FPlayModel_ex)) item->set_syn_ex();
    TLEDElement* added = region->addElement(std::move(item));
    // Counters are laid out at once, so the preview shows them: no editor of
    // theirs lays them out on opening (text editors do).
    if (dynamic_cast<TLEDRich_format*>(added)) added->buildFormat();
    // The new item is last in its region, and it is selected.
    const int index = int(region->FListElement.size()) - 1;
    step->steps.push_back(std::make_unique<TPresenceStep>(true, target, index));
    FUndo.push(std::move(step));
    select(TEditorNode::of_item(target, index));
    return added;
}

bool TEditorControl::delete_selected() {
    const TEditorNode n = FSelected;
    if (n.kind == TNodeKind::region && region_at(n.region)) {
        // The taken object is handed to the step, which keeps it alive. The selection then moves
        // to the parent node.
        FUndo.push(std::make_unique<TPresenceStep>(false, n.region, -1, take_region(FProgram, n.region)));
        select(TEditorNode::program());
        return true;
    }
    if (n.kind == TNodeKind::item && item_at(n.region, n.item)) {
        FUndo.push(std::make_unique<TPresenceStep>(false, n.region, n.item, nullptr, take_item(*region_at(n.region), n.item)));
        select(TEditorNode::of_region(n.region));
        return true;
    }
    // The program node itself cannot be deleted.
    return false;  // the program node stays
}

bool TEditorControl::move_selected(int delta) {
    const TEditorNode n = FSelected;
    if (n.kind == TNodeKind::region) {
        const int to = n.region + delta;
        // Both indices must exist, so moving the first element up or the last one down is refused
        // and nothing changes.
        if (!region_at(n.region) || !region_at(to)) return false;
        auto step = std::make_unique<TSwapStep>(-1, n.region, to);
        step->redo(FProgram);
        FUndo.push(std::move(step));
        select(TEditorNode::of_region(to));
        return true;
    }
    if (n.kind == TNodeKind::item) {
        const int to = n.item + delta;
        if (!item_at(n.region, n.item) || !item_at(n.region, to)) return false;
        auto step = std::make_unique<TSwapStep>(n.region, n.item, to);
        step->redo(FProgram);
        FUndo.push(std::move(step));
        select(TEditorNode::of_item(n.region, to));
        return true;
    }
    return false;
}

int TEditorControl::round_to_increment(int value) const {
    // Rounds down to a multiple of the increment, treating an increment below 1 as 1. With
    // increment 8, 37 becomes 32; any value of 0 or less becomes 0.
    const int inc = std::max(1, FSet.increment);
    return value <= 0 ? 0 : value - value % inc;
}

bool TEditorControl::set_region_field(TRegionField field, int value) {
    // Works with a region or an item selected; for an item, its region is edited.
    if (FSelected.kind != TNodeKind::region && FSelected.kind != TNodeKind::item) return false;
    TLEDRegion* r = region_at(FSelected.region);
    if (!r) return false;
    const QRect before = rect_of(*r);
    const int v = round_to_increment(value);
    switch (field) {
    case TRegionField::left: r->SetLeft(v); break;
    case TRegionField::top: r->SetTop(v); break;
    case TRegionField::width: r->SetWidth(v); break;
    case TRegionField::height: r->SetHeight(v); break;
    }
    const QRect after = rect_of(*r);
    // A step is pushed only when the rectangle really changed, for example not when the value
    // rounds to the current one.
    if (after != before) FUndo.push(std::make_unique<TRectStep>(FSelected.region, before, after));
    return true;
}

// For a rectangle already changed elsewhere, such as by a drag: records a step from the given
// before to the present rectangle, or nothing if it did not move.
bool TEditorControl::region_moved(int region, const QRect& before) {
    TLEDRegion* r = region_at(region);
    if (!r || rect_of(*r) == before) return false;
    FUndo.push(std::make_unique<TRectStep>(region, before, rect_of(*r)));
    return true;
}

bool TEditorControl::set_region_background(int type) {
    // Only background types 0, 1 and 4 are accepted. Type 0 is never blocked by the graphics-only
    // rule.
    if (type != 0 && type != 1 && type != 4) return false;
    if (FSelected.kind != TNodeKind::region && FSelected.kind != TNodeKind::item) return false;
    TLEDRegion* r = region_at(FSelected.region);
    if (!r) return false;
    if (type != 0 && FSet.bg_only_graphic && r->hasElement_no_graphic()) {
        warn(QStringLiteral("BG_only_graphic"));
        return false;
    }
    auto before = TBackgroundStep::capture(FProgram);
    r->set_background(type);
    FUndo.push(std::make_unique<TBackgroundStep>(std::move(before), TBackgroundStep::capture(FProgram)));
    return true;
}

bool TEditorControl::set_screen_size(int width, int height) {
    // Clamps to [kScreenMin, kScreenSideMax] and rounds down to the increment. It then raises the
    // result to at least the increment, so rounding never reaches 0: with increment 16, a width of
    // 10 rounds to 0 and becomes 16.
    auto fit = [this](int v) {
        const int r = round_to_increment(std::clamp(v, kScreenMin, kScreenSideMax));
        return std::clamp(r, std::min(kScreenSideMax, std::max(kScreenMin, FSet.increment)), kScreenSideMax);
    };
    auto before = TScreenStep::capture(FProgram);
    FProgram.SetWidth(fit(width));
    FProgram.SetHeight(fit(height));
    // The regions are fitted to the new size. The captured state therefore includes their
    // rectangles, and undo puts them back.
    FProgram.DoAutoAdsorbAll();
    auto after = TScreenStep::capture(FProgram);
    // A step is pushed only if the size or any rectangle changed. The call still reports success
    // either way.
    if (after.size != before.size || after.rects != before.rects)
        FUndo.push(std::make_unique<TScreenStep>(std::move(before), std::move(after)));
    return true;
}

bool TEditorControl::set_auto_adapt(bool on) {
    if (on == FProgram.FbAuto_adapt) return true;
    if (on) {
        // Turning it on needs at most one region holding at most one item; an empty program
        // qualifies. Turning it off is always allowed.
        const bool one = FProgram.FListRegion.size() <= 1 &&
                         std::all_of(FProgram.FListRegion.begin(), FProgram.FListRegion.end(),
                                     [](const auto& r) { return r->FListElement.size() <= 1; });
        if (!one) {
            warn(QStringLiteral("auto_size_warning"));
            return false;
        }
    }
    auto before = TScreenStep::capture(FProgram);
    FProgram.FbAuto_adapt = on;
    if (on) FProgram.DoAutoAdsorbAll();
    FUndo.push(std::make_unique<TAutoAdaptStep>(on, std::move(before), TScreenStep::capture(FProgram)));
    return true;
}

std::optional<json> TEditorControl::property(const std::string& key) const {
    json v = get_property(FProgram, FSelected, key);
    // A null value from get_property becomes "no such property".
    if (v.is_null()) return std::nullopt;
    return v;
}

bool TEditorControl::set_property(const std::string& key, const json& value) {
    json before = get_property(FProgram, FSelected, key);
    // A key that reads as null for the selected node cannot be set.
    if (before.is_null()) return false;
    std::optional<TScreenStep::State> rects_before;
    // The rectangles are captured before a border change, because put_property fits the regions
    // inside the new border.
    if (FSelected.kind == TNodeKind::program && key == "border") rects_before = TScreenStep::capture(FProgram);
    if (!put_property(FProgram, FSelected, key, value, &FSet)) return false;
    json after = get_property(FProgram, FSelected, key);
    // The values are compared in the form get_property reports, such as a sorted period list. A
    // set that changes nothing pushes no step but still succeeds.
    if (after == before) return true;
    auto step = std::make_unique<TPropertyStep>(FSelected, key, std::move(before), std::move(after));
    if (FSelected.kind == TNodeKind::program && key == "border") {
        // The regions were fitted inside the new border: their rectangles go with the step.
        auto both = std::make_unique<TCompoundStep>();
        both->steps.push_back(std::move(step));
        both->steps.push_back(std::make_unique<TScreenStep>(std::move(*rects_before), TScreenStep::capture(FProgram)));
        FUndo.push(std::move(both));
    } else {
        FUndo.push(std::move(step));
    }
    return true;
}

bool TEditorControl::open_picture(const QString& file, const json& pic_color) {
    if (FSelected.kind != TNodeKind::item) return false;
    TLEDRegion* region = region_at(FSelected.region);
    TLEDElement* item = item_at(FSelected.region, FSelected.item);
    // Only picture and gif items can take a picture file.
    if (!item || (item->FItemType != ik_graphic_pic && item->FItemType != ik_graphic_gif)) return false;
    // The picture goes into a copy, so the item kept for undo stays exactly
    // as it was read (its packed fields are written back unchanged).
    std::unique_ptr<TLEDElement> copy = region->build_element(item->FItemType);
    // The copy starts from the item's own data. If copying, applying the colour or loading the
    // file fails, the program is left untouched.
    if (!copy || !copy->load_data_json(item->get_data_json(false))) return false;
    // The picture colour is applied only to picture items, and only when one is given.
    if (!pic_color.is_null() && item->FItemType == ik_graphic_pic && !editor_props::put_item(*copy, "pic_color", pic_color))
        return false;
    if (!static_cast<TLEDGraphic&>(*copy).loadGraphic(file)) return false;
    // After the swap the old item sits in copy and is handed to the step for undo.
    std::swap(region->FListElement[size_t(FSelected.item)], copy);
    FUndo.push(std::make_unique<TReplaceItemStep>(FSelected.region, FSelected.item, std::move(copy)));
    return true;
}

bool TEditorControl::valid_period_text(const QString& period) {
    // The text must be two "hh:mm" times joined by one '-', each exactly five characters.
    // "08:00-18:30" passes; "8:00-18:30" does not. The order of the two times is not checked.
    const QStringList parts = period.split(u'-');
    if (parts.size() != 2) return false;
    for (const QString& t : parts)
        if (t.size() != 5 || !QTime::fromString(t, QStringLiteral("hh:mm")).isValid()) return false;
    return true;
}

bool TEditorControl::set_periods(QStringList periods) {
    json a = json::array();
    for (const QString& s : periods) a.push_back(s.toStdString());
    const TEditorNode keep = FSelected;
    // set_property works on the selected node, so the program node is selected for the call and
    // the old selection is restored afterwards.
    FSelected = TEditorNode::program();
    const bool ok = set_property("periods", a);
    FSelected = keep;
    return ok;
}

bool TEditorControl::add_period(const QString& period) {
    // The limit is warned about. An ill-formed period is refused without a message.
    if (FProgram.FListPeriod.size() >= kMaxPeriods) {
        warn(QStringLiteral("out_of_period"), {QString::number(kMaxPeriods)});
        return false;
    }
    if (!valid_period_text(period)) return false;
    return set_periods(FProgram.FListPeriod + QStringList{period});
}

bool TEditorControl::edit_period(int index, const QString& period) {
    if (index < 0 || index >= FProgram.FListPeriod.size() || !valid_period_text(period)) return false;
    QStringList list = FProgram.FListPeriod;
    list[index] = period;
    return set_periods(list);
}

bool TEditorControl::delete_period(int index) {
    if (index < 0 || index >= FProgram.FListPeriod.size()) return false;
    QStringList list = FProgram.FListPeriod;
    list.removeAt(index);
    return set_periods(list);
}

bool TEditorControl::set_weekday(int day, bool on) {
    if (day < 0 || day > 6) return false;
    // Bit 0x80 is always set in the value written, and the day's bit is set or cleared. With weeks
    // 0, turning day 2 on gives 0x84.
    int weeks = FProgram.FWeeks | 0x80;
    weeks = on ? weeks | (1 << day) : weeks & ~(1 << day);
    const TEditorNode keep = FSelected;
    FSelected = TEditorNode::program();
    const bool ok = set_property("weeks", weeks);
    FSelected = keep;
    return ok;
}

bool TEditorControl::validate() {
    struct Check {
        bool failed;
        const char* key;
    };
    // In this order; the first failing one is shown.
    const Check checks[] = {
        {FProgram.invalid_period(), "Invalid_period"},
        {FSet.check_region && FProgram.hasRegionIntersect(), "RegionOverloapp"},
        {!FProgram.isValid(), "ProgramIsInvalid"},
        {FProgram.hasText_outRegion(), "FontSizeOutofRegion"},
        {FProgram.hasText_out_size(), "text_out_max"},
        {FProgram.has_item_empty(), "empty_item"},
    };
    for (const Check& c : checks)
        if (c.failed) {
            warn(QLatin1String(c.key));
            return false;
        }
    return true;
}

bool TEditorControl::save(const QString& xml_file) {
    if (!validate()) return false;
    // The file is written only when the set allows saving as and a path is given. The program is
    // marked saved for close either way.
    if (FSet.save_as && !xml_file.isEmpty()) {
        QString err;
        if (!save_program_xml(FProgram, xml_file, &err)) FDialog.show_error(err);
    }
    FIsSave = true;
    return true;
}

bool TEditorControl::search(const QString& xml_file) {
    QString err;
    if (!load_program_xml(FProgram, xml_file, &err)) {
        FDialog.show_warning(err);
        return false;
    }
    // The whole program was replaced: earlier steps no longer apply.
    FUndo.clear();
    FProgram.FPlayModel = play_model_for_kind(FProgram.FPlayModel_ex, FProgram.FPlayModel);
    select(TEditorNode::program());
    return true;
}

bool TEditorControl::restore(const json& doc) {
    // The current program is kept as text before the reset. If the new document fails to load, it
    // is reloaded from that text and the undo history is kept.
    const std::string before = js_dump(FProgram.get_data_json(false));
    FProgram.reset();
    if (!FProgram.load_data_json(doc)) {
        FProgram.reset();
        if (const std::optional<json> old = js_parse(before)) FProgram.load_data_json(*old);
        select(TEditorNode::program());
        return false;
    }
    FUndo.clear();
    select(TEditorNode::program());
    return true;
}

TCloseResult TEditorControl::close(bool save_visible) {
    // A program saved earlier closes as saved. With no visible save, or no change from FData_old,
    // it closes unsaved without asking.
    if (FIsSave) return TCloseResult::saved;
    if (!save_visible) return TCloseResult::unsaved;
    if (js_dump(FProgram.get_data_json(false)) == FData_old) return TCloseResult::unsaved;
    if (!FDialog.ask(FTexts.message(QStringLiteral("AskToSave"), QStringLiteral("AskToSave")))) return TCloseResult::unsaved;
    // The user agreed to save but the program is invalid, so the editor stays open and the problem
    // can be fixed.
    if (!validate()) return TCloseResult::stays_open;
    FIsSave = true;
    return TCloseResult::saved;
}

void TEditorControl::reselect() {
    // Undo or redo may leave the selection pointing at an index that no longer exists. select
    // turns that into none, and the program node is then selected.
    select(FSelected);
    if (FSelected.kind == TNodeKind::none) select(TEditorNode::program());
}

bool TEditorControl::undo() {
    // Reselects only when a step was actually applied.
    const bool ok = FUndo.undo(FProgram);
    if (ok) reselect();
    return ok;
}

bool TEditorControl::redo() {
    const bool ok = FUndo.redo(FProgram);
    if (ok) reselect();
    return ok;
}

}  // namespace sd
