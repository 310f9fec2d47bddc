/*
 * Brings the tree's device online states up to date from two server answers per piece of ids.
 * apply_dev_cur writes each device's state, stamps, model and version, and skips any device whose
 * stored stamp is newer. apply_dev_online marks the piece's devices offline and the listed ones
 * online. The keep set carries the skipped devices, and those changed by push messages during the
 * request, from the first step to the second so neither overwrites them. count_online then
 * recounts the root total.
 */
#include "core/push/online_refresh.h"

#include "base/datetime.h"
#include "base/log.h"
#include "core/push/count_pro.h"
#include "core/tree/org_tree.h"
#include "core/tree/tree_texts.h"
#include "device/protocol/model_codec.h"

#include <QDateTime>
#include <map>

namespace sd {

namespace {

// Beyond year 9999 no date text exists.
constexpr int64_t kLastStamp = 253402300799;

TNode* dev_of(TOrgTree& tree, const std::string& id) {
    TNode* n = tree.get_dev_by_id(id);
    return n && js_int(n->attrs, "type", -1) == kNodeDev ? n : nullptr;
}

// What a later answer must not have overtaken.
std::string state_mark(const json& a) {
    // Joins the online flag and both stamps, so a change to any of the three between two calls
    // gives a different mark.
    return std::to_string(js_int(a, "bOnline")) + '|' + js_str(a, "ts_on") + '|' + js_str(a, "ts_off");
}

// There are two reply forms. With "vsn" the on stamp is "ts" and the off stamp is "off_ts";
// without it, the on stamp is "on_ts" and the off stamp is "ts".
void apply_one(TNode& dev, const json& e, bool online, std::set<std::string>& stale) {
    int64_t on_ts = 0, off_ts = 0;
    std::string model, ver;
    int64_t model_ex = 5;
    if (js_has(e, "vsn")) {
        // Older cards: one packed model and version number.
        on_ts = js_int(e, "ts");
        off_ts = js_int(e, "off_ts");
        TModelCodec::instance().decode(uint32_t(js_int(e, "vsn")), model, ver);
        model_ex = 4;
    } else {
        on_ts = js_int(e, "on_ts");
        off_ts = js_int(e, "ts");
        model = js_str(e, "type");
        ver = js_str(e, "ver");
    }
    const std::string ts_on = online_stamp_text(on_ts);
    // An online device holds no off stamp, so its freshness check uses ts_on.
    const std::string ts_off = online ? std::string() : online_stamp_text(off_ts);
    json& a = dev.attrs;
    // If the tree's stamp for its current state is later than this answer's, the id goes into
    // stale and nothing on the node is written.
    if (state_held_newer(a, online ? ts_on : ts_off)) {
        stale.insert(dev.id());
        return;
    }
    a["bOnline"] = online ? 1 : 0;
    // A packed-version answer only lowers model_ex from 5 to 4 and leaves any other value. The
    // other form always sets 5.
    if (model_ex == 4) {
        if (js_int(a, "model_ex") == 5) a["model_ex"] = 4;
    } else {
        a["model_ex"] = 5;
    }
    a["model"] = model;
    a["ver"] = ver;
    a["show_ver"] = show_dev_ver(model, ver);
    a["ts_on"] = ts_on;
    a["ts_off"] = ts_off;
}

}  // namespace

bool state_held_newer(const json& dev, const std::string& stamp) {
    // The text comparison stands in for time order because the stamps are fixed-width digits. When
    // both stamps are empty this is false, so the answer is applied.
    return js_str(dev, js_int(dev, "bOnline") == 1 ? "ts_on" : "ts_off") > stamp;
}

std::string online_stamp_text(int64_t unix_seconds) {
    // kLastStamp is the last second a date text can show; anything past it, and 0 or a negative
    // value, gives "".
    if (unix_seconds <= 0 || unix_seconds > kLastStamp) return {};
    return display_text(QDateTime::fromSecsSinceEpoch(unix_seconds).toLocalTime()).toStdString();
}

int count_online(TOrgTree& tree) {
    int online = 0;
    // Recurses through every level, so devices nested under units and groups at any depth are
    // counted.
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type", -1) == kNodeDev && js_int(c->attrs, "bOnline") == 1) ++online;
            walk(*c);
        }
    };
    walk(tree.root());
    tree.root().attrs["count_online"] = online;
    return online;
}

