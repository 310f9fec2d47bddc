#pragma once
// The shipped language files, loaded for tests that check texts in both languages.

#include "core/language/language.h"

#include <QString>
#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace sdtest {

inline const QString kShareLanguage = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language");

// "chinese.xml" or "english.xml" from share/language (read only).
inline std::unique_ptr<sd::TLanguage> shipped_language(const QString& file) {
    auto lang = std::make_unique<sd::TLanguage>();
    lang->set_folder(kShareLanguage);
    if (!lang->load_language(file)) return nullptr;
    return lang;
}

}  // namespace sdtest
