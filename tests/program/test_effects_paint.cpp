// Painting a program onto the screen bitmap: region order, clipping, the
// background region's combine modes, the colour depth and the borders.

#include "program/effects/border_paint.h"
#include "program/effects/program_paint.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sd::test {
namespace {

QImage solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A region at (l, t, w, h) with one picture item showing `page`.
TLEDRegion* add_region(TLEDProgram& p, int l, int t, int w, int h, const QImage& page) {
    TLEDRegion* r = p.AddNewRegion();
    r->set_rect_raw(l, t, w, h);
    TLEDElement* e = r->addElement(std::make_unique<TLEDPic>(r));
    e->set_pages({page}, 0);
    return r;
}

// '.' black, 'r' red, 'g' green, 'y' yellow, 'b' blue, 'w' white, '?' other.
std::vector<std::string> art(const QImage& img) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            switch (img.pixel(x, y) & 0xFFFFFF) {
            case 0x000000: row += '.'; break;
            case 0xFF0000: row += 'r'; break;
            case 0x00FF00: row += 'g'; break;
            case 0xFFFF00: row += 'y'; break;
            case 0x0000FF: row += 'b'; break;
            case 0xFFFFFF: row += 'w'; break;
            default: row += '?';
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct Screen {
    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    Screen(int w, int h) {
        p->SetWidth(w);
        p->SetHeight(h);
        p->SetColorType(2);
        p->SetGray(7);
    }
    std::vector<std::string> paint() {
        QImage img;
        paint_program(*p, img);
        EXPECT_EQ(img.size(), QSize(p->Width(), p->Height()));
        return art(img);
    }
};

TEST(ProgramPaint, RegionOrderAndClipping) {
    Screen s(12, 2);
    add_region(*s.p, 0, 0, 6, 2, solid(9, 2, 0xFFFF0000u));  // wider than its region: clipped
    add_region(*s.p, 4, 0, 4, 1, solid(4, 1, 0xFF00FF00u));
    TLEDRegion* bg = add_region(*s.p, 2, 0, 8, 2, solid(8, 2, 0xFF0000FFu));
    bg->FbBackground = true;  // last, and only into black pixels
    s.p->FType_bk = 0;
    s.p->setCurRegion(0);

    // Editing: the current (first) region comes last, above the others.
    s.p->FIsPreview = false;
    EXPECT_EQ(s.paint(), (std::vector<std::string>{"rrrrrrggbb..", "rrrrrrbbbb.."}));
    // Playing: list order, background regions after the others.
    s.p->FIsPreview = true;
    EXPECT_EQ(s.paint(), (std::vector<std::string>{"rrrrggggbb..", "rrrrrrbbbb.."}));
}

TEST(ProgramPaint, BackgroundCombineModes) {
    const QRgb below[4] = {0xFF000000u, 0xFF00F0F0u, 0xFF0F0F00u, 0xFFFFFFFFu};
    const QRgb above[4] = {0xFF123456u, 0xFF0FF00Fu, 0xFFFF00FFu, 0xFF000000u};
    struct Case {
        int mode;
        QRgb out[4];
    } cases[] = {
        {1, {0x000000, 0x00F000, 0x0F0000, 0x000000}},  // AND
        {2, {0x123456, 0x0FF0FF, 0xFF0FFF, 0xFFFFFF}},  // OR
        {3, {0x123456, 0x0F00FF, 0xF00FFF, 0xFFFFFF}},  // XOR
        {0, {0x123456, 0x00F0F0, 0x0F0F00, 0xFFFFFF}},  // only into black
        {4, {0x123456, 0x00F0F0, 0x0F0F00, 0xFFFFFF}},  // written by the editor: as 0
        {200, {0x123456, 0x00F0F0, 0x0F0F00, 0xFFFFFF}},
    };
    QImage low(4, 1, QImage::Format_RGB32), high(4, 1, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x) {
        low.setPixel(x, 0, below[x]);
        high.setPixel(x, 0, above[x]);
    }
    for (const Case& c : cases) {
        Screen s(4, 1);
        add_region(*s.p, 0, 0, 4, 1, low);
        TLEDRegion* bg = add_region(*s.p, 0, 0, 4, 1, high);
        bg->FbBackground = true;
        s.p->FType_bk = uint8_t(c.mode);
        s.p->FIsPreview = true;
        QImage img;
        paint_program(*s.p, img);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixel(x, 0) & 0xFFFFFF, c.out[x]) << "mode " << c.mode << " pixel " << x;
    }
}

TEST(ProgramPaint, ColourDepth) {
    struct Case {
        int type, gray;
        QRgb in, out;
    } cases[] = {
        {0, 0, 0x90C0FF, 0xFF0000},   // single colour, one bit: the top step at full brightness
        {0, 0, 0x7FFFFF, 0x000000},
        {1, 1, 0x90D045, 0x80FF00},   // two colours, two bits: 0x90 -> 0x80, 0xD0 -> 0xC0 -> full
        {1, 2, 0xFFE7FF, 0xE0E000},   // three bits, no raising
        {2, 3, 0x9F0FF1, 0x9000F0},
        {2, 7, 0x123456, 0x123456},
        {2, -3, 0x90C0FF, 0xFFFFFF},  // depths outside 0..7 are taken at the nearest end
        {2, 12, 0x123456, 0x123456},
        {7, 0, 0x90C0FF, 0xFF0000},   // colour types above 2: single colour
    };
    for (const Case& c : cases) {
        const TColorMask mask(c.type, c.gray);
        QImage img(1, 1, QImage::Format_RGB32);
        img.setPixel(0, 0, 0xFF000000u | c.in);
        mask.apply(img);
        EXPECT_EQ(img.pixel(0, 0), 0xFF000000u | c.out) << c.type << " " << c.gray << " " << std::hex << c.in;
    }
    // Through the program: the group's colour type and depth.
    Screen s(2, 1);
    s.p->SetColorType(0);
    s.p->SetGray(0);
    add_region(*s.p, 0, 0, 2, 1, solid(2, 1, 0xFFFFFF00u));
    EXPECT_EQ(s.paint(), (std::vector<std::string>{"rr"}));
}

TEST(BorderPaint, FixedPatterns) {
    struct Case {
        int pattern, pos;
        std::vector<std::string> rows;
    } cases[] = {
        // Dotted with period 5 (three lit), moving clockwise.
        {1, 0, {"rrr..r", ".....r", "rrr..r"}},
        {1, 1, {".rrr..", "r....r", "rr..rr"}},
        // Dotted with period 2, green.
        {5, 0, {"g.g.g.", ".....g", "g.g.g."}},
        {5, 1, {".g.g.g", "g.....", ".g.g.g"}},
        // Solid on even ticks, nothing on odd ones; yellow.
        {9, 0, {"yyyyyy", "y....y", "yyyyyy"}},
        {9, 1, {"......", "......", "......"}},
        // Runs of four clockwise (red) and anticlockwise (yellow).
        {10, 0, {"rrrr..", "......", ".rrrr."}},
        {10, 2, {"..rrrr", "r.....", "rrr..."}},
        {15, 0, {"yyyy..", "......", ".yyyy."}},
        {15, 2, {"yy....", ".....y", "...yyy"}},
    };
    for (const Case& c : cases) {
        Screen s(6, 3);
        s.p->FLEDBorder.set_fixed_type(c.pattern);
        s.p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
        s.p->FLEDBorder.FLastPos = c.pos;
        EXPECT_EQ(s.paint(), c.rows) << "pattern " << c.pattern << " tick " << c.pos;
    }
}

TEST(BorderPaint, UserPatternsMoveAroundTheFrame) {
    struct Case {
        TLEDBorderDirect direct;
        int pos;
        std::vector<std::string> rows;
    } cases[] = {
        {TLEDBorderDirect::lbdStatic, 3, {"rrrr....rr", "r........r", "r........r", "r........r", "rr....rrrr"}},
        {TLEDBorderDirect::lbdClockWise, 1, {".rrrr....r", "r........r", "r........r", "r........r", "r....rrrr."}},
        {TLEDBorderDirect::lbdAntiClockWise, 1, {"rrr....rrr", ".........r", "r........r", "r.........", "rrr....rrr"}},
        {TLEDBorderDirect::lbdFlash, 0, {"rrrr....rr", "r........r", "r........r", "r........r", "rr....rrrr"}},
        {TLEDBorderDirect::lbdFlash, 1, {"..........", "..........", "..........", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        Screen s(10, 5);
        TLEDBorder& b = s.p->FLEDBorder;
        b.set_matrix(QStringLiteral("02 08 00 01 00 0F 00 00"));  // 8 x 1: four red, four black
        b.set_style(TLEDBorderStyle::lbsUserCustom);
        b.set_direct(c.direct);
        b.FLastPos = c.pos;
        EXPECT_EQ(s.paint(), c.rows) << int(c.direct) << " tick " << c.pos;
    }
}

TEST(BorderPaint, ArrowPatternAndTicks) {
    Screen s(16, 8);
    TLEDBorder& b = s.p->FLEDBorder;
    b.set_fixed_type(kBorderArrow);
    b.set_style(TLEDBorderStyle::lbsFixed);
    ASSERT_EQ(b.size(), 4);
    const auto at0 = s.paint();
    EXPECT_EQ(at0[0], ".....r.......r..");
    EXPECT_EQ(at0[3], "..rrrrrr..rrrrrr");
    border_tick(b);
    const auto at1 = s.paint();
    EXPECT_EQ(at1[0], "......r.......r.");  // clockwise: one pixel to the right along the top
    // The bottom edge is the top one turned half round.
    EXPECT_EQ(at0[7], "..r.......r.....");
    EXPECT_EQ(at0[4], "rrrrrr..rrrrrr..");

    // A border thinner than nothing draws nothing; a pattern that does not decode neither.
    Screen t(8, 4);
    t.p->FLEDBorder.set_matrix(QStringLiteral("02 08 00 01 00 0F"));
    t.p->FLEDBorder.set_style(TLEDBorderStyle::lbsUserCustom);
    EXPECT_EQ(t.paint(), (std::vector<std::string>{"........", "........", "........", "........"}));
}

}  // namespace
}  // namespace sd::test
