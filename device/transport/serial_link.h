#pragma once
// Serial link: several serial ports at once, one of them current. Ports are
// opened on demand and only when present on the machine or configured (a
// pseudo-terminal of a test, say); a port is marked closed whenever it closes.

#include "device/transport/link.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QSerialPort;

namespace sd {

class TLED_Trans_comm;

// One serial port (lives on the link thread).
class TTrans_comm {
public:
    TTrans_comm(TLED_Trans_comm* owner, std::string comm, uint32_t baudrate);
    ~TTrans_comm();
    TTrans_comm(const TTrans_comm&) = delete;
    TTrans_comm& operator=(const TTrans_comm&) = delete;

    void update_baudrate(uint32_t baudrate);
    bool start();
    void stop();
    bool write(const TBytes& data);

    // Address text of a port: {"comm":NAME,"baudrate":N}.
    static std::string params_text(const std::string& comm, uint32_t baudrate);

    std::string FName;
    uint32_t FBaudrate;
    std::string FParams;
    uint8_t FState = 0;  // 0 closed, 1 open
    uint64_t FTs_ack = 0;
    uint64_t opens = 0;  // times the port was opened

private:
    void mark_closed();
    TLED_Trans_comm* owner_;
    QSerialPort* FComm = nullptr;
};

class TLED_Trans_comm : public TLED_Trans {
public:
    static constexpr uint32_t kDefaultBaud = 115200;

    TLED_Trans_comm();
    ~TLED_Trans_comm() override;

    // Ports accepted although the system does not list them (pseudo-terminals).
    void set_extra_ports(std::vector<std::string> ports);
    bool port_allowed(const std::string& name) const;
    // The pause after opening and closing a port (settling time of real
    // hardware; tests set 0).
    void set_settle_ms(uint32_t ms) { settle_ms_ = ms; }
    uint32_t settle_ms() const { return settle_ms_; }

    bool send_data_to(const std::string& dest, const TBytes& data, TSendKind kind) override;
    std::string source_of(const std::string& dest) const override;

    // Inspection (blocking, worker threads only): name of the current port,
    // whether a port is open and how often it was opened.
    std::string current_port();
    bool is_open(const std::string& name);
    uint64_t open_count(const std::string& name);

protected:
    void stop_ex() override;
    bool start_ex(const json& params) override;
    void change_param_dest_ex(const json& params) override;
    bool send_data_ex(const TBytes& data) override;

private:
    friend class TTrans_comm;
    // Link thread only.
    TTrans_comm* cur_comm();
    void change_dest_on_thread(const json& params);
    bool send_on_thread(const TBytes& data);
    void arrival(TTrans_comm* port, TBytes&& data);

    std::vector<std::unique_ptr<TTrans_comm>> Flist;  // link thread only
    int FIndex = -1;
    mutable std::mutex m_;
    std::map<std::string, uint32_t> bauds_;  // port name -> baud rate, for source_of
    std::set<std::string> extra_;
    std::atomic<uint32_t> settle_ms_{100};
};

}  // namespace sd
