// Every configuration key with its default. Reads of a missing key fall back
// to these values.

#include "core/config/config.h"

namespace sd {

namespace {
// One row of kDefaults: the section and key as named in the ini file, and the default as text.
// Every value is a string, numbers, booleans and JSON alike ("30", "0", "1.6", "[]"), and is left
// to the typed reads such as read_int, read_bool and read_float.
struct Def {
    const char* section;
    const char* key;
    // Empty strings are registered like any other value, so such keys still have a default entry.
    const char* value;
};

// Hosts are settings; these defaults point at the local machine until an
// installation configures its servers.
const Def kDefaults[] = {
    {"config", "dir_language", "language"},
    {"config", "language", "chinese.xml"},
    {"config", "broadcast", "0"},
    {"config", "type_protocal", "1"},
    {"config", "type_login", "0"},
    {"config", "show_type_login", "253"},
    {"config", "imgbk", "bk_cn.png"},
    {"config", "diy_append", "0"},
    {"config", "diy_speed_continue_left", "14"},
    {"config", "gamma", "1.6"},
    {"config", "upload_res_text_pic", "0"},
    {"config", "sno_mark", "65535"},
    {"config", "accept_bad_checksum", "0"},
    {"config", "type_audio", "0"},
    {"config", "type_subtitle_pgm", "0"},
    {"config", "upgrade_soft", "1"},
    {"config", "merge_rect", "0"},
    {"config", "show_lpc", "0"},
    {"config", "export_pgm_only", "0"},
    {"config", "ssid_ap", ""},
    {"config", "Increment", "8"},
    {"config", "filter_on_off_line", "1"},
    {"config", "codepage", "GBK"},
    // SHA-256 of the updater; empty: the digest file beside it decides.
    {"config", "updater_sha256", ""},

    {"web", "port_lpc", "18037"},
    {"web", "url", "https://localhost/mb/"},
    // The key-value server of program resources.
    {"web", "kv_host", "127.0.0.1"},
    {"web", "kv_port", "8888"},

    {"dbapi", "url", "127.0.0.1"},
    {"dbapi", "user", "admin"},
    {"dbapi", "pwd", "907381"},

    {"svr", "user", ""},

    {"svr_simple", "ip_svr", "127.0.0.1"},
    {"svr_simple", "port", "9590"},
    {"svr_simple", "user", ""},
    {"svr_simple", "pwd", ""},
    {"svr_simple", "hide_use_user", "0"},
    {"svr_simple", "type_data_svr_simple", "0"},
    {"svr_simple", "model_svr", "1"},
    {"svr_simple", "Param_svr", "1"},

    {"local", "ip_local", ""},
    {"local", "ip_dev", ""},
    {"local", "port_local", "9001"},
    {"local", "port_dev", "9090"},
    {"local", "param_comm", "[]"},
    {"local", "size_max_pkt_res", "1024"},
    {"local", "interval_scan_dev", "30"},
    {"local", "time_out_trans", "3"},
    {"local", "baudrates", "115200,57600,38400,9600"},
    {"local", "baudrate", "115200"},
    {"local", "id_dev", ""},
    {"local", "model_svr", "1"},
    {"local", "Param_svr", "1"},
    {"svr", "model_svr", "1"},
    {"svr", "Param_svr", "1"},

    {"reports", "url", "127.0.0.1"},
    {"reports", "user", "admin"},
    {"reports", "pwd", "907381"},

    {"export", "param_dev", "1"},
    {"export", "timing", "1"},
    {"export", "delete", "1"},
    {"export", "power", "1"},
    {"export", "light", "1"},
    {"export", "param_gprs", "1"},
    {"export", "param_net", "1"},
    {"export", "param_wifi", "1"},
    {"export", "upgrade", "0"},
    {"export", "test", "0"},
    {"export", "show_model_LV_export", "0"},

    {"setting", "debug", "0"},
    // Access codes of the device settings menus (asked once per run).
    {"setting", "pwd_param_dev", "692"},
    {"setting", "pwd_param_svr", "730519"},
    {"setting", "pwd_upgrade_dev", "395027184"},
    {"setting", "move_super", "0"},
    {"setting", "show_day", "1"},
    {"setting", "invert_ignore_on_offline", "30"},
    {"setting", "expend", "0"},
    {"setting", "setid", "0"},
    {"setting", "upgrade_dev", "0"},
    {"setting", "test", "0"},
    {"setting", "IDUpper", "1"},
    {"setting", "DeviceNo", ""},

    {"FormSetting", "LockSplitter", "1"},
    {"FormSetting", "HPosition", "0"},
    {"FormSetting", "VPosition", "0"},

    {"Language", "LanguageFile", ""},
};
}  // namespace

// Registers each row in table order, turning the UTF-8 literals into QString. TConfig's
// constructor calls this before loading the file. A key under two sections, such as model_svr
// under svr_simple, local and svr, is a separate section and key pair each time. These values feed
// the readers in config.cpp: sno_mark's "65535" yields 0xFFFF0000 from sno_mark(), "gamma" is read
// as a float, "codepage" goes to set_codepage, and the [export] values become the "show" of
// default_export_list.
void TConfig::register_defaults(TSettings& s) {
    for (const Def& d : kDefaults)
        s.set_default(QString::fromUtf8(d.section), QString::fromUtf8(d.key), QString::fromUtf8(d.value));
}

}  // namespace sd
