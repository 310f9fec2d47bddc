/*
 * Writes query results as the gateway's JSON text without building a JSON document. TRowsText
 * appends the opening, then the keys array, then the rows, and take or take_with_values closes the
 * text. The append helpers write text as escaped UTF-8 JSON strings. query_text takes the values
 * from libpq text on PostgreSQL, from SQLite's json_group_array over the whole query, or from rows
 * streamed one by one when neither applies.
 */
#include "tools/signdesk-server/rows_text.h"

#include "base/json.h"
#include "tools/signdesk-server/pg_rows.h"

namespace sd::srv {

namespace {

// One character below 0x80 inside a JSON string.
inline void append_ascii(std::string& out, char c) {
    static const char* hex = "0123456789abcdef";
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
        if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += c;
        }
    }
}

}  // namespace

void append_json_string(std::string& out, QStringView text) {
    out += '"';
    const qsizetype n = text.size();
    const char16_t* p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        // p holds UTF-16 units. A high surrogate followed by a low one is joined into one code
        // point: D83D DE00 gives U+1F600, written as F0 9F 98 80.
        char32_t c = p[i];
        if (c < 0x80) {
            append_ascii(out, char(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate is no character
        }
        // Each branch writes the leading byte and all continuation bytes but the last, which the
        // shared line below adds. U+00E9 becomes C3 A9.
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
    out += '"';
}

void append_json_utf8(std::string& out, std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c >= 0x80) return append_json_string(out, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    out += '"';
    for (char c : utf8) append_ascii(out, c);
    out += '"';
}

void append_cell(std::string& out, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        out += "null";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: out += v.toBool() ? "true" : "false"; return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: out += std::to_string(v.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: out += json(v.toDouble()).dump(); return;  // the shortest exact form, null for NaN
    default: append_json_string(out, v.toString()); return;
    }
}

// The text starts inside the keys array. keys must be called once, before any row.
TRowsText::TRowsText() { out_ = "{\"keys\":["; }

void TRowsText::key(const QString& name) {
    // cols_ and rows_ count only to decide where the separating commas go.
    if (cols_++) out_ += ',';
    append_json_string(out_, name);
}

void TRowsText::keys(const std::vector<QString>& names) {
    for (const QString& k : names) key(k);
    // Closes the keys array and opens the values array, which row fills and take closes.
    out_ += "],\"values\":[";
}

void TRowsText::row(const std::vector<QVariant>& cells) {
    out_ += rows_++ ? ",[" : "[";
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) out_ += ',';
        append_cell(out_, cells[i]);
    }
    out_ += ']';
}

void TRowsText::row(const QSqlQuery& q, int cols) {
    out_ += rows_++ ? ",[" : "[";
    for (int i = 0; i < cols; ++i) {
        if (i) out_ += ',';
        append_cell(out_, q.value(i));
    }
    out_ += ']';
}

std::string TRowsText::take_with_values(const QByteArray& values) {
    // The text ends with the '[' that keys opened. take_with_values drops it because values brings
    // its own brackets, as in [[1,"a"]].
    out_.pop_back();  // the values' own bracket opens the array
    out_.append(values.constData(), size_t(values.size()));
    out_ += '}';
    return std::move(out_);
}

std::string TRowsText::take() {
    // With no rows this leaves "values":[].
    out_ += "]}";
    return std::move(out_);
}

std::string rows_text(const TRows& rows) {
    TRowsText w;
    w.keys(rows.keys);
    for (const auto& r : rows.values) w.row(r);
    return w.take();
}

namespace {

// The rows read one by one and written as they come.
std::optional<std::string> stream_text(TServerDb& db, const QString& sql, const QVariantList& args) {
    TRowsText w;
    std::vector<QString> names;
    // head runs once before the first row, even when the query gives none, so the keys are written
    // for an empty result too.
    const bool ok = db.each_row(
        sql, args,
        [&](const QSqlRecord& rec) {
            for (int i = 0; i < rec.count(); ++i) names.push_back(rec.fieldName(i));
            w.keys(names);
        },
        [&](const QSqlQuery& q) { w.row(q, int(names.size())); });
    if (!ok) return std::nullopt;
    return w.take();
}

}  // namespace

std::optional<std::string> query_text(TServerDb& db, const QString& sql, const QVariantList& args) {
    if (db.is_postgres()) {
        std::vector<QString> names;
        std::string values;
        QString error;
        // On PostgreSQL libpq gives the values as finished text. unavailable falls through to the
        // QtSql paths below.
        switch (pg_rows_text(db, sql, args, names, values, error)) {
        case TPgRows::done: {
            TRowsText w;
            w.keys(names);
            return w.take_with_values(QByteArray::fromRawData(values.data(), qsizetype(values.size())));
        }
        case TPgRows::failed: db.set_error(error); return std::nullopt;
        case TPgRows::unavailable: break;
        }
    }
    // json_rows only builds a statement text here and runs nothing. Its empty answer on PostgreSQL
    // sends that engine to streaming.
    if (db.json_rows(sql, {}).isEmpty()) return stream_text(db, sql, args);
    // The column names first (no row is read), then every row as one text
    // the database writes: no value of a large list passes through here one by one.
    std::vector<QString> names;
    // The LIMIT 0 wrapper yields the column names without reading a row; the row callback does
    // nothing.
    const bool named = db.each_row(
        QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") q LIMIT 0"), args,
        [&](const QSqlRecord& rec) {
            for (int i = 0; i < rec.count(); ++i) names.push_back(rec.fieldName(i));
        },
        [](const QSqlQuery&) {});
    if (!named) return std::nullopt;
    QStringList cols;
    for (const QString& n : names) {
        // A name holding a double quote cannot be written as q."name", so such results are
        // streamed instead.
        if (n.contains(QLatin1Char('"'))) return stream_text(db, sql, args);
        cols << QStringLiteral("q.\"%1\"").arg(n);
    }
    auto agg = db.rows(db.json_rows(sql, cols), args);
    // The aggregate must come back as exactly one row with one cell. A NULL cell is written as an
    // empty values array.
    if (!agg || agg->values.size() != 1 || agg->values[0].size() != 1) return std::nullopt;
    const QVariant& v = agg->values[0][0];
    TRowsText w;
    w.keys(names);
    return w.take_with_values(v.isNull() ? QByteArrayLiteral("[]") : v.toString().toUtf8());
}

}  // namespace sd::srv
