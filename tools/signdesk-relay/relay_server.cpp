/*
 * Serves the program's TCP clients and bridges them to the signs over the task engine's UDP link.
 * start opens the link, and only after it opens does on_link_open listen, start a 20 ms results
 * timer and begin periodic scans. Each connection has a Session that splits its byte stream into
 * documents for handle, which routes logins, device-list requests and command or program messages.
 * Messages become Jobs in jobs_, and drain_results feeds engine results back to the connection
 * that asked, while results without a device id are scan replies that update devices_.
 */
#include "tools/signdesk-relay/relay_server.h"

#include "base/md5.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace sd::relay {

namespace {

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a digest was right.
bool same_digest(const std::string& a, const std::string& b) {
    // Digests of different lengths fail at once; equal lengths are always compared to the end.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Two 64-bit values from the system generator give 32 hex digits; the buffer's 33rd byte holds the
// terminator.
std::string new_key() {
    char buf[33];
    auto* rng = QRandomGenerator::system();
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng->generate64()),
                  static_cast<unsigned long long>(rng->generate64()));
    return buf;
}

// Splits on commas, trims spaces only and drops empty and repeated ids keeping first order: "a,
// b,,a" gives a and b. An empty string runs the loop once and returns nothing.
std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string id = text.substr(pos, comma - pos);
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
        pos = comma + 1;
    }
    return out;
}

void note(const std::string& line) {
    std::fprintf(stderr, "signdesk-relay: %s\n", line.c_str());
}

}  // namespace

// devices_ and jobs_ are built from dir_ and setup_, which are declared before them, so both are
// ready when used here.
TRelayServer::TRelayServer(TRelayConfig cfg, QString data_dir, QObject* parent)
    : QObject(parent),
      cfg_(std::move(cfg)),
      dir_(std::move(data_dir)),
      devices_(dir_ + QStringLiteral("/devices.json")),
      jobs_(
          setup_, cfg_.time_out_ms,
          [this](const Job& job, const std::string& id, int code) {
              // Failure callback of jobs_: kResultDevErr means the engine refused the message, any
              // other code is reported as no answer.
              reply_ret(job.from, job.sno, id, code, code == kResultDevErr ? "the engine refused the message" : "no answer");
          },
          [this](const Job& job) {
              // Sent once per job after all its devices have settled or failed, with the number of
              // devices it named.
              json out = json::object();
              out["done"]["sno"] = job.sno;
              out["done"]["total"] = job.ids.size();
              reply(job.from, out);
          }) {
    // Started before loading devices so now_ms() is valid for every later update.
    clock_.start();
    QString error;
    // A damaged device file is only logged; the server still runs with an empty table.
    if (!devices_.load(error)) note(error.toStdString());
    connect(&results_timer_, &QTimer::timeout, this, &TRelayServer::drain_results);
    connect(&scan_timer_, &QTimer::timeout, this, &TRelayServer::scan);
    connect(&server_, &QTcpServer::newConnection, this, &TRelayServer::on_connection);
}

// The listener closes first so no new connection arrives while the link is freed.
TRelayServer::~TRelayServer() {
    server_.close();
    setup_.free_trans();
}

void TRelayServer::start() {
    TTransConfig c;
    c.type_trans = 2;
    c.type_protocal = cfg_.protocol == "tlv" ? 1 : 0;
    c.ip_local = cfg_.ip_local;
    c.port_local = cfg_.port_local;
    c.port_dev = cfg_.port_dev;
    c.auto_scan = false;  // the relay scans every target itself
    c.scan_targets = cfg_.targets;
    c.time_out_ms = uint32_t(cfg_.time_out_ms);
    // Half the reply timeout kept between 10 and 3000 ms: 3000 gives 1500, 20 gives 10, 10000
    // gives 3000.
    c.sweep_ms = uint32_t(std::clamp(cfg_.time_out_ms / 2, 10, 3000));
    // Tells the engine where to send for a device; -1 when the id is not in the table.
    setup_.set_ready_send([this](const std::string& id, std::string& dest) {
        dest = devices_.dest(id);
        return dest.empty() ? -1 : 0;
    });
    if (!setup_.init_trans(c)) {
        emit failed(QStringLiteral("the %1 protocol is not available").arg(QString::fromStdString(cfg_.protocol)));
        return;
    }
    // The result arrives later through on_link_open, so ready or failed is emitted asynchronously.
    setup_.open_async(this, [this](bool ok) { on_link_open(ok); });
}

