// The task list kept in "logs_local/": one file a day, secrets masked.

#include "core/tasks/tasks.h"

#include "base/log.h"
#include "base/textfile.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <set>

namespace sd {

namespace {

// A parent is the same task when its id and creation time agree.
std::string task_identity(const json& parent) { return js_str(parent, "id") + "\n" + js_str(parent, "ts"); }

std::optional<json> read_task_file(const QString& path, QString* err) {
    const auto text = read_text_file(path);
    if (!text) {
        if (err) *err = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    auto doc = js_parse(text->toStdString());
    if (!doc || !doc->is_object() || !js_is_array(*doc, "childs")) {
        if (err) *err = QStringLiteral("not a task list: %1").arg(path);
        return std::nullopt;
    }
    return doc;
}

}  // namespace

bool TTasks::save_task_list(const QString& folder, const QDate& day, QString* err) const {
    if (!QDir().mkpath(folder)) {
        if (err) *err = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QString path = QDir(folder).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
    json doc = list_.to_json();
    // Another run of the same day saved first: its tasks stay, after ours.
    if (QFileInfo::exists(path)) {
        QString why;
        const auto earlier = read_task_file(path, &why);
        if (!earlier) {
            // Not ours to overwrite blindly: keep it beside the new file.
            const QString aside = path + QStringLiteral(".bad-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("hhmmss-zzz"));
            if (!QFile::rename(path, aside)) {
                if (err) *err = why;
                return false;
            }
        } else {
            std::set<std::string> have;
            for (const json& p : doc["childs"]) have.insert(task_identity(p));
            for (const json& p : (*earlier)["childs"])
                if (p.is_object() && !have.count(task_identity(p))) doc["childs"].push_back(p);
        }
    }
    redact_json(doc);
    if (!write_text_file(path, QString::fromStdString(js_dump(doc)))) {
        if (err) *err = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool TTasks::load_task_list(const QString& path, QString* err) {
    const auto doc = read_task_file(path, err);
    if (!doc) return false;
    list_.clear();
    // Parents and their entries only: a list is two levels deep.
    for (const json& p : (*doc)["childs"]) {
        if (!p.is_object()) continue;
        TNode* parent = list_.add(nullptr, p);
        if (const json* childs = js_get(p, "childs"); childs && childs->is_array())
            for (const json& e : *childs)
                if (e.is_object()) list_.add(parent, e);
    }
    // Saved lists run newest first: where an id repeats, the newest keeps it.
    auto& parents = list_.root().childs;
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        TNode* parent = it->get();
        for (auto& e : parent->childs) list_.reindex(e.get(), e->id());
        list_.reindex(parent, parent->id());
        const std::string id = parent->id();
        char* end = nullptr;
        const unsigned long long n = std::strtoull(id.c_str(), &end, 10);
        if (!id.empty() && end && *end == '\0' && n >= counter_ && n < 0xFFFFFFFFull) counter_ = uint32_t(n + 1);
    }
    changed(1);
    return true;
}

}  // namespace sd
