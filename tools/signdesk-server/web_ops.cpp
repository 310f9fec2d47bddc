// The operations of the web API behind a valid token. Each runs for the
// user of the token and sees only the devices and programs of the user's
// unit and the units below it. A null result means the database failed.

#include "tools/signdesk-server/gateway.h"
#include "tools/signdesk-server/gateway_procs.h"
#include "tools/signdesk-server/web_api.h"

#include <QDateTime>
#include <QRegularExpression>
#include <map>

namespace sd::srv {

namespace {

// Longest group title and plan name accepted, counted in QString characters; the refusal texts
// name this same 100.
constexpr qsizetype kMaxTitle = 100;

// Splits on commas, trims each item and drops blank ones: "a, ,b," gives ["a","b"].
QStringList split_list(const QString& text) {
    QStringList out;
    for (const QString& s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    return out;
}

// Returns the first column of each row as strings; r must hold a value, so every caller checks it
// first.
json id_array(const std::optional<TRows>& r) {
    json a = json::array();
    for (const auto& row : r->values) a.push_back(row[0].toString().toStdString());
    return a;
}

// Online devices of the user's units; among ids when given.
json online_devices(TServerDb& db, const TWebUser& u, const QStringList* ids) {
    // kSubUnits is put in front so that the query can read sub, the user's unit and the units
    // below it, with the user's unit as its bound value. Only devices whose dev_state row says
    // online are listed.
    const QString sql = kSubUnits + QStringLiteral(
                                        "SELECT s.devid FROM dev_state s JOIN devices d ON d.id = s.devid "
                                        "WHERE s.state = 'online' AND d.id_unit IN (SELECT id FROM sub)");
    // When ids are given, rows_in fills %IN% from the list, so ids of devices that are offline,
    // unknown or in other units are left out of the reply.
    auto r = ids ? rows_in(db, sql + QStringLiteral(" AND s.devid IN (%IN%) ORDER BY s.devid"), *ids, {u.id_unit})
                 : db.rows(sql + QStringLiteral(" ORDER BY s.devid"), {u.id_unit});
    if (!r) return nullptr;
    return web_ok(id_array(r));
}

// Keeps nothing to sync; passing the token check is all it does.
json op_sync(TWebApi&, const TWebUser&, const TForm&) { return web_ok(); }

// This server keeps no firmware files.
json op_upgrade_files(TWebApi&, const TWebUser&, const TForm&) { return web_ok(json::array()); }

json op_quit(TWebApi&, const TWebUser&, const TForm&) { return web_ok(); }  // handled with the token

// The logged-in form of config/get: the public server and time fields plus the user's name, type
// and unit.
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

// devstr is a comma list of device ids; the reply holds only those that are online and belong to
// the user's units.
json op_device_is_online(TWebApi& api, const TWebUser& u, const TForm& f) {
    const QStringList ids = split_list(form_value(f, "devstr"));
    return online_devices(api.db(), u, &ids);
}

// Gives one entry per named device of the user's units, with the count of its rows in
// dev_programs. A device with no programs appears with 0, and a device outside the user's units is
// left out.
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

// Lists the groups of the user's unit and the units below it, ordered by id.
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
    // COUNT over the user's units: an unknown id, or one that belongs to another unit, gives 0 and
    // so false.
    return db.value(kSubUnits + QStringLiteral("SELECT COUNT(*) FROM pgm_groups g WHERE g.id = ? AND g.id_unit IN (SELECT id FROM sub)"),
                    {u.id_unit, id})
               .toLongLong() > 0;
}

// A non-empty id renames that group after checking that it belongs to the user's units. An empty
// id creates a group in the user's own unit under the next id from next_id, where 0 means failure.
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

// Deletes only a group of the user's units, and only when no program still names it.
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

// The summary record of a stored program, as lists and uploads give it.
json pgm_record(const QString& id, const QString& group, const QString& pro_text, qint64 ts) {
    // pro_text that does not parse, or parses to something other than an object, gives an empty
    // object, so every summary key then comes out null.
    json pro = js_parse(pro_text.toStdString()).value_or(json::object());
    if (!pro.is_object()) pro = json::object();
    json r = json::object();
    r["program_id"] = id.toStdString();
    r["program_group"] = group.toStdString();
    // Each summary key is copied from pro when present and set to null otherwise, so the record
    // always carries all ten keys.
    for (const char* k : {"program_name", "program_no", "program_type", "type_color", "gray", "width", "height", "time_sync",
                          "time_sync_number", "auto_adapt"})
        r[k] = pro.contains(k) ? pro[k] : json();
    // etime is ts in the server's local time, formatted yyyy-MM-dd hh:mm:ss.
    r["etime"] = QDateTime::fromSecsSinceEpoch(ts).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    // Programs need no review on this server.
    r["audit_state"] = 1;
    r["audit_msg"] = "";
    return r;
}

// The column order must match the row indexes the pgm_record calls read: id, group, pro text, ts.
const QString kPgmCols = QStringLiteral("p.program_id, p.program_group, p.pro, p.ts");

// Ordered by group, then newest first, then id, so programs with the same ts keep a stable order.
json op_list_pgm(TWebApi& api, const TWebUser& u, const TForm&) {
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT ") + kPgmCols +
                               QStringLiteral(" FROM programs p WHERE p.id_unit IN (SELECT id FROM sub) ORDER BY p.program_group, p.ts DESC, p.program_id"),
                           {u.id_unit});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values) a.push_back(pgm_record(row[0].toString(), row[1].toString(), row[2].toString(), row[3].toLongLong()));
    return web_ok(a);
}