void apply_dev_cur(TOrgTree& tree, const json& reply, std::set<std::string>& stale) {
    if (!reply.is_array()) return;
    for (const json& e : reply) {
        if (!e.is_object()) continue;
        TNode* dev = dev_of(tree, js_str(e, "devid"));
        if (!dev) continue;
        if (log_on()) log_trace("dev_cur:", js_dump(e));
        apply_one(*dev, e, js_str(e, "state") == "online", stale);
    }
}

int apply_dev_online(TOrgTree& tree, const std::vector<std::string>& piece, const json& data,
                     const std::set<std::string>& keep) {
    for (const std::string& id : piece) {
        // First pass: every device of the piece not in keep is set offline. Ids the web API lists
        // then turn online in the second pass.
        TNode* dev = keep.count(id) ? nullptr : dev_of(tree, id);
        if (dev) dev->attrs["bOnline"] = 0;
    }
    int listed = 0;
    for (const json& v : data) {
        const std::string id = js_as_str(v);
        TNode* dev = dev_of(tree, id);
        if (!dev) continue;
        ++listed;
        // A kept device still counts as listed but its fields stay untouched.
        if (keep.count(id)) continue;
        dev->attrs["bOnline"] = 1;
        dev->attrs["ts_off"] = "";
    }
    return listed;
}

TOnlineResult refresh_online_from_svr_dev(TOrgTree& tree, const std::string& ids, const TOnlineQueries& q,
                                          size_t per) {
    TOnlineResult r;
    const std::string list = ids.empty() ? tree.get_ids_map(kNodeDev) : ids;
    const std::vector<std::string> batches = count_pro_batches(list, per);
    for (const std::string& batch : batches) {
        ++r.pieces;
        bool failed = false;
        std::set<std::string> keep;
        // A missing dev_cur function is treated like a request that got no answer.
        const std::optional<json> cur = q.dev_cur ? q.dev_cur(batch) : std::nullopt;
        if (cur && cur->is_array()) {
            // keep starts as the stale set, so the web API step below does not overwrite devices
            // whose tree state was already newer.
            apply_dev_cur(tree, *cur, keep);
        } else {
            failed = true;
        }
        r.stale += int(keep.size());

        // Events run while the web API is asked: a device whose state moved
        // on meanwhile keeps the newer state.
        const std::vector<std::string> piece = split_id_list(batch);
        // Snapshot of each device's mark taken before the web API request, to detect changes made
        // while it is outstanding.
        std::map<std::string, std::string> before;
        for (const std::string& id : piece)
            if (TNode* dev = dev_of(tree, id)) before[id] = state_mark(dev->attrs);
        const std::optional<json> online = q.dev_online ? q.dev_online(batch) : std::nullopt;
        if (online && online->is_array()) {
            for (const auto& [id, mark] : before) {
                TNode* dev = dev_of(tree, id);
                // A device that vanished or whose mark changed during the request is kept, so the
                // older web API answer does not undo it.
                if (!dev || state_mark(dev->attrs) != mark) keep.insert(id);
            }
            r.online += apply_dev_online(tree, piece, *online, keep);
        } else {
            failed = true;
        }
        if (failed) {
            ++r.failed;
            // The service named is a guess from the first answer: when both requests fail, the log
            // names the reports service.
            log_write("refresh_online: piece", r.pieces, "of", batches.size(), "got no answer from the",
                      cur && cur->is_array() ? "web API" : "reports service", "; its states are kept");
        }
    }
    // Recounted once after all pieces, because apply_dev_online does not keep the root total in
    // step.
    count_online(tree);
    return r;
}

}  // namespace sd
