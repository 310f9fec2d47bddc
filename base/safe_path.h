#pragma once
// Names and relative paths that come from files, lists or peers, checked
// before they become paths on disk: nothing built from them may leave the
// folder it is meant for, by "..", an absolute path, a drive, a backslash or
// a symbolic link that points elsewhere.

#include <QString>
#include <optional>

namespace sd {

// One plain name: not empty, no '/', '\\' or ':', no "..", not starting with
// '.', no control characters.
bool plain_file_name(const QString& name);

// root + "/" + relative when every '/'-separated step of relative is a plain
// name and what exists of the path resolves (symbolic links followed) inside
// root; nullopt otherwise. root itself need not exist yet.
std::optional<QString> path_inside(const QString& root, const QString& relative);

}  // namespace sd
