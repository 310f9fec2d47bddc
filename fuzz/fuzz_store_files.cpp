// The program store's file readers: any bytes, read as "local.txt", give a
// summary whose every mapped node is in the tree under its own key and which
// writes out and reads back unchanged; read as a program file, they give both
// forms or nothing.

#include "core/store/program_store.h"

#include <cstdlib>

using namespace sd;

static QByteArray as_written(const json& doc) {
    const QString s = QString::fromStdString(js_dump(doc));
    QByteArray text("\xFF\xFE", 2);
    text.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return text;
}

static size_t mapped_nodes(const TProgramStore& store) {
    size_t mapped = 0;
    for (const auto& g : store.root_summary().childs) {
        if (g->parent != &store.root_summary()) std::abort();
        const std::string gkey = TProgramStore::group_key(g->id());
        if (!gkey.empty() && store.map_pgm(gkey) == g.get()) ++mapped;
        for (const auto& p : g->childs) {
            if (p->parent != g.get() || !p->childs.empty()) std::abort();
            if (!p->id().empty() && store.map_pgm(p->id()) == p.get()) ++mapped;
        }
    }
    return mapped;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), int(size));

    // No folder is touched: only the readers run.
    TProgramStore store(QStringLiteral("/nonexistent-fuzz-store"), nullptr, nullptr, nullptr);
    store.load_summary_bytes(raw);
    if (store.root_summary().childs.empty() && store.size_map() != 0) std::abort();
    if (mapped_nodes(store) != store.size_map()) std::abort();
    const json summary = store.summary_json();
    TProgramStore back(QStringLiteral("/nonexistent-fuzz-store"), nullptr, nullptr, nullptr);
    if (back.load_summary_bytes(as_written(summary)) != TSummaryLoad::loaded) std::abort();
    if (back.summary_json() != summary || back.size_map() != store.size_map()) std::abort();
    store.update_language_data_pgm();
    for (const auto& g : store.root_summary().childs)
        for (const auto& p : g->childs) store.get_timeout_upload_pgm(p->id());

    if (auto pgm = TProgramStore::parse_pgm_bytes(raw)) {
        json doc = json::object();
        doc["data"] = pgm->data;
        doc["data_send"] = pgm->data_send;
        auto again = TProgramStore::parse_pgm_bytes(as_written(doc));
        if (!again || again->data != pgm->data || again->data_send != pgm->data_send) std::abort();
        TProgramStore::check_pgm_only_read(js_dump(pgm->data));
    }
    return 0;
}
