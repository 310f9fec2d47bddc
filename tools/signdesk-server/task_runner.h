#pragma once
// Carries out the tasks the web API records for signs whose address is
// known: each command or program goes to its signs through the task engine
// (TLV over UDP), one message at a time; progress, read results and each
// sign's end are pushed to the users who see the device and stored in the
// task records. Signs without an address keep their tasks waiting. The same
// link scans the known signs for their online state.

#include "base/json.h"
#include "device/transport/engine_jobs.h"
#include "device/transport/link_setup.h"
#include "server/push/push_hub.h"
#include "tools/signdesk-server/server_db.h"
#include "tools/signdesk-server/sign_watch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <optional>
#include <set>

namespace sd::srv {

struct TRunnerConfig {
    std::string ip_local = "0.0.0.0";  // UDP link towards the signs
    int port_local = 9001;
    int time_out_ms = 3000;            // engine time-out of one frame
    int poll_ms = 10000;               // online scan period
};

// Server task status codes as the records and push messages carry them.
enum TTaskStatus : int { kStatusWaiting = 1, kStatusSending = 2, kStatusDone = 3, kStatusFailed = 4 };

class TTaskRunner : public QObject {
    Q_OBJECT
public:
    TTaskRunner(TServerDb& db, TPushHub& hub, TRunnerConfig cfg, QObject* parent = nullptr);
    ~TTaskRunner() override;

    // Opens the link; false with a message when it cannot.
    bool start(QString& error);
    // The tasks of sno were recorded: sends them to the signs that have an address.
    void tasks_added(const QString& sno);

private:
    struct Job {
        QString sno;
        int kind = 1;  // 0 program, 1 setting, 2 read
        TEncoded enc;
        std::vector<std::string> ids;
        uint32_t engine_sno() const { return uint32_t(sno.toUInt()); }
    };

    void drain_results();
    void poll();
    // The end of one device's task: stored and pushed.
    void settle(const QString& sno, int kind, const std::string& devid, int status, int code, const json& data);
    void push(const std::string& cmd, json msg);
    qint64 now_ms() const { return clock_.elapsed() + 1; }

    TServerDb& db_;
    TPushHub& hub_;
    TRunnerConfig cfg_;
    TSignWatch watch_;
    TTransSetup setup_;
    TEngineJobs<Job> jobs_;
    QTimer poll_timer_;
    QElapsedTimer clock_;
    std::atomic<bool> drain_queued_{false};
    bool started_ = false;
};

}  // namespace sd::srv
