/*
 * Implements every gateway procedure as a function over bound SQL, each reading the request's
 * params array by position. Read procedures build their reply text directly through query_text or
 * text_in. Edit procedures build TRows, which from_rows turns into reply text. Comma-separated id
 * lists are bound as a single JSON array through in_statement. Unit trees are walked with the
 * recursive kSubUnits prefix, whose unit id must be the first bound value. gateway_procs() ties
 * each name to its function in one map built on first use.
 */
#include "tools/signdesk-server/gateway_procs.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace sd::srv {

namespace {

// Largest number of devices one batch_add_dev call may create; batch_numbers returns nothing for a
// longer range.
constexpr qint64 kBatchCap = 100000;
// SQLite binds at most 32766 values in one statement: id lists of edits go in chunks.
constexpr qsizetype kChunk = 10000;

// A missing index reads as an empty string or 0, so a short params array yields defaults instead
// of an error.
QString p_str(const json& p, size_t i) { return i < p.size() ? QString::fromStdString(js_as_str(p[i])) : QString(); }
qint64 p_int(const json& p, size_t i) { return i < p.size() ? js_as_int(p[i]) : 0; }

// Pieces are trimmed and empty ones dropped, so "12, ,34," gives ["12","34"].
QStringList split_ids(const QString& text) {
    QStringList out;
    for (const QString& s : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = s.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// The single-row reply of edit procedures; info carries the new or edited id, a count, or the
// reason for refusal.
TRows status_row(bool ok, const QString& info) {
    TRows r;
    r.keys = {QStringLiteral("status"), QStringLiteral("info")};
    r.values.push_back({ok ? QStringLiteral("ok") : QStringLiteral("failed"), info});
    return r;
}

// Shared column lists keep the same reply keys across the list, by-ids and search procedures that
// select the same table.
const QString kUnitCols = QStringLiteral("u.id, u.pid, u.unitname, u.unitmemo, u.contacts, u.tel, u.address, u.fox");
const QString kGroupCols = QStringLiteral("g.id, g.name, g.memo, g.id_unit, g.username AS user");
const QString kDevCols = QStringLiteral(
    "d.id, d.name, d.color, d.gray, d.width, d.height, d.version, d.serialnum, d.model, d.memo, d.tel, d.man, d.sim,"
    " d.timezone, d.spid, d.id_unit");
// username is selected twice, once as name and once as id.
const QString kUserCols = QStringLiteral(
    "s.username AS name, s.username AS id, s.memo, s.contact, s.phone, s.tel, s.id_group_power, s.isenabled, s.id_unit");

QString own_unit(TServerDb& db, const QString& username) {
    return db.value(QStringLiteral("SELECT id_unit FROM users WHERE username = ?"), {username}).toString();
}

bool unit_exists(TServerDb& db, const QString& id) {
    return db.value(QStringLiteral("SELECT COUNT(*) FROM units WHERE id = ?"), {id}).toLongLong() > 0;
}

// Search keys of the device queries.
QString dev_key_column(qint64 key) {
    // Keys 0 to 3 select a device column; any other key gives an empty string, which callers
    // report as unknown.
    switch (key) {
    case 0: return QStringLiteral("d.id");
    case 1: return QStringLiteral("d.name");
    case 2: return QStringLiteral("d.memo");
    case 3: return QStringLiteral("d.sim");
    default: return {};
    }
}

// Params are [username, password MD5]. The MD5 is lowercased before hashing because the stored
// hash was made from lowercased hex.
std::optional<TRows> login(TServerDb& db, const json& p, QString&) {
    auto r = db.rows(QStringLiteral("SELECT pwd_hash, salt, id_group_power, isenabled FROM users WHERE username = ?"),
                     {p_str(p, 0)});
    if (!r) return std::nullopt;
    TRows out;
    out.keys = {QStringLiteral("status"), QStringLiteral("info"), QStringLiteral("type_user")};
    const bool found = !r->values.empty();
    // For an unknown user, a filler of 64 '0' characters (the length of a SHA-256 hex digest)
    // stands in, so the hash and compare still run.
    const QByteArray want = found ? r->values[0][0].toString().toLatin1() : QByteArray(64, '0');
    const QByteArray got = password_hash(found ? r->values[0][1].toString() : QString(), p_str(p, 1).toLower()).toLatin1();
    // A length mismatch sets diff up front, and the XOR loop covers the common length without
    // stopping early.
    unsigned char diff = want.size() == got.size() ? 0 : 1;
    for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i) diff |= uchar(want[i] ^ got[i]);
    // A wrong password is reported before a disabled account, and both failures carry type_user
    // 255; success returns the user's id_group_power.
    if (!found || diff) out.values.push_back({QStringLiteral("failed"), QStringLiteral("invalid_user_pwd"), 255});
    else if (r->values[0][3].toInt() != 1) out.values.push_back({QStringLiteral("failed"), QStringLiteral("unavailable_user"), 255});
    else out.values.push_back({QStringLiteral("ok"), QString(), r->values[0][2]});
    return out;
}

// The username is taken from index 1. The JOIN means a user whose unit row is missing yields no
// rows.
std::optional<TRows> get_info_user(TServerDb& db, const json& p, QString&) {
    return db.rows(QStringLiteral("SELECT s.username, s.id_group_power, s.id_unit, s.phone, s.contact, s.memo,"
                                  " s.isenabled, u.pid, u.unitname, u.unitmemo, u.contacts, u.tel, u.address, u.fox "
                                  "FROM users s JOIN units u ON u.id = s.id_unit WHERE s.username = ?"),
                   {p_str(p, 1)});
}

// count_unit leaves out depth 0, the unit itself; the group and device counts include the unit
// itself and every unit below it.
std::optional<TRows> get_info_manager(TServerDb& db, const json& p, QString&) {
    const QString unit = p_str(p, 1);
    return db.rows(kSubUnits + QStringLiteral(
                                   "SELECT (SELECT COUNT(*) FROM sub WHERE depth > 0) AS count_unit,"
                                   " (SELECT COUNT(*) FROM groups_dev WHERE id_unit IN (SELECT id FROM sub)) AS count_group_dev,"
                                   " (SELECT COUNT(*) FROM devices WHERE id_unit IN (SELECT id FROM sub)) AS count_dev"),
                   {unit});
}

std::optional<std::string> get_list_unit(TServerDb& db, const json& p, QString&) {
    // Kind 0 treats param 1 as a username and starts from that user's unit; any other kind treats
    // param 1 as a unit id. Only descendants are listed, ordered by depth, so parents come before
    // their children.
    const QString unit = p_int(p, 0) == 0 ? own_unit(db, p_str(p, 1)) : p_str(p, 1);
    return query_text(db, kSubUnits + QStringLiteral("SELECT ") + kUnitCols +
                       QStringLiteral(" FROM units u JOIN sub ON sub.id = u.id WHERE sub.depth > 0 ORDER BY sub.depth, u.id"),
                   {unit});
}

// The comma-separated unit ids come from index 2.
std::optional<std::string> get_list_unit_by_ids(TServerDb& db, const json& p, QString&) {
    return text_in(db, QStringLiteral("SELECT ") + kUnitCols + QStringLiteral(" FROM units u WHERE u.id IN (%IN%) ORDER BY u.id"),
                   split_ids(p_str(p, 2)));
}

std::optional<std::string> get_list_group_dev(TServerDb& db, const json& p, QString&) {
    // Kind 3 lists the groups owned by the username in param 1; any other kind treats param 1 as
    // comma-separated unit ids.
    if (p_int(p, 0) == 3)
        return query_text(db, QStringLiteral("SELECT ") + kGroupCols + QStringLiteral(" FROM groups_dev g WHERE g.username = ? ORDER BY g.id"),
                       {p_str(p, 1)});
    return text_in(db, QStringLiteral("SELECT ") + kGroupCols + QStringLiteral(" FROM groups_dev g WHERE %SCAN%g.id_unit IN (%IN%) ORDER BY g.id"),
                   split_ids(p_str(p, 1)));
}

std::optional<std::string> get_list_group_dev_by_ids(TServerDb& db, const json& p, QString&) {
    return text_in(db, QStringLiteral("SELECT ") + kGroupCols + QStringLiteral(" FROM groups_dev g WHERE g.id IN (%IN%) ORDER BY g.id"),
                   split_ids(p_str(p, 0)));
}

std::optional<std::string> get_list_dev(TServerDb& db, const json& p, QString& error) {
    const qint64 kind = p_int(p, 0);
    const QString sel = QStringLiteral("SELECT ") + kDevCols + QStringLiteral(" FROM devices d ");
    // Kinds 3, 254 and 2 are handled first, so of dev_key_column's keys only 0 (id) and 1 (name)
    // reach the final exact-match query.
    if (kind == 3)
        return query_text(db, sel + QStringLiteral("JOIN groups_dev g ON g.id = d.spid WHERE g.username = ? ORDER BY d.id"), {p_str(p, 1)});
    if (kind == 254) return text_in(db, sel + QStringLiteral("WHERE %SCAN%d.id_unit IN (%IN%) ORDER BY d.id"), split_ids(p_str(p, 1)));
    if (kind == 2) return query_text(db, sel + QStringLiteral("WHERE d.spid = ? ORDER BY d.id"), {p_str(p, 1)});
    const QString col = dev_key_column(kind);
    // The message is set here so handle reports it instead of the database's last error.
    if (col.isEmpty()) {
        error = QStringLiteral("unknown list kind %1").arg(kind);
        return std::nullopt;
    }
    return query_text(db, sel + QStringLiteral("WHERE ") + col + QStringLiteral(" = ? ORDER BY d.id"), {p_str(p, 1)});
}

std::optional<std::string> get_list_user(TServerDb& db, const json& p, QString&) {
    return text_in(db, QStringLiteral("SELECT ") + kUserCols + QStringLiteral(" FROM users s WHERE %SCAN%s.id_unit IN (%IN%) ORDER BY s.username"),
                   split_ids(p_str(p, 1)));
}

// GROUP BY yields rows only for units that hold devices; units with none are absent, not counted
// as zero.
std::optional<std::string> get_count_dev(TServerDb& db, const json& p, QString&) {
    return text_in(db, QStringLiteral("SELECT id_unit, COUNT(*) AS count FROM devices WHERE %SCAN%id_unit IN (%IN%) GROUP BY id_unit ORDER BY id_unit"),
                   split_ids(p_str(p, 0)));
}

// Params are [kind, id, name, memo, contacts, tel, address, fox]. Kind 0 adds a child under unit
// id; any other kind updates unit id. A trimmed name is required in both cases.
std::optional<TRows> addorset_unit(TServerDb& db, const json& p, QString&) {
    const QString id = p_str(p, 1), name = p_str(p, 2).trimmed();
    if (name.isEmpty()) return status_row(false, QStringLiteral("a unit needs a name"));
    const QVariantList fields = {name, p_str(p, 3), p_str(p, 4), p_str(p, 5), p_str(p, 6), p_str(p, 7)};
    if (p_int(p, 0) == 0) {
        if (!unit_exists(db, id)) return status_row(false, QStringLiteral("the parent unit does not exist"));
        // The new id is the database's next_id for units plus 1000, and it is returned in info.
        const QString nid = QString::number(db.next_id(QStringLiteral("units")) + 1000);
        QVariantList args{nid, id};
        args += fields;
        if (!db.exec(QStringLiteral("INSERT INTO units (id, pid, unitname, unitmemo, contacts, tel, address, fox) VALUES (?,?,?,?,?,?,?,?)"), args))
            return std::nullopt;
        return status_row(true, nid);
    }
    if (!unit_exists(db, id)) return status_row(false, QStringLiteral("the unit does not exist"));
    // The fields come first and the id last, matching the placeholder order of the UPDATE.
    QVariantList args = fields;
    args << id;
    if (!db.exec(QStringLiteral("UPDATE units SET unitname=?, unitmemo=?, contacts=?, tel=?, address=?, fox=? WHERE id = ?"), args))
        return std::nullopt;
    return status_row(true, id);
}

// Params are [id, force]. Remaining users, groups or child units block the delete unless force is
// 1; devices placed directly in the unit are not counted.
std::optional<TRows> del_unit(TServerDb& db, const json& p, QString&) {
    const QString id = p_str(p, 0);
    if (!unit_exists(db, id)) return status_row(false, QStringLiteral("the unit does not exist"));
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM users WHERE id_unit = ?"), {id}).toLongLong() > 0 &&
        p_int(p, 1) != 1)
        return status_row(false, QStringLiteral("the unit still has users"));
    // sub includes the unit itself at depth 0, so ids covers the whole subtree.
    auto sub = db.rows(kSubUnits + QStringLiteral("SELECT id FROM sub"), {id});
    if (!sub) return std::nullopt;
    QStringList ids;
    for (auto& row : sub->values) ids << row[0].toString();
    const qint64 inside =
        db.value(QStringLiteral("SELECT (SELECT COUNT(*) FROM groups_dev WHERE id_unit = ?) + (SELECT COUNT(*) FROM units WHERE pid = ?)"),
                 {id, id})
            .toLongLong();
    if (inside > 0 && p_int(p, 1) != 1) return status_row(false, QStringLiteral("the unit is not empty"));
    // Each chunk deletes devices, groups and users before the units themselves. A false from any
    // statement makes the transaction report failure and the procedure return nullopt.
    const bool done = db.transaction([&] {
        for (qsizetype at = 0; at < ids.size(); at += kChunk) {
            const QStringList chunk = ids.mid(at, kChunk);
            QVariantList args;
            QStringList marks;
            // Each id gets one placeholder; a chunk of 10000 stays under the bind limit.
            for (const QString& u : chunk) args << u, marks << QStringLiteral("?");
            const QString in = marks.join(QLatin1Char(','));
            for (const char* t : {"devices", "groups_dev", "users"})
                if (!db.exec(QStringLiteral("DELETE FROM %1 WHERE id_unit IN (%2)").arg(QLatin1String(t), in), args)) return false;
            if (!db.exec(QStringLiteral("DELETE FROM units WHERE id IN (%1)").arg(in), args)) return false;
        }
        return true;
    });
    return done ? std::optional(status_row(true, id)) : std::nullopt;
}

// Params are [kind, name, memo, target, username]. For kind 0, target is the unit that receives a
// new group owned by username. Otherwise target is the group id, and only its name and memo
// change.
std::optional<TRows> addorset_group_dev(TServerDb& db, const json& p, QString&) {
    const QString name = p_str(p, 1).trimmed(), target = p_str(p, 3);
    if (name.isEmpty()) return status_row(false, QStringLiteral("a group needs a name"));
    if (p_int(p, 0) == 0) {
        if (!unit_exists(db, target)) return status_row(false, QStringLiteral("the unit does not exist"));
        const QString nid = QString::number(db.next_id(QStringLiteral("groups_dev")) + 1000);
        if (!db.exec(QStringLiteral("INSERT INTO groups_dev (id, name, memo, id_unit, username) VALUES (?,?,?,?,?)"),
                     {nid, name, p_str(p, 2), target, p_str(p, 4)}))
            return std::nullopt;
        return status_row(true, nid);
    }
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM groups_dev WHERE id = ?"), {target}).toLongLong() == 0)
        return status_row(false, QStringLiteral("the group does not exist"));
    if (!db.exec(QStringLiteral("UPDATE groups_dev SET name = ?, memo = ? WHERE id = ?"), {name, p_str(p, 2), target}))
        return std::nullopt;
    return status_row(true, target);
}

std::optional<TRows> del_group_dev(TServerDb& db, const json& p, QString&) {
    const QString id = p_str(p, 0);
    // A group with any device whose spid points at it is refused.
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM devices WHERE spid = ?"), {id}).toLongLong() > 0)
        return status_row(false, QStringLiteral("remove the group's devices first"));
    if (!db.exec(QStringLiteral("DELETE FROM groups_dev WHERE id = ?"), {id})) return std::nullopt;
    return status_row(true, id);
}

// Params are [prefix, from, to, group, unit, width, height, color, timezone, version, model]. The
// group must belong to the unit, and no number may already exist. If any exist, they are all
// listed after "dev_exist:".
std::optional<TRows> batch_add_dev(TServerDb& db, const json& p, QString&) {
    const QString group = p_str(p, 3), unit = p_str(p, 4);
    const std::vector<QString> numbers = batch_numbers(p_str(p, 0), p_int(p, 1), p_int(p, 2), kBatchCap);
    if (numbers.empty()) return status_row(false, QStringLiteral("no usable device numbers in the range"));
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM groups_dev WHERE id = ? AND id_unit = ?"), {group, unit}).toLongLong() == 0)
        return status_row(false, QStringLiteral("the group is not in the unit"));
    QStringList ids;
    for (const QString& n : numbers) ids << n;
    // All numbers, up to kBatchCap, go in as one bound JSON value, so the bind limit does not
    // apply here.
    auto taken = rows_in(db, QStringLiteral("SELECT id FROM devices WHERE id IN (%IN%) ORDER BY id"), ids);
    if (!taken) return std::nullopt;
    if (!taken->values.empty()) {
        QStringList t;
        for (auto& row : taken->values) t << row[0].toString();
        return status_row(false, QStringLiteral("dev_exist:") + t.join(QLatin1Char(',')));
    }
    // Each device's name starts out as its number. On success, info is the count inserted.
    const bool done = db.transaction([&] {
        for (const QString& n : numbers)
            if (!db.exec(QStringLiteral("INSERT INTO devices (id, name, spid, id_unit, width, height, color, timezone, version, model) "
                                        "VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         {n, n, group, unit, p_int(p, 5), p_int(p, 6), p_int(p, 7), p_str(p, 8), p_str(p, 9), p_int(p, 10)}))
                return false;
        return true;
    });
    return done ? std::optional(status_row(true, QString::number(numbers.size()))) : std::nullopt;
}

// The count in info is the number of ids given, not the number of rows actually deleted.
std::optional<TRows> del_dev(TServerDb& db, const json& p, QString&) {
    const QStringList ids = split_ids(p_str(p, 0));
    const bool done = db.transaction([&] {
        for (qsizetype at = 0; at < ids.size(); at += kChunk) {
            QVariantList args;
            QStringList marks;
            for (const QString& id : ids.mid(at, kChunk)) args << id, marks << QStringLiteral("?");
            if (!db.exec(QStringLiteral("DELETE FROM devices WHERE id IN (%1)").arg(marks.join(QLatin1Char(','))), args)) return false;
        }
        return true;
    });
    return done ? std::optional(status_row(true, QString::number(ids.size()))) : std::nullopt;
}

// Params are [ids, group, unit]. The target group must belong to the target unit. Ids are updated
// one at a time, and ids with no device still count in info.
std::optional<TRows> move_dev(TServerDb& db, const json& p, QString&) {
    const QStringList ids = split_ids(p_str(p, 0));
    const QString group = p_str(p, 1), unit = p_str(p, 2);
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM groups_dev WHERE id = ? AND id_unit = ?"), {group, unit}).toLongLong() == 0)
        return status_row(false, QStringLiteral("the group is not in the unit"));
    const bool done = db.transaction([&] {
        for (const QString& id : ids)
            if (!db.exec(QStringLiteral("UPDATE devices SET spid = ?, id_unit = ? WHERE id = ?"), {group, unit, id})) return false;
        return true;
    });
    return done ? std::optional(status_row(true, QString::number(ids.size()))) : std::nullopt;
}

std::optional<TRows> update_dev_ex(TServerDb& db, const json& p, QString&) {
    const QString id = p_str(p, 0);
    // Only name, memo, tel and man can be edited, and only on an existing device.
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ?"), {id}).toLongLong() == 0)
        return status_row(false, QStringLiteral("the device does not exist"));
    if (!db.exec(QStringLiteral("UPDATE devices SET name = ?, memo = ?, tel = ?, man = ? WHERE id = ?"),
                 {p_str(p, 1), p_str(p, 2), p_str(p, 3), p_str(p, 4), id}))
        return std::nullopt;
    return status_row(true, id);
}

// Devices under a unit whose key column holds the value.
std::optional<std::string> query_dev(TServerDb& db, const json& p, QString& error, bool count) {
    // Params are [key, value, unit]. The unit is bound first for kSubUnits, then the escaped
    // pattern, so the value matches as a substring in the unit and every unit below it. With count
    // set, a single count row is returned without ordering.
    const QString col = dev_key_column(p_int(p, 0));
    if (col.isEmpty()) {
        error = QStringLiteral("unknown search key %1").arg(p_int(p, 0));
        return std::nullopt;
    }
    const QString what = count ? QStringLiteral("COUNT(*) AS count") : kDevCols;
    return query_text(db, kSubUnits + QStringLiteral("SELECT ") + what + QStringLiteral(" FROM devices d WHERE d.id_unit IN (SELECT id FROM sub) AND ") +
                       col + QStringLiteral(" LIKE ? ESCAPE '\\'") + (count ? QString() : QStringLiteral(" ORDER BY d.id")),
                   {p_str(p, 2), like_pattern(p_str(p, 1))});
}

// Params are [kind, username, password MD5, power, phone, contact, memo, tel, unit, enabled]. Kind
// 2 only resets the password, with a fresh salt. Kind 0 adds a user, and any other kind updates
// the profile without touching the password. isenabled is stored as 1 only when param 9 is exactly
// 1.
std::optional<TRows> addorset_user(TServerDb& db, const json& p, QString&) {
    const qint64 kind = p_int(p, 0);
    const QString user = p_str(p, 1).trimmed(), md5 = p_str(p, 2).toLower();
    const bool exists = db.value(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ?"), {user}).toLongLong() > 0;
    if (user.isEmpty()) return status_row(false, QStringLiteral("a user needs a name"));
    if (kind == 2) {
        if (!exists) return status_row(false, QStringLiteral("the user does not exist"));
        const QString salt = new_salt();
        if (!db.exec(QStringLiteral("UPDATE users SET pwd_hash = ?, salt = ? WHERE username = ?"), {password_hash(salt, md5), salt, user}))
            return std::nullopt;
        return status_row(true, user);
    }
    if (!unit_exists(db, p_str(p, 8))) return status_row(false, QStringLiteral("the unit does not exist"));
    if (kind == 0) {
        if (exists) return status_row(false, QStringLiteral("the user exists"));
        const QString salt = new_salt();
        if (!db.exec(QStringLiteral("INSERT INTO users (username, pwd_hash, salt, id_group_power, phone, contact, memo, tel, id_unit, isenabled) "
                                    "VALUES (?,?,?,?,?,?,?,?,?,?)"),
                     {user, password_hash(salt, md5), salt, p_str(p, 3).toInt(), p_str(p, 4), p_str(p, 5), p_str(p, 6),
                      p_str(p, 7), p_str(p, 8), p_int(p, 9) == 1 ? 1 : 0}))
            return std::nullopt;
        return status_row(true, user);
    }
    if (!exists) return status_row(false, QStringLiteral("the user does not exist"));
    if (!db.exec(QStringLiteral("UPDATE users SET id_group_power = ?, phone = ?, contact = ?, memo = ?, tel = ?, id_unit = ?, isenabled = ? "
                                "WHERE username = ?"),
                 {p_str(p, 3).toInt(), p_str(p, 4), p_str(p, 5), p_str(p, 6), p_str(p, 7), p_str(p, 8), p_int(p, 9) == 1 ? 1 : 0, user}))
        return std::nullopt;
    return status_row(true, user);
}

// Reports ok whenever the DELETE runs, whether or not a row matched.
std::optional<TRows> del_user(TServerDb& db, const json& p, QString&) {
    if (!db.exec(QStringLiteral("DELETE FROM users WHERE username = ?"), {p_str(p, 0)})) return std::nullopt;
    return status_row(true, p_str(p, 0));
}

}  // namespace

namespace {

// The statement with its id list as one bound JSON array where "%IN%" stands.
QString in_statement(TServerDb& db, const QString& sql, const QStringList& ids, const QVariantList& fixed, QVariantList& args) {
    // The ids go in as one JSON array text appended after the fixed arguments, so ["12","34"]
    // binds as the single value ["12","34"]. "%IN%" becomes the database's in_list() and "%SCAN%"
    // its scan_mark for the id count.
    json list = json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    args = fixed;
    args << QString::fromStdString(js_dump(list));
    QString q = sql;
    q.replace(QLatin1String("%IN%"), db.in_list());
    q.replace(QLatin1String("%SCAN%"), db.scan_mark(ids.size()));
    return q;
}

}  // namespace

// Both forms share in_statement; rows_in returns the rows themselves and text_in the reply text.
std::optional<TRows> rows_in(TServerDb& db, const QString& sql, const QStringList& ids, const QVariantList& fixed) {
    QVariantList args;
    const QString q = in_statement(db, sql, ids, fixed, args);
    return db.rows(q, args);
}

std::optional<std::string> text_in(TServerDb& db, const QString& sql, const QStringList& ids, const QVariantList& fixed) {
    QVariantList args;
    const QString q = in_statement(db, sql, ids, fixed, args);
    return query_text(db, q, args);
}

// The anchor row is the bound unit at depth 0, and each step adds the units whose pid is already
// in sub. For example, 1000 with child 1001 and grandchild 1002 gives (1000,0), (1001,1),
// (1002,2).
const QString kSubUnits = QStringLiteral(
    "WITH RECURSIVE sub(id, depth) AS (SELECT id, 0 FROM units WHERE id = ? "
    "UNION ALL SELECT u.id, sub.depth + 1 FROM units u JOIN sub ON u.pid = sub.id) ");

QString like_pattern(const QString& v) {
    QString e = v;
    // Backslashes are escaped first, so the escapes added for % and _ are not doubled. For
    // example, a_b% becomes %a\_b\%%.
    e.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    e.replace(QLatin1String("%"), QLatin1String("\\%"));
    e.replace(QLatin1String("_"), QLatin1String("\\_"));
    return QLatin1Char('%') + e + QLatin1Char('%');
}

// The SHA-256 of the UTF-8 text "salt:md5" in hex is always 64 characters, the same length as
// login's filler.
QString password_hash(const QString& salt, const QString& md5_pwd) {
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + md5_pwd).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString new_salt() {
    // 16 bytes from the system generator, written as 32 hex characters.
    quint64 v[2] = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v), sizeof v).toHex());
}

std::vector<QString> batch_numbers(const QString& prefix, qint64 from, qint64 to, qint64 cap) {
    std::vector<QString> out;
    // A prefix of 10 or more characters, a negative start, a reversed range or more than cap
    // numbers gives an empty list.
    if (prefix.size() >= 10 || from < 0 || to < from || to - from + 1 > cap) return out;
    const int digits = 10 - int(prefix.size());
    for (qint64 n = from; n <= to; ++n) {
        // Example: prefix "90" leaves 8 digits, so n = 1 becomes "00000001" and the number
        // "9000000001".
        const QString num = QStringLiteral("000000000") + QString::number(n);
        out.push_back(prefix + num.right(digits));
    }
    return out;
}

namespace {

// A procedure that answers a few rows it made itself.
TProc from_rows(std::optional<TRows> (*fn)(TServerDb&, const json&, QString&)) {
    // A failed function passes nullopt through so handle treats it as a failure; otherwise its
    // rows become reply text.
    return [fn](TServerDb& db, const json& p, QString& e) -> std::optional<std::string> {
        auto r = fn(db, p, e);
        if (!r) return std::nullopt;
        return rows_text(*r);
    };
}

}  // namespace

const std::map<QString, TProc>& gateway_procs() {
    // A function-local static, built once on first call; every later call returns the same map.
    static const std::map<QString, TProc> procs = {
        {QStringLiteral("kx_login"), from_rows(login)},
        {QStringLiteral("kx_get_info_user"), from_rows(get_info_user)},
        {QStringLiteral("kx_get_info_manager"), from_rows(get_info_manager)},
        {QStringLiteral("kx_get_list_unit"), get_list_unit},
        {QStringLiteral("kx_get_list_unit_by_ids"), get_list_unit_by_ids},
        {QStringLiteral("kx_get_list_group_dev"), get_list_group_dev},
        {QStringLiteral("kx_get_list_group_dev_by_ids"), get_list_group_dev_by_ids},
        {QStringLiteral("kx_get_list_dev"), get_list_dev},
        {QStringLiteral("kx_get_list_user"), get_list_user},
        {QStringLiteral("kx_get_count_dev"), get_count_dev},
        {QStringLiteral("kx_addorset_unit"), from_rows(addorset_unit)},
        {QStringLiteral("kx_del_unit"), from_rows(del_unit)},
        {QStringLiteral("kx_addorset_group_dev"), from_rows(addorset_group_dev)},
        {QStringLiteral("kx_del_group_dev"), from_rows(del_group_dev)},
        {QStringLiteral("kx_batch_add_dev"), from_rows(batch_add_dev)},
        {QStringLiteral("kx_del_dev"), from_rows(del_dev)},
        {QStringLiteral("kx_move_dev"), from_rows(move_dev)},
        {QStringLiteral("kx_update_dev_ex"), from_rows(update_dev_ex)},
        {QStringLiteral("kx_addorset_user"), from_rows(addorset_user)},
        {QStringLiteral("kx_del_user"), from_rows(del_user)},
        {QStringLiteral("kx_query_count_dev_by_kv"),
         [](TServerDb& db, const json& p, QString& e) { return query_dev(db, p, e, true); }},
        {QStringLiteral("kx_query_dev_by_kv"),
         [](TServerDb& db, const json& p, QString& e) { return query_dev(db, p, e, false); }},
    };
    return procs;
}

}  // namespace sd::srv
