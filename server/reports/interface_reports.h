#pragma once
// Client of the reports service: the online and offline records of devices
// per day, and which devices are online now. JSON bodies posted with Basic
// authentication; a reply may come back as a quoted JSON text.

#include "base/json.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sd {

class THttp;

class TInterface_reports {
public:
    TInterface_reports();
    ~TInterface_reports();

    // url: "http://<host>:8080/api/get/data/".
    void set_param_http(const QString& url, const QString& user, const QString& pwd);
    QString url() const { return FUrl; }

    static bool check_param(const QString& ids_dev, const QDate& begin, const QDate& end);
    // "\"YYMMDD\"" for every day from begin to end, comma-joined.
    static std::string build_date(const QDate& begin, const QDate& end);
    // {"date":[…],"cids":[…]}; "" when check_param fails.
    static std::string build_qry_http(const QString& ids_dev, const QDate& begin, const QDate& end);
    // The reply text as JSON; a JSON string is parsed once more. Nothing for
    // an empty or unreadable reply.
    static std::optional<json> deal_quot_json(const std::string& text);

    // kind 0: device records ("dev"); other kinds: position records ("gps").
    std::optional<json> query_reports(int kind, const QString& ids_dev, const QDate& begin, const QDate& end);
    // Devices online now, for a comma-joined list of device numbers.
    std::optional<json> query_dev_cur(const QString& ids_dev);

    int timeout_ms = 30000;
    uint8_t type_qry() const { return FType_qry; }

private:
    std::optional<json> post(const QString& path, const std::string& body);

    uint8_t FType_qry = 0;
    QString FUser, FPwd;
    QString FUrl;
    std::unique_ptr<THttp> http_;
};

}  // namespace sd
