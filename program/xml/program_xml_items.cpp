// Program XML files: one element per item.

#include "program/xml/program_xml.h"

#include "base/codepage.h"
#include "base/json.h"
#include "base/log.h"
#include "program/raster/bmp_pages.h"
#include "program/model/durations.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"
#include "program/model/text_attr.h"
#include "program/model/weather.h"

#include <algorithm>

namespace sd::program_xml {

namespace {

// Written in front of the text of every text kind except weather, and removed wherever it occurs
// in a text that is read.
const QString kSign = QStringLiteral("%0xsign0x%");
const QString kContentType = QStringLiteral("内容类型");

// One row per kind that has an XML form: the element name to write and, when there is one, its
// 内容类型 code both as text and as a number.
struct KindForm {
    TItemKind kind;
    const char* element;
    const char* code;  // 内容类型, nullptr when the element carries none
    int number;        // the code as a number, -1 for none
};

// Rows are searched in order in both directions. 图文 carries no code, so read_item recognises it by
// its element name.
const KindForm kForms[] = {
    {ik_text, "文本", "$01", 0x01},
    {ik_text_clock, "时钟", "$02", 0x02},
    {ik_text_timing, "倒计时", "$03", 0x03},
    {ik_text_temp_humid, "温湿度", "$04", 0x04},
    {ik_graphic_pic, "图片", "$05", 0x05},
    {ik_text_audio, "语音", "$06", 0x06},
    {ik_text_rt, "即时文本", "$08", 0x08},
    {ik_text_weather, "天气", "$09", 0x09},
    {ik_text_part, "局部文本", "$81", 0x81},
    {ik_graphic_gif, "动画", "$A5", 0xA5},
    {ik_graphic_rich, "字幕", "$F5", 0xF5},
    {ik_text_pic, "图文", nullptr, -1},
};

// nullptr means the kind has no XML form, and write_item then leaves the item out.
const KindForm* form_of(int kind) {
    for (const KindForm& f : kForms)
        if (f.kind == kind) return &f;
    return nullptr;
}

int kind_of_code(int64_t code) {
    // 0xE5 reads as a rich text, but rich texts are always written back as $F5.
    if (code == 0xE5) return ik_graphic_rich;  // older rich texts
    for (const KindForm& f : kForms)
        if (f.number == code) return f.kind;
    return -1;
}

QString num(int64_t v) { return QString::number(v); }

QByteArray to_qbytes(const TBytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

// The source a picture item carries in the file. A picture is drawn
// stretched over the item's client area into a bitmap of that size; the
// item itself keeps its own source.
TBytes file_source(const TLEDRes& item) {
    // An animation writes its source, or the gif_stream data when it has no source; it is never
    // stretched.
    if (item.FItemType == ik_graphic_gif) {
        const auto& gif = static_cast<const TLEDGif&>(item);
        return gif.FStream_src.empty() ? gif.gif_stream().data() : gif.FStream_src.data();
    }
    const TBytes& src = item.FStream_src.data();
    // Other kinds, and pictures without a source, are written as they are.
    if (item.FItemType != ik_graphic_pic || src.empty()) return src;
    const int w = item.client_width(), h = item.client_height();
    const QImage image = QImage::fromData(to_qbytes(src));
    // An unreadable picture, a client area with a side of 0 or less, or a side over kMaxPageSide
    // keeps the original source.
    if (image.isNull() || w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide) return src;
    // The picture is stretched by nearest pixel without keeping its proportions. A 64x32 picture
    // in a 128x32 client area is written as one 128x32 bitmap page.
    QImage stretched = image.size() == QSize(w, h)
                           ? image
                           : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return encode_bmp_pages({stretched});
}

// Behaves like date_attr in program_xml.cpp: the value is trimmed, and any invalid date throws and
// fails the load.
QDate read_date(const FreeNode& el, const char* name) {
    const QString v = el->GetAttribute(QString::fromUtf8(name));
    const QDate d = QDate::fromString(v.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw TXmlError(QStringLiteral("xml conversion error: '%1' is not a date (%2)").arg(v, QString::fromUtf8(name)).toStdString());
    return d;
}

int clamp_int(int64_t v, int64_t lo, int64_t hi) { return int(std::clamp(v, lo, hi)); }

void write_kind(const TLEDElement& item, int region_index, const FreeNode& region_el, const FreeNode& el) {
    switch (item.FItemType) {
    case ik_text_timing: {
        const auto& t = static_cast<const TLEDText_timing&>(item);
        el->SetAttribute(QStringLiteral("目标日期"), t.FTargetTime.date().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    }
    case ik_text_audio: {
        const auto& a = static_cast<const TLEDText_audio&>(item);
        el->SetAttribute(QStringLiteral("播报与显示同步"), a.FbSynchronous ? "1" : "0");
        el->SetAttribute(QStringLiteral("发音人"), num(a.FSpeaker));
        el->SetAttribute(QStringLiteral("语速"), num(a.FSpeakSpeed));
        el->SetAttribute(QStringLiteral("播报次数"), num(a.FPlayCount));
        el->SetAttribute(QStringLiteral("提示音"), num(a.FHintVoice));
        el->SetAttribute(QStringLiteral("音量"), num(a.FVolume));
        break;
    }
    case ik_text_rt: {
        // The real-time number belongs to the region; -1 means "the region's place".
        const auto& rt = static_cast<const TLEDText_realTime&>(item);
        // The real-time number goes on the region element, not the item's. For example FRamID -1
        // in the region at index 2 writes 3.
        region_el->SetAttribute(QStringLiteral("分区号"), num(rt.FRamID == -1 ? region_index + 1 : rt.FRamID));
        break;
    }
    case ik_text_weather: {
        const auto& w = static_cast<const TLEDText_weather&>(item);
        el->SetAttribute(QStringLiteral("CITYID"), w.FCityID);
        el->SetAttribute(QStringLiteral("CITYNAME"), w.FCityName);
        el->SetAttribute(QStringLiteral("INERVAL"), num(w.FInterval));
        el->SetAttribute(QStringLiteral("WeatherJson"), QString::fromStdString(js_dump(w.FWeatherJson)));
        // BEGINWORD is always written empty.
        el->SetAttribute(QStringLiteral("BEGINWORD"), QString());
        el->SetAttribute(QStringLiteral("data_weather"), w.FData_weather);
        break;
    }
    case ik_graphic_rich: {
        const auto& r = static_cast<const TLEDRich&>(item);
        // Stored inverted: FbLine true is written as "0", and read_kind maps "0" back to true.
        el->SetAttribute(QStringLiteral("分页方式"), r.FbLine ? "0" : "1");
        el->SetAttribute(QStringLiteral("角度"), num(r.FAngle));
        el->SetAttribute(QStringLiteral("color_bg"), num(r.FBackColor));
        break;
    }
    default:
        break;
    }
}

void read_kind(TLEDElement& item, const FreeNode& el, const FreeNode& region_el) {
    switch (item.FItemType) {
    case ik_text_timing: {
        auto& t = static_cast<TLEDText_timing&>(item);
        // Only the date comes from the file; the time of day stays as the item had it.
        t.FTargetTime = QDateTime(read_date(el, "目标日期"), t.FTargetTime.time());
        break;
    }
    case ik_text_audio: {
        auto& a = static_cast<TLEDText_audio&>(item);
        // Every audio attribute except 音量 is required and throws when missing; 音量 defaults to the
        // item's current volume.
        a.FbSynchronous = int_attr(el, "播报与显示同步") != 0;
        a.FSpeaker = clamp_int(int_attr(el, "发音人"), 0, 255);
        a.FSpeakSpeed = clamp_int(int_attr(el, "语速"), 0, 255);
        a.FPlayCount = clamp_int(int_attr(el, "播报次数"), 0, 65535);
        a.FHintVoice = clamp_int(int_attr(el, "提示音"), 0, 65535);
        a.FVolume = clamp_int(int_attr_or(el, "音量", a.FVolume), 0, 255);
        break;
    }
    case ik_text_rt: {
        auto& rt = static_cast<TLEDText_realTime&>(item);
        // A missing 分区号 reads as -1, the form write_kind turns into the region's place.
        rt.FRamID = clamp_int(int_attr_or(region_el, "分区号", -1), INT32_MIN, INT32_MAX);
        break;
    }
    case ik_text_weather: {
        auto& w = static_cast<TLEDText_weather&>(item);
        w.FCityID = el->GetAttribute(QStringLiteral("CITYID"));
        w.FCityName = el->GetAttribute(QStringLiteral("CITYNAME"));
        w.FInterval = clamp_int(int_attr(el, "INERVAL"), 0, 65535);
        if (w.FAddr.isEmpty()) w.FAddr = w.FCityName;
        w.FData_weather = el->AttributeOr(QStringLiteral("data_weather"), QString());
        // A missing, unparsable or non-object WeatherJson is applied as an empty object.
        auto settings = js_parse(el->AttributeOr(QStringLiteral("WeatherJson"), QStringLiteral("{}")).toStdString());
        w.apply_weather_json(settings && settings->is_object() ? *settings : json::object());
        // Without a stored answer the text is made again from the template.
        if (w.FData_weather.isEmpty() && !w.FCityName.isEmpty()) w.update_format();
        break;
    }
    case ik_graphic_rich: {
        auto& r = static_cast<TLEDRich&>(item);
        if (el->HasAttribute(QStringLiteral("分页方式"))) r.FbLine = int_attr(el, "分页方式") == 0;
        // The angle is folded into 0..359, so -90 reads as 270 and 450 as 90.
        if (el->HasAttribute(QStringLiteral("角度"))) r.FAngle = int(((int_attr(el, "角度") % 360) + 360) % 360);
        if (el->HasAttribute(QStringLiteral("color_bg")))
            r.FBackColor = uint32_t(std::clamp<int64_t>(int_attr(el, "color_bg"), 0, 0xFFFFFFFF));
        break;
    }
    default:
        break;
    }
}

void read_text(TLEDTextBase& t, const FreeNode& el) {
    // Size 0 means the size follows the region.
    const int64_t size = int_attr(el, "字体大小");
    if (size == 0) {
        t.FjsText["auto_size"] = 1;
    } else {
        t.FjsText.erase("auto_size");
        t.FjsText["size"] = std::clamp<int64_t>(size, 1, kFontSizeMax);
    }
    // A missing or unreadable colour keeps the item's current colour.
    const int64_t colour = int_attr_or(el, "字体颜色", js_int(t.FjsText, "color"));
    t.FjsText["color"] = std::clamp<int64_t>(colour, 0, 0xFFFFFFFF);
    QString text = el->Text();
    set_simple_text(t.FjsText, text.remove(kSign));
}

void read_picture(TLEDRes& r, const FreeNode& el) {
    QByteArray b64 = el->Text().toLatin1();
    // All whitespace is removed before a strict decode, so Base64 broken over several lines still
    // reads.
    b64.replace('\n', "").replace('\r', "").replace(' ', "").replace('\t', "");
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw TXmlError("xml conversion error: the picture of '" + r.FName.toStdString() + "' is not Base64");
    TBytes src(decoded.decoded.begin(), decoded.decoded.end());
    if (r.FItemType == ik_graphic_gif && !src.empty()) {
        auto& gif = static_cast<TLEDGif&>(r);
        const TGifInfo info = gif_info(src);
        if (info.frames > 0) {
            gif.FStream_adapt.set(src);
            gif.FStream_stretch.set(src);
            gif.FDelay_frame.clear();
            // When every frame shares one delay, a single delay is kept: delays 10, 10, 10 give
            // just 10, while 10, 20 keep both.
            const bool common = std::all_of(info.delays.begin(), info.delays.end(),
                                            [&](int d) { return d == info.delays.front(); });
            if (common && !info.delays.empty())
                gif.FDelay_frame.push_back(info.delays.front());
            else
                gif.FDelay_frame = info.delays;
        }
    }
    // An empty decoded picture leaves the item's source as it was.
    if (!src.empty()) r.FStream_src.set(std::move(src));
    // Pages that cannot be read cost the item only its pages; the region
    // reader reports it.
    const QString pages = el->AttributeOr(QStringLiteral("图片流"), QString());
    if (!pages.isEmpty()) r.get_bmp_from_data_zip(pages.toStdString());
}

}  // namespace

int64_t content_size(const TLEDElement& item) {
    // Texts are tested first and counted as the code-page length of their simple text.
    if (auto t = dynamic_cast<const TLEDTextBase*>(&item)) return int64_t(codepage_length(t->simple_text()));
    if (dynamic_cast<const TLEDRes*>(&item)) {
        const TLEDProgram* p = item.program();
        const int64_t colours = p ? p->getColorCount() : 1;
        int64_t sum = 0;
        // Each page takes ceil(w h / 8) bytes per colour: a 64x32 page with 2 colours gives 256
        // times 2, which is 512. Without a program, one colour is assumed.
        for (const QImage& page : item.pages()) sum += (int64_t(page.width()) * page.height() + 7) / 8 * colours;
        return sum;
    }
    return 0;
}

bool write_item(const TLEDElement& item, int region_index, const FreeNode& region_el, QStringList* warnings) {
    const KindForm* form = form_of(item.FItemType);
    if (!form) {
        const QString w = QStringLiteral("%1: a %2 item has no XML form and was left out")
                              .arg(item.FName, QString::fromLatin1(item_type_name(item.FItemType)));
        log_write("SaveToXML:", w);
        if (warnings) *warnings << w;
        return false;
    }
    FreeNode el = region_el->AddChild(QString::fromUtf8(form->element));
    // Only 图文 elements leave 内容类型 out.
    if (form->code) el->SetAttribute(kContentType, QString::fromLatin1(form->code));
    write_kind(item, region_index, region_el, el);
    if (auto t = dynamic_cast<const TLEDTextBase*>(&item)) {
        el->SetAttribute(QStringLiteral("字体大小"), js_flag(t->FjsText, "auto_size") ? QStringLiteral("0")
                                                                                 : num(js_int(t->FjsText, "size")));
        el->SetAttribute(QStringLiteral("字体颜色"), num(js_int(t->FjsText, "color")));
        el->SetText(item.FItemType == ik_text_weather ? t->simple_text() : kSign + t->simple_text());
    } else if (auto r = dynamic_cast<const TLEDRes*>(&item)) {
        el->SetAttribute(QStringLiteral("图片流"), QString::fromStdString(r->get_data_zip_bmp()));
        el->SetText(QString::fromLatin1(to_qbytes(file_source(*r)).toBase64()));
    }
    // The common attributes come last for every kind.
    const int effect = item.AnimateType();
    const bool fixed = item.FLEDBorder.style() == TLEDBorderStyle::lbsFixed;
    el->SetAttribute(QStringLiteral("名称"), item.FName);
    el->SetAttribute(QStringLiteral("动画方式"), num(effect));
    // The fixed border type times 16, or 0 when the style is not fixed; read_item divides by 16,
    // so type 3 is written as 48 and reads back as 3.
    el->SetAttribute(QStringLiteral("环绕方式"), num(16 * (fixed ? item.FLEDBorder.fixed_type() : 0)));
    // Written one lower; read_item adds the 1 back, and a missing value reads as 9, giving speed
    // 10.
    el->SetAttribute(QStringLiteral("移动速度"), num(int(item.FAnimateSpeed) - 1));
    // One attribute carries two values: the stay time when there is an effect (1 or more),
    // otherwise the insert size.
    el->SetAttribute(QStringLiteral("停留时间"), num(effect >= 1 ? item.FStayTime : int(item.FInsertSize)));
    el->SetAttribute(QStringLiteral("data_save"), item.FbRam ? "1" : "0");
    return true;
}

std::unique_ptr<TLEDElement> read_item(TLEDRegion& region, const FreeNode& el, const FreeNode& region_el,
                                       QString* warning) {
    auto skip = [&](const QString& why) {
        if (warning) *warning = why + QStringLiteral(" and was left out");
        return nullptr;
    };
    int kind = -1;
    // A code that is not a number throws and fails the load, while a number of no known kind only
    // skips the element.
    if (const auto code = el->TryAttribute(kContentType)) {
        kind = kind_of_code(to_int(*code, kContentType));
        if (kind < 0) return skip(QStringLiteral("its kind %1 %2 cannot be read").arg(kContentType, *code));
    } else {
        // Text pictures carry no kind code: their element names them.
        if (el->NodeName() == QString::fromUtf8(form_of(ik_text_pic)->element)) kind = ik_text_pic;
        if (kind < 0) return skip(QStringLiteral("it has no %1").arg(kContentType));
    }
    std::unique_ptr<TLEDElement> item = region.build_element(kind);
    if (!item) return skip(QStringLiteral("its kind cannot be built"));
    // Every item read from a file gets a fixed border, whatever it had before.
    item->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);

    item->FName = el->GetAttribute(QStringLiteral("名称"));
    item->SetanimateType(clamp_int(int_attr(el, "动画方式"), INT32_MIN, INT32_MAX));
    item->FLEDBorder.set_fixed_type(clamp_int(int_attr(el, "环绕方式") / 16, 0, 255));
    item->FAnimateSpeed = uint8_t(clamp_speed(int_attr_or(el, "移动速度", 9) + 1));
    const int64_t stay = int_attr(el, "停留时间");
    // Which field the stay value sets depends on the effect just set: the stay time for effects of
    // 1 or more, otherwise the insert size held to 0..100.
    if (item->AnimateType() >= 1)
        item->FStayTime = saturate_duration(stay);
    else
        item->FInsertSize = uint8_t(std::clamp<int64_t>(stay, 0, 100));
    item->FbRam = el->AttributeOr(QStringLiteral("data_save"), QString()) == QStringLiteral("1");

    if (auto t = dynamic_cast<TLEDTextBase*>(item.get())) read_text(*t, el);
    if (auto r = dynamic_cast<TLEDRes*>(item.get())) read_picture(*r, el);
    // Kind-specific attributes come last, after the text or picture has been read.
    read_kind(*item, el, region_el);
    // Unreadable pages keep the item, and this message replaces any earlier warning.
    if (item->pages_unreadable() && warning)
        *warning = QStringLiteral("its pages (图片流) cannot be read: %1; the item is kept")
                       .arg(QString::fromStdString(item->pages_error()));
    return item;
}

}  // namespace sd::program_xml
