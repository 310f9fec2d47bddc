#pragma once
// Sub-commands of signdesk-cli. Each takes its own arguments (without the
// sub-command name) and returns the process exit code.

#include "base/json.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sd {
class TLEDProgram;
}

namespace sd::cli {

using Args = std::vector<std::string>;

// Exit codes, the same for every command.
enum : int {
    kExitOk = 0,
    kExitUsage = 1,   // bad arguments
    kExitFailed = 2,  // the input cannot be read, encoded or written
    kExitDevices = 3,  // send: a device did not succeed
    kExitNotFound = 3  // program show/delete, task show: no such program or task
};

int cmd_encode(const Args& args);
int cmd_decode(const Args& args);
int cmd_program(const Args& args);
// "program add|list|show|delete": the program store. args[0] is the verb.
bool is_store_verb(const Args& args);
int cmd_program_store(const Args& args);
int cmd_devices(const Args& args);
int cmd_render(const Args& args);
int cmd_preview(const Args& args);
int cmd_scan(const Args& args);
int cmd_send(const Args& args);
int cmd_send_program(const Args& args);
// "task list|show": the saved task lists of the data folder.
int cmd_task(const Args& args);
int cmd_language(const Args& args);

// One command's command line, read with QCommandLineParser, with the help and
// the error messages in one style for every command: errors go to stderr as
// "signdesk-cli <command>: <message>".
class TCommandLine {
public:
    // syntax follows "signdesk-cli <command> " in the usage line.
    TCommandLine(const char* command, const char* syntax, const char* description);

    void add(const QCommandLineOption& option);
    // A positional argument; the first `required` of them must be given, and
    // a `repeated` last one takes every argument left.
    void add_argument(const char* name, const char* description, bool required = true, bool repeated = false);

    // Reads the arguments. -1: the command goes on; otherwise the exit code,
    // 0 after printing the help (asked for anywhere before "--"), 1 after a
    // usage error.
    int parse(const Args& args);

    bool is_set(const char* name) const { return p_.isSet(QLatin1String(name)); }
    QString value(const char* name) const { return p_.value(QLatin1String(name)); }
    QStringList values(const char* name) const { return p_.values(QLatin1String(name)); }
    const QStringList& arguments() const { return positional_; }
    // The positional argument i, or "" when it was not given.
    QString argument(int i) const { return i < positional_.size() ? positional_[i] : QString(); }

    // Option `name` as a whole number from lo to hi (decimal, or hexadecimal
    // after "0x"), or def when the option is not given; false after a usage
    // error message.
    bool number(const char* name, int64_t lo, int64_t hi, int64_t def, int64_t& out) const;

    // Prints the message and the usage line on stderr; returns 1.
    int usage_error(const QString& message) const;
    // Prints the message on stderr; returns code.
    int fail(const QString& message, int code = kExitFailed) const;
    void warn(const QString& message) const;

    // "JSON" or "@FILE" into text (a file in UTF-8, or UTF-16 with its mark);
    // false after a message.
    bool read_document(const QString& arg, std::string& out) const;
    // The same, parsed as JSON.
    bool read_json(const QString& arg, json& doc) const;
    // A program document, in the editing or the sending form, bare or wrapped
    // as {"pkts_program":…} (the encoders' envelope), read into program; says
    // on stderr which items the program model leaves out. wrapped tells
    // whether the envelope was there. false after a message.
    bool read_program(const QString& arg, TLEDProgram& program, bool* wrapped = nullptr) const;

    // For the commands that draw a program as pictures into the folder of
    // --out: the fonts are usable, the items are rendered as the program is
    // read from the document (argument 0), and the folder exists. false
    // after a message (exit kExitFailed).
    bool read_program_for_pictures(TLEDProgram& program, QDir& out) const;

    void print_help(FILE* out) const;

private:
    struct Positional {
        QString name;
        bool required, repeated;
    };
    std::string command_, syntax_;
    QCommandLineParser p_;
    std::vector<Positional> positional_rules_;
    QStringList positional_;
};

// A whole number from lo to hi, in decimal or in hexadecimal after "0x".
bool parse_number(const QString& text, int64_t lo, int64_t hi, int64_t& out);

// --protocol tlv|binary, for every command that speaks to devices.
QCommandLineOption protocol_option();
// Its value, "tlv" when not given; "" after a usage error message.
std::string read_protocol(const TCommandLine& cl);

// Reads "speed.ini" beside the executable (the program model's speed table).
void load_program_settings();
// Prints text (or text and a line feed) on stdout; kExitFailed when it cannot.
int print_text(const std::string& text);
int print_line(const std::string& text);

// Writes img as a PNG file at path, atomically; false when it cannot.
bool write_png(const QString& path, const QImage& img);

// Prints "signdesk-cli <command>: <message>" on stderr.
void print_error(const std::string& command, const QString& message);

}  // namespace sd::cli
