#pragma once
// The server's storage through QtSql: SQLite in the data folder by default,
// PostgreSQL for large fleets. The statements are the same for both (only
// the binary column type of the schema differs); every value is bound, never
// pasted into SQL text.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sd::srv {

struct TDbConfig {
    QString kind = QStringLiteral("sqlite");  // sqlite | postgres
    QString sqlite_path;                      // file for sqlite
    QString uri;                              // postgresql://user[:password]@host[:port]/database
};

// Column names and rows of one result.
struct TRows {
    std::vector<QString> keys;
    std::vector<std::vector<QVariant>> values;
};

class TServerDb {
public:
    TServerDb() = default;
    ~TServerDb();
    TServerDb(const TServerDb&) = delete;
    TServerDb& operator=(const TServerDb&) = delete;

    // Opens the database and creates the schema when it is missing.
    bool open(const TDbConfig& cfg, QString& error);
    void close();
    bool is_postgres() const { return postgres_; }
    const QString& last_error() const { return error_; }
    // For readers that run statements on the engine's handle themselves.
    void set_error(const QString& e) { error_ = e; }

    // Runs one statement with its values bound in order; false (and
    // last_error) on failure.
    bool exec(const QString& sql, const QVariantList& args = {});
    // Runs a query and returns its rows; nullopt on failure.
    std::optional<TRows> rows(const QString& sql, const QVariantList& args = {});
    // Runs a query and hands its columns once, then each row as it is read
    // (forward only, nothing kept); false on failure.
    bool each_row(const QString& sql, const QVariantList& args, const std::function<void(const QSqlRecord&)>& head,
                  const std::function<void(const QSqlQuery&)>& row);
    // A subquery giving the texts of one bound JSON array of strings, for
    // "x IN (...)": a long id list is one value, not thousands of them.
    QString in_list() const;
    // Put right before the column tested against in_list(): with a list this
    // long SQLite reads the table once instead of looking every id up in the
    // column's index (and sorting what it found); "" otherwise.
    QString scan_mark(qsizetype ids) const;
    // The engine's own connection handle (PGconn*, sqlite3*), as QtSql gives it.
    QVariant native_handle() const;
    // A query giving one row with one text: the rows of sql as a JSON array
    // of arrays of the given column expressions, in sql's order, written by
    // the database itself ("[]" for none). "" where reading the rows is
    // cheaper than the database's own JSON (PostgreSQL).
    QString json_rows(const QString& sql, const QStringList& columns) const;
    // First column of the first row, or an invalid value.
    QVariant value(const QString& sql, const QVariantList& args = {});
    // Runs fn inside a transaction; rolled back when fn returns false.
    bool transaction(const std::function<bool()>& fn);
    // The next number of a named counter (units, groups...), starting at 1.
    qint64 next_id(const QString& name);

private:
    bool prepare(QSqlQuery& q, const QString& sql, const QVariantList& args);
    bool create_schema();
    bool ensure_column(const QString& table, const QString& column, const QString& decl);

    QString name_;
    // Statements with values run again and again (a demo fill, a batch add)
    // are prepared once.
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
    bool postgres_ = false;
    QString error_;
};

}  // namespace sd::srv
