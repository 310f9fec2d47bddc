#pragma once
// The frame drawn around a program or an item: a fixed pattern number or a
// user pattern, and how it moves. Drawing and animating belong to the preview.

#include "base/json.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

namespace sd {

enum class TLEDBorderStyle : uint8_t { lbsNone, lbsFixed, lbsUserCustom };
enum class TLEDBorderDirect : uint8_t { lbdClockWise, lbdAntiClockWise, lbdStatic, lbdFlash };

constexpr int kBorderArrow = 49;  // fixed pattern with its own 8 x 4 arrow

class TLEDBorder {
public:
    TLEDBorder();

    TLEDBorderStyle style() const { return FLEDBorderStyle; }
    void set_style(TLEDBorderStyle style);
    uint8_t fixed_type() const { return FBorderType_Fixed; }
    void set_fixed_type(int pattern);
    const QString& matrix() const { return FBorderMatrixBmp; }
    // Parses the user pattern text; when a style is set the thickness follows
    // the pattern height (0 for a pattern that does not decode).
    void set_matrix(const QString& text);
    TLEDBorderDirect direct() const { return FBorderDirect; }
    void set_direct(TLEDBorderDirect d);
    // Thickness in pixels (0 for every border while the module switch is on).
    int size() const;
    // Thickness of a fixed pattern: its height (0 none, 1 for 1..15, one
    // pixel per 16 above, so the 8 x 4 arrow 49 is 4). The program encoders
    // lay text out inside the same frame.
    static int fixed_size(int pattern);

    // {"type":"fixed","fixed_value":p}; written only for fixed borders.
    bool writes_json() const { return FLEDBorderStyle == TLEDBorderStyle::lbsFixed; }
    json get_data_json() const;
    void load_data_json(const json& jsBorder);

    // Size of a user pattern text (header: colour type and grey depth, width,
    // height; then the planes). False when the body length does not match.
    static bool pattern_size(const QString& text, int& width, int& height);

    std::function<void()> FOnRefresh;
    int FLastPos = 0;
    // Edge copies of the pattern (top, right, bottom, left); filled by the renderer.
    QImage FCapBmpT, FCapBmpR, FCapBmpB, FCapBmpL;

private:
    void update_size();
    void changed();

    TLEDBorderStyle FLEDBorderStyle = TLEDBorderStyle::lbsNone;
    uint8_t FBorderType_Fixed = 0;
    int FBorderSize = 0;
    QString FBorderMatrixBmp = QStringLiteral("02 08 00 01 00 FF 00 00");
    int FPatternHeight = 1;
    TLEDBorderDirect FBorderDirect = TLEDBorderDirect::lbdStatic;
};

}  // namespace sd
