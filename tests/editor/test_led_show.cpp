// The preview surface with a program on it, driven by the mouse as an
// operator drives it: zoom steps and sizes, picking a region, moving it,
// resizing it by each handle, the client-area limits, the hold-off after a
// press (on a clock the test steps), locking, and centring in the parent.

#include "editor/led_show.h"
#include "editor/program_show.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"

#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <vector>

using namespace sd;

namespace {

constexpr QRgb kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

QImage solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Counts the item renderings the model asks for.
class CountingRender : public IItemRender {
public:
    void buildFormat(TLEDElement&) override { ++count; }
    int count = 0;
};

// A 128 x 32 full-colour program with region A (0, 0, 32 x 16, red) and
// region B (64, 8, 32 x 16, green), B current, on a surface at zoom step 2
// (5 pixels per LED), with a clock the test moves.
struct Bench {
    CountingRender render;
    int& builds = render.count;
    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    TLEDShow show;
    int64_t now = 1000;
    std::vector<int> picked;
    int rc_changed = 0;

    Bench() {
        p->SetWidth(128);
        p->SetHeight(32);
        p->SetColorType(2);
        p->SetGray(7);
        region(0, 0, 32, 16, kRed);
        region(64, 8, 32, 16, kGreen);
        p->FOnRegionChanged = [this](int i) { picked.push_back(i); };
        p->FOnRegionRCChanged = [this] { ++rc_changed; };
        show.SetZoomStep(2);
        SetLEDShow(*p, show, [this] { return now; });
        set_item_render(&render);
    }
    ~Bench() {
        set_item_render(nullptr);
        show.showNone();
    }
    void region(int l, int t, int w, int h, QRgb c) {
        TLEDRegion* r = p->AddNewRegion();
        r->set_rect_raw(l, t, w, h);
        r->addElement(std::make_unique<TLEDPic>(r))->set_pages({solid(w, h, c)}, 0);
    }
    TLEDRegion* B() { return p->FListRegion[1].get(); }
    QRect rectOf(const TLEDRegion* r) const { return QRect(r->Left(), r->Top(), r->Width(), r->Height()); }
    QRect screenOf(const TLEDRegion* r) const { return show.getShowRect(r->bound_rect()); }

    void press(QPoint at) { QTest::mousePress(&show, Qt::LeftButton, {}, at); }
    void moveTo(QPoint at) { QTest::mouseMove(&show, at); }
    // The mouse over the surface with no button held.
    void hover(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, show.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&show, &e);
    }
    void release(QPoint at) { QTest::mouseRelease(&show, Qt::LeftButton, {}, at); }
    // A whole drag: press at `from`, after the hold-off move by `by`, release.
    void drag(QPoint from, QPoint by) {
        press(from);
        now += kPressHoldOffMs;
        moveTo(from + by);
        release(from + by);
    }
};

}  // namespace

