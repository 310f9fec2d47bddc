/*
 * Gathers what the machine offers the device links, using Qt's network interface and serial port
 * listings. list_adapters keeps only interfaces that are up and running, makes one TAdapter per
 * IPv4 address entry, and moves loopback entries after all the others; local_broadcasts builds on
 * its result. list_serial_ports lists each port twice, once by name and once by system path, so
 * serial_port_present can match either form with a plain lookup.
 */
#include "device/transport/adapters.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSerialPortInfo>
#include <algorithm>

namespace sd {

bool parse_ipv4(const std::string& text, uint32_t& out) {
    const QString s = QString::fromStdString(text);
    QHostAddress a;
    // Qt also reads the short forms; only the canonical dotted quad counts.
    if (!a.setAddress(s) || a.protocol() != QAbstractSocket::IPv4Protocol || a.toString() != s) return false;
    out = a.toIPv4Address();
    return true;
}

std::vector<TAdapter> list_adapters() {
    std::vector<TAdapter> out, loop;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto f = nif.flags();
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning)) continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            TAdapter a;
            a.name = nif.name().toStdString();
            a.ip = e.ip().toString().toStdString();
            a.broadcast = e.broadcast().isNull() ? std::string() : e.broadcast().toString().toStdString();
            // An entry counts as loopback by the interface flag or by its address, so a loopback
            // address on an ordinary interface also goes last.
            a.loopback = (f & QNetworkInterface::IsLoopBack) || e.ip().isLoopback();
            (a.loopback ? loop : out).push_back(std::move(a));
        }
    }
    out.insert(out.end(), loop.begin(), loop.end());
    return out;
}

std::vector<std::string> local_broadcasts() {
    std::vector<std::string> out;
    for (auto& a : list_adapters())
        if (!a.broadcast.empty()) out.push_back(a.broadcast);
    return out;
}

std::vector<std::string> list_serial_ports() {
    std::vector<std::string> out;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        out.push_back(p.portName().toStdString());
        out.push_back(p.systemLocation().toStdString());
    }
    return out;
}

bool serial_port_present(const std::string& name, const std::vector<std::string>& present) {
    // An empty name never matches, even when the list holds an empty string.
    return !name.empty() && std::find(present.begin(), present.end(), name) != present.end();
}

}  // namespace sd
