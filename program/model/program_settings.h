#pragma once
// Module-wide settings of the program model, shared by every program of the
// process and safe to read from any thread.

#include <QString>

namespace sd {

struct TProgramSettings {
    // Longest simple text (in code-page bytes) a text item may carry; the
    // editor sets 986, or 60000 for the newer device protocol and server mode.
    int max_text_len = 986;
    // Step of region positions and sizes, and the smallest region side.
    int size_increment = 4;
    // When on, every border reports thickness 0.
    bool borders_off = false;
    // Show type given to new text items (the editor may set it for a program).
    int type_show_txt = 2;
};

TProgramSettings program_settings();
void set_program_settings(const TProgramSettings& s);

// Per-step effect times from "speed.ini": section = step count rounded up to
// a multiple of 256, key = speed. Without the file (or the key) the time is
// twice the frame interval of the speed. Loading replaces the table; a
// missing file leaves an empty table. Returns false when the file exists but
// cannot be read.
bool load_speed_ini(const QString& path);
void clear_speed_ini();

}  // namespace sd
