// The operations of the web API behind a valid token. Each runs for the
// user of the token and sees only the devices and programs of the user's
// unit and the units below it. A null result means the database failed.

#include "tools/signdesk-server/gateway.h"
#include "tools/signdesk-server/gateway_procs.h"
#include "tools/signdesk-server/web_api.h"

#include <QDateTime>

namespace sd::srv {

namespace {

constexpr qsizetype kMaxTitle = 100;

QStringList split_list(const QString& text) {
    QStringList out;
    for (const QString& s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    return out;
}

json id_array(const std::optional<TRows>& r) {
    json a = json::array();
    for (const auto& row : r->values) a.push_back(row[0].toString().toStdString());
    return a;
}

// Online devices of the user's units; among ids when given.
json online_devices(TServerDb& db, const TWebUser& u, const QStringList* ids) {
    const QString sql = kSubUnits + QStringLiteral(
                                        "SELECT s.devid FROM dev_state s JOIN devices d ON d.id = s.devid "
                                        "WHERE s.state = 'online' AND d.id_unit IN (SELECT id FROM sub)");
    auto r = ids ? rows_in(db, sql + QStringLiteral(" AND s.devid IN (%IN%) ORDER BY s.devid"), *ids, {u.id_unit})
                 : db.rows(sql + QStringLiteral(" ORDER BY s.devid"), {u.id_unit});
    if (!r) return nullptr;
    return web_ok(id_array(r));
}

json op_sync(TWebApi&, const TWebUser&, const TForm&) { return web_ok(); }

json op_quit(TWebApi&, const TWebUser&, const TForm&) { return web_ok(); }  // handled with the token

json op_config(TWebApi&, const TWebUser& u, const TForm&) {
    json data = json::object();
    data["server"] = "signdesk-server";
    data["time"] = QDateTime::currentSecsSinceEpoch();
    data["username"] = u.name.toStdString();
    data["type_user"] = u.type_user;
    data["id_unit"] = u.id_unit.toStdString();
    return web_ok(data);
}

json op_online_device(TWebApi& api, const TWebUser& u, const TForm&) { return online_devices(api.db(), u, nullptr); }

json op_device_is_online(TWebApi& api, const TWebUser& u, const TForm& f) {
    const QStringList ids = split_list(form_value(f, "devstr"));
    return online_devices(api.db(), u, &ids);
}

json op_count_pgm_dev(TWebApi& api, const TWebUser& u, const TForm& f) {
    auto r = rows_in(api.db(),
                     kSubUnits + QStringLiteral("SELECT d.id, (SELECT COUNT(*) FROM dev_programs p WHERE p.devid = d.id) "
                                                "FROM devices d WHERE d.id_unit IN (SELECT id FROM sub) AND d.id IN (%IN%) ORDER BY d.id"),
                     split_list(form_value(f, "devids")), {u.id_unit});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values) a.push_back(json{{"device", row[0].toString().toStdString()}, {"program_count", row[1].toLongLong()}});
    return web_ok(a);
}

json op_list_group(TWebApi& api, const TWebUser& u, const TForm&) {
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT g.id, g.title, g.id_unit FROM pgm_groups g "
                                                      "WHERE g.id_unit IN (SELECT id FROM sub) ORDER BY g.id"),
                           {u.id_unit});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values)
        a.push_back(json{{"id", row[0].toString().toStdString()}, {"title", row[1].toString().toStdString()},
                         {"id_unit", row[2].toString().toStdString()}});
    return web_ok(a);
}

// The group when the user may change it.
bool own_group(TServerDb& db, const TWebUser& u, const QString& id) {
    return db.value(kSubUnits + QStringLiteral("SELECT COUNT(*) FROM pgm_groups g WHERE g.id = ? AND g.id_unit IN (SELECT id FROM sub)"),
                    {u.id_unit, id})
               .toLongLong() > 0;
}

json op_create_group(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const QString title = form_value(f, "title").trimmed(), id = form_value(f, "id").trimmed();
    if (title.isEmpty() || title.size() > kMaxTitle) return web_fail(QStringLiteral("a group needs a title of at most 100 characters"));
    if (!id.isEmpty()) {
        if (!own_group(db, u, id)) return web_fail(QStringLiteral("the group does not exist"));
        if (!db.exec(QStringLiteral("UPDATE pgm_groups SET title = ? WHERE id = ?"), {title, id})) return nullptr;
        return web_ok(json{{"id", id.toStdString()}, {"title", title.toStdString()}});
    }
    const qint64 n = db.next_id(QStringLiteral("pgm_groups"));
    if (n == 0) return nullptr;
    if (!db.exec(QStringLiteral("INSERT INTO pgm_groups (id, title, id_unit) VALUES (?,?,?)"), {QString::number(n), title, u.id_unit}))
        return nullptr;
    return web_ok(json{{"id", std::to_string(n)}, {"title", title.toStdString()}});
}

json op_del_group(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const QString id = form_value(f, "id").trimmed();
    if (!own_group(db, u, id)) return web_fail(QStringLiteral("the group does not exist"));
    // Programs are not dropped with their group: the group must be emptied first.
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM programs WHERE program_group = ?"), {id}).toLongLong() > 0)
        return web_fail(QStringLiteral("the group holds programs"));
    if (!db.exec(QStringLiteral("DELETE FROM pgm_groups WHERE id = ?"), {id})) return nullptr;
    return web_ok();
}

json op_list_pgm(TWebApi& api, const TWebUser& u, const TForm&) {
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT p.program_id, p.title, p.program_group, p.ts FROM programs p "
                                                      "WHERE p.id_unit IN (SELECT id FROM sub) ORDER BY p.program_group, p.program_id"),
                           {u.id_unit});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values) {
        a.push_back(json{{"program_id", row[0].toString().toStdString()},
                         {"title", row[1].toString().toStdString()},
                         {"program_group", row[2].toString().toStdString()},
                         {"ts", QDateTime::fromSecsSinceEpoch(row[3].toLongLong()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString()}});
    }
    return web_ok(a);
}

}  // namespace

const std::map<QString, TWebApi::TOp>& web_ops() {
    static const std::map<QString, TWebApi::TOp> ops = {
        {QStringLiteral("user/quit"), op_quit},
        {QStringLiteral("data/sync"), op_sync},
        {QStringLiteral("config/get"), op_config},
        {QStringLiteral("led/online_device"), op_online_device},
        {QStringLiteral("led/device_is_online"), op_device_is_online},
        {QStringLiteral("program/program_online_count"), op_count_pgm_dev},
        {QStringLiteral("program/group"), op_list_group},
        {QStringLiteral("program/create_group"), op_create_group},
        {QStringLiteral("program/del_group"), op_del_group},
        {QStringLiteral("program/program_list"), op_list_pgm},
    };
    return ops;
}

}  // namespace sd::srv
