/*
 * Keeps the editor's working program in one JSON file that holds a caption and the program object.
 * write stores it atomically after creating the folder. read returns it only when the file is
 * within kMaxBytes, parses to an object and has an object under "program". remove deletes it.
 */
#include "core/editor_run/editor_recovery.h"

#include "base/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sd {

bool TEditorRecovery::write(const QString& caption, const json& program) const {
    // An empty path means no recovery file, so nothing is written and false is returned.
    if (FPath.isEmpty() || !QDir().mkpath(QFileInfo(FPath).absolutePath())) return false;
    json doc = json::object();
    doc["caption"] = caption.toStdString();
    doc["program"] = program;
    return write_file_atomic(FPath, QByteArray::fromStdString(js_dump(doc)));
}

std::optional<TEditorRecovery::TFound> TEditorRecovery::read() const {
    if (FPath.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> bytes = read_file_bytes(FPath, kMaxBytes);
    if (!bytes) return std::nullopt;
    const std::optional<json> doc = js_parse(bytes->toStdString());
    if (!doc || !doc->is_object()) return std::nullopt;
    auto program = doc->find("program");
    if (program == doc->end() || !program->is_object()) return std::nullopt;
    return TFound{QString::fromStdString(js_str(*doc, "caption")), *program};
}

void TEditorRecovery::remove() const {
    if (!FPath.isEmpty()) QFile::remove(FPath);
}

}  // namespace sd
