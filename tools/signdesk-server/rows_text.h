#pragma once
// The gateway's reply text {"keys":[…],"values":[[…],…]} written without a
// JSON document: from rows as they are read, or with the values array
// written by the database itself where that is cheaper (SQLite).

#include "tools/signdesk-server/server_db.h"

#include <QVariant>
#include <optional>
#include <string>
#include <string_view>

namespace sd::srv {

class TRowsText {
public:
    TRowsText();
    void keys(const std::vector<QString>& names);
    void row(const std::vector<QVariant>& cells);
    void row(const QSqlQuery& q, int cols);
    // The finished text; the writer is spent.
    std::string take();
    // The same with the values array given as JSON text (instead of rows).
    std::string take_with_values(const QByteArray& values);

private:
    void cell(const QVariant& v);
    void key(const QString& name);

    std::string out_;
    int cols_ = 0;
    size_t rows_ = 0;
};

// One cell as JSON text: numbers and booleans bare, text escaped, null for
// an empty value (the same values cell_json gives).
void append_cell(std::string& out, const QVariant& v);
// A JSON string of the text (quotes included), UTF-8.
void append_json_string(std::string& out, QStringView text);
// The same from UTF-8 bytes (bytes that are not UTF-8 read as U+FFFD, as QString reads them).
void append_json_utf8(std::string& out, std::string_view utf8);

std::string rows_text(const TRows& rows);
// Runs the query (a SELECT without LIMIT) and writes its rows; nullopt (and
// db.last_error()) on failure.
std::optional<std::string> query_text(TServerDb& db, const QString& sql, const QVariantList& args = {});

}  // namespace sd::srv
