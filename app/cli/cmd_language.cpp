// signdesk-cli language: writes the built-in Chinese texts as a language file
// and checks a translation against the catalogue.

#include "app/cli/commands.h"

#include "base/xml_node.h"
#include "core/language/language.h"

#include <cstdio>

namespace sd::cli {

namespace {

// Each catalogue entry is looked up in the translation either by node path (index below 0) or as
// the index-th child of that path. An entry counts at most once, as missing or as having wrong
// placeholders.
int check(const TCommandLine& cl, const QString& path) {
    QString err;
    FreeNode doc = load_xml_document(path, &err);
    if (!doc) return cl.fail(err);
    int problems = 0;
    for (const TLangText& t : language_catalogue()) {
        const QString p = QString::fromUtf8(t.path);
        const QString text = t.index < 0 ? doc->GetNodeText(p, "") : doc->GetChildText(p, t.index, "");
        // Entries with an index are reported with it appended, so path a/b with index 2 is printed
        // as "a/b#2".
        const QString where = t.index < 0 ? p : p + QStringLiteral("#%1").arg(t.index);
        // A node that is present but has empty text is reported as missing too.
        if (text.isEmpty()) {
            std::printf("missing %s\n", where.toUtf8().constData());
            ++problems;
        } else if (placeholder_sequence(text) != placeholder_sequence(QString::fromUtf8(t.zh))) {
            std::printf("placeholders %s: %s\n", where.toUtf8().constData(), text.toUtf8().constData());
            ++problems;
        }
    }
    std::fflush(stdout);
    // Any problem gives exit 2 even though the listing itself was written successfully.
    return problems || std::ferror(stdout) ? kExitFailed : kExitOk;
}

}  // namespace

int cmd_language(const Args& args) {
    TCommandLine cl("language", "(--write FILE | --check FILE)",
                    "Writes the built-in language texts as a language file, or checks a\n"
                    "translation against them. Exit 0 done, 1 bad arguments, 2 the file cannot\n"
                    "be read or written, or the check found a problem.");
    cl.add({QStringLiteral("write"),
            QStringLiteral("writes every catalogued text with its Chinese default as a language file "
                           "(UTF-16 with byte order mark); this is share/language/chinese.xml"),
            QStringLiteral("FILE")});
    cl.add({QStringLiteral("check"),
            QStringLiteral("lists the catalogued texts FILE lacks ('missing <text>') or whose placeholders "
                           "differ from the Chinese default ('placeholders <text>: <translation>')"),
            QStringLiteral("FILE")});
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    // Exactly one of the two options is needed: passing both or neither is a usage error.
    if (cl.is_set("write") == cl.is_set("check")) return cl.usage_error(QStringLiteral("--write or --check expected"));
    if (cl.is_set("check")) return check(cl, cl.value("check"));
    QString err;
    if (!write_default_language(cl.value("write"), &err)) return cl.fail(err);
    return kExitOk;
}

}  // namespace sd::cli
