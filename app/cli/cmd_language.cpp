// signdesk-cli language: writes the built-in Chinese texts as a language file
// and checks a translation against the catalogue.

#include "app/cli/commands.h"

#include "base/xml_node.h"
#include "core/language/language.h"

#include <cstdio>

namespace sd::cli {

namespace {

const char* kUsage =
    "usage: signdesk-cli language --write FILE\n"
    "       signdesk-cli language --check FILE\n"
    "  --write  writes every catalogued text with its Chinese default as a language\n"
    "           file (UTF-16 with byte order mark); this is chinese.xml.\n"
    "  --check  lists the catalogued texts FILE lacks or whose placeholders differ\n"
    "           from the Chinese default; exit 2 when there is any.\n";

int check(const QString& path) {
    QString err;
    FreeNode doc = load_xml_document(path, &err);
    if (!doc) {
        std::fprintf(stderr, "%s\n", err.toUtf8().constData());
        return 2;
    }
    int problems = 0;
    for (const TLangText& t : language_catalogue()) {
        const QString p = QString::fromUtf8(t.path);
        const QString text = t.index < 0 ? doc->GetNodeText(p, "") : doc->GetChildText(p, t.index, "");
        const QString where = t.index < 0 ? p : p + QStringLiteral("#%1").arg(t.index);
        if (text.isEmpty()) {
            std::printf("missing %s\n", where.toUtf8().constData());
            ++problems;
        } else if (placeholder_sequence(text) != placeholder_sequence(QString::fromUtf8(t.zh))) {
            std::printf("placeholders %s: %s\n", where.toUtf8().constData(), text.toUtf8().constData());
            ++problems;
        }
    }
    return problems ? 2 : 0;
}

}  // namespace

int cmd_language(const Args& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const QString file = QString::fromStdString(args[1]);
    if (args[0] == "--write") {
        QString err;
        if (!write_default_language(file, &err)) {
            std::fprintf(stderr, "%s\n", err.toUtf8().constData());
            return 2;
        }
        return 0;
    }
    if (args[0] == "--check") return check(file);
    std::fputs(kUsage, stderr);
    return 1;
}

}  // namespace sd::cli