class TestLEDShow : public QObject {
    Q_OBJECT
private slots:
    void zoomSteps_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QSize>("size");
        // From step 1 (the start); steps outside -1..4 leave it there.
        QTest::newRow("-1") << -1 << 1 << QSize(129, 33);
        QTest::newRow("0") << 0 << 2 << QSize(257, 65);
        QTest::newRow("1") << 1 << 3 << QSize(385, 97);
        QTest::newRow("2") << 2 << 5 << QSize(641, 161);
        QTest::newRow("3") << 3 << 9 << QSize(1153, 289);
        QTest::newRow("4") << 4 << 17 << QSize(2177, 545);
        QTest::newRow("5 ignored") << 5 << 3 << QSize(385, 97);
        QTest::newRow("-2 ignored") << -2 << 3 << QSize(385, 97);
    }
    void zoomSteps() {
        QFETCH(int, step);
        QFETCH(int, zoom);
        QFETCH(QSize, size);
        TLEDShow show;
        QCOMPARE(show.ZoomStep(), 1);
        QCOMPARE(QSize(show.OriginalWidth(), show.OriginalHeight()), QSize(128, 32));
        show.SetZoomStep(step);
        QCOMPARE(show.ZoomSize(), zoom);
        QCOMPARE(show.size(), size);
        QCOMPARE(show.paint_frame().size(), size);
    }

    void showRectMapsLedsToSurface() {
        TLEDShow show;
        show.SetZoomStep(2);
        QCOMPARE(show.getShowRect(QRect(QPoint(64, 8), QPoint(95, 23))), QRect(QPoint(321, 41), QPoint(480, 120)));
        show.SetZoomStep(-1);
        QCOMPARE(show.getShowRect(QRect(QPoint(64, 8), QPoint(95, 23))), QRect(QPoint(64, 8), QPoint(95, 23)));
    }

    void paintsLedsOutlinesAndHandles() {
        Bench b;
        const QImage& f = b.show.paint_frame();
        QCOMPARE(f.size(), QSize(641, 161));
        // LED (70, 10) of region B: a green 4 x 4 square at (351, 51).
        QCOMPARE(f.pixel(352, 52), kGreen);
        QCOMPARE(f.pixel(354, 54), kGreen);
        QVERIFY(f.pixel(350, 52) != kGreen);  // the line between LEDs
        // Region A, not current: red LEDs, its outline dotted grey on its edge.
        QCOMPARE(f.pixel(52, 52), kRed);
        // B is current: white handles on its corners and midpoints.
        for (const QPoint& h : handle_points(b.screenOf(b.B()))) QCOMPARE(f.pixel(h), 0xFFFFFFFFu);
        // An unlit LED away from everything shows the texture, not black.
        QVERIFY(f.pixel(602, 152) != 0xFF000000u);
    }

    void clickPicksTheRegionUnderThePoint() {
        Bench b;
        const QPoint inA = b.screenOf(b.p->FListRegion[0].get()).center();
        b.press(inA);
        b.release(inA);
        QCOMPARE(b.p->FCurIndex, 0);
        QCOMPARE(b.picked, std::vector<int>{0});
        // A click on no region changes nothing and starts no press.
        b.press(QPoint(600, 10));
        QCOMPARE(b.p->FCurIndex, 0);
        QVERIFY(!b.p->FIsPush);
        b.release(QPoint(600, 10));
        QCOMPARE(b.picked, std::vector<int>{0});
        // A click on the current region picks nothing new.
        b.press(inA);
        b.release(inA);
        QCOMPARE(b.picked, std::vector<int>{0});
    }

    void nothingMovesDuringTheHoldOff() {
        Bench b;
        const QPoint from = b.screenOf(b.B()).center();
        b.press(from);
        b.now += kPressHoldOffMs - 1;
        b.moveTo(from + QPoint(40, 20));
        QCOMPARE(b.rectOf(b.B()), QRect(64, 8, 32, 16));
        // Once the hold-off is over the whole way since the press counts.
        b.now += 1;
        b.moveTo(from + QPoint(40, 20));
        QCOMPARE(b.rectOf(b.B()), QRect(72, 12, 32, 16));
        b.release(from + QPoint(40, 20));
        QCOMPARE(b.rc_changed, 1);
        QVERIFY(!b.p->FIsPush);
        QCOMPARE(b.builds, 0);  // a move draws nothing again
    }

    void movesGoInWholeIncrements() {
        Bench b;
        // At 5 pixels per LED and an increment of 4 LEDs the grid steps are
        // 20 pixels wide; x 330 lies in the step 320..339.
        b.press(QPoint(330, 80));
        b.now += kPressHoldOffMs;
        const struct {
            int x, left;
        } moves[] = {{339, 64}, {340, 68}, {359, 68}, {360, 72}, {320, 64}, {319, 60}};
        for (const auto& m : moves) {
            b.moveTo(QPoint(m.x, 80));
            QCOMPARE(b.B()->Left(), m.left);
            QCOMPARE(b.B()->Top(), 8);
        }
        b.release(QPoint(319, 80));
    }

    void resizeByEachHandle_data() {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QRect>("after");
        QTest::addColumn<int>("cursor");
        // B is (64, 8, 32 x 16); every drag goes 4 LEDs right and 4 down.
        QTest::newRow("1 top left") << 1 << QRect(68, 12, 28, 12) << int(Qt::SizeFDiagCursor);
        QTest::newRow("2 bottom left") << 2 << QRect(68, 8, 28, 20) << int(Qt::SizeBDiagCursor);
        QTest::newRow("3 top right") << 3 << QRect(64, 12, 36, 12) << int(Qt::SizeBDiagCursor);
        QTest::newRow("4 bottom right") << 4 << QRect(64, 8, 36, 20) << int(Qt::SizeFDiagCursor);
        QTest::newRow("5 top") << 5 << QRect(64, 12, 32, 12) << int(Qt::SizeVerCursor);
        QTest::newRow("6 bottom") << 6 << QRect(64, 8, 32, 20) << int(Qt::SizeVerCursor);
        QTest::newRow("7 left") << 7 << QRect(68, 8, 28, 16) << int(Qt::SizeHorCursor);
        QTest::newRow("8 right") << 8 << QRect(64, 8, 36, 16) << int(Qt::SizeHorCursor);
    }
    void resizeByEachHandle() {
        QFETCH(int, handle);
        QFETCH(QRect, after);
        QFETCH(int, cursor);
        Bench b;
        const QPoint at = handle_points(b.screenOf(b.B()))[size_t(handle - 1)];
        QCOMPARE(handle_at(b.screenOf(b.B()), at), handle);
        // Hovering shows the handle's cursor.
        b.hover(at);
        QCOMPARE(int(b.show.cursor().shape()), cursor);
        b.hover(b.screenOf(b.B()).center());
        QCOMPARE(b.show.cursor().shape(), Qt::SizeAllCursor);
        b.hover(QPoint(602, 152));
        QCOMPARE(b.show.cursor().shape(), Qt::ArrowCursor);
        b.drag(at, QPoint(20, 20));
        QCOMPARE(b.rectOf(b.B()), after);
        QCOMPARE(b.rc_changed, 1);
        // The item is drawn for the new size once, when the drag is over.
        QCOMPARE(b.builds, 1);
    }

    void dragsStopAtTheClientArea_data() {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("border");
        QTest::addColumn<QRect>("after");
        const QPoint far(2000, 2000);
        QTest::newRow("move right and down") << 0 << far << false << QRect(96, 16, 32, 16);
        QTest::newRow("move left and up") << 0 << -far << false << QRect(0, 0, 32, 16);
        QTest::newRow("right edge out") << 8 << far << false << QRect(64, 8, 64, 16);
        QTest::newRow("left edge out, right edge stays") << 7 << -far << false << QRect(0, 8, 96, 16);
        QTest::newRow("top left past the far corner") << 1 << far << false << QRect(92, 20, 4, 4);
        QTest::newRow("bottom right past the near corner") << 4 << -far << false << QRect(64, 8, 4, 4);
        // A program border of 4 pixels leaves the client area (4, 4, 120 x 24).
        QTest::newRow("move inside a border") << 0 << far << true << QRect(92, 12, 32, 16);
        QTest::newRow("top edge inside a border") << 5 << -far << true << QRect(64, 4, 32, 20);
    }
    void dragsStopAtTheClientArea() {
        QFETCH(int, handle);
        QFETCH(QPoint, by);
        QFETCH(bool, border);
        QFETCH(QRect, after);
        Bench b;
        if (border) {
            b.p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
            b.p->FLEDBorder.set_fixed_type(kBorderArrow);
            QCOMPARE(b.p->ClientRect(), QRect(4, 4, 120, 24));
        }
        const QRect rc = b.screenOf(b.B());
        const QPoint at = handle == 0 ? rc.center() : handle_points(rc)[size_t(handle - 1)];
        b.drag(at, by);
        QCOMPARE(b.rectOf(b.B()), after);
    }

    void noEditingInPreviewOrWhenRegionsFillTheScreen() {
        for (const bool preview : {true, false}) {
            Bench b;
            if (preview)
                b.p->SetPreview(true);
            else
                b.p->FbAuto_adapt = true;
            const QPoint from = b.screenOf(b.B()).center();
            b.drag(from, QPoint(40, 40));
            QCOMPARE(b.rectOf(b.B()), QRect(64, 8, 32, 16));
        }
    }

    void handlesAtZoomOne() {
        Bench b;
        b.show.SetZoomStep(-1);
        // At one pixel per LED the handles sit on the region's own pixels.
        const QRect rc = b.screenOf(b.B());
        QCOMPARE(rc, QRect(64, 8, 32, 16));
        b.drag(handle_points(rc)[3], QPoint(4, 4));
        QCOMPARE(b.rectOf(b.B()), QRect(64, 8, 36, 20));
    }

    void lockKeepsTheLastFrameAndShowNoneDropsTheProgram() {
        Bench b;
        const QImage before = b.show.paint_frame().copy();
        b.show.Lock();
        b.B()->set_rect_raw(0, 0, 32, 16);
        QCOMPARE(b.show.paint_frame(), before);
        b.show.UnLock();
        QVERIFY(b.show.paint_frame() != before);
        b.show.showNone();
        QVERIFY(!b.show.FOnPainter_ex && !b.show.FOnMouseDown_ex && !b.show.FOnMouseMove_ex);
        // Nothing lit, and the mouse reaches no program.
        const QImage& empty = b.show.paint_frame();
        QCOMPARE(empty.pixel(27, 27), empty.pixel(602, 152));  // an LED of B, and one of no region
        b.drag(QPoint(100, 40), QPoint(40, 40));
        QCOMPARE(b.rectOf(b.B()), QRect(0, 0, 32, 16));
    }

    void centresInItsParent() {
        QWidget parent;
        parent.resize(1000, 400);
        parent.show();
        auto* show = new TLEDShow(&parent);
        show->SetZoomStep(2);
        QCOMPARE(show->pos(), QPoint((1000 - 641) / 2, (400 - 161) / 2));
        parent.resize(500, 100);
        QCOMPARE(show->pos(), QPoint(0, 0));
        parent.resize(700, 300);
        QCOMPARE(show->pos(), QPoint(29, 69));
    }
};

QTEST_MAIN(TestLEDShow)
#include "test_led_show.moc"
