#pragma once
// The border editor embedded in the program and item pages: a switch, the
// direction of travel and the pattern, each pattern entry drawn as a small
// preview of the border it gives. The fixed patterns serve device types 2
// to 4; with user patterns the list holds the patterns of the border files.

#include "editor/editor_widgets.h"
#include "program/model/led_border.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;

namespace sd {

// A user pattern: its name and its hexadecimal pattern text.
struct TUserPattern {
    QString name;
    QString matrix;
};

// The fixed pattern numbers offered, in list order after "No Border".
const std::vector<int>& fixed_border_patterns();
// A preview of a border: the border painted round a w x h black picture.
QImage border_preview(const TLEDBorder& border, int w, int h);

class TfrmBorder : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBorder(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);

    // User pattern files (on) or the fixed patterns (off).
    void setDIYShow(bool on);
    bool DIYShow() const { return FDIY; }
    void setUserPatterns(std::vector<TUserPattern> patterns);

    // Shows a border's state.
    void show_border(const TLEDBorder& border);
    // Writes the chosen state into a border: switched off (or "No Border")
    // gives no style; a fixed pattern the fixed style with its number; a
    // user pattern the user style with its text.
    void apply_to(TLEDBorder& border) const;

    bool BorderOn() const;
    TLEDBorderDirect Direct() const;
    // The fixed pattern number (0 for none) or, with user patterns, the
    // index of the user pattern (-1 for none).
    int Style() const;

    std::function<void(TLEDBorderDirect)> FOnDirectChange;
    std::function<void(int style)> FOnStyleChange;
    std::function<void(bool on)> FOnBorderSwitch;

private:
    void fill_styles();
    void enable_lists();

    TEditorTexts FTexts;
    TLoading FLoading;
    bool FDIY = false;
    std::vector<TUserPattern> FUser;
    QCheckBox* cbBorder = nullptr;
    QComboBox* rzcbDirect = nullptr;
    QComboBox* rzcbStyle = nullptr;
};

}  // namespace sd
