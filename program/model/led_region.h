#pragma once
// A region (window) of a program: a rectangle in screen pixels that plays its
// items one after another.

#include "base/json.h"
#include "program/model/led_element.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace sd {

class TLEDProgram;

class TLEDRegion {
public:
    explicit TLEDRegion(TLEDProgram* program);
    ~TLEDRegion();
    TLEDRegion(const TLEDRegion&) = delete;
    TLEDRegion& operator=(const TLEDRegion&) = delete;

    QString FName = QStringLiteral("region");
    bool FbBackground = false;
    TLEDProgram* FLEDProgram = nullptr;  // owner, not freed through
    std::vector<std::unique_ptr<TLEDElement>> FListElement;
    int FCurIndex = -1;
    QImage FBmpOld;

    // --- geometry ---------------------------------------------------------
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // A side leaving the client area shrinks to what is left, then the
    // region moves back inside.
    void SetLeft(int v);
    void SetTop(int v);
    // Never below the larger of twice the thickest item border and the size
    // increment; a changed size re-renders every item.
    void SetWidth(int v);
    void SetHeight(int v);
    void set_rect_raw(int l, int t, int w, int h);
    int min_side() const;
    // (left, top, left + width - 1, top + height - 1)
    QRect bound_rect() const;
    void OnSizeChange();
    // Takes the whole client area of the program.
    void auto_adapt();

    bool isSaveRam() const { return FbRam; }
    // Copies the flag to every item.
    void set_ram(bool on);
    // n != 0: this becomes the program's only background region, combined by
    // mode n; 0 clears this region's flag.
    void set_background(int n);

    // --- items ------------------------------------------------------------
    // Appends and makes it current; the region takes ownership.
    TLEDElement* addElement(std::unique_ptr<TLEDElement> element);
    // Takes the current item out of the list (the caller gets it).
    std::unique_ptr<TLEDElement> delCurElement();
    TLEDElement* getCurElement() const;
    void setCurElement(int index);
    void clear();
    int getIndex() const;
    std::unique_ptr<TLEDElement> build_element(int kind);

    // --- rules and checks ---------------------------------------------------
    int getAutoTimeSyn(bool bAutoSize);
    bool hasElement_no_graphic() const;
    bool has_item_empty() const;
    bool hasText_out_size(int max_len) const;

    // --- document ---------------------------------------------------------
    json get_data_json(bool bSend) const;
    // Reads a region object; warnings receives a line for each item read
    // only in part.
    bool load_data_json(const json& js, std::string* err = nullptr, std::vector<std::string>* warnings = nullptr);

private:
    bool FbRam = false;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
};

}  // namespace sd
