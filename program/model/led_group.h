#pragma once
// A screen: the geometry and colours shared by all the programs made for one
// sign, and the list of those programs.

#include "program/model/led_program.h"
#include "program/model/render_iface.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace sd {

class TLEDGroup {
public:
    TLEDGroup();
    ~TLEDGroup();
    TLEDGroup(const TLEDGroup&) = delete;
    TLEDGroup& operator=(const TLEDGroup&) = delete;

    ILEDShow* FLEDShow = nullptr;  // not owned; detach it before it goes away
    QString FGUID;
    QString FName = QStringLiteral("Group");
    std::vector<std::unique_ptr<TLEDProgram>> FListProgram;
    int FCurIndex = -1;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int ColorType() const { return FColorType; }
    int Gray() const { return FGray; }
    // Sizes are kept within 1..kScreenSideMax, colour types above 2 become 0,
    // the grey depth stays within 0..7; the surface is refreshed.
    void SetWidth(int v);
    void SetHeight(int v);
    void SetColorType(int v);
    void SetGray(int v);

    TLEDProgram* AddNewProgram();
    TLEDProgram* addProgram(std::unique_ptr<TLEDProgram> program);
    TLEDProgram* getCurProgram() const;
    void setCurProgram(int index);
    void delCurProgram();
    void clear();
    // Re-applies the screen to every program (re-fitting their regions).
    void adaptDevChange();

private:
    void refresh_show();
    int FWidth = 128;
    int FHeight = 32;
    uint8_t FColorType = 0;
    uint8_t FGray = 0;
};

}  // namespace sd
