#pragma once
#include "base/bytes.h"
#include <string>
#include <string_view>

namespace sd {
// MD5 as 32 lower-case hex digits.
std::string md5_hex(const TBytes& data);
std::string md5_hex(std::string_view data);
// MD5 of a file's bytes; empty when the file cannot be read.
std::string md5_file(const std::string& path);
}  // namespace sd
