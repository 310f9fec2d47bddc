/*
 * Checks the XML form of an LED program in both directions: SaveToXML and xml_bytes write it,
 * while load_program_xml_bytes, load_program_xml and loadFromXML read it back into a program owned
 * by a TLEDGroup. The main check is byte stability: a program saved, reloaded and saved again must
 * give the same bytes. The fixture clears the global item renderer around each test, so pages
 * given with set_pages are neither replaced nor re-rendered. fill builds one program holding every
 * kind that has an XML form. The other tests feed hand-written XML to check number and mode
 * encodings, defaults, warnings, and that failed imports leave the program untouched.
 */
#include "program/xml/program_xml.h"

#include "program/raster/bmp_pages.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"
#include "program/model/render_iface.h"
#include "program/model/text_attr.h"
#include "program/model/weather.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

// Placed where QString is declared so gtest finds this printer by argument lookup and shows
// failing QString values as quoted UTF-8 instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A 1 x 1 GIF with a 10/100 s frame delay.
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                      "!\xf9\x04\x00\x0a\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                      "D\x01\x00;",
                      43);

// Copies the bytes one by one, so results can be compared with what a stream holds via
// FStream_src.data().
TBytes bytes_of(const QByteArray& b) { return TBytes(b.begin(), b.end()); }

