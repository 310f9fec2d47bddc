#include "tools/signdesk-server/task_runner.h"

#include "tools/signdesk-server/sign_documents.h"

#include <QDateTime>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>

namespace sd::srv {

namespace {

void note(const QString& line) { std::fprintf(stderr, "signdesk-server: %s\n", qPrintable(line)); }

}  // namespace

TTaskRunner::TTaskRunner(TServerDb& db, TPushHub& hub, TRunnerConfig cfg, QObject* parent)
    : QObject(parent),
      db_(db),
      hub_(hub),
      cfg_(std::move(cfg)),
      watch_(db, [this](const QString&, bool, const json& msg) { push("led_status", msg); }),
      jobs_(setup_, cfg_.time_out_ms, [this](const Job& job, const std::string& id, int code) {
          settle(job.sno, job.kind, id, kStatusFailed, code, nullptr);
      }) {
    clock_.start();
    connect(&poll_timer_, &QTimer::timeout, this, &TTaskRunner::poll);
}

TTaskRunner::~TTaskRunner() {
    // Results of the engine's last moments go nowhere.
    setup_.results().set_notify({});
    setup_.free_trans();
}

bool TTaskRunner::start(QString& error) {
    if (!watch_.load()) {
        error = QStringLiteral("cannot read the sign addresses: %1").arg(db_.last_error());
        return false;
    }
    TTransConfig c;
    c.type_trans = 2;
    c.type_protocal = 1;
    c.ip_local = cfg_.ip_local;
    c.port_local = cfg_.port_local;
    c.auto_scan = false;  // every known sign is scanned at its own address
    c.time_out_ms = uint32_t(cfg_.time_out_ms);
    c.sweep_ms = uint32_t(std::clamp(cfg_.time_out_ms / 2, 10, 3000));
    setup_.set_ready_send([this](const std::string& id, std::string& dest) {
        dest = watch_.dest(id);
        return dest.empty() ? -1 : 0;
    });
    setup_.results().set_notify([this] {
        // One queued drain at a time; the results wait in the queue.
        if (!drain_queued_.exchange(true))
            QMetaObject::invokeMethod(this, [this] {
                drain_queued_ = false;
                drain_results();
            }, Qt::QueuedConnection);
    });
    if (!setup_.init_trans(c)) {
        error = QStringLiteral("the sign link cannot be set up");
        return false;
    }
    bool ok = false;
    QEventLoop wait;
    setup_.open_async(this, [&](bool r) {
        ok = r;
        wait.quit();
    });
    wait.exec();
    if (!ok) {
        error = QStringLiteral("cannot open the sign link on %1:%2").arg(QString::fromStdString(cfg_.ip_local)).arg(cfg_.port_local);
        return false;
    }
    started_ = true;
    poll_timer_.start(std::max(100, cfg_.poll_ms));
    poll();
    return true;
}

void TTaskRunner::poll() {
    // Addresses may have changed in the database since the last scan.
    if (!watch_.load()) note(QStringLiteral("cannot read the sign addresses: %1").arg(db_.last_error()));
    // Two periods and a time-out of silence: one lost scan is not an outage.
    watch_.sweep(now_ms(), 2 * qint64(std::max(100, cfg_.poll_ms)) + cfg_.time_out_ms);
    for (const std::string& dest : watch_.dests()) setup_.link()->send_data_to(dest, setup_.scan_frame(), TSendKind::scan);
}

void TTaskRunner::tasks_added(const QString& sno) {
    if (!started_) return;
    auto r = db_.rows(QStringLiteral("SELECT t.devid, t.kind, t.operate, t.value, t.sproh_key FROM tasks t "
                                     "WHERE t.sno = ? AND t.status = ? ORDER BY t.devid"),
                      {sno, int(kStatusSending)});
    if (!r || r->values.empty()) return;
    Job job;
    job.sno = sno;
    job.kind = r->values[0][1].toInt();
    for (const auto& row : r->values)
        if (!watch_.dest(row[0].toString().toStdString()).empty()) job.ids.push_back(row[0].toString().toStdString());
    if (job.ids.empty()) return;  // no sign has an address: the tasks wait

    std::optional<json> doc;
    if (job.kind == 0) {
        auto p = db_.rows(QStringLiteral("SELECT program_id, pro, data FROM programs WHERE program_id = ?"), {r->values[0][4]});
        if (p && !p->values.empty()) {
            json web = json::object();
            web["program_id"] = p->values[0][0].toString().toStdString();
            web["pro"] = js_parse(p->values[0][1].toString().toStdString()).value_or(json::object());
            web["data"] = js_parse(p->values[0][2].toString().toStdString()).value_or(json::array());
            doc = program_document(web);
        }
    } else {
        const json fields = js_parse(r->values[0][3].toString().toStdString()).value_or(json::object());
        doc = command_document(r->values[0][2].toString().toStdString(), fields);
    }
    if (doc) job.enc = setup_.front()->parse_json(js_dump(*doc));
    if (!doc || !job.enc.ok()) {
        note(QStringLiteral("task %1: nothing a sign can be sent (error %2)").arg(sno).arg(int(job.enc.error)));
        for (const std::string& id : job.ids) settle(sno, job.kind, id, kStatusFailed, kResultDevErr, nullptr);
        return;
    }
    jobs_.add(std::move(job));
}

void TTaskRunner::drain_results() {
    setup_.results().drain([this](const TEngineResult& r) {
        if (r.id_dev.empty()) {
            if (auto j = js_parse(r.ret); j && j->is_object()) watch_.scan_reply(*j, now_ms());
            return;
        }
        if (r.code != kResultTimeout) watch_.heard(r.id_dev, now_ms());
        const Job* job = jobs_.open_job(r.id_dev);
        if (!job) return;
        const QString sno = job->sno;
        const int kind = job->kind;
        if (r.code > 0) {
            json msg = json::object();
            msg["ids_dev"] = r.id_dev;
            msg["sno"] = sno.toStdString();
            msg["progress"] = r.code;
            push("adSendProgress", std::move(msg));
            return;
        }
        jobs_.settled(r.id_dev);
        const json reply = js_parse(r.ret).value_or(json::object());
        if (r.code == kResultDone) {
            const json* ack = js_get(reply, "ack");
            settle(sno, kind, r.id_dev, kStatusDone, 0, ack ? *ack : json(nullptr));
        } else {
            const int code = r.code == kResultTimeout ? kResultTimeout : int(js_int(reply, "ack.errCode", r.code));
            settle(sno, kind, r.id_dev, kStatusFailed, code, nullptr);
        }
    });
    jobs_.check_done();
}

void TTaskRunner::settle(const QString& sno, int kind, const std::string& devid, int status, int code, const json& data) {
    const QString dev = QString::fromStdString(devid);
    const bool read = kind == 2 && status == kStatusDone;
    // A read is kept in the server's form: the values with their "instruct".
    QString got = QStringLiteral("");
    if (read && data.is_object() && !data.empty()) {
        const auto first = data.begin();
        json web = first.value().is_object() ? first.value() : json{{"value", first.value()}};
        web["instruct"] = "get_" + first.key();
        got = QString::fromStdString(js_dump(web));
    }
    if (!db_.exec(QStringLiteral("UPDATE tasks SET status = ?, code = ?, etime = ?, get_param = ? WHERE sno = ? AND devid = ?"),
                  {status, code, QDateTime::currentSecsSinceEpoch(), got, sno, dev}))
        note(QStringLiteral("cannot store the end of task %1 for %2: %3").arg(sno, dev, db_.last_error()));
    json msg = json::object();
    msg["ids_dev"] = devid;
    msg["sno"] = sno.toStdString();
    if (read) {
        msg["data"] = data;
        return push("get_instruct", std::move(msg));
    }
    msg["status"] = status;
    msg["code"] = code;
    push(kind == 0 ? "program" : "operate", std::move(msg));
}

void TTaskRunner::push(const std::string& cmd, json msg) { hub_.publish(cmd, msg); }

}  // namespace sd::srv
