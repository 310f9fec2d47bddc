/*
 * Implements a program on a screen. Size and colour are read from and written to the group, and a
 * program built without one creates and owns a private group. The client area is the screen minus
 * the border on each side. Regions are kept in a list with a current index and are fitted into
 * that client area. The program's play time is derived from the longest region time.
 */
#include "program/model/led_program.h"

#include "program/model/durations.h"
#include "program/model/led_group.h"
#include "program/model/program_settings.h"

#include <algorithm>

namespace sd {

TLEDProgram::TLEDProgram(TLEDGroup* group) : FGroup(group) {
    // A standalone program owns a private group, so the geometry calls always have a group to use.
    if (!FGroup) {
        FOwnGroup = std::make_unique<TLEDGroup>();
        FGroup = FOwnGroup.get();
    }
    // Any border change redraws the program's surface.
    FLEDBorder.FOnRefresh = [this] { Refresh(); };
}

TLEDProgram::~TLEDProgram() {
    // Regions go first: they may still look at the program while freed.
    FListRegion.clear();
}

int TLEDProgram::Width() const { return FGroup->Width(); }
int TLEDProgram::Height() const { return FGroup->Height(); }
int TLEDProgram::ColorType() const { return FGroup->ColorType(); }
int TLEDProgram::Gray() const { return FGroup->Gray(); }
void TLEDProgram::SetWidth(int v) { FGroup->SetWidth(v); }
void TLEDProgram::SetHeight(int v) { FGroup->SetHeight(v); }
void TLEDProgram::SetColorType(int v) { FGroup->SetColorType(v); }
void TLEDProgram::SetGray(int v) { FGroup->SetGray(v); }
// Example: colour type 2 with grey depth 7 gives 3 × 8 = 24.
int TLEDProgram::getColorCount() const { return (ColorType() + 1) * (Gray() + 1); }

int TLEDProgram::ClientLeft() const { return FLEDBorder.size(); }
int TLEDProgram::ClientTop() const { return FLEDBorder.size(); }
int TLEDProgram::ClientWidth() const { return std::max(0, Width() - 2 * FLEDBorder.size()); }
int TLEDProgram::ClientHeight() const { return std::max(0, Height() - 2 * FLEDBorder.size()); }
QRect TLEDProgram::ClientRect() const { return QRect(ClientLeft(), ClientTop(), ClientWidth(), ClientHeight()); }

void TLEDProgram::reset() {
    // Clear runs first; it empties the regions and periods and drops the border.
    Clear();
    FName = QStringLiteral("Program");
    FbRam = false;
    FNO = 1;
    FPlayModel = 0;
    FPlayValue_count = 1;
    FPlayValue_fixTime = 3;
    FTime_sync = 3;
    FTime_sync_ex = 0;
    FPlayModel_ex = 0;
    FbPeriod = false;
    FWeeks = 255;
    FdtBegin = QDate(2000, 1, 1);
    FdtEnd = QDate(2037, 12, 31);
    FbAuto_adapt = false;
    FType_bk = 0;
}

void TLEDProgram::take_settings_from(const TLEDProgram& o) {
    // These setters write to the shared group, so they change every program of that group.
    SetWidth(o.Width());
    SetHeight(o.Height());
    SetColorType(o.ColorType());
    SetGray(o.Gray());
    FName = o.FName;
    // The program's own callback is kept, because the copied border would carry o's callback,
    // which captures o.
    auto refresh = std::move(FLEDBorder.FOnRefresh);
    FLEDBorder = o.FLEDBorder;
    FLEDBorder.FOnRefresh = std::move(refresh);
    FbRam = o.FbRam;
    FNO = o.FNO;
    FPlayModel = o.FPlayModel;
    FPlayValue_count = o.FPlayValue_count;
    FPlayValue_fixTime = o.FPlayValue_fixTime;
    FTime_sync = o.FTime_sync;
    FTime_sync_ex = o.FTime_sync_ex;
    FPlayModel_ex = o.FPlayModel_ex;
    FbPeriod = o.FbPeriod;
    FWeeks = o.FWeeks;
    FdtBegin = o.FdtBegin;
    FdtEnd = o.FdtEnd;
    FListPeriod = o.FListPeriod;
    FbAuto_adapt = o.FbAuto_adapt;
    FType_bk = o.FType_bk;
}

void TLEDProgram::take_from(TLEDProgram& o) {
    take_settings_from(o);
    FListRegion = std::move(o.FListRegion);
    o.FListRegion.clear();
    FLoadWarnings = std::move(o.FLoadWarnings);
    // The moved regions are pointed back at their new owner.
    for (auto& r : FListRegion) r->FLEDProgram = this;
    FCurIndex = o.FCurIndex;
    o.FCurIndex = -1;
}

void TLEDProgram::Clear() {
    FListRegion.clear();
    FCurIndex = -1;
    FListPeriod.clear();
    // set_style calls changed, which runs Refresh through the border callback.
    FLEDBorder.set_style(TLEDBorderStyle::lbsNone);
}

TLEDRegion* TLEDProgram::AddNewRegion() {
    FListRegion.push_back(std::make_unique<TLEDRegion>(this));
    FCurIndex = int(FListRegion.size()) - 1;
    return FListRegion.back().get();
}

void TLEDProgram::delCurRegion() {
    if (FCurIndex < 0 || FCurIndex >= int(FListRegion.size())) return;
    FListRegion.erase(FListRegion.begin() + FCurIndex);
    if (FCurIndex >= int(FListRegion.size())) FCurIndex = int(FListRegion.size()) - 1;
    Refresh();
}

TLEDRegion* TLEDProgram::getCurRegion() const {
    if (FCurIndex < 0 || FCurIndex >= int(FListRegion.size())) return nullptr;
    return FListRegion[size_t(FCurIndex)].get();
}

void TLEDProgram::setCurRegion(int index) {
    if (index >= 0 && index < int(FListRegion.size())) FCurIndex = index;
}

void TLEDProgram::Refresh() {
    if (FLEDShow) FLEDShow->refresh();
}

// Fits each axis separately, the vertical axis first. A side longer than the client is cut to the
// client length at its start, a side of 0 becomes 4, and the position is then pushed inside.
// Example with client 0..128: width 200 becomes 0,128, and position 120 with width 20 becomes 108.
// The return value tells whether anything moved.
bool fit_rect(int& l, int& t, int& w, int& h, int cl, int ct, int cw, int ch) {
    const int l0 = l, t0 = t, w0 = w, h0 = h;
    auto fit = [](int& pos, int& side, int start, int length) {
        if (side > length) {
            pos = start;
            side = length;
        }
        if (side == 0) side = 4;
        if (pos < start) {
            pos = start;
        } else if (int64_t(pos) + side > int64_t(start) + length) {
            pos = start + length - side;
        }
    };
    fit(t, h, ct, ch);
    fit(l, w, cl, cw);
    return l != l0 || t != t0 || w != w0 || h != h0;
}

bool TLEDProgram::CheckPosition(TLEDRegion* region) {
    // In preview mode regions are never moved.
    if (FIsPreview || !region) return false;
    int l = region->Left(), t = region->Top(), w = region->Width(), h = region->Height();
    if (!fit_rect(l, t, w, h, ClientLeft(), ClientTop(), ClientWidth(), ClientHeight())) return false;
    region->set_rect_raw(l, t, w, h);
    return true;
}

void TLEDProgram::DoAutoAdsorbAll() {
    {
        // The guard covers only the loop, so the callback runs after loading ends.
        TLoadingGuard guard(FLEDShow);
        for (auto& r : FListRegion) {
            // Auto-adapt refits each region; otherwise only regions that were pushed get a
            // size-change call.
            if (FbAuto_adapt) {
                r->auto_adapt();
            } else if (CheckPosition(r.get())) {
                r->OnSizeChange();
            }
        }
    }
    if (FOnRegionRCChanged) FOnRegionRCChanged();
}

void TLEDProgram::set_background(int nType) {
    if (TLEDRegion* r = getCurRegion()) r->set_background(nType);
}

int TLEDProgram::update_time_syn(bool bAutoSize) {
    int computed = 0;
    for (auto& r : FListRegion) computed = std::max(computed, r->getAutoTimeSyn(bAutoSize));
    // The longest region time is saturated and then stored in 16 bits.
    FTime_sync = uint16_t(saturate_duration(computed));
    // An extra time that would make the sum negative is reset to 0.
    if (int64_t(FTime_sync) + FTime_sync_ex < 0) FTime_sync_ex = 0;
    const int result = saturate_duration(int64_t(FTime_sync) + FTime_sync_ex);
    // Play model 5 mirrors the result into its fixed time.
    if (FPlayModel == 5) FPlayValue_fixTime = uint16_t(result);
    return result;
}

}  // namespace sd