// The same ownership test as own_group, applied to programs.
bool own_program(TServerDb& db, const TWebUser& u, const QString& id) {
    return db.value(kSubUnits + QStringLiteral("SELECT COUNT(*) FROM programs p WHERE p.program_id = ? AND p.id_unit IN (SELECT id FROM sub)"),
                    {u.id_unit, id})
               .toLongLong() > 0;
}

// pro must parse to a JSON object and data to any JSON value; both are stored as the texts the
// client sent, not re-dumped.
json op_create_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const QString pro_text = form_value(f, "pro"), data_text = form_value(f, "data");
    auto pro = js_parse(pro_text.toStdString());
    if (!pro || !pro->is_object()) return web_fail(QStringLiteral("pro must be a JSON object"));
    if (!js_parse(data_text.toStdString())) return web_fail(QStringLiteral("data must be JSON"));
    // The group comes from pro's program_group turned to text by js_as_str, and it must pass
    // own_group before anything is written.
    const QString group = QString::fromStdString(js_as_str(js_get(*pro, "program_group") ? *js_get(*pro, "program_group") : json()));
    if (!own_group(db, u, group)) return web_fail(QStringLiteral("the program group does not exist"));
    QString id = form_value(f, "program_id").trimmed();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The title column holds pro's program_name; send/program later copies it into each task.
    const QString title = QString::fromStdString(js_str(*pro, "program_name"));
    const QString extend = form_value(f, "extend");
    // A given program_id replaces every column of that program, ts included, once it is found in
    // the user's units. Otherwise a new id from next_id is inserted in the user's own unit.
    if (!id.isEmpty()) {
        if (!own_program(db, u, id)) return web_fail(QStringLiteral("the program does not exist"));
        if (!db.exec(QStringLiteral("UPDATE programs SET program_group = ?, title = ?, pro = ?, data = ?, extend = ?, ts = ? WHERE program_id = ?"),
                     {group, title, pro_text, data_text, extend, now, id}))
            return nullptr;
    } else {
        const qint64 n = db.next_id(QStringLiteral("programs"));
        if (n == 0) return nullptr;
        id = QString::number(n);
        if (!db.exec(QStringLiteral("INSERT INTO programs (program_id, program_group, id_unit, title, pro, data, extend, ts) VALUES (?,?,?,?,?,?,?,?)"),
                     {id, group, u.id_unit, title, pro_text, data_text, extend, now}))
            return nullptr;
    }
    // The reply uses now as ts, the same value that was just stored.
    return web_ok(pgm_record(id, group, pro_text, now));
}

json op_info_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    // A sent program is known by the same key as the stored one.
    QString id = form_value(f, "program_id").trimmed();
    // Falls back to sproh_key, the key that tasks and program/show give for a sent program.
    if (id.isEmpty()) id = form_value(f, "sproh_key").trimmed();
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT ") + kPgmCols +
                               QStringLiteral(", p.data, p.extend FROM programs p WHERE p.program_id = ? AND p.id_unit IN (SELECT id FROM sub)"),
                           {u.id_unit, id});
    if (!r) return nullptr;
    // Status 1 without "program_no": the program is gone.
    if (r->values.empty()) return web_ok(json::object(), "the program does not exist");
    const auto& row = r->values[0];
    json d = pgm_record(row[0].toString(), row[1].toString(), row[2].toString(), row[3].toLongLong());
    // When pro has no program_no, the program id is given as program_no, so this reply always has
    // one.
    if (d["program_no"].is_null()) d["program_no"] = row[0].toString().toStdString();
    // pro and data are sent back parsed; stored text that does not parse gives an empty object or
    // an empty array.
    d["pro"] = js_parse(row[2].toString().toStdString()).value_or(json::object());
    d["data"] = js_parse(row[4].toString().toStdString()).value_or(json::array());
    d["extend"] = row[5].toString().toStdString();
    return web_ok(d);
}

