/*
 * Shared plumbing for every CLI command. TCommandLine wraps a QCommandLineParser, checks the
 * positional count against the rules recorded by add_argument, and sends every error through
 * print_error, so all messages read "signdesk-cli <command>: …". A command builds one
 * TCommandLine, adds options and arguments, calls parse, and reads values only when parse returns
 * -1. Documents are given inline or as "@FILE": read_document feeds read_json, which feeds
 * read_program, and read_program_for_pictures adds the font and output-folder checks. Helpers for
 * stdout text, atomic PNG files and the speed table sit beside it.
 */
#include "app/cli/commands.h"

#include "base/textfile.h"
#include "program/model/led_element.h"
#include "program/model/led_program.h"
#include "program/model/program_settings.h"
#include "program/raster/raster_glyphs.h"
#include "program/render/raster_render.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace sd::cli {

namespace {

// Qt's parser says "Unknown option 'x'."; the program's messages are
// lower-case clauses without a full stop.
QString as_clause(QString text) {
    // Example: "Unknown option 'x'." becomes "unknown option 'x'"; the isEmpty test keeps text[0]
    // from indexing an empty string.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

// Only these exact tokens match, so "--help=x" or a grouped "-hv" is left for Qt to judge.
bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace

void load_program_settings() {
    // Without a QCoreApplication the executable's folder comes from /proc/self/exe; where that
    // link does not resolve, the path is empty and no speed table is loaded.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!dir.isEmpty()) load_speed_ini(QDir(dir).filePath(QStringLiteral("speed.ini")));
}

int print_text(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // ferror is sticky, so any earlier failed write to stdout also turns this call into
    // kExitFailed; the fflush makes buffered bytes fail here rather than at exit.
    return std::ferror(stdout) ? kExitFailed : kExitOk;
}

int print_line(const std::string& text) { return print_text(text + "\n"); }

bool write_png(const QString& path, const QImage& img) {
    QByteArray png;
    QBuffer buf(&png);
    // Encoding into memory first means a failed encode never touches the file at path.
    if (!buf.open(QIODevice::WriteOnly) || !img.save(&buf, "PNG")) return false;
    QSaveFile f(path);
    // QSaveFile writes a temporary file and only commit replaces path, so a short write or a
    // failed commit leaves any old file untouched.
    return f.open(QIODevice::WriteOnly) && f.write(png) == png.size() && f.commit();
}

void print_error(const std::string& command, const QString& message) {
    std::fprintf(stderr, "signdesk-cli %s: %s\n", command.c_str(), message.toUtf8().constData());
}

TCommandLine::TCommandLine(const char* command, const char* syntax, const char* description)
    : command_(command), syntax_(syntax) {
    p_.setApplicationDescription(QString::fromUtf8(description));
    // With this mode "-out x" reads as "--out x", and single letters cannot be grouped.
    p_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Registered so that Qt accepts the flag and lists it; parse answers it itself before Qt sees
    // it.
    p_.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("shows this text")));
}

void TCommandLine::add(const QCommandLineOption& option) { p_.addOption(option); }

void TCommandLine::add_argument(const char* name, const char* description, bool required, bool repeated) {
    p_.addPositionalArgument(QString::fromUtf8(name), QString::fromUtf8(description));
    positional_rules_.push_back({QString::fromUtf8(name), required, repeated});
}

int TCommandLine::parse(const Args& args) {
    // The help check runs before Qt parses, so help is printed even when other arguments are bad;
    // the scan stops at "--", so a positional argument spelled "--help" after it is kept.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (is_help(a)) {
            print_help(stdout);
            return kExitOk;
        }
    }
    // QCommandLineParser treats the first element as the program name, so a placeholder goes
    // first.
    QStringList list{QStringLiteral("signdesk-cli")};
    for (const std::string& a : args) list << QString::fromStdString(a);
    if (!p_.parse(list)) return usage_error(as_clause(p_.errorText()));
    positional_ = p_.positionalArguments();
    const qsizetype given = positional_.size();
    qsizetype required = 0;
    for (const Positional& s : positional_rules_) required += s.required ? 1 : 0;
    // Assumes required arguments come before optional ones: with rules FILE and OUT both required
    // and one argument given, the message is "OUT is missing".
    if (given < required) return usage_error(positional_rules_[size_t(given)].name + QStringLiteral(" is missing"));
    const bool open_ended = !positional_rules_.empty() && positional_rules_.back().repeated;
    if (!open_ended && given > qsizetype(positional_rules_.size()))
        return usage_error(QStringLiteral("unexpected argument '%1'").arg(positional_[positional_rules_.size()]));
    return -1;
}

