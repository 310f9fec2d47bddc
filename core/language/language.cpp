/*
 * Formats texts with printf-style placeholders, answers catalogue defaults, builds and installs
 * default language files, fills combo-box lists from language nodes and keeps the current language
 * document. format_text and placeholder_sequence share one placeholder parser, so both agree on
 * what counts as a placeholder. TLanguage guards its document, folder, file name, settings pointer
 * and load callback with one mutex. Its getters read a snapshot of the document taken under that
 * mutex.
 */
#include "core/language/language.h"

#include "base/log.h"
#include "base/safe_path.h"
#include "base/settings.h"
#include "base/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sd {

// ---------------------------------------------------------------------------
// Placeholders

namespace {

constexpr int kMaxWidth = 64;  // a width of 999999999 in a file must not allocate a gigabyte

struct Placeholder {
    QString flags;
    int width = -1;
    int prec = -1;
    QChar conv;
    QString text;  // the placeholder as written
};

bool is_conversion(QChar c) {
    return QStringLiteral("sdiuxXfeEgGc").contains(c);
}

// Parses the placeholder starting at tmpl[i] == '%'. Returns the index after
// it, or -1 when it is not a placeholder (the '%' is then literal).
qsizetype parse_placeholder(const QString& tmpl, qsizetype i, Placeholder& s) {
    // Example: for "%-5.2f" the parse yields flags "-", width 5, precision 2, conversion 'f' and
    // text "%-5.2f", and returns the index just past 'f'.
    qsizetype j = i + 1;
    const qsizetype n = tmpl.size();
    // Only '-' and '0': with ' ' or '+' as flags, ordinary text such as
    // "100% sure" would swallow an argument.
    while (j < n && (tmpl[j] == u'-' || tmpl[j] == u'0')) s.flags += tmpl[j++];
    auto number = [&](int& out) {
        // Only ASCII digits start a number; other Unicode digits that isDigit accepts stop the
        // parse here.
        if (j >= n || !tmpl[j].isDigit() || tmpl[j].unicode() > '9') return;
        out = 0;
        while (j < n && tmpl[j].unicode() >= '0' && tmpl[j].unicode() <= '9') {
            // Accumulation is capped at 100000 on each step so a long digit run cannot overflow
            // int; the result is capped again to kMaxWidth below.
            out = std::min(out * 10 + (tmpl[j].unicode() - '0'), 100000);
            ++j;
        }
    };
    number(s.width);
    if (j < n && tmpl[j] == u'.') {
        ++j;
        // A bare "." with no digits after it means precision 0, as in printf.
        s.prec = 0;
        number(s.prec);
    }
    while (j < n && (tmpl[j] == u'l' || tmpl[j] == u'h')) ++j;
    // Example: in "100% sure" the character after '%' is a space, which is not a conversion, so
    // the '%' stays literal text.
    if (j >= n || !is_conversion(tmpl[j])) return -1;
    s.conv = tmpl[j++];
    s.width = std::min(s.width, kMaxWidth);
    s.prec = std::min(s.prec, kMaxWidth);
    s.text = tmpl.mid(i, j - i);
    return j;
}

// Rebuilds a printf format from the parsed flags, capped width and precision, plus the given
// length and conversion. snprintf truncates anything longer than 255 characters, for example "%f"
// of a very large double.
QString c_format(const Placeholder& s, const char* length, char conv, auto value) {
    std::string f = "%" + s.flags.toStdString();
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.prec >= 0) f += "." + std::to_string(s.prec);
    f += length;
    f += conv;
    char buf[256];
    std::snprintf(buf, sizeof buf, f.c_str(), value);
    return QString::fromLatin1(buf);
}

// Pads with spaces only, to the left unless '-' is among the flags; a '0' flag has no effect on
// text placeholders.
QString pad(const QString& text, const Placeholder& s) {
    if (s.width <= text.size()) return text;
    const QString fill(s.width - text.size(), u' ');
    return s.flags.contains(u'-') ? text + fill : fill + text;
}

