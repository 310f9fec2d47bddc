#pragma once
// The gateway's exchange without the network: the signed request body and
// the conversion of its column-and-row replies into JSON texts.

#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// The rows of a list reply as db_convert_reply's list text would hold them,
// without the text; false where that text is kDbErr.
bool db_convert_rows(std::string_view reply, std::vector<json>& rows);

// The rows of a {"keys":[…],"values":[[…],…]} reply as objects, read in one
// pass without a document of the reply; false when the reply is anything
// else or a row does not fit the columns (rows then holds nothing useful).
bool db_reply_rows(std::string_view reply, std::vector<json>& rows);

}  // namespace sd
