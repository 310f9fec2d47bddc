#pragma once
// The gateway's reply text {"keys":[…],"values":[[…],…]} written straight
// from query rows: a large organisation is one pass over the rows, without a
// JSON document or a copy of the rows in between.

#include "tools/signdesk-server/server_db.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <optional>
#include <string>

namespace sd::srv {

class TRowsText {
public:
    TRowsText();
    void keys(const std::vector<QString>& names);
    void keys(const QSqlRecord& rec);
    void row(const std::vector<QVariant>& cells);
    void row(const QSqlQuery& q);
    // The finished text; the writer is spent.
    std::string take();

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

std::string rows_text(const TRows& rows);
// Runs the query and writes its rows; nullopt (and db.last_error()) on failure.
std::optional<std::string> query_text(TServerDb& db, const QString& sql, const QVariantList& args = {});

}  // namespace sd::srv
