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

// Thickness in pixels of a fixed pattern number: 0 for none, 1 for the
// patterns 1..15, (p + 15) / 16 from 16 on (4 for the arrow).
int border_pattern_height(int pattern);
// The top-edge pattern of a fixed pattern number as the sign shows it, 8
// pixels wide: patterns 1..9 (runs of red, green or yellow) and the arrow of
// 49. A null image for the numbers without a pattern of their own.
QImage border_pattern_bitmap(int pattern);
// A user pattern text decoded and widened with black to a multiple of 8
// pixels; a null image when it does not decode.
QImage border_user_pattern(const QString& text);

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
    // The pattern drawn along the top edge: the fixed pattern's, or the user
    // pattern's; null without a style or without a pattern.
    const QImage& pattern_bitmap() const { return FCapBmpT; }

    // {"type":"fixed","fixed_value":p}; written only for fixed borders.
    bool writes_json() const { return FLEDBorderStyle == TLEDBorderStyle::lbsFixed; }
    json get_data_json() const;
    void load_data_json(const json& jsBorder);

    std::function<void()> FOnRefresh;
    int FLastPos = 0;
    // The pattern for the top edge and its copies turned 90, 180 and 270
    // degrees clockwise for the right, bottom and left edges; rebuilt with
    // every change of style, pattern number or user pattern.
    QImage FCapBmpT, FCapBmpR, FCapBmpB, FCapBmpL;

private:
    // Thickness and edge copies after a change.
    void update_size();
    void changed();

    TLEDBorderStyle FLEDBorderStyle = TLEDBorderStyle::lbsNone;
    uint8_t FBorderType_Fixed = 0;
    int FBorderSize = 0;
    QString FBorderMatrixBmp = QStringLiteral("02 08 00 01 00 FF 00 00");
    QImage FUserBmp;  // the user pattern decoded and widened
    TLEDBorderDirect FBorderDirect = TLEDBorderDirect::lbdStatic;
};

}  // namespace sd
