/*
 * Tests the language layer. The built-in catalogue is a list of TLangText entries, each with a
 * path, an index (negative when not part of a list), Chinese text and an optional value. The
 * shipped chinese.xml must equal the catalogue serialised, and english.xml must cover every entry
 * with matching placeholders. format_text and placeholder_sequence are checked on edge cases.
 * TLanguage is tested for loading, switching and rejecting files, keeping its texts and the
 * config's language key when a load fails. LangFolder gives each test a temporary language folder
 * and a config file that starts on chinese.xml.
 */
#include "core/language/language.h"

#include "base/settings.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace sd;

// gtest finds PrintTo by argument-dependent lookup, so it must sit in Qt's namespace for failures
// to print QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString kShare = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language");

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_bytes(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// What the program's own lookups give for a catalogue entry.
QString lookup(const TLanguage& lang, const TLangText& t, const QString& def) {
    // The section is the text before the first slash, and the key is everything after it. For
    // example "cmd/timing" becomes get_cmd("timing", def). Setting entries pass their index, and
    // any other section is looked up by its full path.
    const QString path = QString::fromUtf8(t.path);
    const QString section = path.section(u'/', 0, 0), key = path.section(u'/', 1);
    if (section == "message") return lang.get_message(key, def);
    if (section == "public") return lang.get_public(key, def);
    if (section == "cmd") return lang.get_cmd(key, def);
    if (section == "error") return lang.get_err(key, def);
    if (section == "setting") return lang.get_setting_by_index(key, def, t.index);
    return lang.node_text(path, def);
}

// Matches CJK punctuation, kana and ideographs (U+3000 to U+9FFF) and full-width forms (U+FF00 to
// U+FFEF).
const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));

// Members are built in declaration order, and lang, which is given a pointer to config, is
// destroyed before it.
struct LangFolder {
    QTemporaryDir dir;
    TSettings config;
    TLanguage lang;
    LangFolder() {
        config.load(dir.filePath("signdesk.ini"));
        config.write_string("config", "language", "chinese.xml");
        lang.set_folder(folder());
        lang.set_config(&config);
        EXPECT_TRUE(ensure_language_files(folder(), {kShare}));
    }
    QString folder() const { return dir.filePath("language"); }
    QString file(const QString& name) const { return folder() + "/" + name; }
};

}  // namespace

// Every path and index pair is unique and has Chinese text. Indexed entries run 0, 1, 2 and so on
// per path and exist only under setting/.
TEST(LanguageCatalogue, EntriesAreUniqueAndListsHaveNoGaps) {
    std::set<std::pair<std::string, int>> seen;
    std::map<std::string, int> next_index;
    for (const TLangText& t : language_catalogue()) {
        EXPECT_TRUE(seen.insert({t.path, t.index}).second) << t.path << " #" << t.index;
        EXPECT_STRNE(t.zh, "") << t.path;
        if (t.index >= 0) {
            EXPECT_EQ(t.index, next_index[t.path]++) << t.path;
            EXPECT_TRUE(QString::fromUtf8(t.path).startsWith("setting/")) << t.path;
        }
    }
    // Counts after the loop: the state list has 10 entries and the timezone list has 34.
    EXPECT_EQ(next_index["setting/state"], 10);
    EXPECT_EQ(next_index["setting/timezone"], 34);
}

TEST(LanguageCatalogue, ShippedChineseFileIsTheCatalogue) {
    // The catalogue is serialised byte for byte, so any change in it must be written back to the
    // shipped file.
    const auto built = build_default_language()->SaveToBytes();
    ASSERT_TRUE(built);
    EXPECT_EQ(file_bytes(kShare + "/chinese.xml"), *built)
        << "share/language/chinese.xml is stale: rewrite it with 'signdesk-cli language --write'";
}

TEST(LanguageCatalogue, EnglishFileIsCompleteAndInEnglish) {
    QString err;
    FreeNode en = load_xml_document(kShare + "/english.xml", &err);
    ASSERT_TRUE(en) << err.toStdString();
    EXPECT_EQ(en->AttributeOr("Name", ""), "English");
    EXPECT_FALSE(en->FormatXML().contains(kChinese)) << "Chinese characters in english.xml";
    for (const TLangText& t : language_catalogue()) {
        const QString path = QString::fromUtf8(t.path);
        SCOPED_TRACE(t.path + std::string(" #") + std::to_string(t.index));
        // Indexed entries are read as the index-th child of the path, and others as the node text.
        const QString text = t.index < 0 ? en->GetNodeText(path, "") : en->GetChildText(path, t.index, "");
        EXPECT_FALSE(text.isEmpty()) << "missing";
        // The placeholders must match in order and form, so format_text gets the same arguments in
        // either language.
        EXPECT_EQ(placeholder_sequence(text), placeholder_sequence(QString::fromUtf8(t.zh)));
        if (t.value) {
            // Entries with a value also carry it as a value attribute on the matching child.
            EXPECT_EQ(en->SelectSingleNode(path)->ChildNodes(t.index)->AttributeOr("value", ""), t.value);
        }
    }
    // The file is in the form the program writes, so saving it changes nothing.
    EXPECT_EQ(*en->SaveToBytes(), file_bytes(kShare + "/english.xml"));
}

