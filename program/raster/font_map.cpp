/*
 * Maps font family names from program documents to installed families. font_candidates looks a
 * name up in a fixed table, ignoring case, and returns that entry's family list, or the name
 * alone. map_font_family tries those candidates, then a fallback chain, against the installed
 * families, and otherwise uses the system's general font. The installed list is read once, lazily,
 * into a process-wide record guarded by a mutex. Each answer is cached there by document name
 * until reset_font_map clears both.
 */
#include "program/raster/font_map.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>
#include <array>
#include <mutex>

namespace sd {

namespace {

// Families Debian ships for each kind of face, then the ones every install of
// ours has (fonts-wqy-microhei, fonts-unifont).
const QStringList& serif_cjk() {
    static const QStringList l = {"AR PL UMing CN", "Noto Serif CJK SC", "Source Han Serif SC",
                                  "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Unifont"};
    return l;
}
const QStringList& sans_cjk() {
    static const QStringList l = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Zen Hei",
                                  "WenQuanYi Micro Hei", "Unifont"};
    return l;
}
const QStringList& kai_cjk() {
    static const QStringList l = {"AR PL UKai CN", "AR PL KaitiM GB", "Noto Serif CJK SC", "WenQuanYi Zen Hei",
                                  "WenQuanYi Micro Hei", "Unifont"};
    return l;
}
const QStringList& mono_cjk() {
    static const QStringList l = {"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "WenQuanYi Micro Hei Mono",
                                  "Unifont"};
    return l;
}

// Pairs a document font name with a function that returns its static candidate list, so several
// names can share one list.
struct TFontEntry {
    const char* name;  // as documents write it (matched without regard to case)
    const QStringList& (*families)();
};

// The one substitution table.
const std::array<TFontEntry, 30> kFontTable = {{
    {"宋体", serif_cjk},          {"SimSun", serif_cjk},
    {"新宋体", serif_cjk},        {"NSimSun", serif_cjk},
    {"仿宋", serif_cjk},          {"FangSong", serif_cjk},
    {"仿宋_GB2312", serif_cjk},   {"FangSong_GB2312", serif_cjk},
    {"华文宋体", serif_cjk},      {"STSong", serif_cjk},
    {"黑体", sans_cjk},           {"SimHei", sans_cjk},
    {"微软雅黑", sans_cjk},       {"Microsoft YaHei", sans_cjk},
    {"幼圆", sans_cjk},           {"YouYuan", sans_cjk},
    {"隶书", sans_cjk},           {"LiSu", sans_cjk},
    {"华文细黑", sans_cjk},       {"STXihei", sans_cjk},
    {"楷体", kai_cjk},            {"KaiTi", kai_cjk},
    {"楷体_GB2312", kai_cjk},     {"KaiTi_GB2312", kai_cjk},
    {"华文楷体", kai_cjk},        {"STKaiti", kai_cjk},
    {"Courier New", mono_cjk},    {"Fixedsys", mono_cjk},
    {"Terminal", mono_cjk},       {"System", sans_cjk},
}};

// Tried only after every one of a name's own candidates has been found missing.
const QStringList& fallback_chain() {
    static const QStringList l = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Unifont"};
    return l;
}

// Process-wide state of map_font_family; every access holds m, and loaded tells whether lower has
// been filled since the last reset.
struct TInstalled {
    std::mutex m;
    bool loaded = false;
    QSet<QString> lower;               // installed families, lower case
    QHash<QString, QString> resolved;  // document name -> family
};

TInstalled& installed() {
    static TInstalled i;
    return i;
}

// True only when the application object is a QGuiApplication (or derived from one), which the font
// database needs.
bool has_gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

// Linear scan; the first entry equal to the name apart from case wins, and any other name is its
// own single candidate.
QStringList font_candidates(const QString& name) {
    for (const TFontEntry& e : kFontTable)
        if (name.compare(QString::fromUtf8(e.name), Qt::CaseInsensitive) == 0) return e.families();
    return {name};
}

bool is_narrow_font(const QString& name) {
    return name.compare(QLatin1String("BZDBT"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("chinatibat"), Qt::CaseInsensitive) == 0;
}

QString map_font_family(const QString& name) {
    if (!has_gui()) return name;
    TInstalled& inst = installed();
    std::lock_guard<std::mutex> lk(inst.m);
    if (!inst.loaded) {
        // Stored lower-cased so candidates match regardless of case, while found keeps the
        // candidate's own spelling.
        for (const QString& f : QFontDatabase::families()) inst.lower.insert(f.toLower());
        inst.loaded = true;
    }
    // Cached answers include fallbacks, so a font installed later is only seen after
    // reset_font_map.
    if (auto it = inst.resolved.constFind(name); it != inst.resolved.constEnd()) return *it;
    QString found;
    const QStringList candidates = font_candidates(name);
    // The name's candidates first, then the fallback chain; the first installed family in that
    // order wins.
    for (const QStringList* chain : {&candidates, &fallback_chain()}) {
        for (const QString& f : *chain) {
            if (inst.lower.contains(f.toLower())) {
                found = f;
                break;
            }
        }
        if (!found.isEmpty()) break;
    }
    // Neither list has an installed family, so the system's general font is used.
    if (found.isEmpty()) found = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    inst.resolved.insert(name, found);
    return found;
}

void reset_font_map() {
    TInstalled& inst = installed();
    std::lock_guard<std::mutex> lk(inst.m);
    inst.loaded = false;
    inst.lower.clear();
    inst.resolved.clear();
}

}  // namespace sd
