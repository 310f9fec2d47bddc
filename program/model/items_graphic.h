#pragma once
// Picture items: pictures, GIF animations, animated words and rich texts.
// Their pages are pictures; the source picture travels as "zip_src".

#include "program/model/led_element.h"

#include <QStringList>

namespace sd {

class TLEDRes : public TLEDElement {
public:
    TLEDRes(TLEDRegion* region, TItemKind kind, const QString& name) : TLEDElement(region, kind, name) {}

    uint8_t FType_crop = 0;           // 0 stretch, 1 keep proportion, 2 crop, 3 tile (TCropType)
    std::vector<QImage> FList_bmp_src;
    TPackedBytes FStream_src;         // the source picture file

    bool isEmpt() const override { return GetpageCount() == 0 && FStream_src.empty(); }
    // Pixels of the region width the last page really uses.
    int len_valid() const;

protected:
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
    // The picture keys of both forms ("type_crop", "zip_bmp", "zip_src" / "type_item", "zip_bmp", "len_valid").
    void write_graphic_keys(json& j, bool bSend) const;
};

class TLEDGraphic : public TLEDRes {
public:
    using TLEDRes::TLEDRes;
    // Takes a picture file as the source and renders it; false when unreadable.
    virtual bool loadGraphic(const QString& path);
    const TBytes& get_graphic_src() const { return FStream_src.data(); }
};

class TLEDPic : public TLEDGraphic {
public:
    explicit TLEDPic(TLEDRegion* region) : TLEDGraphic(region, ik_graphic_pic, QStringLiteral("Pic")) {}
    double FScale_r = 1.0, FScale_g = 1.0, FScale_b = 1.0, FGamma = 1.0;

protected:
    void write_leading(json& j, bool bSend) const override;
};

class TLEDGif : public TLEDGraphic {
public:
    explicit TLEDGif(TLEDRegion* region);
    TPackedBytes FStream_adapt;    // fitted keeping proportion (crop types 1, 2)
    TPackedBytes FStream_stretch;  // stretched over the region (crop type 0)
    std::vector<int> FDelay_frame; // one common delay, or one per frame (hundredths of a second)

    bool has_animate() const override { return false; }
    bool isEmpt() const override { return TLEDRes::isEmpt() && gif_stream().empty(); }
    // The stream that matches the crop type.
    const TPackedBytes& gif_stream() const { return FType_crop != 0 ? FStream_adapt : FStream_stretch; }
    TPackedBytes& gif_stream() { return FType_crop != 0 ? FStream_adapt : FStream_stretch; }
    int frame_count() const;
    json get_data_json_ani() const override;
    int getAutoSizeSyn(bool bAutoSize) override;
    int getInterval() const override;
    bool loadGraphic(const QString& path) override;

protected:
    void write_leading(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

class TLEDAnimateWord : public TLEDGraphic {
public:
    explicit TLEDAnimateWord(TLEDRegion* region);
    int FWordMode = 0;
    TPackedBytes FDoc;  // the edited rich text, to rebuild the animation

    bool has_animate() const override { return false; }
    int getInterval() const override { return 30; }

protected:
    void write_leading(json& j, bool bSend) const override;
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

class TLEDRich : public TLEDRes {
public:
    explicit TLEDRich(TLEDRegion* region) : TLEDRes(region, ik_graphic_rich, QStringLiteral("Rich")) {}
    int FAngle = 0;
    bool FbLine = false;
    bool FbHorizontalToVertial = false;

    // Before the duration is computed for the whole program, a rich item
    // becomes a continuous move to the left with a full-width gap.
    void set_syn_ex() override;

protected:
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

}  // namespace sd
