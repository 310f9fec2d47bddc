#pragma once
// Sub-commands of signdesk-cli. Each takes its own arguments (without the
// sub-command name) and returns the process exit code: 0 success, 1 usage
// error, 2 failure to read or encode, 3 a device did not succeed.

#include "base/json.h"

#include <string>
#include <vector>

namespace sd::cli {

using Args = std::vector<std::string>;

int cmd_encode(const Args& args);
int cmd_decode(const Args& args);
int cmd_program(const Args& args);
int cmd_render(const Args& args);
int cmd_scan(const Args& args);
int cmd_send(const Args& args);
int cmd_language(const Args& args);
// program --to-xml / --from-xml (called by cmd_program for those options).
int cmd_program_xml(const Args& args);

// Reads "JSON" or "@FILE" into text; false with a message on stderr.
bool read_document_arg(const std::string& arg, std::string& out);
// The same, read as a JSON document; false with "<cmd>: the document is not
// valid JSON" (or why the file cannot be read) on stderr.
bool read_json_arg(const std::string& arg, const char* cmd, json& doc);

}  // namespace sd::cli
