#pragma once
// Message-box service. The core calls it; the window program implements it
// with real boxes and tests use the recording double.

#include <QString>
#include <QStringList>
#include <vector>

namespace sd {

class IDialog {
public:
    virtual ~IDialog() = default;
    virtual bool ask(const QString& text) = 0;  // Yes/No, true on Yes
    virtual void show_info(const QString& text) = 0;
    virtual void show_warning(const QString& text) = 0;
    virtual void show_error(const QString& text) = 0;
    // "warning,error,info,question" ('#' stands for a blank); taken only when
    // exactly four parts result.
    virtual void set_captions(const QString& text) = 0;
};

// Caption handling shared by every implementation.
struct TDialogCaptions {
    QString question = QStringLiteral("询问");
    QString info = QStringLiteral("提示");
    QString warning = QStringLiteral("警告");
    QString error = QStringLiteral("错误");
    bool apply(const QString& text);
};

// Records every call; ask() answers from a scripted list (default answer when
// the list runs out).
class TRecordingDialog : public IDialog {
public:
    struct Call {
        QString kind;  // "ask", "info", "warning", "error", "captions"
        QString text;
    };
    std::vector<Call> calls;
    std::vector<bool> answers;
    bool default_answer = false;
    TDialogCaptions captions;

    bool ask(const QString& text) override;
    void show_info(const QString& text) override { calls.push_back({"info", text}); }
    void show_warning(const QString& text) override { calls.push_back({"warning", text}); }
    void show_error(const QString& text) override { calls.push_back({"error", text}); }
    void set_captions(const QString& text) override;
    // Texts of calls of one kind.
    QStringList texts(const QString& kind) const;
};

}  // namespace sd
