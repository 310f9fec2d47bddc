/*
 * Drives serial ports through QSerialPort for a link that keeps a list of ports and sends to one
 * current port at a time. Each TTrans_comm owns one QSerialPort and opens it with 8 data bits, one
 * stop bit, no parity and no flow control. It hands each batch of read bytes, together with its
 * address text, to the owning link's data hook. TLED_Trans_comm picks or adds a port from the
 * "comm" and "baudrate" fields of a JSON address and records the rate in effect for source_of. It
 * reopens a closed port when a send needs it. The public queries and send_data_to run their work
 * through link_thread().call, while the private helpers are marked link-thread only.
 */
#include "device/transport/serial_link.h"

#include "base/log.h"
#include "device/transport/adapters.h"

#include <QSerialPort>
#include <QThread>

namespace sd {

// ---------------------------------------------------------------- one port

TTrans_comm::TTrans_comm(TLED_Trans_comm* owner, std::string comm, uint32_t baudrate)
    : FName(std::move(comm)), FBaudrate(baudrate ? baudrate : TLED_Trans_comm::kDefaultBaud), owner_(owner) {
    // A baud rate of 0 has already become kDefaultBaud here. start rebuilds this text, because
    // update_baudrate may change FBaudrate first.
    FParams = params_text(FName, FBaudrate);
}

// The signal connections use FComm as their context object, so deleting it also removes the
// lambdas that capture this.
TTrans_comm::~TTrans_comm() {
    if (FComm) {
        FComm->close();
        delete FComm;
    }
}

std::string TTrans_comm::params_text(const std::string& comm, uint32_t baudrate) {
    json j = json::object();
    j["comm"] = comm;
    j["baudrate"] = baudrate;
    return js_dump(j);
}

// Closes without the settle pause of stop(); used from the error handler and from a failed write.
// FState 0 makes cur_comm reopen the port on its next use.
void TTrans_comm::mark_closed() {
    if (FComm && FComm->isOpen()) FComm->close();
    FState = 0;
}

bool TTrans_comm::start() {
    // Closing first, with its settle pause, makes start a reopen when the port is already open.
    stop();
    FParams = params_text(FName, FBaudrate);
    // A name that is neither configured as extra nor listed by the system is refused before any
    // QSerialPort exists.
    if (!owner_->port_allowed(FName)) {
        log_write("----comm start failed:", FName, "not present");
        return false;
    }
    // The QSerialPort is created once and reused by later restarts, so each handler is connected
    // only once.
    if (!FComm) {
        FComm = new QSerialPort;
        // Stamps FTs_ack with the owner's clock and forwards a copy of the bytes together with
        // this port's address text.
        QObject::connect(FComm, &QSerialPort::readyRead, FComm, [this] {
            const QByteArray b = FComm->readAll();
            if (b.isEmpty()) return;
            FTs_ack = owner_->now_ms();
            owner_->arrival(this, TBytes(b.begin(), b.end()));
        });
        // Only errors meaning the device is gone or inaccessible mark the port closed; any other
        // error code leaves it open.
        QObject::connect(FComm, &QSerialPort::errorOccurred, FComm, [this](QSerialPort::SerialPortError e) {
            if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError ||
                e == QSerialPort::DeviceNotFoundError) {
                log_write("----comm error, port closed:", FName, int(e));
                mark_closed();
            }
        });
    }
    FComm->setPortName(QString::fromStdString(FName));
    FComm->setBaudRate(qint32(FBaudrate));
    FComm->setDataBits(QSerialPort::Data8);
    FComm->setStopBits(QSerialPort::OneStop);
    FComm->setParity(QSerialPort::NoParity);
    FComm->setFlowControl(QSerialPort::NoFlowControl);
    // FState is already 0 from stop(). The error is cleared so it does not stay on the reused
    // object.
    if (!FComm->open(QIODevice::ReadWrite)) {
        log_write("----comm start failed:", FName, FComm->errorString());
        FComm->clearError();
        return false;
    }
    // Some ports (pseudo-terminals, some adapters) have no modem lines.
    if (!FComm->setDataTerminalReady(false)) FComm->clearError();
    // Counts successful opens only; open_count reports this value.
    ++opens;
    if (owner_->settle_ms()) QThread::msleep(owner_->settle_ms());
    FState = 1;
    return true;
}

// The settle pause applies only when an open port was actually closed.
void TTrans_comm::stop() {
    if (FComm && FComm->isOpen()) {
        FComm->close();
        if (owner_->settle_ms()) QThread::msleep(owner_->settle_ms());
    }
    FState = 0;
}

// Example: open at 115200 and called with 9600 stores 9600 and reopens. Called with 0 or 115200,
// it leaves the port as it is. On a closed port, any value opens it, and a new nonzero rate is
// stored first.
void TTrans_comm::update_baudrate(uint32_t baudrate) {
    if (baudrate != 0 && baudrate != FBaudrate) {
        FBaudrate = baudrate;
        start();
    } else if (FState != 1) {
        start();
    }
}

bool TTrans_comm::write(const TBytes& data) {
    if (!FComm || FState != 1) return false;
    const qint64 n = FComm->write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    // A short or failed write (n is -1 on error) closes the port.
    if (n != qint64(data.size())) {
        log_write("except comm send_data_pkt:", FName, FComm->errorString());
        mark_closed();  // the next use reopens it
        return false;
    }
    // Pushes the buffered bytes towards the device now instead of leaving them to the event loop.
    FComm->flush();
    return true;
}

// ---------------------------------------------------------------- the link

TLED_Trans_comm::TLED_Trans_comm() : TLED_Trans("serial") {}