QString as_text(const TFmtArg& a) {
    const auto& v = a.value();
    if (auto p = std::get_if<qint64>(&v)) return QString::number(*p);
    if (auto p = std::get_if<double>(&v)) return QString::number(*p, 'g', 15);
    return std::get<QString>(v);
}

// A missing argument renders as "", so a template with more placeholders than arguments drops the
// extra ones.
QString render(const Placeholder& s, const TFmtArg* arg) {
    if (!arg) return {};
    const auto& v = arg->value();
    const char conv = char(s.conv.unicode());
    switch (conv) {
    case 's': {
        QString t = as_text(*arg);
        if (s.prec >= 0) t = t.left(s.prec);
        return pad(t, s);
    }
    case 'c': {
        if (auto p = std::get_if<qint64>(&v)) {
            // Integer code points outside 1..0x10FFFF, including 0 and negatives, show as '?'.
            const char32_t cp = (*p > 0 && *p < 0x110000) ? char32_t(*p) : U'?';
            return pad(QString::fromUcs4(&cp, 1), s);
        }
        return pad(as_text(*arg).left(1), s);
    }
    case 'f': case 'e': case 'E': case 'g': case 'G': {
        double d = 0;
        if (auto p = std::get_if<double>(&v)) d = *p;
        else if (auto q = std::get_if<qint64>(&v)) d = double(*q);
        else {
            bool ok = false;
            d = std::get<QString>(v).trimmed().toDouble(&ok);
            // Text that does not parse as a number is shown as it is, padded to the width.
            if (!ok) return pad(std::get<QString>(v), s);
        }
        return c_format(s, "", conv, d);
    }
    default: {  // d i u x X
        long long n = 0;
        if (auto p = std::get_if<qint64>(&v)) n = *p;
        else if (auto q = std::get_if<double>(&v)) n = (*q > -9e18 && *q < 9e18) ? (long long)(*q) : 0;
        else {
            bool ok = false;
            n = std::get<QString>(v).trimmed().toLongLong(&ok);
            if (!ok) return pad(std::get<QString>(v), s);
        }
        // u, x and X print the value's two's-complement bits as unsigned, so -1 with "%x" gives
        // ffffffffffffffff.
        if (conv == 'x' || conv == 'X' || conv == 'u') return c_format(s, "ll", conv, (unsigned long long)n);
        return c_format(s, "ll", 'd', n);
    }
    }
}

