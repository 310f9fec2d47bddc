#pragma once
// Texts shown for tasks: the state of a device entry, a command's name with
// its variant, device error codes, the data a read command brought back and
// the review state of a server program. Pure functions of their inputs and
// the language document.

#include <QString>
#include <string>

namespace sd {

class TLanguage;

// Bit 7 of a command code marks a read.
constexpr int kReadMark = 0x80;
// Display variant when a command has none.
constexpr int kNoVariant = 255;

QString show_state_task(const TLanguage& lang, int64_t state);
QString show_cmd(const TLanguage& lang, int type_cmd, int type_param);
// Display variant of a setting command from its document (server records).
int get_cmd_ex(int type_cmd, const std::string& data, std::string& params);
QString show_err(const TLanguage& lang, int64_t errcode);
// cmd: the code without the read mark; data: what the device returned.
QString show_ret_get(const TLanguage& lang, int cmd, const std::string& data);
QString show_pgm_state(const TLanguage& lang, int state, const QString& msg);

}  // namespace sd