void TRelayServer::on_link_open(bool ok) {
    if (!ok) {
        emit failed(QStringLiteral("cannot open the UDP link on %1:%2")
                        .arg(QString::fromStdString(cfg_.ip_local))
                        .arg(cfg_.port_local));
        return;
    }
    // Clients are accepted only once the link to the signs is open.
    if (!server_.listen(QHostAddress(cfg_.listen), quint16(cfg_.port))) {
        emit failed(QStringLiteral("cannot listen on %1:%2: %3").arg(cfg_.listen).arg(cfg_.port).arg(server_.errorString()));
        return;
    }
    results_timer_.start(20);
    scan_timer_.start(cfg_.scan_s * 1000);
    // Runs one scan at once rather than waiting a full scan_s interval.
    scan();
    emit ready(server_.serverPort());
}

void TRelayServer::scan() {
    for (const std::string& t : cfg_.targets) setup_.scan_now(t);
}

void TRelayServer::on_connection() {
    // Drains every pending connection, since one newConnection signal can cover several.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        sessions_[s] = std::make_unique<Session>(size_t(cfg_.max_doc));
        connect(s, &QTcpSocket::readyRead, this, [this, s] { on_read(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // Removing the session on disconnect destroys its splitter and any login state.
            sessions_.erase(s);
            s->deleteLater();
        });
    }
}

void TRelayServer::on_read(QTcpSocket* s) {
    auto it = sessions_.find(s);
    if (it == sessions_.end()) return;
    Session& ses = *it->second;
    const QByteArray data = s->readAll();
    ses.splitter.feed(std::string_view(data.constData(), size_t(data.size())));
    while (auto doc = ses.splitter.next()) handle(s, ses, *doc);
    // Once the splitter fails the stream cannot be resynchronised, so the connection is closed
    // after the error is sent.
    if (ses.splitter.failed()) {
        reply_error(s, ses.splitter.error() + "; closing the connection");
        s->disconnectFromHost();
    }
}

void TRelayServer::handle(QTcpSocket* s, Session& ses, const std::string& text) {
    auto doc = js_parse(text);
    if (!doc || !doc->is_object()) return reply_error(s, "not a JSON object");
    // Login is handled before the login requirement so an unauthenticated client can still log in.
    if (js_is_object(*doc, "login")) return handle_login(s, ses, (*doc)["login"]);
    if (!cfg_.anonymous && ses.user.isEmpty()) return reply_error(s, "log in first");
    if (doc->contains("get_dev_info")) return handle_dev_info(s, js_int(*doc, "get_dev_info"));
    if (js_is_object(*doc, "cmd") || js_is_object(*doc, "pkts_program")) return handle_message(s, std::move(*doc));
    reply_error(s, "unknown request");
}

void TRelayServer::handle_login(QTcpSocket* s, Session& ses, const json& login) {
    json out = json::object();
    // A key request replaces any earlier unused key in this session.
    if (js_int(login, "get_key") == 1) {
        ses.key = new_key();
        out["login"]["key"] = ses.key;
        return reply(s, out);
    }
    const QString user = QString::fromStdString(js_str(login, "user"));
    const std::string digest = user_digest(dir_, user);
    // Each key serves one attempt.
    const std::string key = std::exchange(ses.key, std::string());
    // The client must send md5_hex(stored digest + key) in hex of any case; an empty key or
    // unknown user always fails.
    const bool ok = !key.empty() && !digest.empty() && same_digest(md5_hex(digest + key), lower(js_str(login, "pwd")));
    if (ok) ses.user = user;
    note("login " + user.toStdString() + (ok ? " accepted" : " refused"));
    out["login"]["state"] = ok ? 0 : 1;
    if (!ok) out["login"]["msg"] = key.empty() ? "ask for a key first" : "wrong user or password";
    reply(s, out);
}

