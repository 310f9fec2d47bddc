#pragma once
// Items drawn from a value while playing: rich clocks, countdowns and
// temperature/humidity displays, and the dial clock. Devices get only their
// common keys; the editing form carries what is needed to rebuild them.

#include "program/model/items_graphic.h"

#include <QDateTime>
#include <QStringList>

namespace sd {

struct TRichFont {
    QString name = QStringLiteral("宋体");
    int size = 12;
    uint32_t color = kColorRed;
    bool bold = false;
};

class TLEDRich_format : public TLEDRes {
public:
    TLEDRich_format(TLEDRegion* region, TItemKind kind, const QString& name) : TLEDRes(region, kind, name) {}
    bool FIsLine = false;
    TRichFont FFont;
    QString FFront, FBehind;  // text before and after the value
    QStringList FslFormat;    // built from the formats while rendering

    bool isEmpt() const override { return false; }
    virtual void OnBuildFormat() {}

protected:
    void write_leading(json& j, bool bSend) const override;
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
    // Kind members of the "info_rich_format" object.
    virtual void write_format(json& f) const {}
    virtual void read_format(const json& f) {}
};

class TLEDRich_clock : public TLEDRich_format {
public:
    explicit TLEDRich_clock(TLEDRegion* region);
    QString FFormat_time = QStringLiteral("hh:mm:ss");
    QString FFormat_date = QStringLiteral("yyyy-MM-dd");
    QString FFormat_week = QStringLiteral(" SUN , MON ,TUES , WED ,THUR , FRI ,  SAT ");
    bool FTimeEnable = true, FDateEnable = true, FWeekEnable = true;

protected:
    void write_format(json& f) const override;
    void read_format(const json& f) override;
};

class TLEDRich_timing : public TLEDRich_format {
public:
    explicit TLEDRich_timing(TLEDRegion* region);
    bool FbReserve = true;
    QDateTime FdtTarget;
    int FUnitMax = 0;  // 0 day, 1 hour, 2 minute, 3 second
    int FUnitMin = 3;
    int FLen_unitMax = 4;
    QStringList FListUnit;
    QString FstrFormat = QStringLiteral("0天00时00分00秒");

protected:
    void write_format(json& f) const override;
    void read_format(const json& f) override;
};

class TLEDRich_temp_humid : public TLEDRich_format {
public:
    explicit TLEDRich_temp_humid(TLEDRegion* region)
        : TLEDRich_format(region, ik_rich_temp_humid, QStringLiteral("temp and Humid")) {}
    bool FTempEnable = true, FHumidEnable = true;
    QString FFormat_temp = QStringLiteral("TT℃");
    QString FFormat_humid = QStringLiteral("HH%");

protected:
    void write_format(json& f) const override;
    void read_format(const json& f) override;
};

class TLEDDial : public TLEDElement {
public:
    explicit TLEDDial(TLEDRegion* region);
    uint32_t FColor = kColorRed;

protected:
    void write_leading(json& j, bool bSend) const override;
    void get_data_json_ex(json& j, bool bSend) const override;
    bool load_kind(const json& js, std::string* err) override;
};

}  // namespace sd