// Encodes a single-colour picture as PNG in memory through a QBuffer; used as the source stream of
// picture items, separate from their rendered pages.
QByteArray png(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// A single-colour image handed straight to set_pages as a page already rendered.
QImage page(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

template <typename T>
T* add(TLEDRegion* r, TItemKind kind, const char* name) {
    // build_element makes the item and addElement adds it to the region; the static_cast does not
    // check, so callers must pass the kind that matches T.
    auto* e = static_cast<T*>(r->addElement(r->build_element(kind)));
    e->FName = QString::fromUtf8(name);
    return e;
}

class ProgramXml : public ::testing::Test {
protected:
    // Pages stay as given: no renderer takes part in these tests.
    void SetUp() override {
        // The global renderer is saved and restored in TearDown, which gtest runs even after a
        // failed assertion, so later tests see the renderer they started with.
        saved_ = item_render();
        set_item_render(nullptr);
    }
    void TearDown() override { set_item_render(saved_); }

    static QByteArray xml_bytes(const TLEDProgram& p, QStringList* warnings = nullptr) {
        // Both the document and its byte form are dereferenced without a check, so a save that
        // returned nothing would crash the test rather than fail it.
        return *SaveToXML(p, warnings)->SaveToBytes();
    }

    // One item of every kind that has an XML form.
    static void fill(TLEDProgram& p) {
        p.SetWidth(64);
        p.SetHeight(32);
        p.SetColorType(1);
        p.SetGray(3);
        p.FName = QStringLiteral("全部种类");
        p.FNO = 7;
        p.FPlayModel = 1;
        p.FPlayValue_fixTime = 45;
        p.FPlayModel_ex = 2;
        p.FdtBegin = QDate(2024, 3, 1);
        p.FdtEnd = QDate(2024, 12, 31);
        // The round trip expects 0x9F back, that is 0x1F with 0x80 added by the writer.
        p.FWeeks = 0x1F;
        p.FListPeriod = {QStringLiteral("08:00-12:00"), QStringLiteral("13:30-18:00")};

        TLEDRegion* r1 = p.AddNewRegion();
        r1->FName = QStringLiteral("文字区");
        r1->set_rect_raw(0, 0, 32, 16);
        auto* text = add<TLEDText>(r1, ik_text, "文本1");
        // The angle brackets, ampersand and quotes make the writer escape them; the round trip
        // shows they come back unchanged.
        set_simple_text(text->FjsText, QStringLiteral("你好 <LED> & \"quotes\""));
        text->FjsText["size"] = 24;
        text->FjsText["color"] = 0xFF00;
        text->SetanimateType(0);  // continuous: the gap is written
        text->FInsertSize = 25;
        text->FAnimateSpeed = 15;
        text->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
        text->FLEDBorder.set_fixed_type(3);
        auto* autosize = add<TLEDText>(r1, ik_text, "自动");
        set_simple_text(autosize->FjsText, QStringLiteral("auto"));
        autosize->FjsText["auto_size"] = 1;
        add<TLEDText_clock>(r1, ik_text_clock, "时钟");
        auto* timing = add<TLEDText_timing>(r1, ik_text_timing, "倒计时");
        // Only the date part is checked after reloading.
        timing->FTargetTime = QDateTime(QDate(2030, 1, 2), QTime(0, 0));
        add<TLEDText_temp_humid>(r1, ik_text_temp_humid, "温湿度");
        auto* audio = add<TLEDText_audio>(r1, ik_text_audio, "语音");
        audio->FbSynchronous = true;
        audio->FSpeaker = 3;
        audio->FSpeakSpeed = 7;
        audio->FPlayCount = 2;
        audio->FHintVoice = 1;
        audio->FVolume = 9;
        add<TLEDText_part>(r1, ik_text_part, "局部");
        auto* text_pic = add<TLEDText_pic>(r1, ik_text_pic, "图文");
        set_simple_text(text_pic->FjsText, QStringLiteral("图文 text"));
        text_pic->FjsText["size"] = 12;
        text_pic->FjsText["color"] = 0xFF;
        text_pic->SetanimateType(5);
        text_pic->FStayTime = 4;

        TLEDRegion* r2 = p.AddNewRegion();
        r2->FName = QStringLiteral("图片区");
        r2->set_rect_raw(32, 0, 32, 16);
        r2->set_ram(true);
        auto* rt = add<TLEDText_realTime>(r2, ik_text_rt, "即时");
        // A -1 is set on purpose; after the round trip the test expects a different value, so the
        // stored id is not simply copied through.
        rt->FRamID = -1;
        auto* weather = add<TLEDText_weather>(r2, ik_text_weather, "天气");
        weather->FCityID = QStringLiteral("101010100");
        weather->FCityName = QStringLiteral("北京");
        weather->FInterval = 2;
        auto* pic = add<TLEDPic>(r2, ik_graphic_pic, "图片");
        // The source stream is a 4 x 2 PNG while the page is 32 x 16; what the file holds is
        // checked in PictureIsStretchedForTheFileOnly.
        pic->FStream_src.set(bytes_of(png(4, 2, qRgb(255, 0, 0))));
        pic->set_pages({page(32, 16, qRgb(255, 0, 0))}, 0);
        pic->FStayTime = 9;
        auto* gif = add<TLEDGif>(r2, ik_graphic_gif, "动画");
        gif->FStream_src.set(bytes_of(kGif));
        auto* rich = add<TLEDRich>(r2, ik_graphic_rich, "字幕");
        rich->FAngle = 90;
        rich->FbLine = true;
        rich->FBackColor = 0x123456;
        rich->set_pages({page(32, 16, qRgb(0, 255, 0)), page(32, 16, qRgb(0, 0, 255))}, 4);
    }

private:
    IItemRender* saved_ = nullptr;
};

}  // namespace

TEST_F(ProgramXml, RoundTripIsByteStableForEveryKind) {
    TLEDGroup g1, g2;
    TLEDProgram* p1 = g1.AddNewProgram();
    fill(*p1);
    QStringList warnings;
    // No warnings are expected, because every item fill adds has an XML form.
    const QByteArray first = xml_bytes(*p1, &warnings);
    EXPECT_TRUE(warnings.isEmpty());
    // The file begins with the UTF-16 little-endian byte order mark.
    EXPECT_TRUE(first.startsWith("\xFF\xFE"));

    TLEDProgram* p2 = g2.AddNewProgram();
    QString err;
    ASSERT_TRUE(load_program_xml_bytes(*p2, first, &err)) << err.toStdString();
    // Byte stability: a program read from the first save writes exactly the same bytes again.
    EXPECT_EQ(xml_bytes(*p2), first);

    // What came back.
    EXPECT_EQ(p2->FName, "全部种类");
    EXPECT_EQ(p2->FNO, 7);
    EXPECT_EQ(p2->Width(), 64);
    EXPECT_EQ(p2->ColorType(), 1);
    EXPECT_EQ(p2->Gray(), 3);
    EXPECT_EQ(p2->FPlayModel, 1);
    EXPECT_EQ(p2->FPlayValue_fixTime, 45);
    EXPECT_EQ(p2->FPlayModel_ex, 2);
    EXPECT_EQ(p2->FdtBegin, QDate(2024, 3, 1));
    EXPECT_EQ(p2->FWeeks, 0x9F);  // written with bit 7 set
    EXPECT_EQ(p2->FListPeriod, QStringList({"08:00-12:00", "13:30-18:00"}));
    ASSERT_EQ(p2->FListRegion.size(), 2u);
    const TLEDRegion& r1 = *p2->FListRegion[0];
    const TLEDRegion& r2 = *p2->FListRegion[1];
    // The counts match fill: eight items in the first region and five in the second, in the order
    // they were added.
    ASSERT_EQ(r1.FListElement.size(), 8u);
    ASSERT_EQ(r2.FListElement.size(), 5u);
    EXPECT_TRUE(r2.isSaveRam());
    const auto& text = static_cast<const TLEDText&>(*r1.FListElement[0]);
    EXPECT_EQ(text.simple_text(), "你好 <LED> & \"quotes\"");
    EXPECT_EQ(js_int(text.FjsText, "size"), 24);
    EXPECT_EQ(js_int(text.FjsText, "color"), 0xFF00);
    EXPECT_EQ(text.AnimateType(), 0);
    EXPECT_EQ(text.FInsertSize, 25);
    EXPECT_EQ(text.FAnimateSpeed, 15);
    EXPECT_EQ(text.FLEDBorder.fixed_type(), 3);
    EXPECT_TRUE(js_flag(static_cast<const TLEDText&>(*r1.FListElement[1]).FjsText, "auto_size"));
    EXPECT_EQ(static_cast<const TLEDText_timing&>(*r1.FListElement[3]).FTargetTime.date(), QDate(2030, 1, 2));
    const auto& audio = static_cast<const TLEDText_audio&>(*r1.FListElement[5]);
    EXPECT_TRUE(audio.FbSynchronous);
    EXPECT_EQ(audio.FSpeaker, 3);
    EXPECT_EQ(audio.FSpeakSpeed, 7);
    EXPECT_EQ(audio.FPlayCount, 2);
    EXPECT_EQ(audio.FHintVoice, 1);
    EXPECT_EQ(audio.FVolume, 9);
    ASSERT_EQ(r1.FListElement[7]->FItemType, ik_text_pic);
    const auto& text_pic = static_cast<const TLEDText_pic&>(*r1.FListElement[7]);
    EXPECT_EQ(text_pic.FName, "图文");
    EXPECT_EQ(text_pic.simple_text(), "图文 text");
    EXPECT_EQ(js_int(text_pic.FjsText, "size"), 12);
    EXPECT_EQ(js_int(text_pic.FjsText, "color"), 0xFF);
    EXPECT_EQ(text_pic.AnimateType(), 5);
    EXPECT_EQ(text_pic.FStayTime, 4);
    EXPECT_EQ(static_cast<const TLEDText_realTime&>(*r2.FListElement[0]).FRamID, 2);  // the region's place
    EXPECT_EQ(static_cast<const TLEDText_weather&>(*r2.FListElement[1]).FCityName, "北京");
    EXPECT_EQ(r2.FListElement[2]->FStayTime, 9);
    const auto& gif = static_cast<const TLEDGif&>(*r2.FListElement[3]);
    EXPECT_EQ(gif.FStream_src.data(), bytes_of(kGif));
    // The embedded GIF holds one frame, so one is counted after loading.
    EXPECT_EQ(gif.frame_count(), 1);
    const auto& rich = static_cast<const TLEDRich&>(*r2.FListElement[4]);
    EXPECT_EQ(rich.FAngle, 90);
    EXPECT_TRUE(rich.FbLine);
    EXPECT_EQ(rich.FBackColor, 0x123456u);
    // Two pages were given to the rich item in fill, and both survive the file.
    EXPECT_EQ(rich.GetpageCount(), 2);
}

TEST_F(ProgramXml, DefaultFileStartsWithMarkAndReloadsUnchanged) {
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    fill(*p);
    QTemporaryDir dir;
    // The file lives inside the temporary directory, which is removed with its contents when dir
    // goes out of scope.
    const QString path = dir.filePath("p.xml");
    QString err;
    ASSERT_TRUE(save_program_xml(*p, path, &err)) << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    TLEDGroup g2;
    TLEDProgram* q = g2.AddNewProgram();
    ASSERT_TRUE(load_program_xml(*q, path, &err)) << err.toStdString();
    // Reloading the saved file and saving again must reproduce the file's bytes, mark included.
    EXPECT_EQ(xml_bytes(*q), bytes);
}

TEST_F(ProgramXml, NumberPlayModeAndBorderOffsets) {
    struct Case {
        const char* attrs;
        int no, model, kind;
    };
    // The number and mode columns follow the attributes: "5" reads as 1, "3" as 3, "0" or an
    // unreadable value as 1. Numeric play modes give FPlayModel from the units digit and the kind
    // from the tens digit, with tens 1 and 2 read as kinds 2 and 1, so "21" gives 1 and 1 and "12"
    // gives 2 and 2. With word modes the flags choose the kind, and with both flags set in the
    // seventh case the result is kind 1.
    const Case cases[] = {
        {"节目号=\"5\" 播放方式=\"0\"", 1, 0, 0},
        {"节目号=\"3\" 播放方式=\"21\"", 3, 1, 1},
        {"节目号=\"x\" 播放方式=\"12\"", 1, 2, 2},  // unreadable number: 5, less 4
        {"播放方式=\"35\"", 1, 5, 3},
        {"节目号=\"0\" 播放方式=\"0\"", 1, 0, 0},  // numbers start at 1
        {"播放方式=\"循环播放\" 是否警报=\"True\"", 1, 0, 2},
        {"播放方式=\"定长播放\" 是否插播=\"1\" 是否警报=\"1\"", 1, 1, 1},
        {"播放方式=\"定长播放\" 是否定点播放=\"true\"", 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // The attributes of each case go in at %1. Every case carries 环绕方式 48 and 移动速度 4, which
        // read as fixed border type 3 and speed 5.
        const QString xml = QStringLiteral("<节目 节目名称=\"n\" 颜色=\"0\" 起始日期=\"2020-01-01\" 截至日期=\"2020-12-31\" "
                                           "播放时间=\"\" %1><分区 名称=\"r\" X=\"0\" Y=\"0\" W=\"64\" H=\"16\">"
                                           "<文本 内容类型=\"$01\" 字体大小=\"16\" 字体颜色=\"255\" 名称=\"t\" 动画方式=\"1\" "
                                           "环绕方式=\"48\" 移动速度=\"4\" 停留时间=\"5\">x</文本></分区></节目>")
                                .arg(QString::fromUtf8(c.attrs));
        TLEDGroup g;
        TLEDProgram* p = g.AddNewProgram();
        QString err;
        // Parsing and loading are separate steps here; loadFromXML takes the parsed document
        // directly.
        ASSERT_TRUE(loadFromXML(*p, parse_xml_document(xml), &err)) << err.toStdString();
        EXPECT_EQ(p->FNO, c.no);
        EXPECT_EQ(p->FPlayModel, c.model);
        EXPECT_EQ(p->FPlayModel_ex, c.kind);
        const TLEDElement& e = *p->FListRegion[0]->FListElement[0];
        EXPECT_EQ(e.FLEDBorder.fixed_type(), 3);
        EXPECT_EQ(e.FAnimateSpeed, 5);
    }
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    p->FNO = 1;
    // The saving side of the number rule: both 1 and 0 are written as "5".
    EXPECT_EQ(SaveToXML(*p)->GetAttribute("节目号"), "5");
    p->FNO = 0;
    EXPECT_EQ(SaveToXML(*p)->GetAttribute("节目号"), "5");
    p->FPlayModel_ex = 1;
    p->FPlayModel = 1;
    // Kind 1 with mode 1 writes "21", matching the second case read above.
    EXPECT_EQ(SaveToXML(*p)->GetAttribute("播放方式"), "21");
}

TEST_F(ProgramXml, HandWrittenFileLoadsIntoTheExpectedProgram) {
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<节目 节目名称=\"门口屏\" 节目号=\"6\" 颜色=\"33\" 宽度=\"96\" 高度=\"48\" 播放方式=\"10\" 播放方式值=\"3\" "
        "起始日期=\"2023-05-01\" 截至日期=\"2023-06-30\" 播放星期=\"131\" 播放时间='\"08:00 09:00\",\"20:00 21:00\"' "
        "分区个数=\"1\" 最大子项大小=\"10\" data_save=\"1\">\n"
        "  <分区 名称=\"上\" X=\"0\" Y=\"8\" W=\"96\" H=\"24\" data_save=\"0\" 分区号=\"7\">\n"
        "    <文本 内容类型=\"$01\" 字体大小=\"0\" 字体颜色=\"65280\" 名称=\"欢迎\" 动画方式=\"2\" 环绕方式=\"16\" "
        "移动速度=\"9\" 停留时间=\"6\" data_save=\"0\">%0xsign0x%欢迎光临</文本>\n"
        "    <图文 字体大小=\"16\" 字体颜色=\"255\" 名称=\"older\" 动画方式=\"1\" 环绕方式=\"0\" 移动速度=\"9\" 停留时间=\"3\">x</图文>\n"
        "    <未知 内容类型=\"$77\"/>\n"
        "    <即时文本 内容类型=\"$08\" 字体大小=\"12\" 字体颜色=\"255\" 名称=\"rt\" 动画方式=\"0\" 环绕方式=\"0\" "
        "移动速度=\"0\" 停留时间=\"50\">%0xsign0x%</即时文本>\n"
        "  </分区>\n"
        "</节目>\n");
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    // What the file does not carry stays as the program had it; the frame
    // style is cleared like the regions.
    p->FType_bk = 2;
    p->FTime_sync_ex = 7;
    p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
    p->FLEDBorder.set_fixed_type(3);
    QString err;
    QStringList warnings;
    // The XML is passed as UTF-8 without a byte order mark, next to the UTF-16 the writer
    // produces.
    ASSERT_TRUE(load_program_xml_bytes(*p, xml.toUtf8(), &err, &warnings)) << err.toStdString();
    // Only the unknown element warns; the older 图文 element is not reported.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("未知")) << warnings[0].toStdString();
    // The warning counts regions from 1.
    EXPECT_TRUE(warnings[0].contains("region 1")) << warnings[0].toStdString();
    EXPECT_EQ(p->FType_bk, 2);
    EXPECT_EQ(p->FTime_sync_ex, 7);
    // The frame style is cleared while its fixed type stays 3 from before the load.
    EXPECT_EQ(p->FLEDBorder.style(), TLEDBorderStyle::lbsNone);
    EXPECT_EQ(p->FLEDBorder.fixed_type(), 3);
    EXPECT_EQ(p->FName, "门口屏");
    // 节目号 6 reads as 2, the same offset as "5" reading as 1.
    EXPECT_EQ(p->FNO, 2);
    EXPECT_EQ(p->ColorType(), 1);
    EXPECT_EQ(p->Gray(), 2);
    EXPECT_EQ(p->Width(), 96);
    EXPECT_EQ(p->Height(), 48);
    // 播放方式 10 gives mode 0 and kind 2 by the digit rule above.
    EXPECT_EQ(p->FPlayModel, 0);
    EXPECT_EQ(p->FPlayModel_ex, 2);
    EXPECT_EQ(p->FPlayValue_count, 3);
    EXPECT_TRUE(p->FbPeriod);
    EXPECT_EQ(p->FdtEnd, QDate(2023, 6, 30));
    EXPECT_EQ(p->FWeeks, 131);
    // Each quoted pair of times separated by a space becomes one "start-end" entry, and a
    // non-empty list sets FbPeriod.
    EXPECT_EQ(p->FListPeriod, QStringList({"08:00-09:00", "20:00-21:00"}));
    EXPECT_TRUE(p->FbRam);
    ASSERT_EQ(p->FListRegion.size(), 1u);
    const TLEDRegion& r = *p->FListRegion[0];
    EXPECT_EQ(r.FName, "上");
    // The region's rectangle is inclusive: right = X + W - 1 = 0 + 96 - 1 = 95 and bottom = Y + H
    // - 1 = 8 + 24 - 1 = 31.
    EXPECT_EQ(r.bound_rect(), QRect(QPoint(0, 8), QPoint(95, 31)));
    ASSERT_EQ(r.FListElement.size(), 3u);  // the unknown kind is skipped
    EXPECT_EQ(r.FCurIndex, 0);
    const auto& t = static_cast<const TLEDText&>(*r.FListElement[0]);
    EXPECT_EQ(t.FName, "欢迎");
    // The leading %0xsign0x% marker is not kept in the text.
    EXPECT_EQ(t.simple_text(), "欢迎光临");
    // A font size of 0 in the file turns on automatic size.
    EXPECT_TRUE(js_flag(t.FjsText, "auto_size"));
    EXPECT_EQ(js_int(t.FjsText, "color"), 65280);
    EXPECT_EQ(t.AnimateType(), 2);
    EXPECT_EQ(t.FStayTime, 6);
    // The speed read is one more than written: 9 becomes 10, and 0 becomes 1 for the real-time
    // text below.
    EXPECT_EQ(t.FAnimateSpeed, 10);
    EXPECT_EQ(t.FLEDBorder.style(), TLEDBorderStyle::lbsFixed);
    // 环绕方式 16 reads as fixed type 1, as 48 read as 3 above.
    EXPECT_EQ(t.FLEDBorder.fixed_type(), 1);
    // Text pictures carry no kind code; older files name them by their element.
    ASSERT_EQ(r.FListElement[1]->FItemType, ik_text_pic);
    EXPECT_EQ(r.FListElement[1]->FName, "older");
    EXPECT_EQ(static_cast<const TLEDText_pic&>(*r.FListElement[1]).simple_text(), "x");
    const auto& rt = static_cast<const TLEDText_realTime&>(*r.FListElement[2]);
    // The real-time text takes its id from the region's 分区号, here 7.
    EXPECT_EQ(rt.FRamID, 7);
    // For real-time text, 停留时间 50 lands in FInsertSize.
    EXPECT_EQ(rt.FInsertSize, 50);
    EXPECT_EQ(rt.FAnimateSpeed, 1);
}

TEST_F(ProgramXml, FailedImportLeavesTheProgramAsItWas) {
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    fill(*p);
    // The saved bytes before the attempts; each failed import must leave them unchanged.
    const QByteArray before = xml_bytes(*p);
    const QString head = QStringLiteral("<节目 节目名称=\"n\" 颜色=\"0\" 播放方式=\"0\" 起始日期=\"2020-01-01\" "
                                        "截至日期=\"2020-12-31\" 播放时间=\"\">");
    struct Case { QString xml; const char* error; };
    const Case cases[] = {
        {head + "<分区 X=\"0\" Y=\"0\" W=\"8\" H=\"8\"/></节目>", "xml can not find the Attribute![名称]"},
        {head + "<分区 名称=\"r\" X=\"left\" Y=\"0\" W=\"8\" H=\"8\"/></节目>", "xml conversion error: 'left' is not an integer (X)"},
        {head + "<分区 名称=\"r\" X=\"0\" Y=\"0\" W=\"8\" H=\"8\"><文本 内容类型=\"$01\" 名称=\"t\" 动画方式=\"1\" "
                "环绕方式=\"0\" 停留时间=\"3\" 字体大小=\"big\"/></分区></节目>",
         "xml conversion error: 'big' is not an integer (字体大小)"},
        {"<节目 节目名称=\"n\" 颜色=\"0\" 播放方式=\"0\" 起始日期=\"2020-02-31\" 截至日期=\"2020-12-31\" 播放时间=\"\"/>",
         "not a date"},
        {"<节目 颜色=\"0\"/>", "xml can not find the Attribute![节目名称]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        QString err;
        // Each case fails somewhere after the program element has been read, yet nothing of it may
        // reach the program.
        EXPECT_FALSE(loadFromXML(*p, parse_xml_document(c.xml), &err));
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.error))) << err.toStdString();
        EXPECT_EQ(xml_bytes(*p), before);
    }
    QString err;
    // XML that does not parse fails in load_program_xml_bytes and still sets an error message.
    EXPECT_FALSE(load_program_xml_bytes(*p, "<节目><unclosed>", &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(xml_bytes(*p), before);
}

// Pages that cannot be read cost only their item's pages: the item stays,
// is written back as it was read, and the reader says which one it was.
TEST_F(ProgramXml, PagesThatCannotBeReadKeepTheItem) {
    // The picture has an unreadable 图片流, and the 备注 element is not an item kind, so it is skipped;
    // its name holds a literal %1 that no arg call fills.
    const QString xml = QStringLiteral(
        "<节目 节目名称=\"n\" 颜色=\"0\" 播放方式=\"0\" 起始日期=\"2020-01-01\" 截至日期=\"2020-12-31\" 播放时间=\"\">"
        "<分区 名称=\"r\" X=\"0\" Y=\"0\" W=\"8\" H=\"8\">"
        "<图片 内容类型=\"$05\" 名称=\"photo\" 动画方式=\"1\" 环绕方式=\"0\" 停留时间=\"3\" 图片流=\"garbage\">AAAA</图片>"
        "<备注 名称=\"note %1\"/>"
        "<文本 内容类型=\"$01\" 字体大小=\"16\" 名称=\"t\" 动画方式=\"1\" 环绕方式=\"0\" 停留时间=\"3\">x</文本>"
        "</分区></节目>");
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    QString err;
    QStringList warnings;
    ASSERT_TRUE(load_program_xml_bytes(*p, xml.toUtf8(), &err, &warnings)) << err.toStdString();
    ASSERT_EQ(p->FListRegion.size(), 1u);
    const TLEDRegion& r = *p->FListRegion[0];
    // The picture is kept with its pages marked unreadable, and the 备注 element leaves no item.
    ASSERT_EQ(r.FListElement.size(), 2u);
    EXPECT_TRUE(r.FListElement[0]->pages_unreadable());
    EXPECT_FALSE(r.FListElement[1]->pages_unreadable());
    ASSERT_EQ(warnings.size(), 2);
    // The first warning names the region, the item and the attribute that could not be read.
    for (const char* part : {"region 1", "photo", "图片流"}) EXPECT_TRUE(warnings[0].contains(part)) << warnings[0].toStdString();
    // The %1 reaches the warning unchanged, so the name is copied as it stands.
    EXPECT_TRUE(warnings[1].contains("<备注> \"note %1\"")) << warnings[1].toStdString();

    const QByteArray first = xml_bytes(*p);
    // On saving, the unreadable attribute is written back exactly as it was read.
    EXPECT_EQ(SaveToXML(*p)->SelectSingleNode("分区/图片")->GetAttribute("图片流"), "garbage");
    TLEDGroup g2;
    TLEDProgram* q = g2.AddNewProgram();
    ASSERT_TRUE(load_program_xml_bytes(*q, first, &err)) << err.toStdString();
    EXPECT_EQ(xml_bytes(*q), first);
}

TEST_F(ProgramXml, PictureIsStretchedForTheFileOnly) {
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    TLEDRegion* r = p->AddNewRegion();
    r->set_rect_raw(0, 0, 16, 8);
    auto* pic = add<TLEDPic>(r, ik_graphic_pic, "p");
    const TBytes src = bytes_of(png(4, 2, qRgb(0, 0, 255)));
    pic->FStream_src.set(src);
    FreeNode doc = SaveToXML(*p);
    // Saving does not alter the item's own source stream.
    EXPECT_EQ(pic->FStream_src.data(), src);
    // The picture element's text is base64 of the page bitmaps, which decode_bmp_pages can read
    // back.
    const QByteArray in_file = QByteArray::fromBase64(doc->SelectSingleNode("分区/图片")->Text().toLatin1());
    const auto pages = decode_bmp_pages(bytes_of(in_file));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    // The 4 x 2 source is stretched to the region's 16 x 8, and the blue bottom-right pixel shows
    // the stretch covers the whole region.
    EXPECT_EQ(pages->front().size(), QSize(16, 8));
    EXPECT_EQ(pages->front().pixel(15, 7), qRgb(0, 0, 255));
}

TEST_F(ProgramXml, KindsWithoutXmlFormAreLeftOutWithAWarning) {
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    TLEDRegion* r = p->AddNewRegion();
    r->set_rect_raw(0, 0, 32, 16);
    add<TLEDDial>(r, ik_dial, "表盘");
    auto* t = add<TLEDText>(r, ik_text, "t");
    set_simple_text(t->FjsText, "kept");
    add<TLEDAnimateWord>(r, ik_animate_word, "炫酷字");
    QStringList warnings;
    FreeNode doc = SaveToXML(*p, &warnings);
    // The dial and the animated word each give one warning, and the text item between them is
    // still written.
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains("表盘"));
    FreeNode region = doc->SelectSingleNode("分区");
    EXPECT_EQ(region->ChildCount(), 1);
    EXPECT_EQ(region->FirstChild()->NodeName(), "文本");
    // The skipped dial's name must not turn up on the region it belonged to.
    EXPECT_FALSE(region->HasAttribute("名称") && region->GetAttribute("名称") == "表盘");
}

