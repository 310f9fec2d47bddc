#pragma once
// A program: what one sign shows. Regions over the screen of its group, a
// frame, play rules, the dated period, and the program document.

#include "base/json.h"
#include "program/model/led_border.h"
#include "program/model/led_region.h"
#include "program/model/render_iface.h"

#include <QDate>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sd {

class TLEDGroup;

constexpr int kScreenSideMax = 8192;

class TLEDProgram {
public:
    // Without a group the program creates (and owns) one of its own.
    explicit TLEDProgram(TLEDGroup* group = nullptr);
    ~TLEDProgram();
    TLEDProgram(const TLEDProgram&) = delete;
    TLEDProgram& operator=(const TLEDProgram&) = delete;

    QString FName = QStringLiteral("Program");
    bool FIsPreview = false;
    TLEDBorder FLEDBorder;
    bool FbRam = false;
    ILEDShow* FLEDShow = nullptr;  // not owned
    bool FIsPush = false;
    int FPushDriect = -1;
    QPoint FOldP;
    int64_t FPushTick = 0;
    int FNO = 1;
    uint8_t FPlayModel = 0;          // 0 times, 1 fixed time, 5 fixed time following the duration
    uint16_t FPlayValue_count = 1;
    uint16_t FPlayValue_fixTime = 3;
    uint16_t FTime_sync = 3;         // computed duration
    int32_t FTime_sync_ex = 0;       // seconds added to it
    uint8_t FPlayModel_ex = 0;       // program kind ("type_pro")
    bool FbPeriod = false;
    uint8_t FWeeks = 255;
    QDate FdtBegin{2000, 1, 1};
    QDate FdtEnd{2037, 12, 31};
    QStringList FListPeriod;
    bool FbAuto_adapt = false;
    std::vector<std::unique_ptr<TLEDRegion>> FListRegion;
    int FCurIndex = -1;
    TLEDGroup* FGroup = nullptr;     // not freed through (unless it is FOwnGroup)
    uint8_t FType_bk = 0;
    std::function<void(int)> FOnRegionChanged;
    std::function<void()> FOnRegionRCChanged;
    // Reason of the last failed load_data_json.
    std::string FLastError;
    // What the last load_data_json read only in part (items kept without
    // their pages), one line each, naming the region and the item; also logged.
    std::vector<std::string> FLoadWarnings;

    // --- screen (kept by the group) -----------------------------------------
    int Width() const;
    int Height() const;
    int ColorType() const;
    int Gray() const;
    void SetWidth(int v);
    void SetHeight(int v);
    void SetColorType(int v);
    void SetGray(int v);
    int getColorCount() const;
    QRect ClientRect() const;
    int ClientLeft() const;
    int ClientTop() const;
    int ClientWidth() const;
    int ClientHeight() const;
    bool isSaveRam() const { return FbRam; }

    // --- regions ------------------------------------------------------------
    void reset();
    void Clear();
    TLEDRegion* AddNewRegion();
    void delCurRegion();
    TLEDRegion* getCurRegion() const;
    void setCurRegion(int index);
    // Fits a region into the client area; true when its rectangle changed.
    bool CheckPosition(TLEDRegion* region);
    void DoAutoAdsorbAll();
    void Refresh();
    void set_background(int nType);
    void SetPreview(bool on) { FIsPreview = on; }

    // --- rules and checks ---------------------------------------------------
    int update_time_syn(bool bAutoSize);
    bool isValid() const;
    bool hasText_outRegion() const { return false; }
    bool hasText_out_size() const;
    bool has_item_empty() const;
    int checkElement_rt() const;
    bool hasElement_part() const;
    bool hasRegionIntersect() const;
    bool invalid_period() const;

    // --- document -----------------------------------------------------------
    // The editing form (bSend false) or the sending form; recomputes the duration.
    json get_data_json(bool bSend);
    json get_data_json_property();
    json get_data_json_period() const;
    // Reads a program document. On failure the program is left as it was and
    // FLastError tells why.
    bool load_data_json(const json& data);
    bool load_data_json_property(const json& jsProperty);
    void load_data_json_period(const json& jsPeriod);
    // Loaders read into a scratch program and, once it has all been read,
    // this one takes it over: the regions move here, other keeps none.
    void take_from(TLEDProgram& other);
    // Everything but the regions: screen, name, play rules, period, frame,
    // background (the frame keeps its refresh target).
    void take_settings_from(const TLEDProgram& other);

private:
    bool load_all(const json& data);
    std::unique_ptr<TLEDGroup> FOwnGroup;
};

// Fits l, t, w, h into the area (cl, ct, cw, ch): too large a side takes the
// area's size at its start, a side of 0 becomes 4, and the rectangle moves
// back inside. True when anything changed.
bool fit_rect(int& l, int& t, int& w, int& h, int cl, int ct, int cw, int ch);

}  // namespace sd
