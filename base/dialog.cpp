/*
 * Implements the caption parsing shared by dialog implementations, plus the recording double's
 * call log and scripted answers.
 */
#include "base/dialog.h"

namespace sd {

bool TDialogCaptions::apply(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('#'), QLatin1Char(' '));
    const QStringList parts = t.split(QLatin1Char(','));
    // A wrong part count leaves all four captions untouched; "Warn,Err,Info,Ask#me" sets question
    // to "Ask me".
    if (parts.size() != 4) return false;
    warning = parts[0];
    error = parts[1];
    info = parts[2];
    question = parts[3];
    return true;
}

bool TRecordingDialog::ask(const QString& text) {
    calls.push_back({"ask", text});
    if (answers.empty()) return default_answer;
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
}

void TRecordingDialog::set_captions(const QString& text) {
    // The call is logged even when the captions are rejected.
    calls.push_back({"captions", text});
    captions.apply(text);
}

QStringList TRecordingDialog::texts(const QString& kind) const {
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == kind) out << c.text;
    return out;
}

}  // namespace sd