TEST_F(ProgramXml, AutomaticFontSizeIsZeroBothWays) {
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    TLEDRegion* r = p->AddNewRegion();
    r->set_rect_raw(0, 0, 32, 16);
    auto* a = add<TLEDText>(r, ik_text, "a");
    a->FjsText["auto_size"] = 1;
    auto* b = add<TLEDText>(r, ik_text, "b");
    b->FjsText["size"] = 20;
    FreeNode doc = SaveToXML(*p);
    // Automatic size is written as font size 0, while a fixed size keeps its number.
    EXPECT_EQ(doc->SelectSingleNode("分区")->ChildNodes(0)->GetAttribute("字体大小"), "0");
    EXPECT_EQ(doc->SelectSingleNode("分区")->ChildNodes(1)->GetAttribute("字体大小"), "20");
    TLEDGroup g2;
    TLEDProgram* q = g2.AddNewProgram();
    ASSERT_TRUE(loadFromXML(*q, doc));
    const auto& qa = static_cast<const TLEDText&>(*q->FListRegion[0]->FListElement[0]);
    const auto& qb = static_cast<const TLEDText&>(*q->FListRegion[0]->FListElement[1]);
    EXPECT_TRUE(js_flag(qa.FjsText, "auto_size"));
    // Loading sets auto_size and adds no key under the spelling autosize.
    EXPECT_FALSE(qa.FjsText.contains("autosize"));
    EXPECT_FALSE(js_flag(qb.FjsText, "auto_size"));
    EXPECT_EQ(js_int(qb.FjsText, "size"), 20);
}
