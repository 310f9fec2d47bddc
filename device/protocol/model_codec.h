#pragma once
// Model and version codec of a device's packed model/version number.

#include "base/json.h"
#include <mutex>
#include <string>

namespace sd {

// Model and version codec of a device's packed model/version number.
class TModelCodec {
public:
    static TModelCodec& instance();
    // Replaces the table with a JSON object {"0A":"name",...}; false when not one.
    bool set_table(const std::string& json_text);
    json table() const;
    // v -> model text ("PA"/"PB" + table name) and version text ("1.2.3").
    void decode(uint32_t v, std::string& model, std::string& version) const;
    // Model and version texts -> decimal text of the packed number; empty when
    // the model is unknown or the version has more than three parts or a part
    // above 255.
    std::string encode(const std::string& model, const std::string& version) const;

private:
    TModelCodec();
    mutable std::mutex m_;
    json table_;
};

}  // namespace sd
