#pragma once
// A demonstration organisation: a tree of units, device groups spread over
// them, devices numbered from 9000000001 (the numbers the simulated signs
// answer to) and an administrator with a fresh random password.

#include "tools/signdesk-server/server_db.h"

#include <QString>

namespace sd::srv {

struct TDemoCounts {
    qint64 units = 0, groups = 0, devices = 0;
};

// The shape for n devices: n/10 units and 8 % as many groups (at least one each).
TDemoCounts demo_counts(qint64 devices);

// Fills an empty database; the administrator's password comes back in
// password. False with a message when the database already holds data.
bool init_demo(TServerDb& db, qint64 devices, QString& admin, QString& password, QString& error);

}  // namespace sd::srv