void TRelayServer::handle_dev_info(QTcpSocket* s, int64_t kind) {
    auto answer = [this, kind](QTcpSocket* to) {
        json out = json::object();
        out["dev_info"]["type"] = kind;
        out["dev_info"]["devs"] = devices_.list(now_ms(), int64_t(cfg_.offline_s) * 1000);
        reply(to, out);
    };
    // Any kind other than 1 answers at once from the current table.
    if (kind != 1) return answer(s);
    // An online refresh: ask every sign again and answer once they had time to.
    scan();
    // The guarded pointer becomes null if the socket is deleted before the timer fires, so no
    // answer goes to a freed socket.
    QPointer<QTcpSocket> to(s);
    // Waits for the reply timeout but never more than one second.
    QTimer::singleShot(std::min(cfg_.time_out_ms, 1000), this, [to, answer] {
        if (to) answer(to);
    });
}

void TRelayServer::handle_message(QTcpSocket* s, json doc) {
    const int64_t sno = js_int(doc, "sno");
    const std::vector<std::string> ids = split_ids(js_str(doc, "ids_dev"));
    // sno and ids_dev are removed so only the payload is encoded, once, for all devices.
    doc.erase("sno");
    doc.erase("ids_dev");
    if (ids.empty()) return reply_error(s, "ids_dev names no device");
    Job job{s, sno, {}, setup_.front()->parse_json(js_dump(doc))};
    if (!job.enc.ok()) return reply_error(s, "cannot encode the document (error " + std::to_string(int(job.enc.error)) + ")");
    for (const std::string& id : ids) {
        if (devices_.known(id)) job.ids.push_back(id);
        else reply_ret(s, sno, id, kResultTimeout, "unknown device");
    }
    // With no known device no job is queued, so no "done" document follows.
    if (job.ids.empty()) return;
    jobs_.add(std::move(job));
}

void TRelayServer::drain_results() {
    setup_.results().drain([this](const TEngineResult& r) {
        // A result without a device id is a scan reply and belongs to no job.
        if (r.id_dev.empty()) {
            if (auto j = js_parse(r.ret); j && j->is_object()) devices_.update(*j, now_ms());
            return;
        }
        const Job* job = jobs_.open_job(r.id_dev);
        if (!job) return;
        reply_ret(job->from, job->sno, r.id_dev, r.code, r.ret);
        // A code above zero leaves the device open for further results; zero or below settles it.
        if (r.code <= 0) jobs_.settled(r.id_dev);
    });
    // Runs after every drain, even one with no results, so jobs whose devices have all settled are
    // finished.
    jobs_.check_done();
}

void TRelayServer::reply(QTcpSocket* s, const json& doc) {
    // Answers to a closed or deleted connection are dropped.
    if (!s || s->state() != QAbstractSocket::ConnectedState) return;
    s->write(QByteArray::fromStdString(js_dump(doc) + "\n"));
}

void TRelayServer::reply_error(QTcpSocket* s, const std::string& msg) {
    json out = json::object();
    out["error"]["msg"] = msg;
    reply(s, out);
}

void TRelayServer::reply_ret(QTcpSocket* s, int64_t sno, const std::string& id, int code, const std::string& ret) {
    json out = json::object();
    out["ret"]["sno"] = sno;
    out["ret"]["id_dev"] = id;
    out["ret"]["code"] = code;
    auto parsed = js_parse(ret);
    // A reply that is valid JSON is embedded as such, anything else as a plain string.
    out["ret"]["ret"] = parsed ? std::move(*parsed) : json(ret);
    reply(s, out);
}

}  // namespace sd::relay
