#pragma once
// Conversion between Unicode text and the legacy code page the devices and old
// files use (setting [config] codepage, "GBK" unless configured).

#include <QString>
#include <string>
#include <string_view>

namespace sd {

// Sets the process-wide code page name (iconv name). Returns false (keeping
// the previous one) when iconv does not know it.
bool set_codepage(const std::string& name);
std::string codepage();

// Unicode -> code page bytes. Characters that do not exist in the code page
// become '?'.
std::string to_codepage(const QString& text);
std::string to_codepage_utf8(std::string_view utf8);
// Code page bytes -> Unicode. Invalid sequences become U+FFFD.
QString from_codepage(std::string_view bytes);
std::string from_codepage_utf8(std::string_view bytes);

// Length in bytes of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t utf8_unit_len(unsigned char c);

// Length in code page bytes.
size_t codepage_length(const QString& text);

}  // namespace sd
