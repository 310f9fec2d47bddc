/*
 * Reads and writes the JSON forms of the picture items and loads their source files from disk.
 * With bSend true the device form is written (type "graphic", the pages as "zip_bmp", and
 * "len_valid" only for effect 0); with bSend false the editing form carries the crop type, the
 * pages and the source stream. TLEDRes::load_kind reads the crop type first, then the pages, then
 * the source, and each kind runs it before or after its own keys as its stream choice requires.
 * GIF items keep three streams and pick the one to use from the crop type.
 */
#include "program/model/items_graphic.h"

#include "program/model/durations.h"
#include "program/model/led_region.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_gif.h"
#include "program/raster/raster_picture.h"

#include <QFile>
#include <algorithm>

namespace sd {

namespace {

// 64 MiB; read_file refuses larger files before reading them.
constexpr qint64 kPictureFileCap = 64 * 1024 * 1024;

// A missing key is not an error and leaves target as it was; only a present value that set_text
// rejects fails, and the message names the key when err is given.
bool read_packed(TPackedBytes& target, const json& js, const char* key, std::string* err) {
    auto it = js.find(key);
    if (it == js.end()) return true;
    if (!target.set_text(js_as_str(*it))) {
        if (err) *err = std::string(key) + " is not a packed picture stream";
        return false;
    }
    return true;
}

// False when the file can't be opened, is over the cap, or is empty.
bool read_file(const QString& path, TBytes& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kPictureFileCap) return false;
    const QByteArray raw = f.readAll();
    out.assign(raw.begin(), raw.end());
    return !out.empty();
}

}  // namespace

// --- pictures in general ------------------------------------------------------

int TLEDRes::len_valid() const {
    // When FiLenOff equals the region width the whole width counts; otherwise the offset is taken
    // off. Width 64 with FiLenOff 10 gives 54, with FiLenOff 64 gives 64. Without a region the
    // width counts as 0.
    const int w = FRegion ? FRegion->Width() : 0;
    return FiLenOff == w ? w : w - FiLenOff;
}

void TLEDRes::write_graphic_keys(json& j, bool bSend) const {
    if (bSend) {
        j["type_item"] = "graphic";
        j["zip_bmp"] = get_data_zip_bmp();
        if (AnimateType() == 0) j["len_valid"] = len_valid();
    } else {
        j["type_crop"] = int(FType_crop);
        j["zip_bmp"] = get_data_zip_bmp();
        j["zip_src"] = FStream_src.text();
    }
}

void TLEDRes::get_data_json_ex(json& j, bool bSend) const { write_graphic_keys(j, bSend); }

bool TLEDRes::load_kind(const json& js, std::string* err) {
    // Clamped to crop_stretch..crop_tile, with the current value passed as the fallback.
    FType_crop = uint8_t(js_clamped(js, "type_crop", crop_stretch, crop_tile, FType_crop));
    // Pages that cannot be read cost the item only its pages (it is marked
    // and keeps the text); the reader reports it.
    const std::string zip = js_str(js, "zip_bmp");
    // An empty "zip_bmp" skips decoding, so pages already held are kept.
    if (!zip.empty()) get_bmp_from_data_zip(zip);
    return read_packed(FStream_src, js, "zip_src", err);
}

bool TLEDGraphic::loadGraphic(const QString& path) {
    TBytes data;
    if (!read_file(path, data)) return false;
    // Only TLEDPic is reduced and colour-corrected with its scales and gamma; other graphic kinds
    // keep the file bytes as read. An empty result fails before the stored source is touched.
    if (auto* pic = dynamic_cast<TLEDPic*>(this)) {
        // Large pictures are reduced to the region and colour-corrected once, here.
        data = prepare_pic_source(data, pic->FScale_r, pic->FScale_g, pic->FScale_b, pic->FGamma, client_width(),
                                  client_height());
        if (data.empty()) return false;
    }
    // The source must be in place before buildFormat runs.
    FStream_src.set(std::move(data));
    buildFormat();
    return true;
}

void TLEDPic::write_leading(json& j, bool) const { j["type_item"] = item_type_name(ik_graphic_pic); }

// --- GIF ----------------------------------------------------------------------

TLEDGif::TLEDGif(TLEDRegion* region) : TLEDGraphic(region, ik_graphic_gif, QStringLiteral("Gif")) {
    // GIFs have no entry effect, and crop type 1 makes gif_stream() pick the adapted stream.
    FAnimate.reset();
    FType_crop = 1;
}

// Counts frames in the stream that matches the current crop type.
int TLEDGif::frame_count() const { return gif_info(gif_stream().data()).frames; }

json TLEDGif::get_data_json_ani() const {
    json a = json::object();
    a["model_gif"] = FStayTime;
    return a;
}

void TLEDGif::write_leading(json& j, bool bSend) const {
    // The device form only flags the item as a GIF; the editing form names its kind. Both carry
    // the delays and the crop-matching stream.
    if (bSend)
        j["isGif"] = 1;
    else
        j["type_item"] = item_type_name(ik_graphic_gif);
    j["delay_frame"] = FDelay_frame;
    j["zip_gif"] = gif_stream().text();
}

bool TLEDGif::load_kind(const json& js, std::string* err) {
    if (!TLEDRes::load_kind(js, err)) return false;
    auto it = js.find("delay_frame");
    // Delays are replaced only when the key holds an array; each value is clamped to 0..65535, and
    // an empty array clears them.
    if (it != js.end() && it->is_array()) {
        FDelay_frame.clear();
        for (const json& v : *it) FDelay_frame.push_back(int(std::clamp<int64_t>(js_as_int(v), 0, 65535)));
    }
    // The crop type is known by now, so the stream lands where the writer took it from.
    return read_packed(gif_stream(), js, "zip_gif", err);
}