// The callback given to finish_thread empties the list, which destroys every TTrans_comm and
// closes its QSerialPort.
TLED_Trans_comm::~TLED_Trans_comm() {
    finish_thread([this] {
        Flist.clear();
        FIndex = -1;
    });
}

// Replaces the set instead of merging into it; duplicates collapse. m_ is taken because
// port_allowed reads the set from the link thread.
void TLED_Trans_comm::set_extra_ports(std::vector<std::string> ports) {
    std::lock_guard<std::mutex> g(m_);
    extra_ = std::set<std::string>(ports.begin(), ports.end());
}

// The lock is released before the system port listing runs.
bool TLED_Trans_comm::port_allowed(const std::string& name) const {
    {
        std::lock_guard<std::mutex> g(m_);
        if (extra_.count(name)) return true;
    }
    return serial_port_present(name, list_serial_ports());
}

// Arrivals carry the same text that source_of builds for this port, so the engine can match a
// reply's address against the address it sent to.
void TLED_Trans_comm::arrival(TTrans_comm* port, TBytes&& data) { on_data_rev(std::move(data), port->FParams); }

// Returns null when there is no current port or when reopening a closed one fails.
TTrans_comm* TLED_Trans_comm::cur_comm() {
    if (FIndex < 0 || FIndex >= int(Flist.size())) return nullptr;
    TTrans_comm* p = Flist[size_t(FIndex)].get();
    if (p->FState != 1 && !p->start()) return nullptr;
    return p;
}

// Example: {"comm":"COM3","baudrate":9600} finds or appends COM3, makes it current and applies
// 9600. An address without a name is ignored.
void TLED_Trans_comm::change_dest_on_thread(const json& params) {
    if (!params.is_object()) return;
    const std::string name = js_str(params, "comm");
    if (name.empty()) return;
    const int64_t b = js_int(params, "baudrate");
    // A rate outside 1..0x7FFFFFFF becomes 0. That keeps an existing port's rate, or gives a new
    // port kDefaultBaud.
    const uint32_t baud = (b > 0 && b <= 0x7FFFFFFF) ? uint32_t(b) : 0;
    int found = -1;
    // Names are unique in Flist because a port is appended only when no entry has its name.
    for (size_t i = 0; i < Flist.size(); ++i)
        if (Flist[i]->FName == name) found = int(i);
    if (found < 0) {
        Flist.push_back(std::make_unique<TTrans_comm>(this, name, baud));
        found = int(Flist.size() - 1);
    }
    FIndex = found;
    TTrans_comm* port = Flist[size_t(found)].get();
    // A new rate reopens the port; a closed port is opened; an open one stays.
    port->update_baudrate(baud);
    // Records the rate actually in effect, under m_, because source_of reads bauds_ from other
    // threads.
    std::lock_guard<std::mutex> g(m_);
    bauds_[name] = port->FBaudrate;
}

bool TLED_Trans_comm::send_on_thread(const TBytes& data) {
    TTrans_comm* p = cur_comm();
    if (!p) return false;
    return p->write(data);
}

// Each element is opened and made current in turn, so the last valid one ends up current. The
// result is true for any array, even when ports fail to open.
bool TLED_Trans_comm::start_ex(const json& params) {
    if (!params.is_array()) return false;
    for (const auto& el : params) change_dest_on_thread(el);
    return true;
}

void TLED_Trans_comm::change_param_dest_ex(const json& params) { change_dest_on_thread(params); }

bool TLED_Trans_comm::send_data_ex(const TBytes& data) { return send_on_thread(data); }

// Switching the port and sending run as one call on the link thread, so no other call can change
// the current port in between. TSendKind is not used.
bool TLED_Trans_comm::send_data_to(const std::string& dest, const TBytes& data, TSendKind) {
    auto j = js_parse(dest);
    if (!j || !j->is_object()) return false;
    bool ok = false;
    link_thread().call([&] {
        change_dest_on_thread(*j);
        ok = send_on_thread(data);
    });
    return ok;
}

// Normalizes an address to the port's FParams text. A missing or out-of-range baud rate is taken
// from bauds_, or from kDefaultBaud for a port never opened. An unparsable address or one without
// a name gives an empty string.
std::string TLED_Trans_comm::source_of(const std::string& dest) const {
    auto j = js_parse(dest);
    if (!j || !j->is_object()) return {};
    const std::string name = js_str(*j, "comm");
    if (name.empty()) return {};
    int64_t b = js_int(*j, "baudrate");
    if (b <= 0 || b > 0x7FFFFFFF) {
        std::lock_guard<std::mutex> g(m_);
        auto it = bauds_.find(name);
        b = it == bauds_.end() ? kDefaultBaud : it->second;
    }
    return TTrans_comm::params_text(name, uint32_t(b));
}

// Only the current port is closed; other ports in the list stay open.
void TLED_Trans_comm::stop_ex() {
    if (FIndex >= 0 && FIndex < int(Flist.size())) Flist[size_t(FIndex)]->stop();
}

// This call and the two queries below block until the link thread has run the lambda. An unknown
// name gives an empty string, false or 0.
std::string TLED_Trans_comm::current_port() {
    std::string out;
    link_thread().call([&] {
        if (FIndex >= 0 && FIndex < int(Flist.size())) out = Flist[size_t(FIndex)]->FName;
    });
    return out;
}

bool TLED_Trans_comm::is_open(const std::string& name) {
    bool out = false;
    link_thread().call([&] {
        for (auto& p : Flist)
            if (p->FName == name) out = p->FState == 1;
    });
    return out;
}

uint64_t TLED_Trans_comm::open_count(const std::string& name) {
    uint64_t out = 0;
    link_thread().call([&] {
        for (auto& p : Flist)
            if (p->FName == name) out = p->opens;
    });
    return out;
}

}  // namespace sd
