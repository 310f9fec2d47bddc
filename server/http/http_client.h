#pragma once
// The one HTTP client of the server clients: form POST, GET, file download,
// body POST (JSON), Basic authentication, a deadline per exchange, caps on
// what a reply may hold, and gzip/zlib replies inflated within a cap. Every
// exchange runs on the caller's event loop; exec() waits for one while
// keeping events (but no user input) running.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace sd {

// Form fields in the order they are sent.
using TFormFields = std::vector<std::pair<std::string, std::string>>;

// One name or value of a form body from its UTF-8 text: letters, digits and
// !$'()*-.@_ stay, a blank becomes "+", every other byte "%" and two
// lower-case hex digits.
std::string form_encode_text(std::string_view utf8);
// "name=value&name=value" with both parts encoded.
QByteArray form_encode(const TFormFields& fields);

constexpr qint64 kHttpReplyCap = 16 * 1024 * 1024;
constexpr qint64 kHttpInflatedCap = 64 * 1024 * 1024;

struct THttpRequest {
    enum Method { get, post };
    QUrl url;
    Method method = get;
    QByteArray body;
    QByteArray content_type;
    // Basic authentication, sent with the request, when user is not empty.
    QString user, pwd;
    // Asks for gzip; a reply marked gzip or deflate is inflated.
    bool accept_gzip = false;
    // The reply is compressed whatever its headers say (gzip or zlib).
    bool always_compressed = false;
    // The whole exchange; it is aborted when the time is up.
    int timeout_ms = 30000;
    qint64 cap = kHttpReplyCap;               // reply body as sent
    qint64 inflated_cap = kHttpInflatedCap;  // after inflating

    // A form POST (UTF-8) of the fields.
    static THttpRequest form(const QUrl& url, const TFormFields& fields);
    // A POST of a JSON text.
    static THttpRequest json_post(const QUrl& url, const QByteArray& body);
};

struct THttpReply {
    bool ok = false;
    int status = 0;  // HTTP status, 0 when none arrived
    QByteArray body;
    QString error;  // why the exchange failed, for log lines
};

class THttp {
public:
    THttp();
    ~THttp();
    THttp(const THttp&) = delete;
    THttp& operator=(const THttp&) = delete;

    // Starts an exchange; done runs once on this thread's event loop. Open
    // exchanges are aborted, without calling done, when the client goes.
    void send(const THttpRequest& req, std::function<void(THttpReply)> done);
    // Sends and waits for the reply (events run, user input held back).
    // Refused while another wait runs on this thread.
    THttpReply exec(const THttpRequest& req);

private:
    std::unique_ptr<QNetworkAccessManager> nam_;
    std::unique_ptr<QObject> context_;
};

}  // namespace sd
