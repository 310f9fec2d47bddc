#include "app/cli/commands.h"

#include "base/textfile.h"
#include <cstdio>

namespace sd::cli {

bool read_document_arg(const std::string& arg, std::string& out) {
    if (arg.empty() || arg[0] != '@') {
        out = arg;
        return true;
    }
    const QString path = QString::fromStdString(arg.substr(1));
    auto raw = read_file_bytes(path, 256 * 1024 * 1024);
    if (!raw) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str() + 1);
        return false;
    }
    out = decode_text_bytes(*raw).toStdString();
    // Plain files without a mark are UTF-8 here, not the legacy code page.
    if (!raw->startsWith("\xFF\xFE") && !raw->startsWith("\xEF\xBB\xBF")) out = raw->toStdString();
    return true;
}

bool read_json_arg(const std::string& arg, const char* cmd, json& doc) {
    std::string text;
    if (!read_document_arg(arg, text)) return false;
    auto parsed = js_parse(text);
    if (!parsed) {
        std::fprintf(stderr, "%s: the document is not valid JSON\n", cmd);
        return false;
    }
    doc = std::move(*parsed);
    return true;
}

}  // namespace sd::cli
