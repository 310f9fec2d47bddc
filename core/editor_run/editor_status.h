#pragma once
// How the editor object reports failure: every operation catches what goes
// wrong inside and returns a status with a message; the caller checks it.

#include <QString>
#include <utility>

namespace sd {

struct TEditorStatus {
    bool ok = true;
    QString message;
    explicit operator bool() const { return ok; }
    static TEditorStatus fail(QString m) { return {false, std::move(m)}; }
};

template <typename T>
struct TEditorResult {
    bool ok = true;
    T value{};
    QString message;
    explicit operator bool() const { return ok; }
    static TEditorResult fail(QString m) { return {false, T{}, std::move(m)}; }
    static TEditorResult of(T v) { return {true, std::move(v), {}}; }
};

}  // namespace sd
