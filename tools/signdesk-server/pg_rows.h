#pragma once
// PostgreSQL rows written as the gateway's values text straight from libpq's
// result, on the connection QtSql opened: no value passes through a QVariant
// (which costs more than the query itself on large lists).

#include "tools/signdesk-server/server_db.h"

#include <string>
#include <vector>

namespace sd::srv {

enum class TPgRows { done, failed, unavailable };

// Runs sql ("?" placeholders, values bound in order as text) and gives its
// column names and its rows as "[[…],…]" (cells as append_cell writes them).
// unavailable: not a PostgreSQL connection here (read the rows instead);
// failed: the statement failed (error says why).
TPgRows pg_rows_text(TServerDb& db, const QString& sql, const QVariantList& args, std::vector<QString>& names,
                     std::string& values, QString& error);

// The statement with "?" outside quotes numbered "$1", "$2"...
QString pg_numbered(const QString& sql);

}  // namespace sd::srv
