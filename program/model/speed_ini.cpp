// Per-step effect times and the module-wide program settings.

#include "base/settings.h"
#include "program/model/durations.h"
#include "program/model/program_settings.h"

#include <QFileInfo>
#include <map>
#include <mutex>
#include <utility>

namespace sd {

namespace {

// One mutex guards both the settings and the step-time table; every reader and writer below takes
// it.
std::mutex g_m;
TProgramSettings g_settings;
// (section, speed) -> milliseconds per step
std::map<std::pair<int, int>, int> g_speed;

// Indexed by clamp_speed(speed) - 1 in frame_interval, so one entry per speed.
const int kFrameInterval[kSpeedMax] = {350, 300, 250, 220, 180, 140, 120, 100, 80, 60, 40, 20, 10, 5, 2};

}  // namespace

TProgramSettings program_settings() {
    std::lock_guard<std::mutex> lk(g_m);
    return g_settings;
}

void set_program_settings(const TProgramSettings& s) {
    std::lock_guard<std::mutex> lk(g_m);
    g_settings = s;
    // The increment is a step and the smallest region side, so anything below 1 is stored as 1
    // rather than allowing a zero or negative step.
    if (g_settings.size_increment < 1) g_settings.size_increment = 1;
}

bool load_speed_ini(const QString& path) {
    // The new table is filled without the lock and swapped in under it, so step_time sees either
    // the old table or the complete new one, never a half-loaded one.
    std::map<std::pair<int, int>, int> table;
    bool ok_all = true;
    if (QFileInfo::exists(path)) {
        TSettings ini;
        ini.set_autosave(false);
        // A failed load is only reported through the return value; whatever sections the reader
        // still returns are used.
        ok_all = ini.load(path);
        for (const QString& sec : ini.sections()) {
            bool ok = false;
            int steps = sec.trimmed().toInt(&ok);
            // Sections, keys or values that are not whole numbers, negative, or outside the speed
            // range are skipped without affecting the result.
            if (!ok || steps < 0) continue;
            for (const QString& key : ini.keys(sec)) {
                int speed = key.trimmed().toInt(&ok);
                if (!ok || speed < kSpeedMin || speed > kSpeedMax) continue;
                int t = ini.read_string(sec, key).trimmed().toInt(&ok);
                if (!ok || t < 0) continue;
                table[{steps, speed}] = t;
            }
        }
    }
    std::lock_guard<std::mutex> lk(g_m);
    g_speed = std::move(table);
    return ok_all;
}

void clear_speed_ini() {
    std::lock_guard<std::mutex> lk(g_m);
    g_speed.clear();
}

int clamp_speed(int64_t speed) {
    return speed < kSpeedMin ? kSpeedMin : (speed > kSpeedMax ? kSpeedMax : int(speed));
}

int frame_interval(int speed) { return kFrameInterval[clamp_speed(speed) - 1]; }

int step_time(int steps, int speed) {
    speed = clamp_speed(speed);
    if (steps < 0) steps = 0;
    // Sections are whole multiples of 256.
    int64_t section = (int64_t(steps) + 255) / 256 * 256;
    {
        std::lock_guard<std::mutex> lk(g_m);
        // A section above INT32_MAX cannot be a key of the table, so it goes straight to the
        // fallback.
        if (section <= INT32_MAX) {
            auto it = g_speed.find({int(section), speed});
            if (it != g_speed.end()) return it->second;
        }
    }
    // Without a table entry the time is twice the frame interval; a speed whose interval is 40 ms
    // gets 80 ms per step.
    return 2 * frame_interval(speed);
}

}  // namespace sd
