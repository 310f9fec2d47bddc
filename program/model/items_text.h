/*
 * Declares the text item kinds as a tree over TLEDElement. TLEDTextBase holds the text attribute
 * object, the optional format template and the pages flag, and takes over the element's three
 * document hooks: the leading keys, the extra keys and the kind-specific load. Most kinds only fix
 * their kind number and name in the constructor, while the real-time, speech, countdown and sensor
 * kinds add fields and override those hooks again. The formatted kinds report no effect object, so
 * the element base's timing falls back to a fixed interval and the bare stay time.
 */
#pragma once
// Text items: plain, real-time, partial, speech and picture texts, and the
// formatted kinds (clock, countdown, temperature and humidity, sensors).

#include "program/model/led_element.h"

#include <QDateTime>
#include <optional>

namespace sd {

// Shared base of every text kind; write_text_keys is the helper its hooks use to emit the text
// keys and, when sending, the pages.
class TLEDTextBase : public TLEDElement {
public:
    // Alignment defaults to left and top unless a subclass passes its own pair.
    TLEDTextBase(TLEDRegion* region, TItemKind kind, const QString& name, const char* align_h = "left",
                 const char* align_v = "top");

    std::optional<json> FjsFormat;   // format template of formatted kinds
    bool FbRes = false;              // rendered pages travel with the item as "zip_bmp"
    json FjsText;                    // the text attribute object
    bool FbUse_interval_size = true;
    uint8_t FType_show_txt = 2;

    QString simple_text() const;
    // An item counts as empty when its plain text is empty; the element base always answers false.
    bool isEmpt() const override { return simple_text().isEmpty(); }

protected:
    void write_leading(json& j, bool bSend) const override;
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
    // The text keys of the item object and, in the sending form, the pages.
    void write_text_keys(json& j, bool bSend) const;
};

// Intermediate base for the kinds that play through an effect; it only inherits the constructors.
class TLEDText_show : public TLEDTextBase {
public:
    using TLEDTextBase::TLEDTextBase;
};

class TLEDText : public TLEDText_show {
public:
    explicit TLEDText(TLEDRegion* region) : TLEDText_show(region, ik_text, QStringLiteral("text")) {}
};

class TLEDText_realTime : public TLEDText_show {
public:
    explicit TLEDText_realTime(TLEDRegion* region) : TLEDText_show(region, ik_text_rt, QStringLiteral("RTText")) {}
    int FRamID = -1;  // "id_region_ex"

protected:
    void write_leading(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

class TLEDText_part : public TLEDText_show {
public:
    explicit TLEDText_part(TLEDRegion* region) : TLEDText_show(region, ik_text_part, QStringLiteral("PartText")) {}
};

class TLEDText_audio : public TLEDText_show {
public:
    explicit TLEDText_audio(TLEDRegion* region) : TLEDText_show(region, ik_text_audio, QStringLiteral("Audio")) {}
    // Speech settings with their defaults; get_data_json_ex and load_kind carry them to and from
    // the item object.
    int FSpeaker = 0;
    int FSpeakSpeed = 6;
    int FHintVoice = 0;
    bool FbSynchronous = false;
    int FVolume = 8;
    int FTone = 6;
    int FPlayCount = 1;

protected:
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

class TLEDText_pic : public TLEDText_show {
public:
    explicit TLEDText_pic(TLEDRegion* region);
};

// Kinds whose text is a template filled while playing; no effect object.
class TLEDText_format : public TLEDTextBase {
public:
    TLEDText_format(TLEDRegion* region, TItemKind kind, const QString& name);
    // With no effect object, the element base keeps stay handling on whenever the stay time is
    // above 0, ticks every 1000 ms, and takes the stay time as the whole duration; SetanimateType
    // stores the number but neither fetches an effect object nor re-renders.
    bool has_animate() const override { return false; }
};

class TLEDText_clock : public TLEDText_format {
public:
    explicit TLEDText_clock(TLEDRegion* region) : TLEDText_format(region, ik_text_clock, QStringLiteral("Clock")) {}
    // Seven comma-separated entries; FWeekType picks how they are used.
    QString FWeeks = QStringLiteral("日,一,二,三,四,五,六");
    int FWeekType = 0;
};

class TLEDText_timing : public TLEDText_format {
public:
    explicit TLEDText_timing(TLEDRegion* region);
    QDateTime FTargetTime;
    bool FbReserve = true;

protected:
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

class TLEDText_temp_humid : public TLEDText_format {
public:
    explicit TLEDText_temp_humid(TLEDRegion* region);
};

class TLEDText_sensor : public TLEDText_format {
public:
    // The kind defaults to ik_text_sensor, so the same constructor can serve other sensor kinds.
    explicit TLEDText_sensor(TLEDRegion* region, TItemKind kind = ik_text_sensor);
    json FjsInfo = json::array();  // the sensor description

protected:
    void write_leading(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

// Builds on the sensor kind and overrides both hooks a second time to add the template name.
class TLEDText_sensor_templet : public TLEDText_sensor {
public:
    explicit TLEDText_sensor_templet(TLEDRegion* region);
    QString FName_Templet = QStringLiteral("扬尘监测系统");

protected:
    void write_leading(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

}  // namespace sd
