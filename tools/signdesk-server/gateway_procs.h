#pragma once
// The stored procedures the DB gateway answers: a fixed list, each a C++
// function over bound SQL. A procedure takes the request's parameter array
// and gives the reply text {"keys":[…],"values":[[…],…]}; edits answer one
// row {"status","info"}.

#include "base/json.h"
#include "tools/signdesk-server/rows_text.h"
#include "tools/signdesk-server/server_db.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

namespace sd::srv {

using TProc = std::function<std::optional<std::string>(TServerDb& db, const json& params, QString& error)>;

// Procedure name -> function; names not in it are refused.
const std::map<QString, TProc>& gateway_procs();

// Runs sql with the ids bound where "%IN%" stands (after the fixed
// arguments), as one value whatever their number. "%SCAN%" right before the
// column tested takes TServerDb::scan_mark.
std::optional<TRows> rows_in(TServerDb& db, const QString& sql, const QStringList& ids, const QVariantList& fixed = {});
// The same, written as the gateway's reply text.
std::optional<std::string> text_in(TServerDb& db, const QString& sql, const QStringList& ids, const QVariantList& fixed = {});
// "WITH sub(id, depth)": the unit bound first and every unit below it.
extern const QString kSubUnits;

// "%value%" for LIKE ... ESCAPE '\' with the value's own wildcards taken literally.
QString like_pattern(const QString& v);

// A user's password is kept as SHA-256 of a random salt and the password's
// MD5 (what the program sends), never the password or its bare MD5.
QString password_hash(const QString& salt, const QString& md5_pwd);
QString new_salt();

// Device numbers of a batch: prefix + the last (10 - prefix length) digits
// of the zero-padded number; empty when the range or prefix is unusable.
std::vector<QString> batch_numbers(const QString& prefix, qint64 from, qint64 to, qint64 cap);

}  // namespace sd::srv
