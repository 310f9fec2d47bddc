#pragma once
// The core's message boxes for the commands that drive it: every message goes
// to stderr as "signdesk-cli <command>: <message>", nothing is asked (a
// question gets the command's answer, No unless it says otherwise), and the
// command can tell whether a warning came.

#include "app/cli/commands.h"
#include "base/dialog.h"

namespace sd::cli {

class TCliDialog : public IDialog {
public:
    explicit TCliDialog(const TCommandLine& cl) : cl_(cl) {}
    bool ask(const QString&) override { return answer; }
    void show_info(const QString& text) override { cl_.warn(text); }
    void show_warning(const QString& text) override {
        warned = true;
        cl_.warn(text);
    }
    void show_error(const QString& text) override { cl_.warn(text); }
    void set_captions(const QString&) override {}
    bool warned = false;
    bool answer = false;

private:
    const TCommandLine& cl_;
};

}  // namespace sd::cli
