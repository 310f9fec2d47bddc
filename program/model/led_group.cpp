/*
 * Implements a screen that owns its programs. Only the current program holds the group's display
 * surface pointer; adding, switching or deleting moves it, and every other program is set to null.
 * The geometry setters clamp their values and then push the size to the surface and refresh it.
 */
#include "program/model/led_group.h"

#include <QHashFunctions>
#include <QUuid>
#include <algorithm>

namespace sd {

TLEDGroup::TLEDGroup() {
    // The id is "P" followed by the hash of a freshly created UUID text.
    FGUID = QStringLiteral("P") + QString::number(qHash(QUuid::createUuid().toString()));
}

TLEDGroup::~TLEDGroup() { clear(); }

void TLEDGroup::refresh_show() {
    if (!FLEDShow) return;
    // The size is set before the refresh so the redraw uses it.
    FLEDShow->set_original_size(FWidth, FHeight);
    FLEDShow->refresh();
}

void TLEDGroup::SetWidth(int v) {
    FWidth = std::clamp(v, 1, kScreenSideMax);
    refresh_show();
}

void TLEDGroup::SetHeight(int v) {
    FHeight = std::clamp(v, 1, kScreenSideMax);
    refresh_show();
}

void TLEDGroup::SetColorType(int v) {
    // Values outside 0..2 become 0, so 3 gives 0, not 2.
    FColorType = uint8_t((v < 0 || v > 2) ? 0 : v);
    refresh_show();
}

void TLEDGroup::SetGray(int v) {
    FGray = uint8_t(std::clamp(v, 0, 7));
    refresh_show();
}

TLEDProgram* TLEDGroup::AddNewProgram() { return addProgram(std::make_unique<TLEDProgram>(this)); }

TLEDProgram* TLEDGroup::addProgram(std::unique_ptr<TLEDProgram> program) {
    if (!program) return nullptr;
    // The surface is moved from every program to the new one, which also becomes current.
    for (auto& p : FListProgram) p->FLEDShow = nullptr;
    program->FGroup = this;
    program->FLEDShow = FLEDShow;
    FListProgram.push_back(std::move(program));
    FCurIndex = int(FListProgram.size()) - 1;
    return FListProgram.back().get();
}

TLEDProgram* TLEDGroup::getCurProgram() const {
    if (FCurIndex < 0 || FCurIndex >= int(FListProgram.size())) return nullptr;
    return FListProgram[size_t(FCurIndex)].get();
}

void TLEDGroup::setCurProgram(int index) {
    if (index < 0 || index >= int(FListProgram.size())) return;
    // The surface is cleared before another program takes it.
    if (FLEDShow) FLEDShow->clear();
    for (auto& p : FListProgram) p->FLEDShow = nullptr;
    FCurIndex = index;
    FListProgram[size_t(index)]->FLEDShow = FLEDShow;
    if (FLEDShow) FLEDShow->refresh();
}

void TLEDGroup::delCurProgram() {
    if (FCurIndex < 0 || FCurIndex >= int(FListProgram.size())) return;
    FListProgram.erase(FListProgram.begin() + FCurIndex);
    // After erasing, the index points to the following program or the new last one; an empty list
    // gives -1, and getCurProgram then returns null.
    if (FCurIndex >= int(FListProgram.size())) FCurIndex = int(FListProgram.size()) - 1;
    if (TLEDProgram* p = getCurProgram()) p->FLEDShow = FLEDShow;
}

void TLEDGroup::clear() {
    FListProgram.clear();
    FCurIndex = -1;
}

void TLEDGroup::adaptDevChange() {
    ILEDShow* show = FLEDShow;
    // The group's and each program's surface pointers are detached while regions are refitted, so
    // no redraw happens per region; one refresh follows at the end.
    FLEDShow = nullptr;
    for (auto& p : FListProgram) {
        ILEDShow* own = p->FLEDShow;
        p->FLEDShow = nullptr;
        p->DoAutoAdsorbAll();
        p->FLEDShow = own;
    }
    FLEDShow = show;
    refresh_show();
}

}  // namespace sd
