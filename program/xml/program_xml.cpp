// Program XML files: the program and region levels.

#include "program/xml/program_xml.h"

#include "base/log.h"
#include "program/model/durations.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"

#include <algorithm>

namespace sd {

namespace {

// Element names of the file. SaveToXML builds the root as kRoot with one kRegion child per region,
// while read_program takes every named child of the root as a region whatever its name.
const QString kRoot = QStringLiteral("节目");
const QString kRegion = QStringLiteral("分区");
// Both dates of a program are written and read in this form only; a date in any other form makes
// date_attr throw, and the whole load fails.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString num(int64_t v) { return QString::number(v); }

// 播放方式 = 10 k + play model, with k = 2 for insert programs (kind 1) and 1
// for alarm programs (kind 2); other kinds as they are.
int kind_code(int kind) { return kind == 1 ? 2 : (kind == 2 ? 1 : kind); }

// The value is trimmed before parsing; an invalid date throws TXmlError, which loadFromXML turns
// into a failed load that leaves the program as it was.
QDate date_attr(const FreeNode& n, const char* name) {
    const QString v = n->GetAttribute(QString::fromUtf8(name));
    const QDate d = QDate::fromString(v.trimmed(), kDateFormat);
    if (!d.isValid())
        throw TXmlError(QStringLiteral("xml conversion error: '%1' is not a date (%2)").arg(v, QString::fromUtf8(name)).toStdString());
    return d;
}

// A missing attribute reads as false. "true" in any letter case is true, and so is an integer
// other than 0. For example "TRUE" and "2" give true, while "0" and "yes" give false.
bool bool_attr(const FreeNode& n, const char* name) {
    const auto v = n->TryAttribute(QString::fromUtf8(name));
    if (!v) return false;
    const QString t = v->trimmed();
    if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    bool ok = false;
    const long long i = t.toLongLong(&ok);
    return ok && i != 0;
}

// "\"08:00 12:00\",\"13:00 18:00\"": spaces stand for the dashes of the windows.
QString periods_text(const QStringList& windows) {
    // Quotes inside a window are dropped and its dashes become spaces, so "08:00-12:00" is written
    // as "08:00 12:00" in quotes.
    QStringList parts;
    for (QString w : windows) parts << u'"' + w.remove(u'"').replace(u'-', u' ') + u'"';
    return parts.join(u',');
}

// The inverse of periods_text: spaces turn back into dashes, quotes go, and empty pieces are
// skipped. So "\"08:00 12:00\",\"13:00 18:00\"" gives 08:00-12:00 and 13:00-18:00.
QStringList periods_from_text(QString text) {
    text.replace(u' ', u'-').remove(u'"');
    return text.split(u',', Qt::SkipEmptyParts);
}

void read_region(TLEDProgram& program, const FreeNode& el, QStringList& warnings) {
    // Taken before AddNewRegion, so the first region is numbered 1; the number is used only in
    // warnings.
    const int region_no = int(program.FListRegion.size()) + 1;
    TLEDRegion* r = program.AddNewRegion();
    r->FName = el->GetAttribute(QStringLiteral("名称"));
    // X and Y are only narrowed to int, while W and H are held to 0..kScreenSideMax. A missing or
    // non-numeric value throws through int_attr.
    const int x = int(std::clamp<int64_t>(program_xml::int_attr(el, "X"), INT32_MIN, INT32_MAX));
    const int y = int(std::clamp<int64_t>(program_xml::int_attr(el, "Y"), INT32_MIN, INT32_MAX));
    const int w = int(std::clamp<int64_t>(program_xml::int_attr(el, "W"), 0, kScreenSideMax));
    const int h = int(std::clamp<int64_t>(program_xml::int_attr(el, "H"), 0, kScreenSideMax));
    r->SetLeft(x);
    r->SetTop(y);
    r->SetWidth(w);
    r->SetHeight(h);
    // Only the exact value "1" marks the region as kept in RAM; a missing attribute reads as "".
    r->set_ram(el->AttributeOr(QStringLiteral("data_save"), "") == QStringLiteral("1"));
    int element_no = 0;
    for (int i = 0; i < el->ChildCount(); ++i) {
        FreeNode child = el->ChildNodes(i);
        if (child->NodeName().isEmpty()) continue;  // text between elements
        // Counts every named child, including those left out, so a warning's element number
        // matches the element's place in the file.
        ++element_no;
        QString warning;
        // Three outcomes: nullptr with a warning (unknown kind, left out), an item with or without
        // a warning (pages unreadable), or a TXmlError that ends the whole load.
        std::unique_ptr<TLEDElement> item = program_xml::read_item(*r, child, el, &warning);
        auto report = [&](const QString& why) {
            // One pass over all values, so a name holding "%1" stays as it is.
            const QString name = child->AttributeOr(QStringLiteral("名称"), QString());
            warnings << QStringLiteral("region %1 \"%2\", element %3 <%4>%5: %6")
                            .arg(QString::number(region_no), r->FName, QString::number(element_no),
                                 child->NodeName(), name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name),
                                 why);
        };
        if (!warning.isEmpty()) report(warning);
        if (!item) continue;
        // The region takes ownership here. A render warning left by buildFormat is reported like a
        // read warning, and the item stays in the region.
        TLEDElement* e = r->addElement(std::move(item));
        e->buildFormat();
        if (!e->render_warning().empty()) report(QString::fromStdString(e->render_warning()));
    }
    // The first element becomes current, but only when at least one element was read.
    if (!r->FListElement.empty()) r->setCurElement(0);
    // Item borders raise the smallest size; the rectangle stays on the screen.
    r->SetWidth(r->Width());
    r->SetHeight(r->Height());
    if (program.CheckPosition(r)) r->OnSizeChange();
}

void read_program(TLEDProgram& p, const FreeNode& root, QStringList& warnings) {
    // Any regions the program already held are dropped, so the file's regions are the only ones
    // afterwards.
    p.Clear();
    p.FName = root->GetAttribute(QStringLiteral("节目名称"));
    // A missing or unreadable number defaults to 5, which reads as program 1. For example 7 reads
    // as 3, 3 stays 3, and 0 or -2 become 1.
    int64_t no = program_xml::int_attr_or(root, "节目号", 5);
    if (no > 4) no -= 4;
    // Program numbers start at 1; a smaller one could not be written back
    // (the file stores the number plus 4, and 1 to 4 read as themselves).
    if (no < 1) no = 1;
    p.FNO = int(std::clamp<int64_t>(no, INT32_MIN, INT32_MAX));

    // This attribute is required. Its low four bits give the colour type and the rest the gray
    // level, capped at 7: 35 gives type 3 and gray 2, 200 gives type 8 and gray 7, and a negative
    // value gives 0 and 0.
    const int64_t colour = program_xml::int_attr(root, "颜色");
    p.SetColorType(colour < 0 ? 0 : int(colour % 16));
    p.SetGray(colour < 0 ? 0 : int(std::min<int64_t>(colour / 16, 7)));
    // A missing or unreadable size keeps the program's current one; either way the result is held
    // to 1..kScreenSideMax.
    const int64_t w = program_xml::int_attr_or(root, "宽度", p.Width());
    const int64_t h = program_xml::int_attr_or(root, "高度", p.Height());
    p.SetWidth(int(std::clamp<int64_t>(w, 1, kScreenSideMax)));
    p.SetHeight(int(std::clamp<int64_t>(h, 1, kScreenSideMax)));

    const QString mode = root->GetAttribute(QStringLiteral("播放方式")).trimmed();
    if (mode == QStringLiteral("循环播放") || mode == QStringLiteral("定长播放")) {
        // The older text form names the model and keeps the kind in flags.
        p.FPlayModel = mode == QStringLiteral("循环播放") ? 0 : 1;
        // When several flags are set, insert wins over alarm, and alarm wins over fixed-point.
        p.FPlayModel_ex = bool_attr(root, "是否插播") ? 1 : bool_attr(root, "是否警报") ? 2 : bool_attr(root, "是否定点播放") ? 3 : 0;
    } else {
        // In the numeric form the ones digit is the play model and the tens the kind, decoded as
        // the inverse of kind_code. 21 gives model 1 and kind 1 (insert), 12 gives model 2 and
        // kind 2 (alarm), and 35 gives model 5 and kind 3.
        const int64_t v = program_xml::to_int(mode, QStringLiteral("播放方式"));
        if (v < 0) throw TXmlError("xml conversion error: 播放方式 " + mode.toStdString() + " is negative");
        p.FPlayModel = uint8_t(v % 10);
        const int64_t k = v / 10;
        p.FPlayModel_ex = uint8_t(k == 2 ? 1 : (k == 1 ? 2 : std::min<int64_t>(k, 255)));
    }
    // The value is stored only for model 0 (a count) or model 1 (a fixed time); for other models
    // it is read and dropped.
    if (root->HasAttribute(QStringLiteral("播放方式值"))) {
        const uint16_t value = uint16_t(saturate_duration(program_xml::int_attr(root, "播放方式值")));
        if (p.FPlayModel == 0) p.FPlayValue_count = value;
        if (p.FPlayModel == 1) p.FPlayValue_fixTime = value;
    }

    // Every program read from a file has its period switched on.
    p.FbPeriod = true;
    p.FdtBegin = date_attr(root, "起始日期");
    p.FdtEnd = date_attr(root, "截至日期");
    // A missing value, or one outside 0..255, means 255. Saved files always carry bit 7, because
    // SaveToXML ORs in 128.
    const int64_t weeks = program_xml::int_attr_or(root, "播放星期", 255);
    p.FWeeks = uint8_t(weeks >= 0 && weeks <= 255 ? weeks : 255);
    p.FListPeriod = periods_from_text(root->GetAttribute(QStringLiteral("播放时间")));
    p.FbRam = root->AttributeOr(QStringLiteral("data_save"), "") == QStringLiteral("1");

    // Regions are read in file order, each appended to the program by read_region.
    for (int i = 0; i < root->ChildCount(); ++i) {
        FreeNode child = root->ChildNodes(i);
        if (!child->NodeName().isEmpty()) read_region(p, child, warnings);
    }
}

}  // namespace

