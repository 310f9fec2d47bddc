#pragma once
// signdesk-server started on loopback with any free ports (its sign link
// too) and its database in a temporary folder, and the raw exchanges the
// tests speak to it.

#include "tests/support/pg_cluster.h"
#include "tests/support/devsim_process.h"

#include "base/json.h"
#include "base/md5.h"

#include <QDateTime>

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace sdtest {

class ServerProcess {
public:
    // extra: more options (--init-demo N ...). Lines before READY are kept.
    ServerProcess(const std::string& dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {server_program(), "--data-dir", dir, "--gateway-port", "0", "--kv-port", "0", "--reports-port", "0", "--web-port", "0",
                                         "--push-port", "0", "--sign-link", "127.0.0.1:0", "--exit-after", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = std::make_unique<Child>(args);
        for (int i = 0; i < 5; ++i) {
            const std::string line = child_->read_line(30000);
            if (line.rfind("READY ", 0) == 0) {
                std::istringstream in(line.substr(6));
                std::string tok;
                while (in >> tok)
                    if (auto eq = tok.find('='); eq != std::string::npos) ports_[tok.substr(0, eq)] = std::stoi(tok.substr(eq + 1));
                break;
            }
            if (line.empty()) break;
            before_.push_back(line);
        }
    }
    int port(const std::string& service) const {
        auto it = ports_.find(service);
        return it == ports_.end() ? 0 : it->second;
    }
    const std::vector<std::string>& lines_before_ready() const { return before_; }

private:
    std::unique_ptr<Child> child_;
    std::map<std::string, int> ports_;
    std::vector<std::string> before_;
};

// The administrator password --init-demo printed; "" when none.
inline std::string demo_password(const ServerProcess& srv) {
    for (const std::string& l : srv.lines_before_ready())
        if (auto at = l.find("password="); at != std::string::npos) return l.substr(at + 9);
    return {};
}

// The database options of a server run: none for SQLite, a fresh database
// of the shared test cluster for PostgreSQL.
inline std::vector<std::string> db_options(const std::string& kind) {
    if (kind != "postgres") return {};
    return {"--db", "postgres", "--db-uri", PgCluster::shared().new_database()};
}

// Tests that run once on each database; the PostgreSQL run is skipped,
// saying why, where no cluster could be started.
class ServerDbTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres" && !PgCluster::shared().available())
            GTEST_SKIP() << "PostgreSQL cannot start here: " << PgCluster::shared().why();
    }
    std::vector<std::string> options(std::vector<std::string> extra = {}) const {
        auto o = db_options(GetParam());
        o.insert(o.end(), extra.begin(), extra.end());
        return o;
    }
};

// gzip or zlib bytes inflated (header detected); empty on failure.
inline QByteArray inflate_any(const QByteArray& in) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return {};
    QByteArray out;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

struct HttpResult {
    int status = 0;
    QByteArray encoding;
    QByteArray body;  // as received
};

// One POST, waited for with a local event loop; on its own connection
// unless a manager (which keeps connections open) is given.
inline HttpResult http_post(const QString& url, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers,
                            QNetworkAccessManager* shared = nullptr) {
    QNetworkAccessManager own;
    QNetworkAccessManager& nam = shared ? *shared : own;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [k, v] : headers) req.setRawHeader(k, v);
    QNetworkReply* r = nam.post(req, body);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.encoding = r->rawHeader("Content-Encoding");
    out.body = r->readAll();
    r->deleteLater();
    return out;
}

// Basic authorization header value.
inline QByteArray basic_auth(const QByteArray& user, const QByteArray& pwd) {
    return "Basic " + (user + ":" + pwd).toBase64();
}

// The reports account of a new server: the program's default password.
inline const QByteArray kReportsPwd = "907381";

// One SSDB request on a fresh connection; the raw reply up to its empty line.
inline QByteArray ssdb_raw(int port, const QByteArray& request, int split_at = -1) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!s.waitForConnected(5000)) return {};
    if (split_at > 0 && split_at < request.size()) {
        s.write(request.left(split_at));
        s.waitForBytesWritten(1000);
        s.flush();
        s.write(request.mid(split_at));
    } else {
        s.write(request);
    }
    s.waitForBytesWritten(5000);
    QByteArray got;
    while (!got.endsWith("\n\n") || got == "\n\n") {
        if (!s.waitForReadyRead(5000)) break;
        got += s.readAll();
    }
    return got;
}

inline QByteArray ssdb_request(const std::vector<QByteArray>& blocks) {
    QByteArray out;
    for (const QByteArray& b : blocks) out += QByteArray::number(b.size()) + '\n' + b + '\n';
    return out + '\n';
}

// The gateway account of a new server: the program's default password.
inline const std::string kGatewayPwd = "907381";

// Local wall-clock milliseconds since 1970, as the program stamps gateway requests.
inline qint64 local_ms() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

// The DB procedure gateway spoken to as the program does: a signed request,
// a compressed {"keys","values"} reply.
class Gateway {
public:
    struct Reply {
        int status = 0;
        QByteArray encoding;
        sd::json doc;
    };

    explicit Gateway(int port) : url_(QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(port)) {}

    Reply call(const std::string& proc, const sd::json& params, bool gzip = true, qint64 ts = 0,
               const std::string& pwd = kGatewayPwd) const {
        HttpResult r = post(proc, params, gzip, ts, pwd);
        Reply out{r.status, r.encoding, nullptr};
        const QByteArray plain = inflate_any(r.body);
        if (auto j = sd::js_parse(std::string_view(plain.constData(), size_t(plain.size())))) out.doc = std::move(*j);
        return out;
    }
    // The reply's text, inflated, as the program's client gets it (one
    // connection kept open across calls); empty on failure.
    QByteArray call_text(const std::string& proc, const sd::json& params) const {
        return inflate_any(post(proc, params, true, 0, kGatewayPwd).body);
    }
    // The rows of a reply as objects, as the program turns them.
    static std::vector<sd::json> rows(const Reply& r) {
        std::vector<sd::json> out;
        if (!r.doc.is_object() || !r.doc.contains("values") || !r.doc.contains("keys")) return out;
        const sd::json& keys = r.doc["keys"];
        for (const auto& v : r.doc["values"]) {
            sd::json o = sd::json::object();
            for (size_t i = 0; i < keys.size() && i < v.size(); ++i) o[keys[i].get<std::string>()] = v[i];
            out.push_back(std::move(o));
        }
        return out;
    }

private:
    HttpResult post(const std::string& proc, const sd::json& params, bool gzip, qint64 ts, const std::string& pwd) const {
        if (!ts) ts = local_ms();
        sd::json body = sd::json::object();
        body["user"] = "admin";
        body["token"] = sd::md5_hex(sd::md5_hex(pwd) + ":" + std::to_string(ts));
        body["ts"] = ts;
        body["qrytype"] = "proc";
        body["sql"] = proc;
        body["params_mysql"] = params;
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray(gzip ? "gzip" : "identity")));
        return http_post(url_, QByteArray::fromStdString(sd::js_dump(body)), headers, nam_.get());
    }

    QString url_;
    std::shared_ptr<QNetworkAccessManager> nam_ = std::make_shared<QNetworkAccessManager>();
};

}  // namespace sdtest
