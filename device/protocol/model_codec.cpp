// Model and version texts of a device's packed model/version number.

#include "device/protocol/model_codec.h"

#include <QString>
#include <QStringList>

namespace sd {


TModelCodec& TModelCodec::instance() {
    // Built on first use; C++11 makes this initialisation thread-safe.
    static TModelCodec c;
    return c;
}

TModelCodec::TModelCodec() {
    // Built-in table: the controller models served, by their one-byte code.
    static const char* names[40] = {
        "T1",   "T2",   "T3",   "T4",   "T8",   "T10",  "T16",  "T20",  "T30",  "T40",
        "M1",   "M2",   "M3",   "M4",   "M8",   "M10",  "M16",  "M20",  "M30",  "M40",
        "W1",   "W2",   "W3",   "W4",   "W8",   "W10",  "W16",  "W20",  "W30",  "W40",
        "G1",   "G2",   "G3",   "G4",   "G8",   "G10",  "G16",  "G20",  "G30",  "G40"};
    table_ = json::object();
    // The key is the 1-based position in two upper-case hex digits, so the tenth name sits under
    // "0A".
    for (int i = 0; i < 40; ++i) {
        char code[3];
        std::snprintf(code, sizeof code, "%02X", i + 1);
        table_[code] = names[i];
    }
}

bool TModelCodec::set_table(const std::string& json_text) {
    auto j = js_parse(json_text);
    // An invalid text keeps the current table; a valid object replaces it whole.
    if (!j || !j->is_object()) return false;
    std::lock_guard<std::mutex> g(m_);
    table_ = *j;
    return true;
}

json TModelCodec::table() const {
    std::lock_guard<std::mutex> g(m_);
    return table_;
}

void TModelCodec::decode(uint32_t v, std::string& model, std::string& version) const {
    // Codes 128 and up mean "PA" with the code in the low 7 bits, otherwise "PB".
    uint32_t b = v & 0xFF;
    std::string prefix = "PB";
    if (b >= 128) {
        prefix = "PA";
        b -= 128;
    }
    char code[3];
    std::snprintf(code, sizeof code, "%02X", b);
    {
        std::lock_guard<std::mutex> g(m_);
        model = prefix + js_str(table_, code);
    }
    char ver[16];
    // The version bytes are taken from the lowest upward: 0x0302018A gives "1.2.3".
    std::snprintf(ver, sizeof ver, "%X.%X.%X", (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF);
    version = ver;
}

std::string TModelCodec::encode(const std::string& model, const std::string& version) const {
    if (model.size() < 2) return {};
    const std::string name = model.substr(2);
    int code = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        // The first matching name decides; if its key is not hex within 0..127 the model is
        // unknown.
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            if (it->is_string() && it->get<std::string>() == name) {
                bool ok = false;
                code = QString::fromStdString(it.key()).toInt(&ok, 16);
                if (!ok || code < 0 || code > 127) code = -1;
                break;
            }
        }
    }
    if (code < 0) return {};
    uint64_t v = uint64_t(code);
    // Only the "PA" prefix sets bit 7; any other two leading characters are ignored.
    if (model.rfind("PA", 0) == 0) v += 0x80;
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'));
    // Only three bytes are free for the version.
    if (parts.size() > 3) return {};
    // Parts are hex and fill bytes 1 to 3, so "1.2.3" adds 0x030201 << 8; an empty version fails.
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint v_part = parts[i].trimmed().toUInt(&ok, 16);
        if (!ok || v_part > 255) return {};
        v += uint64_t(v_part) << (8 * (i + 1));
    }
    return std::to_string(v);
}

}  // namespace sd