// "[1,2]", "[\"a\",\"b\"]" or "1,2" -> the ids.
QStringList id_list_text(const QString& text) {
    // Trace for "[\"a\", 2]": the brackets are removed, split_list gives "\"a\"" and "2", and the
    // quotes are stripped, so the result is ["a","2"]. Only one bracket at each end and one pair
    // of quotes per item are removed.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char(']'))) t.chop(1);
    QStringList out;
    for (QString s : split_list(t)) {
        if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) s = s.mid(1, s.size() - 2);
        if (!s.isEmpty()) out << s;
    }
    return out;
}

json op_del_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    // program_ids comes as one text in any form id_list_text accepts; an empty list is refused
    // before the transaction.
    const QStringList ids = id_list_text(form_value(f, "program_ids"));
    if (ids.isEmpty()) return web_fail(QStringLiteral("no programs named"));
    const bool done = db.transaction([&] {
        for (const QString& id : ids) {
            // Ids outside the user's units are skipped without an error, so the reply is ok even
            // when nothing was deleted.
            if (!own_program(db, u, id)) continue;
            // The program's device assignments go with it, so dev_programs keeps no rows for a
            // program that is gone.
            if (!db.exec(QStringLiteral("DELETE FROM programs WHERE program_id = ?"), {id}) ||
                !db.exec(QStringLiteral("DELETE FROM dev_programs WHERE program_id = ?"), {id}))
                return false;
        }
        return true;
    });
    // A failed statement makes the lambda return false and this result null, which dispatch
    // reports as a database failure.
    return done ? web_ok() : json();
}

json op_move_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const QString group = form_value(f, "target_gid").trimmed();
    // The target group must belong to the user's units before any program moves.
    if (!own_group(db, u, group)) return web_fail(QStringLiteral("the program group does not exist"));
    // Unlike program/del, the ids come as repeated program_ids[] fields; programs outside the
    // user's units are skipped.
    const QStringList ids = form_values(f, "program_ids[]");
    const bool done = db.transaction([&] {
        for (const QString& id : ids)
            if (own_program(db, u, id) && !db.exec(QStringLiteral("UPDATE programs SET program_group = ? WHERE program_id = ?"), {group, id}))
                return false;
        return true;
    });
    return done ? web_ok() : json();
}

// Lists the programs assigned to one device of the user's units, keyed by program id; an unknown
// or foreign device gives an empty object.
json op_show_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT p.program_id, p.title, p.pro, p.ts FROM dev_programs s "
                                                      "JOIN programs p ON p.program_id = s.program_id JOIN devices d ON d.id = s.devid "
                                                      "WHERE s.devid = ? AND d.id_unit IN (SELECT id FROM sub) ORDER BY p.program_id"),
                           {u.id_unit, form_value(f, "device")});
    if (!r) return nullptr;
    json o = json::object();
    for (const auto& row : r->values) {
        // no is pro's program_no, or null when pro lacks it; ts and ctime both hold the program's
        // stored ts, and pro_state is always 1.
        const json pro = js_parse(row[2].toString().toStdString()).value_or(json::object());
        const std::string ts = QDateTime::fromSecsSinceEpoch(row[3].toLongLong()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
        o[row[0].toString().toStdString()] = json{{"program_name", row[1].toString().toStdString()},
                                                  {"sproh_key", row[0].toString().toStdString()},
                                                  {"no", pro.is_object() && pro.contains("program_no") ? pro["program_no"] : json()},
                                                  {"ts", ts},
                                                  {"ctime", ts},
                                                  {"pro_state", 1}};
    }
    return web_ok(o);
}

