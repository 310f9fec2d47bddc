/*
 * Finds the folder for the program's files and wraps a TSettings store loaded from "<name>.ini" in
 * that folder, with every default registered before the file is read. apply_process_settings
 * copies codepage, sequence mark, picture gamma and debug logging from the settings into
 * process-wide state, so it should run once the configuration is loaded. The export list comes
 * from the JSON in "export.ini", else it is built from the [export] values. TSystemIni reads
 * "System.ini" on its own and keeps its icon path inside the given folder.
 */
#include "core/config/config.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/textfile.h"
#include "device/protocol/tlv.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace sd {

// An override is created if absent and returned absolute; an empty override falls back to the
// executable's folder when writable, else the per-user AppDataLocation. The mkpath results are not
// checked.
QString resolve_data_dir(const QString& override_dir) {
    if (!override_dir.isEmpty()) {
        QDir().mkpath(override_dir);
        return QDir(override_dir).absolutePath();
    }
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (!exe_dir.isEmpty() && QFileInfo(exe_dir).isWritable()) return exe_dir;
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(xdg);
    return xdg;
}

// Defaults go in before load, so every key in kDefaults has a value even when the ini file lacks
// it.
TConfig::TConfig(const QString& dir, const QString& name) : dir_(dir) {
    register_defaults(settings_);
    settings_.load(QDir(dir).filePath(name + QStringLiteral(".ini")));
}

bool TConfig::save_config(const QString& key, const QString& value) {
    return settings_.write_string(QStringLiteral("data_last"), key, value);
}

QString TConfig::data_last(const QString& key) const {
    return settings_.read_string(QStringLiteral("data_last"), key);
}

// Only the low 16 bits survive: the default 65535 gives 0xFFFF0000, 0x12345 gives 0x23450000, and
// -1 also gives 0xFFFF0000 after the unsigned conversion.
uint32_t TConfig::sno_mark() const {
    const int mark = settings_.read_int(QStringLiteral("config"), QStringLiteral("sno_mark"));
    return (uint32_t(mark) & 0xFFFFu) << 16;
}

bool TConfig::accept_bad_checksum() const {
    return settings_.read_bool(QStringLiteral("config"), QStringLiteral("accept_bad_checksum"));
}

void TConfig::apply_process_settings() {
    const QString cp = settings_.read_string(QStringLiteral("config"), QStringLiteral("codepage"));
    // An unknown codepage is only logged; start-up carries on.
    if (!set_codepage(cp.toStdString())) log_write("unknown codepage:", cp.toStdString());
    // Here the raw value goes to set_mark16 unshifted, unlike sno_mark(), which shifts it.
    sequence().set_mark16(uint32_t(settings_.read_int(QStringLiteral("config"), QStringLiteral("sno_mark"))));
    TData_deal_led_tlv::set_picture_gamma(settings_.read_float(QStringLiteral("config"), QStringLiteral("gamma")));
    const bool debug = settings_.read_bool(QStringLiteral("setting"), QStringLiteral("debug"));
    TLog::instance().set_enabled(debug);
    // With debug off the log is disabled and never opened, so the trace lines below are written
    // only in debug mode.
    if (!debug) return;
    TLog::instance().open(QDir(dir_).filePath(QStringLiteral("log")).toStdString(), "clt");
    // Started by the service manager (systemd sets INVOCATION_ID) or by hand.
    const bool service = qEnvironmentVariableIsSet("INVOCATION_ID");
    const std::string exe = QCoreApplication::applicationName().toStdString();
    log_trace(exe, " 服务状态:", service);
    log_trace(exe, " 调试模式:", debug);
    if (service) log_write("服务调试功能已开启...");
}

// The entries keep the table's order, each starts unchecked, and its "show" is the [export] value
// of the same key. The result is {"childs":[...]}.
json TConfig::default_export_list() const {
    struct Entry { const char* key; const char* name; };
    static const Entry entries[] = {
        {"param_dev", "屏参"}, {"timing", "校时"}, {"delete", "清屏"}, {"power", "开关机"},
        {"light", "亮度"},     {"param_gprs", "gprs"}, {"param_net", "网口"}, {"param_wifi", "wifi"},
        {"upgrade", "升级"},   {"test", "测试"},
    };
    json childs = json::array();
    for (const Entry& e : entries) {
        json item = json::object();
        item["name"] = e.name;
        item["key"] = e.key;
        item["checked"] = 0;
        item["show"] = settings_.read_int(QStringLiteral("export"), QString::fromUtf8(e.key));
        childs.push_back(std::move(item));
    }
    json out = json::object();
    out["childs"] = std::move(childs);
    return out;
}

json TConfig::load_export_list() const {
    // The file is read with a 4 MiB limit; a failed read, a parse error or JSON that is not an
    // object all fall back to the default list.
    auto text = read_text_file(QDir(dir_).filePath(QStringLiteral("export.ini")), 4 * 1024 * 1024);
    if (text) {
        auto j = js_parse(text->toStdString());
        if (j && j->is_object()) return *j;
    }
    return default_export_list();
}

TSystemIni TSystemIni::read(const QString& dir) {
    TSystemIni out;
    const QString path = QDir(dir).filePath(QStringLiteral("System.ini"));
    // Without the file the fields keep their initial values: keepOne true and empty strings.
    if (!QFileInfo::exists(path)) return out;
    TSettings s(path);
    out.keepOne = s.read_bool(QStringLiteral("App"), QStringLiteral("keepOne"), true);
    out.AppIcon = s.read_string(QStringLiteral("App"), QStringLiteral("AppIcon"));
    out.AppName = s.read_string(QStringLiteral("App"), QStringLiteral("AppName"));
    return out;
}

QString TSystemIni::icon_path(const QString& dir) const {
    // "a.ico" (five characters) passes; "x.ICO" passes too, since the suffix test ignores case.
    if (AppIcon.size() < 5 || !AppIcon.endsWith(QStringLiteral(".ico"), Qt::CaseInsensitive)) return {};
    // The name is relative to the folder and must stay inside it.
    const QString path = QDir(dir).filePath(AppIcon);
    // canonicalFilePath is empty for a missing file, so absent icons are rejected. Comparing with
    // root plus '/' keeps a sibling such as "dir2" from matching "dir", and it rejects names that
    // climb out with "..".
    const QString canon = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(dir).canonicalFilePath();
    if (canon.isEmpty() || !canon.startsWith(root + QLatin1Char('/'))) return {};
    return canon;
}

}  // namespace sd