template <typename Args>
QString format_impl(const QString& tmpl, const Args& args) {
    QString out;
    out.reserve(tmpl.size());
    size_t next = 0;
    const qsizetype n = tmpl.size();
    for (qsizetype i = 0; i < n;) {
        if (tmpl[i] != u'%') {
            out += tmpl[i++];
            continue;
        }
        // "%%" becomes one '%' and does not consume an argument.
        if (i + 1 < n && tmpl[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        Placeholder s;
        const qsizetype end = parse_placeholder(tmpl, i, s);
        // An unparseable placeholder emits only its '%'; scanning resumes at the next character,
        // which is then copied as text.
        if (end < 0) {
            out += u'%';
            ++i;
            continue;
        }
        const TFmtArg* arg = next < args.size() ? &*(args.begin() + next) : nullptr;
        // Every parsed placeholder consumes one argument slot, even when no argument is left;
        // arguments beyond the last placeholder are never read.
        ++next;
        out += render(s, arg);
        i = end;
    }
    return out;
}

}  // namespace

QString format_text(const QString& tmpl, std::initializer_list<TFmtArg> args) { return format_impl(tmpl, args); }
QString format_text(const QString& tmpl, const std::vector<TFmtArg>& args) { return format_impl(tmpl, args); }

// Scans exactly like format_impl, so the returned list has one entry for each argument a template
// consumes.
QStringList placeholder_sequence(const QString& text) {
    QStringList out;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'%') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        Placeholder s;
        const qsizetype end = parse_placeholder(text, i, s);
        if (end < 0) {
            ++i;
            continue;
        }
        out << s.text;
        i = end;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Catalogue document

QString catalogue_default(const QString& path, int index) {
    // Linear search comparing the UTF-8 bytes of the path and the exact index; the first match
    // wins.
    const QByteArray p = path.toUtf8();
    for (const TLangText& t : language_catalogue())
        if (t.index == index && p == t.path) return QString::fromUtf8(t.zh);
    return {};
}

namespace {

// Walks a slash-separated path from root, creating each missing step as a child. Empty steps, such
// as a doubled slash, are skipped.
FreeNode ensure_path(const FreeNode& root, const QString& path) {
    FreeNode n = root;
    for (const QString& step : path.split(u'/', Qt::SkipEmptyParts)) {
        FreeNode c = n->SelectSingleNode(step);
        if (!c->IsValid()) c = n->AddChild(step);
        n = c;
    }
    return n;
}

}  // namespace

FreeNode build_default_language() {
    FreeNode root = new_xml_document(QStringLiteral("Language"));
    root->SetAttribute("Name", QStringLiteral("简体中文"));
    root->SetAttribute("Index", "0");
    for (const TLangText& t : language_catalogue()) {
        FreeNode n = ensure_path(root, QString::fromUtf8(t.path));
        // Index -1 entries set the node's own text; list entries are appended as "item" children
        // in catalogue order, so their position in the list follows the catalogue's order.
        if (t.index < 0) {
            n->SetText(QString::fromUtf8(t.zh));
            continue;
        }
        FreeNode item = n->AddChild(QStringLiteral("item"));
        if (t.value) item->SetAttribute("value", QString::fromUtf8(t.value));
        item->SetText(QString::fromUtf8(t.zh));
    }
    return root;
}

bool write_default_language(const QString& path, QString* err) {
    return build_default_language()->SaveToFile(path, err);
}

// ---------------------------------------------------------------------------
// Language folder

bool valid_language_file_name(const QString& name) {
    // Requiring more than 4 characters rejects a name that is only ".xml".
    return name.size() > 4 && name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) && plain_file_name(name);
}

std::vector<TLanguageInfo> list_languages(const QString& folder) {
    std::vector<TLanguageInfo> out;
    // Files come sorted by name first, so the stable sort below keeps name order among languages
    // with the same Index.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        if (!valid_language_file_name(f)) continue;
        FreeNode doc = load_xml_document(QDir(folder).filePath(f));
        if (!doc) continue;
        // Index is compared as text, so "10" sorts before "2"; a missing Index is "" and sorts
        // first.
        TLanguageInfo info{f, doc->AttributeOr("Name", f.left(f.size() - 4)), doc->AttributeOr("Index", "")};
        out.push_back(info);
    }
    std::stable_sort(out.begin(), out.end(), [](const TLanguageInfo& a, const TLanguageInfo& b) { return a.index < b.index; });
    return out;
}