// Parameter templates: the key-value store's plain key "templet" holds them
// as one JSON object {id: {"name","sort","res_val":{"param_dev": text}}}; the
// reply names the resource the client then fetches. Status 0 when there are none.
json op_trend(TWebApi& api, const TWebUser&, const TForm&) {
    // Only counts the row; the client fetches its value through res/templet, which resource serves
    // as raw bytes.
    const QVariant n = api.db().value(QStringLiteral("SELECT COUNT(*) FROM kv WHERE hname = '' AND hkey = 'templet'"));
    // An invalid value is taken as a failed query and becomes the null result.
    if (!n.isValid()) return nullptr;
    // Status 0 is neither ok nor a failure: it tells the client there is nothing to fetch.
    if (n.toLongLong() == 0) return json{{"status", 0}, {"msg", "no parameter templates"}, {"data", nullptr}};
    return web_ok(json{{"url", "res/templet"}});
}

// Local-time text of epoch seconds, the format of every formatted time in these replies.
QString time_text(qint64 t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

// The ids among ids that are devices of the user's units.
std::optional<QStringList> own_devices(TServerDb& db, const TWebUser& u, const QStringList& ids) {
    // Returns the subset of ids that belong to the user's units, sorted by id, with unknown and
    // foreign ids dropped; nullopt only when the query failed.
    auto r = rows_in(db, kSubUnits + QStringLiteral("SELECT d.id FROM devices d WHERE d.id_unit IN (SELECT id FROM sub) AND d.id IN (%IN%) ORDER BY d.id"),
                     ids, {u.id_unit});
    if (!r) return std::nullopt;
    QStringList out;
    for (const auto& row : r->values) out << row[0].toString();
    return out;
}

// Rows per page of task records: page p starts at (p-1)*100, so page 3 gives rows 200 to 299.
constexpr qint64 kPageSize = 100;

// An empty text rather than a null one, which would be bound as SQL NULL.
QString text(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

// Inserts one task row for one device; aid is the user's name, and every text goes through text so
// that none is bound as NULL.
bool add_task(TServerDb& db, const TWebUser& u, const QString& sno, const QString& dev, int kind, const QString& operate,
              const QString& value, const QString& title, const QString& program_name, const QString& key, qint64 now) {
    return db.exec(QStringLiteral("INSERT INTO tasks (sno, devid, kind, operate, value, title, program_name, sproh_key, aid, id_unit, ctime) "
                                  "VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                   {sno, dev, kind, text(operate), text(value), text(title), text(program_name), text(key), u.name, u.id_unit, now});
}

// The order must match the indexes task_record reads, 0 to 13.
const QString kTaskCols =
    QStringLiteral("t.sno, t.devid, t.kind, t.operate, t.value, t.title, t.program_name, t.sproh_key, t.aid, t.ctime, t.etime, t.status, t.code, t.get_param");

// An etime of 0 gives an empty text, not the epoch; get_param appears only when a non-empty value
// is stored.
json task_record(const std::vector<QVariant>& r) {
    const std::string sno = r[0].toString().toStdString();
    json j = json{{"sno", sno},
                  {"device", r[1].toString().toStdString()},
                  {"type", r[2].toInt()},
                  {"operate", r[3].toString().toStdString()},
                  {"value", r[4].toString().toStdString()},
                  {"title", r[5].toString().toStdString()},
                  {"program_name", r[6].toString().toStdString()},
                  {"sproh_key", r[7].toString().toStdString()},
                  {"aid", r[8].toString().toStdString()},
                  {"ctime", time_text(r[9].toLongLong()).toStdString()},
                  {"etime", r[10].toLongLong() ? time_text(r[10].toLongLong()).toStdString() : std::string()},
                  {"status", r[11].toInt()},
                  {"code", r[12].toInt()}};
    if (!r[13].toString().isEmpty()) j["get_param"] = r[13].toString().toStdString();
    return j;
}

// A command for the devices: a task per device, carried out at once for signs with an address.
json op_send_cmd(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const auto devs = own_devices(db, u, form_values(f, "data[ids_dev][]"));
    if (!devs) return nullptr;
    if (devs->isEmpty()) return web_fail(QStringLiteral("no devices of yours named"));
    const QString instruct = form_value(f, "data[instruct]").trimmed();
    if (instruct.isEmpty()) return web_fail(QStringLiteral("no instruction"));
    // Matches data[name] and data[name][]; names are letters, digits and underscores.
    static const QRegularExpression field(QStringLiteral("^data\\[([a-z_A-Z0-9]+)\\](\\[\\])?$"));
    json value = json::object();
    // Every data field except ids_dev goes into value, data[instruct] included: data[instruct]=x,
    // data[v][]=1, data[v][]=2 give {"instruct":"x","v":["1","2"]}. A repeated plain field keeps
    // its last value.
    for (const auto& [k, v] : f) {
        const auto m = field.match(k);
        if (!m.hasMatch() || m.captured(1) == QLatin1String("ids_dev")) continue;
        const std::string name = m.captured(1).toStdString();
        if (m.captured(2).isEmpty()) value[name] = v.toStdString();
        else value[name].push_back(v.toStdString());
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 sno = 0;
    // One task number is shared by all devices of the command, and each device gets its own row
    // with that sno.
    const bool done = db.transaction([&] {
        sno = db.next_id(QStringLiteral("tasks"));
        if (sno == 0) return false;
        for (const QString& dev : *devs) {
            const QString name = db.value(QStringLiteral("SELECT name FROM devices WHERE id = ?"), {dev}).toString();
            // Instructions starting with get_ are kind 2 and all others kind 1; task_records
            // treats kind 0 as program tasks. A device with no name gives an empty title through
            // text.
            if (!add_task(db, u, QString::number(sno), dev, instruct.startsWith(QLatin1String("get_")) ? 2 : 1, instruct,
                          QString::fromStdString(js_dump(value)), name, QString(), QString(), now))
                return false;
        }
        return true;
    });
    if (!done) return nullptr;
    // The callback is told only after the transaction reported success, and once for the single
    // shared sno.
    api.tasks_added(QString::number(sno));
    return web_ok(json{{"sno", std::to_string(sno)}});
}

// Waiting tasks of the devices are dropped.
json op_clear_tasks(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    // devids is a comma list; only devices of the user's units are cleared, and only their tasks
    // with status 2.
    const auto devs = own_devices(db, u, split_list(form_value(f, "devids")));
    if (!devs) return nullptr;
    const bool done = db.transaction([&] {
        for (const QString& dev : *devs)
            if (!db.exec(QStringLiteral("DELETE FROM tasks WHERE devid = ? AND status = 2"), {dev})) return false;
        return true;
    });
    return done ? web_ok(nullptr, "cleared") : json();
}

// Task records of one kind (programs or commands) for the user's units, a page at a time.
json task_records(TWebApi& api, const TWebUser& u, const TForm& f, bool programs) {
    // Rows of kind 0 are program tasks, and any other kind is a command.
    QString sql = QStringLiteral("SELECT ") + kTaskCols + QStringLiteral(" FROM tasks t WHERE t.id_unit IN (SELECT id FROM sub) AND ") +
                  (programs ? QStringLiteral("t.kind = 0") : QStringLiteral("t.kind <> 0"));
    QVariantList args{u.id_unit};
    const QString start = form_value(f, "data[starttime]"), end = form_value(f, "data[endtime]");
    // The time filter applies only when both bounds are given; they are epoch seconds and both
    // ends are inclusive against ctime.
    if (!start.isEmpty() && !end.isEmpty()) {
        sql += QStringLiteral(" AND t.ctime >= ? AND t.ctime <= ?");
        args << start.toLongLong() << end.toLongLong();
    }
    const QString key = form_value(f, "data[keysword]").trimmed();
    if (!key.isEmpty()) {
        // like_pattern turns the keyword into a pattern, matched with backslash as the escape
        // against the device id, title and program name.
        sql += QStringLiteral(" AND (t.devid LIKE ? ESCAPE '\\' OR t.title LIKE ? ESCAPE '\\' OR t.program_name LIKE ? ESCAPE '\\')");
        const QString pat = like_pattern(key);
        args << pat << pat << pat;
    }
    const QString op = form_value(f, "data[operate]").trimmed();
    // The operate filter applies only to command records.
    if (!programs && !op.isEmpty()) {
        sql += QStringLiteral(" AND t.operate = ?");
        args << op;
    }
    // A page number that is missing, not numeric or below 1 becomes 1.
    const qint64 page = std::max<qint64>(1, form_value(f, "p").toLongLong());
    // Newest first; sno and devid make the order total so that pages neither overlap nor skip
    // rows.
    sql += QStringLiteral(" ORDER BY t.ctime DESC, t.sno DESC, t.devid LIMIT ? OFFSET ?");
    args << kPageSize << (page - 1) * kPageSize;
    // kSubUnits is put in front only after all clauses are added; the user's unit was placed first
    // in args to match it.
    auto r = api.db().rows(kSubUnits + sql, args);
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values) a.push_back(task_record(row));
    return web_ok(a);
}

json op_record_cmd(TWebApi& api, const TWebUser& u, const TForm& f) { return task_records(api, u, f, false); }
json op_record_pgm(TWebApi& api, const TWebUser& u, const TForm& f) { return task_records(api, u, f, true); }

// data[] = "device,sno": the state of each of those tasks.
json task_info(TWebApi& api, const TWebUser& u, const TForm& f) {
    json a = json::array();
    // Each "device,sno" pair is looked up on its own: "D1, 42" gives devid "D1" and sno "42".
    // Pairs without a comma are skipped, and pairs that match nothing add nothing.
    for (const QString& pair : form_values(f, "data[]")) {
        const qsizetype comma = pair.indexOf(QLatin1Char(','));
        if (comma < 0) continue;
        // Matches only tasks whose unit is exactly the user's unit, without the sub query the
        // other task lists use.
        auto r = api.db().rows(QStringLiteral("SELECT ") + kTaskCols + QStringLiteral(" FROM tasks t WHERE t.devid = ? AND t.sno = ? AND t.id_unit = ?"),
                               {pair.left(comma).trimmed(), pair.mid(comma + 1).trimmed(), u.id_unit});
        if (!r) return nullptr;
        for (const auto& row : r->values) a.push_back(task_record(row));
    }
    return web_ok(a);
}

// Programs assigned to devices, one task per program and device; signs with an address get them at once.
json op_send_pgm(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    // Devices come from selectItem[led][] and programs from selectItem[ad][]; programs outside the
    // user's units are skipped inside the transaction.
    const auto devs = own_devices(db, u, form_values(f, "selectItem[led][]"));
    if (!devs) return nullptr;
    if (devs->isEmpty()) return web_fail(QStringLiteral("no devices of yours named"));
    const QStringList pgms = form_values(f, "selectItem[ad][]");
    json extend = json::array();
    QStringList snos;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const bool done = db.transaction([&] {
        // Emptied when the lambda starts, so the list holds only the numbers of the run whose
        // result is used.
        snos.clear();
        for (const QString& id : pgms) {
            if (!own_program(db, u, id)) continue;
            // Each program gets its own task number, shared by the rows of all devices it is sent
            // to.
            const qint64 sno = db.next_id(QStringLiteral("tasks"));
            if (sno == 0) return false;
            snos << QString::number(sno);
            const QString title = db.value(QStringLiteral("SELECT title FROM programs WHERE program_id = ?"), {id}).toString();
            for (const QString& dev : *devs) {
                // ON CONFLICT DO NOTHING keeps one assignment per device and program when a
                // program is sent again.
                if (!db.exec(QStringLiteral("INSERT INTO dev_programs (devid, program_id) VALUES (?,?) ON CONFLICT DO NOTHING"), {dev, id}))
                    return false;
                const QString name = db.value(QStringLiteral("SELECT name FROM devices WHERE id = ?"), {dev}).toString();
                if (!add_task(db, u, QString::number(sno), dev, 0, QStringLiteral("program"), QString(), name, title, id, now))
                    return false;
                // extend gets one entry per program and device; etime here is epoch seconds, not
                // formatted text.
                extend.push_back(json{{"sno", std::to_string(sno)}, {"program_name", title.toStdString()}, {"etime", now},
                                      {"sproh_key", id.toStdString()}, {"device", dev.toStdString()}, {"title", name.toStdString()}});
            }
        }
        return true;
    });
    if (!done) return nullptr;
    // An empty extend means no program of the user's units was named; in that case the transaction
    // wrote nothing.
    if (extend.empty()) return web_fail(QStringLiteral("no programs of yours named"));
    // The callback runs once per program's task number, only after the transaction reported
    // success.
    for (const QString& sno : snos) api.tasks_added(sno);
    json out = web_ok();
    out["extend_data"] = std::move(extend);
    return out;
}

// ---- play plans ----

json op_list_plan(TWebApi& api, const TWebUser& u, const TForm&) {
    // Lists the plans of the user's units by id, with etime formatted as local time.
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT p.schedule_id, p.schedule_name, p.etime FROM plans p "
                                                      "WHERE p.id_unit IN (SELECT id FROM sub) ORDER BY p.schedule_id"),
                           {u.id_unit});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values)
        a.push_back(json{{"schedule_id", row[0].toString().toStdString()}, {"schedule_name", row[1].toString().toStdString()},
                         {"etime", time_text(row[2].toLongLong()).toStdString()}});
    return web_ok(a);
}

// The same ownership test as own_group, applied to plans.
bool own_plan(TServerDb& db, const TWebUser& u, const QString& id) {
    return db.value(kSubUnits + QStringLiteral("SELECT COUNT(*) FROM plans p WHERE p.schedule_id = ? AND p.id_unit IN (SELECT id FROM sub)"),
                    {u.id_unit, id})
               .toLongLong() > 0;
}

json op_info_plan(TWebApi& api, const TWebUser& u, const TForm& f) {
    const QString id = form_value(f, "schedule_id").trimmed();
    if (!own_plan(api.db(), u, id)) return web_fail(QStringLiteral("the plan does not exist"));
    // A missing row right after own_plan found the plan is reported as a database failure.
    auto r = api.db().rows(QStringLiteral("SELECT body, etime FROM plans WHERE schedule_id = ?"), {id});
    if (!r || r->values.empty()) return nullptr;
    // The stored body is returned with schedule_id and etime set on top of it.
    json d = js_parse(r->values[0][0].toString().toStdString()).value_or(json::object());
    d["schedule_id"] = id.toStdString();
    d["etime"] = time_text(r->values[0][1].toLongLong()).toStdString();
    return web_ok(d);
}

json op_save_plan(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    auto in = js_parse(form_value(f, "data").toStdString());
    if (!in || !in->is_object()) return web_fail(QStringLiteral("data must be a JSON object"));
    const QString name = QString::fromStdString(js_str(*in, "schedule_name")).trimmed();
    if (name.isEmpty() || name.size() > kMaxTitle) return web_fail(QStringLiteral("a plan needs a name of at most 100 characters"));
    // Only schedule_name, days, config and schedule_list are kept from the client's object; other
    // keys, schedule_id included, are not stored in the body.
    json body = json::object();
    for (const char* k : {"schedule_name", "days", "config", "schedule_list"})
        if (in->contains(k)) body[k] = (*in)[k];
    const json* sid = js_get(*in, "schedule_id");
    // A schedule_id inside data selects an update of that plan of the user's units; without one, a
    // new plan is inserted in the user's own unit.
    QString id = sid ? QString::fromStdString(js_as_str(*sid)).trimmed() : QString();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString text = QString::fromStdString(js_dump(body));
    if (!id.isEmpty()) {
        if (!own_plan(db, u, id)) return web_fail(QStringLiteral("the plan does not exist"));
        if (!db.exec(QStringLiteral("UPDATE plans SET schedule_name = ?, body = ?, etime = ? WHERE schedule_id = ?"), {name, text, now, id}))
            return nullptr;
    } else {
        const qint64 n = db.next_id(QStringLiteral("plans"));
        if (n == 0) return nullptr;
        id = QString::number(n);
        if (!db.exec(QStringLiteral("INSERT INTO plans (schedule_id, id_unit, schedule_name, body, etime) VALUES (?,?,?,?,?)"),
                     {id, u.id_unit, name, text, now}))
            return nullptr;
    }
    return web_ok(json{{"schedule_id", id.toStdString()}, {"time", time_text(now).toStdString()}});
}

json op_del_plan(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const QString id = form_value(f, "schedule_id").trimmed();
    if (!own_plan(db, u, id)) return web_fail(QStringLiteral("the plan does not exist"));
    // The plan's sends are deleted first, in the same transaction as the plan itself.
    const bool done = db.transaction([&] {
        return db.exec(QStringLiteral("DELETE FROM plan_sends WHERE schedule_id = ?"), {id}) &&
               db.exec(QStringLiteral("DELETE FROM plans WHERE schedule_id = ?"), {id});
    });
    return done ? web_ok() : json();
}

// send_rows[i][schedule_id] and send_rows[i][send_date][] name the plans and their dates.
json op_send_plan(TWebApi& api, const TWebUser& u, const TForm& f) {
    TServerDb& db = api.db();
    const auto devs = own_devices(db, u, form_values(f, "selectItem[led][]"));
    if (!devs) return nullptr;
    if (devs->isEmpty()) return web_fail(QStringLiteral("no devices of yours named"));
    // Accepts send_rows[i][schedule_id] and send_rows[i][send_date][] with an index of up to six
    // digits; other fields are ignored.
    static const QRegularExpression row(QStringLiteral("^send_rows\\[(\\d{1,6})\\]\\[(schedule_id|send_date)\\](\\[\\])?$"));
    // Rows are grouped by index, and std::map keeps them in ascending index order.
    std::map<int, std::pair<QString, QStringList>> rows;
    for (const auto& [k, v] : f) {
        const auto m = row.match(k);
        if (!m.hasMatch()) continue;
        auto& r = rows[m.captured(1).toInt()];
        if (m.captured(2) == QLatin1String("schedule_id")) r.first = v.trimmed();
        else r.second << v.trimmed();
    }
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Every plan and date is checked before anything is written, so one bad row refuses the whole
    // request; "now" becomes today's local date.
    for (auto& [i, r] : rows) {
        if (!own_plan(db, u, r.first)) return web_fail(QStringLiteral("the plan does not exist"));
        for (QString& d : r.second) {
            if (d == QLatin1String("now")) d = today;
            if (!QDate::fromString(d, QStringLiteral("yyyy-MM-dd")).isValid()) return web_fail(QStringLiteral("dates are yyyy-MM-dd or now"));
        }
    }
    // A row that names a plan but no dates passes this check yet writes nothing.
    if (rows.empty()) return web_fail(QStringLiteral("no plans named"));
    // Each device holds one plan per date: the upsert on (devid, send_date) lets a later send
    // replace that date's plan, and within one request a higher row index wins for the same date.
    const bool done = db.transaction([&] {
        for (const auto& [i, r] : rows)
            for (const QString& d : r.second)
                for (const QString& dev : *devs)
                    if (!db.exec(QStringLiteral("INSERT INTO plan_sends (devid, send_date, schedule_id) VALUES (?,?,?) ON CONFLICT (devid, send_date) "
                                                "DO UPDATE SET schedule_id = excluded.schedule_id"),
                                 {dev, d, r.first}))
                        return false;
        return true;
    });
    return done ? web_ok() : json();
}

// The dates each plan of the user was sent for, from today on.
json op_send_dates(TWebApi& api, const TWebUser& u, const TForm&) {
    // Dates in yyyy-MM-dd order correctly as text, so >= today keeps today and later dates;
    // DISTINCT merges the rows of different devices.
    auto r = api.db().rows(kSubUnits + QStringLiteral("SELECT DISTINCT s.schedule_id, s.send_date FROM plan_sends s JOIN plans p ON p.schedule_id = s.schedule_id "
                                                      "WHERE p.id_unit IN (SELECT id FROM sub) AND s.send_date >= ? ORDER BY s.send_date, s.schedule_id"),
                           {u.id_unit, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))});
    if (!r) return nullptr;
    json a = json::array();
    for (const auto& row : r->values)
        a.push_back(json{{"schedule_id", row[0].toString().toStdString()}, {"send_date", row[1].toString().toStdString()}});
    return web_ok(a);
}

}  // namespace

