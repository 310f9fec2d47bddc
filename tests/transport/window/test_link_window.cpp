// A link started, used and stopped from a window's slot: the slot returns at
// once, no other event reaches the window while it runs, and the completions
// come afterwards on the window's thread, in the order asked.

#include "device/transport/udp_link.h"

#include <QNetworkDatagram>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

namespace {

class LinkWindow : public QWidget {
    Q_OBJECT
public:
    explicit LinkWindow(quint16 peer_port) : peer_port_(peer_port) {
        button_ = new QPushButton(QStringLiteral("Send"), this);
        connect(button_, &QPushButton::clicked, this, &LinkWindow::btnSendClick);
    }
    QPushButton* button() const { return button_; }

    QStringList done;             // completions, in order of arrival
    int events_inside = 0;        // events that reached the window during the slot
    bool completion_inside = false;
    bool completion_elsewhere = false;  // on another thread than the window's
    bool posted_seen = false, timer_seen = false;

public slots:
    void btnSendClick() {
        inside_ = true;
        // The window's own pending work, which must wait for the slot to return.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        timer_ = startTimer(0);
        const std::string dest = "{\"ip_dev\":\"127.0.0.1\",\"port_dev\":" + std::to_string(peer_port_) + "}";
        link_.start_async(R"({"host":"127.0.0.1","ip_dev":"127.0.0.1","port":0,"port_dev":9})", this,
                          [this](bool ok) { note(ok ? "started" : "start failed"); });
        link_.send_async(dest, {0xAA, 0x55, 1}, sd::TSendKind::task, this,
                         [this](bool ok) { note(ok ? "sent" : "send failed"); });
        link_.stop_async(this, [this] { note("stopped"); });
        inside_ = false;
    }

protected:
    bool event(QEvent* e) override {
        if (inside_) ++events_inside;
        if (e->type() == QEvent::User) posted_seen = true;
        if (e->type() == QEvent::Timer) {
            timer_seen = true;
            killTimer(timer_);
        }
        return QWidget::event(e);
    }

private:
    void note(const char* what) {
        completion_inside = completion_inside || inside_;
        completion_elsewhere = completion_elsewhere || QThread::currentThread() != thread();
        done << QString::fromLatin1(what);
    }

    quint16 peer_port_;
    QPushButton* button_ = nullptr;
    bool inside_ = false;
    int timer_ = 0;
    sd::TLED_Trans_udp link_;
};

}  // namespace

class TestLinkWindow : public QObject {
    Q_OBJECT
private slots:
    void startSendStopFromASlot() {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        LinkWindow w(peer.localPort());
        w.button()->click();
        QCOMPARE(w.events_inside, 0);
        QTRY_COMPARE(w.done, (QStringList{"started", "sent", "stopped"}));
        QVERIFY(!w.completion_inside);
        QVERIFY(!w.completion_elsewhere);
        QVERIFY(w.posted_seen);
        QTRY_VERIFY(w.timer_seen);
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QCOMPARE(peer.receiveDatagram().data(), QByteArray("\xAA\x55\x01", 3));
    }

    void completionsForAClosedWindowAreDropped() {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        auto* w = new LinkWindow(peer.localPort());
        w->button()->click();
        delete w;  // closed before the link has answered
        // Nothing may reach the deleted window; the datagram still went out.
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestLinkWindow)
#include "test_link_window.moc"
