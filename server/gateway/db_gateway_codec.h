#pragma once
// The gateway's exchange without the network: the signed request body and
// the conversion of its column-and-row replies into JSON texts.

#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sd {

// What a failed call gives, and what a single-row call without rows gives.
inline constexpr std::string_view kDbErr = R"({"status":"err","errCode":255})";
inline constexpr std::string_view kDbNoData = R"({"err":"no_data","status":"failed"})";

enum class TDbMode { single, list };

// MD5(MD5(pwd) + ":" + ts), over code page bytes, lower-case hex.
std::string db_token(const std::string& pwd_utf8, int64_t ts_ms);

// {"user","token","ts","qrytype":"proc","sql","params_mysql"}, built as a
// document so no name or text can change its shape.
std::string db_request_body(const std::string& user, const std::string& pwd, int64_t ts_ms,
                            const std::string& proc, const json& params);

// {"keys":[…],"values":[[…],…]} -> one row object (single) or the array of
// row objects (list); kDbErr for anything else, kDbNoData for no row in
// single mode. Null and nested values are left out of a row.
std::string db_convert_reply(std::string_view reply, TDbMode mode);

}  // namespace sd
