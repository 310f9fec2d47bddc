#pragma once
// The item base: what every kind of item shown in a region has in common
// (effect, speed, stay time, border, pages), and its part of the program
// document.

#include "base/json.h"
#include "program/model/led_border.h"
#include "program/model/packed_field.h"
#include "program/model/render_iface.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sd {

class TLEDRegion;
class TLEDProgram;

// Item kinds; the number is the index into the name list of "type_item".
enum TItemKind : uint8_t {
    ik_text = 0,
    ik_text_rt,
    ik_text_part,
    ik_text_audio,
    ik_text_clock,
    ik_text_timing,
    ik_text_temp_humid,
    ik_text_weather,
    ik_graphic_pic,
    ik_graphic_gif,
    ik_animate_word,
    ik_graphic_rich,
    ik_rich_clock,
    ik_rich_timing,
    ik_rich_temp_humid,
    ik_dial,
    ik_text_pic,
    ik_text_sensor,
    ik_text_sensor_templet,
    ik_count
};

// "text", "text_rt", ... for kind numbers; "" outside the list.
const char* item_type_name(int kind);
// Kind number of a "type_item" name, -1 when unknown.
int get_type_element(std::string_view name);

constexpr uint32_t kColorRed = 0x0000FF;  // Windows colour value: red in the low byte

class TLEDElement {
public:
    TLEDElement(TLEDRegion* region, TItemKind kind, const QString& name);
    virtual ~TLEDElement();
    TLEDElement(const TLEDElement&) = delete;
    TLEDElement& operator=(const TLEDElement&) = delete;

    // --- fields -----------------------------------------------------------
    uint32_t FBackColor = 0;
    bool FbRam = false;
    QString FName;
    TLEDRegion* FRegion = nullptr;  // owner, not freed through
    TLEDBorder FLEDBorder;
    int FStayTime = 3;
    uint8_t FAnimateSpeed = 10;
    bool FbPlay_cmd = false;
    const TItemKind FItemType;
    QImage FBmpShow;
    int FCurIndex = 0;
    uint8_t FInsertSize = 0;   // gap of continuous moves, percent of the region width
    int FiLenOff = 0;          // empty pixels at the end of the last page
    int64_t FTmrPos = 0;
    int FStep = 0;
    bool FbWaiting = false;
    bool FbRTChange = false;
    bool FbAnimateRuning = false;
    bool FbFinished = false;
    std::shared_ptr<IAnimateIntf> FAnimate;

    // --- effect -----------------------------------------------------------
    int AnimateType() const { return FAnimateType; }
    // Changing the effect group resets the stay time and re-renders.
    void SetanimateType(int effect);
    // Whether the kind plays its pages through an effect object at all.
    virtual bool has_animate() const { return true; }
    bool flickers() const;

    // --- geometry ---------------------------------------------------------
    int client_width() const;
    int client_height() const;
    TLEDProgram* program() const;

    // --- pages ------------------------------------------------------------
    const std::vector<QImage>& pages() const { return FList_bmpFormat; }
    int GetpageCount() const { return int(FList_bmpFormat.size()); }
    // Replaces the rendered pages (the renderer calls this).
    void set_pages(std::vector<QImage> pages, int len_off);
    void SetpageIndex(int index);
    // Packed text of the pages as BMP files back to back ("" without pages).
    const std::string& get_data_zip_bmp() const;
    // Restores the pages from a "zip_bmp" text. When they cannot be read the
    // item has no pages, keeps the text to write it back unchanged until it
    // is given new pages, and err tells why.
    bool get_bmp_from_data_zip(std::string_view zip, std::string* err = nullptr);
    // The pages the item was read with could not be restored, and why.
    bool pages_unreadable() const { return !FPages_error.empty(); }
    const std::string& pages_error() const { return FPages_error; }
    // Why the last rendering left the item as it was ("" when it did not);
    // the readers report it.
    const std::string& render_warning() const { return FRender_warning; }
    void set_render_warning(std::string why) { FRender_warning = std::move(why); }

    // --- behaviour --------------------------------------------------------
    virtual bool isNeedStay() const;
    virtual int getInterval() const;
    virtual void buildFormat();
    virtual int getAutoSizeSyn(bool bAutoSize);
    virtual bool isEmpt() const { return false; }
    virtual void set_syn_ex() {}
    void refresh() {}

    // --- document ---------------------------------------------------------
    json get_data_json(bool bSend) const;
    // Reads an item object into this (fresh) item; false with a reason.
    bool load_data_json(const json& js, std::string* err = nullptr);
    virtual json get_data_json_ani() const;

protected:
    // Keys before and after the common keys of the item object.
    virtual void write_leading(json& j, bool bSend) const;
    virtual void get_data_json_ex(json& j, bool bSend) const {}
    // Kind keys; false with a reason when the item cannot be read.
    virtual bool load_kind(const json& js, std::string* err) { return true; }
    // Applies the "info_animate" object.
    virtual void load_animate(const json& ani);

    int FAnimateType = 1;
    std::vector<QImage> FList_bmpFormat;
    mutable TPackedBytes FZip_bmp;       // pages as packed BMP files
    mutable bool FZip_bmp_stale = false; // pages changed since FZip_bmp was made
    std::string FZip_bmp_unread;         // a "zip_bmp" text whose pages could not be read
    std::string FPages_error;            // why they could not
    std::string FRender_warning;         // why the last rendering kept the item as it was
};

// Writes the members of src into j in order, skipping keys j already has.
void merge_keys(json& j, const json& src);
// Number at key clamped into [lo, hi]; def when the key is absent.
int64_t js_clamped(const json& j, const char* key, int64_t lo, int64_t hi, int64_t def);

}  // namespace sd