// Seconds the GIF plays once. One common delay: 5 hundredths x 40 frames / 100 = 2 s. Several
// delays: their sum, with 0 counted as 10, over 100. No delays: stay time in tenths per frame, 2 x
// 40 / 10 = 8 s, or 3 tenths each when the stay time isn't positive (40 frames give 12 s).
int TLEDGif::getAutoSizeSyn(bool) {
    const int64_t frames = frame_count();
    if (FDelay_frame.size() == 1) return saturate_duration(int64_t(FDelay_frame[0]) * frames / 100);
    if (FDelay_frame.size() > 1) {
        int64_t sum = 0;
        for (int v : FDelay_frame) sum += v == 0 ? 10 : v;
        return saturate_duration(sum / 100);
    }
    if (FStayTime <= 0) return saturate_duration(frames * 3 / 10);
    return saturate_duration(int64_t(FStayTime) * frames / 10);
}

// Stay time 3 gives 30 ms; a stay time of 0 or less gives 10 ms.
int TLEDGif::getInterval() const { return FStayTime > 0 ? FStayTime * 10 : 10; }

bool TLEDGif::loadGraphic(const QString& path) {
    TBytes data;
    if (!read_file(path, data)) return false;
    const TGifInfo info = gif_info(data);
    // A file without frames is rejected before any stream changes.
    if (info.frames == 0) return false;
    // Resized in-process to the region: scaled to fit, and stretched.
    auto streams = gif_streams_for_region(data, client_width(), client_height());
    if (streams) {
        FStream_src.set(std::move(streams->source));
        FStream_adapt.set(std::move(streams->adapt));
        FStream_stretch.set(std::move(streams->stretch));
    } else {
        FStream_src.set(data);
        FStream_adapt.set(data);
        FStream_stretch.set(std::move(data));
    }
    FDelay_frame.clear();
    // all_of is true on an empty list, but the empty check below then leaves the delays empty.
    // Equal delays collapse into one entry.
    const bool common = std::all_of(info.delays.begin(), info.delays.end(),
                                    [&](int d) { return d == info.delays.front(); });
    if (!info.delays.empty()) {
        if (common)
            FDelay_frame.push_back(info.delays.front());
        else
            FDelay_frame = info.delays;
    }
    buildFormat();
    return true;
}

// --- animated words -----------------------------------------------------------

TLEDAnimateWord::TLEDAnimateWord(TLEDRegion* region)
    : TLEDGraphic(region, ik_animate_word, QStringLiteral("AnimateWord")) {
    // Animated words have no entry effect.
    FAnimate.reset();
}

void TLEDAnimateWord::write_leading(json& j, bool bSend) const {
    // The device form gets no leading keys from this kind.
    if (!bSend) j["type_item"] = item_type_name(ik_animate_word);
}

void TLEDAnimateWord::get_data_json_ex(json& j, bool bSend) const {
    write_graphic_keys(j, bSend);
    if (!bSend) {
        j["mode_word"] = FWordMode;
        j["zip_doc"] = FDoc.text();
    }
}

bool TLEDAnimateWord::load_kind(const json& js, std::string* err) {
    if (!TLEDRes::load_kind(js, err)) return false;
    // Mode is clamped to 0..255.
    FWordMode = int(js_clamped(js, "mode_word", 0, 255, FWordMode));
    return read_packed(FDoc, js, "zip_doc", err);
}

// --- rich text ----------------------------------------------------------------

void TLEDRich::set_syn_ex() {
    // Computed before the fields change: true when the current effect's group differs from effect
    // 0's or the insert size isn't 100. The stay time is cleared only on a group change, and
    // buildFormat runs only when something changed.
    const bool changed = effect_group(AnimateType()) != effect_group(0) || FInsertSize != 100;
    if (effect_group(AnimateType()) != effect_group(0)) FStayTime = 0;
    FAnimateType = 0;
    FInsertSize = 100;
    // Without a registry FAnimate keeps its previous effect object.
    if (IEffectRegistry* reg = effect_registry()) FAnimate = reg->GetIntfByNO(0);
    if (changed) buildFormat();
}

void TLEDRich::get_data_json_ex(json& j, bool bSend) const {
    write_graphic_keys(j, bSend);
    // "info_rich" is written only in the editing form.
    if (!bSend) {
        j["type_item"] = item_type_name(ik_graphic_rich);
        json r = json::object();
        r["isline"] = FbLine ? 1 : 0;
        r["angle"] = FAngle;
        r["color_bg"] = FBackColor;
        j["info_rich"] = std::move(r);
    }
}

bool TLEDRich::load_kind(const json& js, std::string* err) {
    auto it = js.find("info_rich");
    // Unlike the other kinds, a rich item fails to load without "info_rich", and it is read before
    // the pages.
    if (it == js.end() || !it->is_object()) {
        if (err) *err = "rich item without an info_rich object";
        return false;
    }
    FbLine = js_flag(*it, "isline");
    // Brought into 0..359 even for negative input: -90 gives -90 % 360 = -90, +360 = 270; 450
    // gives 90.
    FAngle = int(((js_int(*it, "angle") % 360) + 360) % 360);
    FBackColor = uint32_t(js_clamped(*it, "color_bg", 0, 0xFFFFFFFF, FBackColor));
    return TLEDRes::load_kind(js, err);
}

}  // namespace sd