bool ensure_language_files(const QString& folder, const QStringList& source_dirs, QString* err) {
    if (!QDir().mkpath(folder)) {
        if (err) *err = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    bool ok = true;
    // Only chinese.xml is required: a missing english.xml is logged but leaves the result true,
    // while a missing chinese.xml makes it false.
    for (const QString& name : {kLanguageChinese, kLanguageEnglish}) {
        const QString target = QDir(folder).filePath(name);
        // An existing file is never overwritten, so a user's edited language file survives.
        if (QFile::exists(target)) continue;
        bool done = false;
        for (const QString& dir : source_dirs) {
            const QString src = QDir(dir).filePath(name);
            if (QFile::exists(src) && QFileInfo(src).canonicalFilePath() != QFileInfo(target).canonicalFilePath()) {
                // Whole or not at all: a half-copied file would pass for a language file.
                const auto bytes = read_file_bytes(src, kTextFileCap);
                done = bytes && write_file_atomic(target, *bytes);
                if (done) break;
            }
        }
        // err is filled only by this fallback or by the folder creation above; a failed copy alone
        // leaves it untouched.
        if (!done && name == kLanguageChinese) done = write_default_language(target, err);
        if (!done) {
            log_write("ensure_language_files: missing", name);
            if (name == kLanguageChinese) ok = false;
        }
    }
    return ok;
}

QStringList default_language_source_dirs() {
    // Without an application instance, the current directory stands in for the executable's
    // folder.
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return {QDir(exe).filePath(QStringLiteral("share/language")),
            QDir(exe).filePath(QStringLiteral("../share/signdesk/language")),
            QDir(exe).filePath(QStringLiteral("../share/language"))};
}

// ---------------------------------------------------------------------------
// List helpers

namespace {
bool usable(const FreeNode& n) { return n && n->IsValid(); }
}  // namespace

void replace_list_texts(QStringList& items, const FreeNode& node) {
    if (!usable(node)) return;
    // Matches by position; entries past the node's child count keep their texts, and extra
    // children are ignored.
    const int n = std::min<qsizetype>(items.size(), node->ChildCount());
    for (int i = 0; i < n; ++i) {
        const QString t = node->ChildNodes(i)->Text();
        if (!t.isEmpty()) items[i] = t;
    }
}

void build_list_entries(const FreeNode& node, QStringList& items, QStringList& values) {
    items.clear();
    values.clear();
    if (!usable(node)) return;
    for (int i = 0; i < node->ChildCount(); ++i) {
        FreeNode c = node->ChildNodes(i);
        // Children with empty names are skipped so that text between elements does not become an
        // entry.
        if (c->NodeName().isEmpty()) continue;  // text between entries
        items << c->Text();
        values << c->AttributeOr("value", "");
    }
}

void replace_list_by_value(QStringList& items, const QStringList& values, const FreeNode& node) {
    if (!usable(node)) return;
    for (int i = 0; i < node->ChildCount(); ++i) {
        FreeNode c = node->ChildNodes(i);
        const auto v = c->TryAttribute("value");
        const QString t = c->Text();
        if (!v || t.isEmpty()) continue;
        // Only the first entry whose value matches is replaced; children with an unknown value
        // change nothing.
        const qsizetype at = values.indexOf(*v);
        if (at >= 0 && at < items.size()) items[at] = t;
    }
}

void replace_keyed_entries(std::vector<TKeyedEntry>& entries, const FreeNode& node) {
    if (!usable(node)) return;
    for (auto& e : entries)
        if (!e.key.isEmpty()) e.text = node->GetNodeText(e.key, e.text);
}

const char* const kEditorColourKeys[8] = {"Red", "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White", "Black"};

QStringList editor_colour_names(const FreeNode& editor_node) {
    QStringList out;
    FreeNode colours = usable(editor_node) ? editor_node->SelectSingleNode(QStringLiteral("Setting/Color")) : nullptr;
    for (const char* k : kEditorColourKeys)
        out << (usable(colours) ? colours->GetNodeText(QString::fromLatin1(k), QString::fromLatin1(k)) : QString::fromLatin1(k));
    return out;
}

namespace {
const char* const kTimeZoneValues =
    "-12,-11,-10,-9,-8,-7,-6,-5,-4.5,-4,-3.5,-3,-2,-1,0,1,2,3,3.5,4,4.5,5,5.5,5.75,6,6.5,7,8,9,9.5,10,11,12,13";
}  // namespace

// The names are the catalogue's "setting/timezone" entries, in the same order
// as the values.
QStringList time_zone_values() { return QString::fromLatin1(kTimeZoneValues).split(u','); }
// Returns the catalogue's time-zone names in catalogue order; fill_time_zones pairs them with the
// values by position.
QStringList time_zone_names() {
    QStringList out;
    for (const TLangText& t : language_catalogue())
        if (!std::strcmp(t.path, "setting/timezone")) out << QString::fromUtf8(t.zh);
    return out;
}

void fill_time_zones(QStringList& names, QStringList& values, const FreeNode& node) {
    names = time_zone_names();
    values = time_zone_values();
    replace_list_texts(names, node);
}

// ---------------------------------------------------------------------------
// TLanguage

TLanguage::TLanguage() : FLanguage(new_xml_document()) {}

void TLanguage::set_folder(const QString& folder) {
    std::lock_guard<std::mutex> l(m_);
    folder_ = folder;
}

QString TLanguage::folder() const {
    std::lock_guard<std::mutex> l(m_);
    return folder_;
}

void TLanguage::set_config(TSettings* config) {
    std::lock_guard<std::mutex> l(m_);
    config_ = config;
}

void TLanguage::set_on_loaded(std::function<void(const QString&)> fn) {
    std::lock_guard<std::mutex> l(m_);
    on_loaded_ = std::move(fn);
}

bool TLanguage::load_language(const QString& xmlname, QString* err) {
    if (!valid_language_file_name(xmlname)) {
        if (err) *err = QStringLiteral("invalid language file name: %1").arg(xmlname);
        return false;
    }
    const QString path = QDir(folder()).filePath(xmlname);
    if (!QFileInfo(path).isFile()) {
        if (err) *err = QStringLiteral("missing language file: %1").arg(path);
        return false;
    }
    QString why;
    FreeNode doc = load_xml_document(path, &why);
    if (!doc) {
        log_write("load_language failed:", xmlname, why);
        if (err) *err = why;
        return false;
    }
    // The callback and settings pointer are copied out under the lock and used after it is
    // released, so a callback that calls back into this object does not deadlock on the
    // non-recursive mutex.
    std::function<void(const QString&)> on_loaded;
    TSettings* config = nullptr;
    {
        std::lock_guard<std::mutex> l(m_);
        // The new document replaces the current one only after it has parsed.
        FLanguage = doc;
        file_ = xmlname;
        on_loaded = on_loaded_;
        config = config_;
    }
    if (on_loaded) on_loaded(path);
    // The setting is written after the callback has run, and only for a successful load.
    if (config) config->write_string(QStringLiteral("config"), QStringLiteral("language"), xmlname);
    return true;
}

QString TLanguage::current_file() const {
    std::lock_guard<std::mutex> l(m_);
    return file_;
}

FreeNode TLanguage::document() const {
    std::lock_guard<std::mutex> l(m_);
    return FLanguage;
}

QString TLanguage::language_name() const { return document()->AttributeOr("Name", ""); }

QString TLanguage::app_name(const QString& def) const { return node_text(QStringLiteral("AppName"), def); }

QString TLanguage::node_text(const QString& path, const QString& def) const {
    return document()->GetNodeText(path, def);
}

QString TLanguage::get_message(const QString& key, const QString& def) const {
    return node_text(QStringLiteral("message/") + key, def);
}

QString TLanguage::get_public(const QString& key, const QString& def) const {
    return node_text(QStringLiteral("public/") + key, def);
}

QString TLanguage::get_setting_by_index(const QString& key, const QString& def, int index) const {
    return document()->GetChildText(QStringLiteral("setting/") + key, index, def);
}

QString TLanguage::get_cmd(const QString& key, const QString& def) const {
    return node_text(QStringLiteral("cmd/") + key, def);
}

QString TLanguage::get_err(const QString& key, const QString& def) const {
    return node_text(QStringLiteral("error/") + key, def);
}

QString TLanguage::text(const QString& path, int index) const {
    const QString def = catalogue_default(path, index);
    // A non-negative index selects the index-th child of the path, as for setting lists; the
    // catalogue default covers a missing entry.
    if (index >= 0) return document()->GetChildText(path, index, def);
    return node_text(path, def);
}

FreeNode TLanguage::node(const QString& path) const { return document()->SelectSingleNode(path); }

QStringList TLanguage::editor_colour_names() const {
    return sd::editor_colour_names(node(QStringLiteral("MarqueePad")));
}

void TLanguage::time_zones(QStringList& names, QStringList& values) const {
    fill_time_zones(names, values, node(QStringLiteral("setting/timezone")));
}

}  // namespace sd