TEST(LanguageFormat, PlaceholdersNeverCrashOrReadGarbage) {
    struct Case { const char* tmpl; std::vector<TFmtArg> args; const char* expect; };
    // Width, precision, flags, %x and %% follow printf style: %.3d of 7 gives 007, and %-3s pads
    // "a" on the right. A width of 999999999 still yields a short line. A %c of -1 prints '?', and
    // the ll and h length letters are accepted.
    const Case cases[] = {
        {"设备:%d 在线:%d", {3, 2}, "设备:3 在线:2"},
        {"心跳:%ds,%s模式", {30, "服务器"}, "心跳:30s,服务器模式"},
        {"%.3d|%2d|%-3s|%5.1f|%x|%%", {7, 5, "a", 2.25, 255}, "007| 5|a  |  2.2|ff|%"},
        {"%d and %s", {}, " and "},                        // missing arguments give nothing
        {"only %s", {"one", "two", 3}, "only one"},         // surplus arguments are ignored
        {"%d items", {"many"}, "many items"},               // text for a number shows the text
        {"%d items", {" 12 "}, "12 items"},
        {"%s", {42}, "42"},
        {"%999999999d|", {1}, "                                                               1|"},
        {"%.999999s|", {"abc"}, "abc|"},
        {"100% sure %", {}, "100% sure %"},                 // not placeholders: copied
        {"%q %", {1}, "%q %"},
        {"%c%c", {65, -1}, "A?"},
        {"%lld %hd %u", {-5, 6, 7}, "-5 6 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_text(QString::fromUtf8(c.tmpl), c.args), QString::fromUtf8(c.expect)) << c.tmpl;
}

// Only real conversions are listed, with their flags, width and precision kept. %% and a %
// followed by a space or at the end are skipped.
TEST(LanguageFormat, PlaceholderSequence) {
    struct Case { const char* text; QStringList expect; };
    const Case cases[] = {
        {"宽:%d,高:%d,%s扫", {"%d", "%d", "%s"}},
        {"%.3d%%%s", {"%.3d", "%s"}},
        {"100% sure", {}},
        {"%-5.2f %", {"%-5.2f"}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeholder_sequence(QString::fromUtf8(c.text)), c.expect) << c.text;
}

TEST(Language, SettingByIndexFallsBackToDefault) {
    // With no file loaded, every lookup gives the default passed in.
    TLanguage lang;  // empty document
    EXPECT_EQ(lang.get_setting_by_index("state", "成功", 0), "成功");
    QTemporaryDir dir;
    QString xml = "<Language><setting><state>";
    for (int i = 0; i < 10; ++i) xml += QStringLiteral("<item>s%1</item>").arg(i);
    xml += "</state></setting></Language>";
    ASSERT_TRUE(parse_xml_document(xml)->SaveToFile(dir.filePath("ten.xml")));
    lang.set_folder(dir.path());
    ASSERT_TRUE(lang.load_language("ten.xml"));
    EXPECT_EQ(lang.get_setting_by_index("state", "成功", 0), "s0");
    EXPECT_EQ(lang.get_setting_by_index("state", "成功", 9), "s9");
    // Index 10 is past the ten items, so the default comes back.
    EXPECT_EQ(lang.get_setting_by_index("state", "未定义", 10), "未定义");
    EXPECT_EQ(lang.get_message("missing", "默认"), "默认");
}

TEST(Language, BadNamesAndMissingFilesChangeNothing) {
    LangFolder f;
    ASSERT_TRUE(f.lang.load_language("english.xml"));
    const QString before = f.lang.get_message("unit_def", "x");
    // A file outside the folder must not be reachable through the name.
    ASSERT_TRUE(write_bytes(f.dir.filePath("outside.xml"), "<L><message><unit_def>out</unit_def></message></L>"));
    // Names with a path part, a drive, a backslash, a wrong extension, no stem, or no file must
    // all fail with a message.
    for (const char* name : {"../outside.xml", "sub/english.xml", "english.txt", ".xml", "..xml", "",
                             "c:english.xml", "a\\b.xml", "/etc/english.xml", "missing.xml"}) {
        QString err;
        EXPECT_FALSE(f.lang.load_language(QString::fromUtf8(name), &err)) << name;
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_EQ(f.lang.get_message("unit_def", "x"), before);
    EXPECT_EQ(f.lang.current_file(), "english.xml");
    // Failed loads leave the current file, the texts and the config's language key as they were.
    EXPECT_EQ(f.config.read_string("config", "language"), "english.xml");
}

TEST(Language, SwitchingFilesChangesEveryLookup) {
    LangFolder f;
    QStringList loaded;
    // The callback receives the path of each successful load.
    f.lang.set_on_loaded([&](const QString& path) { loaded << QFileInfo(path).fileName(); });
    FreeNode en = load_xml_document(kShare + "/english.xml");
    ASSERT_TRUE(en);

    ASSERT_TRUE(f.lang.load_language("english.xml"));
    EXPECT_EQ(f.lang.language_name(), "English");
    for (const TLangText& t : language_catalogue()) {
        const QString path = QString::fromUtf8(t.path);
        const QString english = t.index < 0 ? en->GetNodeText(path, "") : en->GetChildText(path, t.index, "");
        EXPECT_EQ(lookup(f.lang, t, "default"), english) << t.path;
        // AppName is the one entry whose English text may equal the Chinese.
        if (path != "AppName") {
            EXPECT_NE(english, QString::fromUtf8(t.zh)) << t.path;
        }
    }
    ASSERT_TRUE(f.lang.load_language("chinese.xml"));
    EXPECT_EQ(f.config.read_string("config", "language"), "chinese.xml");
    for (const TLangText& t : language_catalogue()) {
        EXPECT_EQ(lookup(f.lang, t, "default"), QString::fromUtf8(t.zh)) << t.path;
        // text(path, index) must agree with the section getters for each entry.
        EXPECT_EQ(f.lang.text(QString::fromUtf8(t.path), t.index), QString::fromUtf8(t.zh)) << t.path;
    }
    EXPECT_EQ(loaded, QStringList({"english.xml", "chinese.xml"}));
}

TEST(Language, BrokenFileKeepsCurrentTexts) {
    LangFolder f;
    ASSERT_TRUE(f.lang.load_language("english.xml"));
    int calls = 0;
    // Registered after the good load, so any call would come from a failed one.
    f.lang.set_on_loaded([&](const QString&) { ++calls; });
    // Truncated in the middle of an element, and an empty file.
    const QByteArray whole = file_bytes(f.file("english.xml"));
    // The first half of the file ends inside an element.
    ASSERT_TRUE(write_bytes(f.file("broken.xml"), whole.left(whole.size() / 2)));
    ASSERT_TRUE(write_bytes(f.file("empty.xml"), ""));
    for (const char* name : {"broken.xml", "empty.xml"}) {
        QString err;
        EXPECT_FALSE(f.lang.load_language(name, &err)) << name;
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_EQ(calls, 0);
    // A command text still comes back in English after the failed loads.
    EXPECT_EQ(f.lang.get_cmd("timing", "校时"), "Time sync");
    EXPECT_EQ(f.lang.current_file(), "english.xml");
    EXPECT_EQ(f.config.read_string("config", "language"), "english.xml");
}

TEST(Language, LanguageFolderIsFilledAndListed) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("language");
    // No shipped files at hand: Chinese comes from the catalogue.
    ASSERT_TRUE(ensure_language_files(folder, {dir.filePath("nowhere")}));
    EXPECT_EQ(file_bytes(folder + "/chinese.xml"), file_bytes(kShare + "/chinese.xml"));
    EXPECT_FALSE(QFile::exists(folder + "/english.xml"));
    // Present files are kept; missing ones are copied.
    ASSERT_TRUE(write_bytes(folder + "/chinese.xml", "<Language Name=\"mine\" Index=\"0\"/>"));
    // Sources are tried in turn: english.xml comes from the second, and the edited chinese.xml is
    // not overwritten.
    ASSERT_TRUE(ensure_language_files(folder, {dir.filePath("nowhere"), kShare}));
    EXPECT_EQ(file_bytes(folder + "/chinese.xml"), "<Language Name=\"mine\" Index=\"0\"/>");
    EXPECT_EQ(file_bytes(folder + "/english.xml"), file_bytes(kShare + "/english.xml"));

    ASSERT_TRUE(write_bytes(folder + "/broken.xml", "<a>"));
    ASSERT_TRUE(write_bytes(folder + "/aaa.xml", "<L Name=\"Zeta\" Index=\"2\"/>"));
    // broken.xml does not parse and is left out. aaa.xml comes last although its name sorts first,
    // so the order does not follow file names.
    const auto list = list_languages(folder);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "mine");
    EXPECT_EQ(list[1].name, "English");
    EXPECT_EQ(list[2].file, "aaa.xml");
}

TEST(Language, EditorColourNames) {
    const QStringList english{"Red", "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White", "Black"};
    // With no node the eight English names are used; an empty TLanguage gives the same.
    EXPECT_EQ(editor_colour_names(nullptr), english);
    EXPECT_EQ(TLanguage().editor_colour_names(), english);
    FreeNode partial = parse_xml_document("<MarqueePad><Setting><Color><Red>Rot</Red><Blue></Blue></Color></Setting></MarqueePad>");
    QStringList expect = english;
    // Only the non-empty Red is replaced; the empty Blue keeps its English default.
    expect[0] = "Rot";
    EXPECT_EQ(editor_colour_names(partial), expect);
    FreeNode zh = build_default_language();
    // Index 4 is the Fuchsia slot, filled from the default Chinese document.
    EXPECT_EQ(editor_colour_names(zh->SelectSingleNode("MarqueePad"))[4], "紫色");
}

TEST(Language, TimeZones) {
    const QStringList values = time_zone_values(), names = time_zone_names();
    ASSERT_EQ(values.size(), 34);
    ASSERT_EQ(names.size(), 34);
    // Values are hour offsets as text, including half hours such as -4.5.
    EXPECT_EQ(values[8], "-4.5");
    EXPECT_EQ(values[27], "8");
    EXPECT_TRUE(names[27].startsWith("(GMT+08:00)北京"));
    EXPECT_TRUE(names[13].endsWith(u' '));  // split strictly at commas
    QStringList n, v;
    // The first name is replaced, and the empty second one keeps the default. The values are never
    // taken from the node.
    fill_time_zones(n, v, parse_xml_document("<timezone><i>first</i><i></i></timezone>"));
    EXPECT_EQ(n[0], "first");
    EXPECT_EQ(n[1], names[1]);
    EXPECT_EQ(v, values);
    LangFolder f;
    ASSERT_TRUE(f.lang.load_language("english.xml"));
    f.lang.time_zones(n, v);
    // After loading English, the names come from that file.
    EXPECT_EQ(n[27], "(GMT+08:00)Beijing, Hong Kong, Urumqi, Taipei, Singapore, Kuala Lumpur, Ulaanbaatar");
}

TEST(Language, ListHelpers) {
    FreeNode node = parse_xml_document(
        "<list><e value=\"3\">three</e><e value=\"1\">one</e><e value=\"9\"></e><e>no value</e></list>");
    ASSERT_TRUE(node);
    QStringList items{"a", "b", "c"};
    // Texts are replaced by position. The empty third element keeps "c", and elements beyond the
    // list's length are ignored.
    replace_list_texts(items, node);
    EXPECT_EQ(items, QStringList({"three", "one", "c"}));  // empty text keeps the entry
    QStringList shorter{"a"};
    replace_list_texts(shorter, node);
    EXPECT_EQ(shorter, QStringList({"three"}));

    QStringList built, values;
    // Every child is listed, including an empty text and a missing value attribute, each shown as
    // an empty string.
    build_list_entries(node, built, values);
    EXPECT_EQ(built, QStringList({"three", "one", "", "no value"}));
    EXPECT_EQ(values, QStringList({"3", "1", "9", ""}));

    QStringList by_value{"x1", "x2", "x3"};
    // Matching is by the value attribute: 1 and 3 are found, and 2 has no element, so "x2" stays.
    replace_list_by_value(by_value, {"1", "2", "3"}, node);
    EXPECT_EQ(by_value, QStringList({"one", "x2", "three"}));

    std::vector<TKeyedEntry> keyed{{"e", "old"}, {"missing", "kept"}, {"", "no key"}};
    // The key names a child element, here the first e, whose text replaces the entry; unknown and
    // empty keys keep their text.
    replace_keyed_entries(keyed, node);
    EXPECT_EQ(keyed[0].text, "three");
    EXPECT_EQ(keyed[1].text, "kept");
    EXPECT_EQ(keyed[2].text, "no key");
}
