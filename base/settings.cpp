/*
 * Reads, queries and writes an INI file of sections and key=value lines, matching section and key
 * names without regard to case or surrounding blanks. load parses the file into an ordered list of
 * sections, each with its entries in file order. Reads look up the stored entry first, then a
 * default registered with set_default, then the caller's fallback. Writes check names and values
 * so the saved file reads back the same, and with autosave each change rewrites the whole file as
 * UTF-8. One mutex guards all members, and the *_locked helpers expect it to be held.
 */
#include "base/settings.h"

#include "base/codepage.h"
#include "base/textfile.h"
#include <QFile>
#include <QStringDecoder>

namespace sd {

namespace {
QString norm(const QString& s) { return s.trimmed().toLower(); }
// Section and key are joined with a newline, which no name read from a file can hold, so
// ("ab","c") and ("a","bc") give different keys.
QString default_key(const QString& section, const QString& key) { return norm(section) + QLatin1Char('\n') + norm(key); }

QString decode_ini(const QByteArray& raw) {
    // Text with a UTF-16 LE or UTF-8 byte-order mark goes to decode_text_bytes; otherwise strict
    // UTF-8 is tried and, on any invalid sequence, the whole file goes through from_codepage.
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xEF\xBB\xBF")) return decode_text_bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8(raw);
    if (!utf8.hasError()) return s;
    return from_codepage(std::string_view(raw.constData(), size_t(raw.size())));
}
}  // namespace

TSettings::TSettings(const QString& path) { load(path); }

bool TSettings::load(const QString& path) {
    std::lock_guard<std::mutex> g(m_);
    path_ = path;
    sections_.clear();
    auto raw = read_file_bytes(path, 16 * 1024 * 1024);
    // A missing file is not an error and leaves empty settings; a file that exists but that
    // read_file_bytes does not return gives false.
    if (!raw) return !QFile::exists(path);
    const QString text = decode_ini(*raw);
    Section* cur = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        // A repeated section header reopens the earlier section, so its keys merge into one.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            cur = nullptr;
            for (auto& s : sections_)
                if (norm(s.name) == norm(name)) cur = &s;
            if (!cur) {
                sections_.push_back({name, {}});
                cur = &sections_.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before the first section, or with nothing before '=', are dropped; the value is
        // kept untrimmed after '=', so "name = abc" stores " abc".
        if (eq <= 0 || !cur) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        bool replaced = false;
        for (auto& e : cur->entries)
            if (norm(e.key) == norm(key)) {
                e.value = value;
                replaced = true;
            }
        // A key repeated within a section keeps only its last value, in the place where it first
        // appeared.
        if (!replaced) cur->entries.push_back({key, value});
    }
    return true;
}

QString TSettings::path() const {
    std::lock_guard<std::mutex> g(m_);
    return path_;
}

void TSettings::set_autosave(bool on) {
    std::lock_guard<std::mutex> g(m_);
    autosave_ = on;
}

bool TSettings::save() const {
    std::lock_guard<std::mutex> g(m_);
    return save_locked();
}

QString TSettings::serialize_locked() const {
    QString out;
    for (const auto& s : sections_) {
        // A blank line follows each section; comments from the loaded file are not kept.
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& e : s.entries) out += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out;
}

bool TSettings::save_locked() const {
    if (path_.isEmpty()) return true;  // in-memory settings
    return write_file_atomic(path_, serialize_locked().toUtf8());
}

void TSettings::set_default(const QString& section, const QString& key, const QString& value) {
    std::lock_guard<std::mutex> g(m_);
    defaults_[default_key(section, key)] = value;
}

const TSettings::Entry* TSettings::find_locked(const QString& section, const QString& key) const {
    const QString ns = norm(section), nk = norm(key);
    for (const auto& s : sections_) {
        if (norm(s.name) != ns) continue;
        for (const auto& e : s.entries)
            if (norm(e.key) == nk) return &e;
    }
    return nullptr;
}

std::optional<QString> TSettings::value_locked(const QString& section, const QString& key) const {
    if (const Entry* e = find_locked(section, key)) return e->value;
    auto it = defaults_.find(default_key(section, key));
    if (it != defaults_.end()) return it->second;
    return std::nullopt;
}

bool TSettings::has_key(const QString& section, const QString& key) const {
    std::lock_guard<std::mutex> g(m_);
    return find_locked(section, key) != nullptr;
}

bool TSettings::has_section(const QString& section) const {
    std::lock_guard<std::mutex> g(m_);
    for (const auto& s : sections_)
        if (norm(s.name) == norm(section)) return true;
    return false;
}

QString TSettings::read_string(const QString& section, const QString& key) const {
    return read_string(section, key, QString());
}
QString TSettings::read_string(const QString& section, const QString& key, const QString& def) const {
    std::lock_guard<std::mutex> g(m_);
    if (const Entry* e = find_locked(section, key)) return e->value;
    auto it = defaults_.find(default_key(section, key));
    return it != defaults_.end() ? it->second : def;
}

int TSettings::read_int(const QString& section, const QString& key) const { return read_int(section, key, 0); }
int TSettings::read_int(const QString& section, const QString& key, int def) const {
    std::lock_guard<std::mutex> g(m_);
    auto v = value_locked(section, key);
    if (!v) return def;
    bool ok = false;
    const QString t = v->trimmed();
    int n = t.toInt(&ok);
    // Decimal first, then a 0x prefix read as hex: "0x1F" gives 31.
    if (!ok && t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) n = t.mid(2).toInt(&ok, 16);
    if (ok) return n;
    // A stored value that is not a number falls back to the key's default.
    auto d = defaults_.find(default_key(section, key));
    if (d != defaults_.end()) {
        n = d->second.trimmed().toInt(&ok);
        if (ok) return n;
    }
    return def;
}

bool TSettings::read_bool(const QString& section, const QString& key) const { return read_bool(section, key, false); }
bool TSettings::read_bool(const QString& section, const QString& key, bool def) const {
    std::lock_guard<std::mutex> g(m_);
    auto v = value_locked(section, key);
    if (!v) return def;
    const QString t = v->trimmed().toLower();
    // Besides these words, any integer counts, nonzero as true: "2" gives true; anything else
    // returns def, not the registered default.
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")) return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")) return false;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n != 0 : def;
}