// Built once on the first call; the keys are the slash-free paths op_path produces, and both
// recordinfo paths share task_info.
const std::map<QString, TWebApi::TOp>& web_ops() {
    static const std::map<QString, TWebApi::TOp> ops = {
        {QStringLiteral("user/quit"), op_quit},
        {QStringLiteral("data/sync"), op_sync},
        {QStringLiteral("cmd/upgrade"), op_upgrade_files},
        {QStringLiteral("cmd/trend"), op_trend},
        {QStringLiteral("config/get"), op_config},
        {QStringLiteral("led/online_device"), op_online_device},
        {QStringLiteral("led/device_is_online"), op_device_is_online},
        {QStringLiteral("program/program_online_count"), op_count_pgm_dev},
        {QStringLiteral("program/group"), op_list_group},
        {QStringLiteral("program/create_group"), op_create_group},
        {QStringLiteral("program/del_group"), op_del_group},
        {QStringLiteral("program/program_list"), op_list_pgm},
        {QStringLiteral("program/create"), op_create_pgm},
        {QStringLiteral("program/info"), op_info_pgm},
        {QStringLiteral("program/del"), op_del_pgm},
        {QStringLiteral("program/mv_group"), op_move_pgm},
        {QStringLiteral("program/show"), op_show_pgm},
        {QStringLiteral("send/program"), op_send_pgm},
        {QStringLiteral("cmd/send"), op_send_cmd},
        {QStringLiteral("led/mvcron"), op_clear_tasks},
        {QStringLiteral("cmd/record"), op_record_cmd},
        {QStringLiteral("program/record"), op_record_pgm},
        {QStringLiteral("cmd/recordinfo"), task_info},
        {QStringLiteral("program/recordinfo"), task_info},
        {QStringLiteral("schedule/get_list"), op_list_plan},
        {QStringLiteral("schedule/info"), op_info_plan},
        {QStringLiteral("schedule/save"), op_save_plan},
        {QStringLiteral("schedule/del"), op_del_plan},
        {QStringLiteral("send/send_schedule"), op_send_plan},
        {QStringLiteral("schedule/get_send_date"), op_send_dates},
    };
    return ops;
}

}  // namespace sd::srv