namespace program_xml {

int64_t to_int(const QString& value, const QString& what) {
    // Surrounding spaces are ignored, and an empty value fails. For example "$1F" gives 31 and
    // "42" gives 42. Decimal accepts a sign, but a sign after "$" is refused explicitly.
    const QString t = value.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok || t.startsWith(QStringLiteral("$-")) || t.startsWith(QStringLiteral("$+")))
        throw TXmlError(QStringLiteral("xml conversion error: '%1' is not an integer (%2)").arg(value, what).toStdString());
    return v;
}

int64_t int_attr(const FreeNode& n, const char* name) {
    const QString key = QString::fromUtf8(name);
    // The attribute name doubles as the "what" of the conversion message.
    return to_int(n->GetAttribute(key), key);
}

int64_t int_attr_or(const FreeNode& n, const char* name, int64_t def) {
    const auto v = n->TryAttribute(QString::fromUtf8(name));
    if (!v) return def;
    try {
        // The message is thrown away here, so no name is passed.
        return to_int(*v, QString());
    } catch (const TXmlError&) {
        return def;
    }
}

}  // namespace program_xml

FreeNode SaveToXML(const TLEDProgram& p, QStringList* warnings) {
    FreeNode root = new_xml_document(kRoot);
    root->SetAttribute(QStringLiteral("节目名称"), p.FName);
    // The inverse of read_program's minus 4, with numbers below 1 written as 1: FNO 3 is written
    // as 7 and reads back as 3.
    root->SetAttribute(QStringLiteral("节目号"), num(std::max<int64_t>(p.FNO, 1) + 4));
    // Type in the low four bits and gray above them: type 3 with gray 2 gives 35.
    root->SetAttribute(QStringLiteral("颜色"), num(p.ColorType() + 16 * p.Gray()));
    root->SetAttribute(QStringLiteral("宽度"), num(p.Width()));
    root->SetAttribute(QStringLiteral("高度"), num(p.Height()));
    // For example an insert program (kind 1) on model 1 is written as 21.
    root->SetAttribute(QStringLiteral("播放方式"), num(10 * kind_code(p.FPlayModel_ex) + p.FPlayModel));
    if (p.FPlayModel == 0) root->SetAttribute(QStringLiteral("播放方式值"), num(p.FPlayValue_count));
    if (p.FPlayModel == 1) root->SetAttribute(QStringLiteral("播放方式值"), num(p.FPlayValue_fixTime));
    root->SetAttribute(QStringLiteral("起始日期"), p.FdtBegin.toString(kDateFormat));
    root->SetAttribute(QStringLiteral("截至日期"), p.FdtEnd.toString(kDateFormat));
    // Bit 7 is always set, so a saved value is at least 128.
    root->SetAttribute(QStringLiteral("播放星期"), num(p.FWeeks | 128));
    root->SetAttribute(QStringLiteral("播放时间"), periods_text(p.FListPeriod));
    root->SetAttribute(QStringLiteral("分区个数"), num(int64_t(p.FListRegion.size())));
    // The largest content_size over every item of every region; 0 when there are no items.
    int64_t largest = 0;
    for (const auto& r : p.FListRegion)
        for (const auto& e : r->FListElement) largest = std::max(largest, program_xml::content_size(*e));
    root->SetAttribute(QStringLiteral("最大子项大小"), num(largest));
    root->SetAttribute(QStringLiteral("data_save"), p.FbRam ? "1" : "0");

    // The region's place counted from 0. Real-time items write it plus 1 when their number is -1.
    int index = 0;
    for (const auto& r : p.FListRegion) {
        FreeNode el = root->AddChild(kRegion);
        el->SetAttribute(QStringLiteral("名称"), r->FName);
        el->SetAttribute(QStringLiteral("X"), num(r->Left()));
        el->SetAttribute(QStringLiteral("Y"), num(r->Top()));
        el->SetAttribute(QStringLiteral("W"), num(r->Width()));
        el->SetAttribute(QStringLiteral("H"), num(r->Height()));
        el->SetAttribute(QStringLiteral("data_save"), r->isSaveRam() ? "1" : "0");
        // write_item leaves out kinds that have no XML form and adds a warning; the region element
        // is still written.
        for (const auto& e : r->FListElement) program_xml::write_item(*e, index, el, warnings);
        ++index;
    }
    return root;
}

