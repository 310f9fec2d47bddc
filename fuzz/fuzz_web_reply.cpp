// Web API and reports replies: any text goes through the reply decoding and
// the command conversions each way without a crash, and what a conversion
// gives is a document that converts again.

#include "base/json.h"
#include "server/reports/interface_reports.h"
#include "server/web/web_commands.h"
#include "server/web/web_tables.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TInterface_reports::deal_quot_json(text);
    string_to_color_ex(QString::fromUtf8(text.data(), qsizetype(text.size())));
    auto doc = js_parse(text);
    if (!doc) return 0;
    send_cmd_fields(*doc);
    if (auto local = cmd_web_to_local(*doc)) {
        if (!local->is_object() || !js_has(*local, "ack")) std::abort();
    }
    if (auto web = cmd_local_to_web(*doc)) {
        if (!web->is_object()) std::abort();
        send_cmd_fields(*web);
        js_dump(*web);
    }
    return 0;
}