double TSettings::read_float(const QString& section, const QString& key) const { return read_float(section, key, 0); }
double TSettings::read_float(const QString& section, const QString& key, double def) const {
    std::lock_guard<std::mutex> g(m_);
    auto v = value_locked(section, key);
    if (!v) return def;
    bool ok = false;
    const double d = v->trimmed().toDouble(&ok);
    return ok ? d : def;
}

// Rejects names that would not read back: a newline splits the line, '=' would end the key,
// brackets make a section header, and a leading ';' or '#' makes a comment.
bool TSettings::valid_name(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('=') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QChar(0))
            return false;
    return !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'));
}

bool TSettings::valid_value(const QString& value) {
    for (QChar c : value)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) return false;
    return true;
}

bool TSettings::write_string(const QString& section, const QString& key, const QString& value) {
    if (!valid_name(section) || !valid_name(key) || !valid_value(value)) return false;
    std::lock_guard<std::mutex> g(m_);
    Section* sec = nullptr;
    for (auto& s : sections_)
        if (norm(s.name) == norm(section)) sec = &s;
    if (!sec) {
        sections_.push_back({section.trimmed(), {}});
        sec = &sections_.back();
    }
    bool found = false;
    for (auto& e : sec->entries)
        if (norm(e.key) == norm(key)) {
            e.value = value;
            found = true;
        }
    if (!found) sec->entries.push_back({key.trimmed(), value});
    // With autosave the result is that of rewriting the file; without it the change stays in
    // memory until save.
    return autosave_ ? save_locked() : true;
}

bool TSettings::write_int(const QString& section, const QString& key, int value) {
    return write_string(section, key, QString::number(value));
}
bool TSettings::write_bool(const QString& section, const QString& key, bool value) {
    return write_string(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
bool TSettings::write_float(const QString& section, const QString& key, double value) {
    // Fifteen significant digits in 'g' form, so 0.1 is stored as "0.1" rather than with its
    // binary tail.
    return write_string(section, key, QString::number(value, 'g', 15));
}

bool TSettings::erase_key(const QString& section, const QString& key) {
    std::lock_guard<std::mutex> g(m_);
    for (auto& s : sections_) {
        if (norm(s.name) != norm(section)) continue;
        // Only the first matching key is erased, which is enough because load and write_string
        // keep one entry per key.
        for (auto it = s.entries.begin(); it != s.entries.end(); ++it)
            if (norm(it->key) == norm(key)) {
                s.entries.erase(it);
                return autosave_ ? save_locked() : true;
            }
    }
    // A missing section or key is not an error.
    return true;
}

QStringList TSettings::sections() const {
    std::lock_guard<std::mutex> g(m_);
    QStringList out;
    for (const auto& s : sections_) out << s.name;
    return out;
}

QStringList TSettings::keys(const QString& section) const {
    std::lock_guard<std::mutex> g(m_);
    QStringList out;
    // Every section with a matching name is listed, though load and write_string keep only one.
    for (const auto& s : sections_)
        if (norm(s.name) == norm(section))
            for (const auto& e : s.entries) out << e.key;
    return out;
}

}  // namespace sd