bool save_program_xml(const TLEDProgram& program, const QString& path, QString* err, QStringList* warnings) {
    return SaveToXML(program, warnings)->SaveToFile(path, err);
}

bool loadFromXML(TLEDProgram& program, const FreeNode& root, QString* err, QStringList* warnings) {
    // A null root or an invalid node fails before anything is read.
    if (!root || !root->IsValid()) {
        if (err) *err = QStringLiteral("no program element");
        return false;
    }
    // The file does not carry everything (frame, background, added seconds):
    // what it leaves out stays as the program had it.
    TLEDProgram fresh(nullptr);
    // fresh starts with the program's own settings, so anything the file does not set keeps the
    // program's value.
    fresh.take_settings_from(program);
    // Warnings are gathered apart from the caller's list, so a failed load leaves both the program
    // and the caller's warnings untouched.
    QStringList read_in_part;
    try {
        read_program(fresh, root, read_in_part);
    } catch (const TXmlError& e) {
        if (err) *err = QString::fromUtf8(e.what());
        log_write("loadFromXML failed:", e.what());
        return false;
    }
    // The read program is taken over only after the whole file has been read without a TXmlError.
    program.take_from(fresh);
    program.Refresh();
    for (const QString& w : read_in_part) log_write("loadFromXML:", w);
    if (warnings) *warnings = read_in_part;
    return true;
}

bool load_program_xml(TLEDProgram& program, const QString& path, QString* err, QStringList* warnings) {
    FreeNode root = load_xml_document(path, err);
    // A root that failed to load short-circuits to false; the failure reason is left to
    // load_xml_document through err.
    return root && loadFromXML(program, root, err, warnings);
}

bool load_program_xml_bytes(TLEDProgram& program, const QByteArray& bytes, QString* err, QStringList* warnings) {
    // A fresh document holding an empty node, which LoadFromBytes fills from the bytes.
    auto root = std::make_shared<TXMLFreeNode>(std::make_shared<pugi::xml_document>(), pugi::xml_node());
    if (!root->LoadFromBytes(bytes, err)) return false;
    return loadFromXML(program, root, err, warnings);
}

}  // namespace sd
