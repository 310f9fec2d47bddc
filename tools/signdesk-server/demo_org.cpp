/*
 * Fills an empty server database with a demonstration organisation sized from a device count.
 * demo_counts derives how many units and groups to make, and init_demo inserts the units as a
 * tree, the groups, the devices and one administrator inside one transaction, so a failure leaves
 * no partial organisation. The administrator's generated password is returned to the caller, while
 * the database keeps only a salted hash of its MD5.
 */
#include "tools/signdesk-server/demo_org.h"

#include "base/codepage.h"
#include "base/md5.h"
#include "tools/signdesk-server/gateway_procs.h"

#include <QRandomGenerator>
#include <algorithm>

namespace sd::srv {

namespace {

// Twelve characters from a set without l, o, B, I, O, 0 and 1; sizeof minus one keeps the
// terminating NUL out of the draw.
QString random_password() {
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString p;
    for (int i = 0; i < 12; ++i) p += QLatin1Char(kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))]);
    return p;
}

}  // namespace

// 250 devices give 25 units and 20 groups; 0 or a negative count gives 0 devices, 1 unit and 1
// group.
TDemoCounts demo_counts(qint64 devices) {
    TDemoCounts c;
    c.devices = std::max<qint64>(0, devices);
    c.units = std::max<qint64>(1, c.devices / 10);
    c.groups = std::max<qint64>(1, c.devices * 8 / 100);
    return c;
}

bool init_demo(TServerDb& db, qint64 devices, QString& admin, QString& password, QString& error) {
    // Refuses any database that already has units, so running it twice never mixes organisations.
    if (db.value(QStringLiteral("SELECT COUNT(*) FROM units")).toLongLong() > 0) {
        error = QStringLiteral("the database already holds an organisation");
        return false;
    }
    const TDemoCounts c = demo_counts(devices);
    admin = QStringLiteral("admin");
    password = random_password();
    const bool done = db.transaction([&] {
        // Unit 1 is the top; unit i hangs below unit (i - 2) / 10 + 1, a tree ten wide.
        for (qint64 i = 1; i <= c.units; ++i) {
            // Units 2 to 11 hang below unit 1, units 12 to 21 below unit 2, and so on.
            const QString pid = i == 1 ? QStringLiteral("0") : QString::number((i - 2) / 10 + 1);
            const QString name = i == 1 ? QStringLiteral("示范单位") : QStringLiteral("单位%1").arg(i);
            if (!db.exec(QStringLiteral("INSERT INTO units (id, pid, unitname) VALUES (?,?,?)"), {QString::number(i), pid, name}))
                return false;
        }
        for (qint64 g = 1; g <= c.groups; ++g)
            if (!db.exec(QStringLiteral("INSERT INTO groups_dev (id, name, id_unit) VALUES (?,?,?)"),
                         {QString::number(g), QStringLiteral("分组%1").arg(g), QString::number((g - 1) % c.units + 1)}))
                return false;
        for (qint64 d = 0; d < c.devices; ++d) {
            // Devices are dealt to groups round robin, and each device takes its group's unit so
            // the two always agree.
            const qint64 g = d % c.groups + 1;
            // Device ids count up from 9000000001.
            const QString id = QString::number(9000000001LL + d);
            if (!db.exec(QStringLiteral("INSERT INTO devices (id, name, spid, id_unit, version, model) VALUES (?,?,?,?,?,?)"),
                         {id, id, QString::number(g), QString::number((g - 1) % c.units + 1), QStringLiteral("SIM-T1"), 5}))
                return false;
        }
        const QString salt = new_salt();
        const QString md5 = QString::fromStdString(md5_hex(to_codepage(password)));
        // The stored hash is built from the salt and the MD5 hex of the password's code-page
        // bytes, never from the password text itself.
        if (!db.exec(QStringLiteral("INSERT INTO users (username, pwd_hash, salt, id_group_power, id_unit, memo) VALUES (?,?,?,?,?,?)"),
                     {admin, password_hash(salt, md5), salt, 0, QStringLiteral("1"), QStringLiteral("administrator")}))
            return false;
        // New units and groups made later get ids after the demo's.
        return db.exec(QStringLiteral("INSERT INTO counters (name, value) VALUES ('units', ?), ('groups_dev', ?)"),
                       {c.units, c.groups});
    });
    // admin and password are set even when filling fails.
    if (!done) error = QStringLiteral("cannot fill the database: %1").arg(db.last_error());
    return done;
}

}  // namespace sd::srv