bool parse_number(const QString& text, int64_t lo, int64_t hi, int64_t& out) {
    // The prefix is matched without regard to case, so "0X1f" is hexadecimal too.
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? text.mid(2) : text;
    // Digits only (no sign, no blanks, no octal: "010" is ten); at most 15 of
    // them keeps the value well inside 64 bits.
    const QString allowed = QStringLiteral("0123456789abcdefABCDEF").left(hex ? 22 : 10);
    // An empty text or a bare "0x" fails here; 15 hexadecimal digits are at most 60 bits.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    for (const QChar c : digits) ok = ok && allowed.contains(c);
    // ok is reused, so a failed conversion also ends in false. Example: "0x1F" with lo 0 and hi
    // 255 gives 31.
    const qlonglong v = ok ? digits.toLongLong(&ok, hex ? 16 : 10) : 0;
    // On failure out is left as it was.
    if (!ok || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool TCommandLine::number(const char* name, int64_t lo, int64_t hi, int64_t def, int64_t& out) const {
    out = def;
    // out already holds def, so an option that is not given yields def and true; a given option
    // that does not parse prints the range and what was typed.
    if (!is_set(name) || parse_number(value(name), lo, hi, out)) return true;
    usage_error(QStringLiteral("--%1: a whole number from %2 to %3 expected, got '%4'")
                    .arg(QLatin1String(name))
                    .arg(lo)
                    .arg(hi)
                    .arg(value(name)));
    return false;
}

QCommandLineOption protocol_option() {
    return {QStringLiteral("protocol"), QStringLiteral("device protocol: tlv (default) or binary (the older one)"),
            QStringLiteral("tlv|binary")};
}

std::string read_protocol(const TCommandLine& cl) {
    if (!cl.is_set("protocol")) return "tlv";
    const QString v = cl.value("protocol");
    if (v == QLatin1String("tlv") || v == QLatin1String("binary")) return v.toStdString();
    cl.usage_error(QStringLiteral("--protocol: tlv or binary, not '%1'").arg(v));
    // An empty string means failure, since both accepted values are non-empty.
    return {};
}

int TCommandLine::usage_error(const QString& message) const {
    print_error(command_, message);
    std::fprintf(stderr, "usage: signdesk-cli %s %s\n", command_.c_str(), syntax_.c_str());
    return kExitUsage;
}

int TCommandLine::fail(const QString& message, int code) const {
    print_error(command_, message);
    return code;
}

void TCommandLine::warn(const QString& message) const { print_error(command_, message); }

void TCommandLine::print_help(FILE* out) const {
    // Qt's help begins with its own usage line (the program path); ours names the command.
    const QString text = p_.helpText();
    // With no line feed, nl is -1 and mid(0) keeps the whole text.
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    std::fprintf(out, "usage: signdesk-cli %s %s\n%s", command_.c_str(), syntax_.c_str(),
                 text.mid(nl + 1).toUtf8().constData());
}

bool TCommandLine::read_document(const QString& arg, std::string& out) const {
    // Any argument not starting with '@' is the document itself, so an inline document cannot
    // begin with '@'.
    if (!arg.startsWith(QLatin1Char('@'))) {
        out = arg.toStdString();
        return true;
    }
    const QString path = arg.mid(1);
    // Files larger than 256 MiB are not read and fail as unreadable.
    auto raw = read_file_bytes(path, 256 * 1024 * 1024);
    if (!raw) {
        fail(QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    // Plain files without a mark are UTF-8 here, not the legacy code page.
    if (raw->startsWith("\xFF\xFE") || raw->startsWith("\xEF\xBB\xBF"))
        out = decode_text_bytes(*raw).toStdString();
    else
        out = raw->toStdString();
    return true;
}

bool TCommandLine::read_json(const QString& arg, json& doc) const {
    std::string text;
    if (!read_document(arg, text)) return false;
    auto parsed = js_parse(text);
    if (!parsed) {
        fail(QStringLiteral("the document is not valid JSON"));
        return false;
    }
    doc = std::move(*parsed);
    return true;
}

bool TCommandLine::read_program(const QString& arg, TLEDProgram& program, bool* wrapped) const {
    json doc;
    if (!read_json(arg, doc)) return false;
    const auto env = doc.is_object() ? doc.find("pkts_program") : doc.end();
    // The envelope counts only when "pkts_program" holds an object; {"pkts_program":[…]} is passed
    // to the model whole, as a bare document.
    const bool in_envelope = env != doc.end() && env->is_object();
    const json& body = in_envelope ? *env : doc;
    if (wrapped) *wrapped = in_envelope;
    if (!program.load_data_json(body)) {
        fail(QStringLiteral("cannot read the program: %1").arg(QString::fromStdString(program.FLastError)));
        return false;
    }
    // The model skips kinds it does not know (such as the sending form's
    // "graphic"); the operator hears of each one.
    const auto regions = body.find("list_region");
    // The warnings walk the same body the model read; a body without a "list_region" array gets
    // none.
    if (regions == body.end() || !regions->is_array()) return true;
    for (size_t r = 0; r < regions->size(); ++r) {
        const json& region = (*regions)[r];
        const auto items = region.is_object() ? region.find("list_item") : region.end();
        // Regions that are not objects or lack a "list_item" array are passed over silently.
        if (items == region.end() || !items->is_array()) continue;
        for (size_t i = 0; i < items->size(); ++i) {
            const json& item = (*items)[i];
            const std::string kind = item.is_object() ? js_str(item, "type_item") : std::string();
            // An item whose kind get_type_element maps to a negative value is reported, with
            // regions counted from 0.
            if (get_type_element(kind) >= 0) continue;
            warn(QStringLiteral("region %1: the item kind \"%2\" is not one the program model reads; left out")
                     .arg(r)
                     .arg(QString::fromStdString(kind)));
        }
    }
    return true;
}

bool TCommandLine::read_program_for_pictures(TLEDProgram& program, QDir& out) const {
    // Checked before anything is read, so no output folder is created when text cannot be drawn.
    if (!TQtGlyphSource::usable()) {
        fail(QStringLiteral("fonts are not available (no GUI application object)"));
        return false;
    }
    install_raster_render();
    if (!read_program(argument(0), program)) return false;
    // When --out is not given the path is empty and QDir takes the current folder; mkpath also
    // creates missing parent folders.
    out = QDir(value("out"));
    if (!out.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(out.path()));
        return false;
    }
    return true;
}

}  // namespace sd::cli
