/*
 * Runs a SELECT directly through libpq on the connection QtSql holds, and writes the rows as the
 * text of a JSON array of arrays, with column names returned separately. The ? placeholders become
 * $1, $2 and so on, arguments go as text, and each cell becomes a JSON number, boolean, null or
 * string by its column type. The result is unavailable without a libpq handle or while a command
 * is active, failed with libpq's message, otherwise done.
 */
#include "tools/signdesk-server/pg_rows.h"

#include "base/json.h"
#include "tools/signdesk-server/rows_text.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace sd::srv {

namespace {

// Type oids of the built-in types read as numbers and booleans (pg_type.h).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

enum class TCell { text, integer, real, boolean };

// Every other type, dates and json included, is written as a JSON string.
TCell cell_kind(Oid t) {
    switch (t) {
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: return TCell::integer;
    case kFloat4:
    case kFloat8:
    case kNumeric: return TCell::real;
    case kBool: return TCell::boolean;
    default: return TCell::text;
    }
}

PGconn* connection_of(TServerDb& db) {
    const QVariant h = db.native_handle();
    // QtSql names the type after libpq's struct tag.
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0)) return nullptr;
    // The variant holds the connection pointer itself, which is copied out.
    return *static_cast<PGconn* const*>(h.constData());
}

// A value bound as text: what QtSql would send for it.
QByteArray param_text(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    return v.toString().toUtf8();
}

void append_value(std::string& out, TCell kind, const char* s, int n) {
    switch (kind) {
    case TCell::integer: out.append(s, size_t(n)); return;
    // libpq sends booleans as "t" or "f".
    case TCell::boolean: out += (n > 0 && s[0] == 't') ? "true" : "false"; return;
    // Integers are copied verbatim because their text is already a JSON numeral; reals go through
    // a double before being written.
    case TCell::real: out += json(std::strtod(s, nullptr)).dump(); return;  // null for NaN, as the rows give
    case TCell::text: append_json_utf8(out, std::string_view(s, size_t(n))); return;
    }
}

}  // namespace

// Marks inside single or double quotes are left alone: "a = ? AND b = '?'" becomes "a = $1 AND b =
// '?'". A doubled quote leaves the quoted span and re-enters it, so it stays quoted.
QString pg_numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out;
}

TPgRows pg_rows_text(TServerDb& db, const QString& sql, const QVariantList& args, std::vector<QString>& names,
                     std::string& values, QString& error) {
    PGconn* conn = connection_of(db);
    if (!conn || PQtransactionStatus(conn) == PQTRANS_ACTIVE) return TPgRows::unavailable;
    std::vector<QByteArray> texts;
    std::vector<const char*> params;
    // Reserving stops the vector from reallocating, so each constData pointer taken below stays
    // valid until PQexecParams runs.
    texts.reserve(size_t(args.size()));
    for (const QVariant& a : args) {
        texts.push_back(a.isNull() ? QByteArray() : param_text(a));
        params.push_back(a.isNull() ? nullptr : texts.back().constData());
    }
    const QByteArray stmt = pg_numbered(sql).toUtf8();
    // With no type array the server infers each parameter's type; the final 0 asks for text
    // results.
    PGresult* r = PQexecParams(conn, stmt.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    // Anything but a row set fails, a plain command's PGRES_COMMAND_OK included.
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        return TPgRows::failed;
    }
    const int cols = PQnfields(r), rows = PQntuples(r);
    std::vector<TCell> kinds;
    for (int c = 0; c < cols; ++c) {
        // Names are appended to whatever the caller's vector already holds.
        names.push_back(QString::fromUtf8(PQfname(r, c)));
        kinds.push_back(cell_kind(PQftype(r, c)));
    }
    values.clear();
    // Only an estimate of about 8 bytes per cell, made to cut regrowth.
    values.reserve(size_t(rows) * size_t(cols) * 8 + 2);
    values += '[';
    for (int i = 0; i < rows; ++i) {
        // Two rows of (1, 'a') give [[1,"a"],[1,"a"]].
        values += i ? ",[" : "[";
        for (int c = 0; c < cols; ++c) {
            if (c) values += ',';
            if (PQgetisnull(r, i, c)) values += "null";
            else append_value(values, kinds[size_t(c)], PQgetvalue(r, i, c), PQgetlength(r, i, c));
        }
        values += ']';
    }
    values += ']';
    PQclear(r);
    return TPgRows::done;
}

}  // namespace sd::srv
