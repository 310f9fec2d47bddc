#pragma once
// Helpers of the rich rendering tests: documents from HTML, pages stacked
// into one picture, and stored pictures to compare with
// (SIGNDESK_UPDATE_GOLDENS=1 writes them anew).

#include "base/blob.h"
#include "program/model/led_region.h"
#include "program/render/raster_render.h"
#include "program/render/rich_document.h"
#include "tests/program/program_test_util.h"
#include "tests/program/raster_test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace sd::test {

inline std::unique_ptr<TRichDocument> html_doc(const char* html) {
    auto doc = std::make_unique<TRichDocument>();
    doc->setHtml(QString::fromUtf8(html));
    return doc;
}

// Pages one under another, a grey row after each so page bounds show.
inline QImage stack_pages(const std::vector<QImage>& pages) {
    if (pages.empty()) return {};
    const int w = pages[0].width(), h = pages[0].height();
    QImage out(w, int(pages.size()) * (h + 1), QImage::Format_RGB32);
    out.fill(0xFF404040);
    QPainter p(&out);
    for (size_t i = 0; i < pages.size(); ++i) p.drawImage(0, int(i) * (h + 1), pages[i]);
    return out;
}

// Compares a picture with tests/data/rich/<name>.png pixel for pixel.
inline void expect_golden(const QImage& picture, const QString& name) {
    const QString path = QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/rich/") + name + QStringLiteral(".png");
    const QImage got = picture.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIntValue("SIGNDESK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(got.save(path, "PNG")) << path.toStdString();
        return;
    }
    const QImage want = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(want.isNull()) << "missing " << path.toStdString();
    ASSERT_EQ(got.size(), want.size()) << name.toStdString();
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << name.toStdString() << " at " << x << "," << y;
}

// A program of one w x h region holding a rich item of the document with
// the effect object, rendered by the rasteriser: its sending form and what
// the item rendered.
struct TRichSent {
    json doc;
    int pages = 0;
    int len_off = 0;
};

inline TRichSent rich_program_sent(const char* html, const json& animate, int w, int h, int type_color) {
    TRasterRender render;
    TRenderScope scope(&render);
    json item = {{"type_item", "graphic_rich"}, {"info_animate", animate},
                 {"info_rich", {{"isline", 0}, {"angle", 0}, {"color_bg", 0}}},
                 {"zip_src", pack_blob(save_rich_document(*html_doc(html)))}};
    Loaded l(one_region_program(json::array({item}), w, h, type_color, 0));
    TRichSent out;
    if (!l.ok || l.program->FListRegion.empty() || l.program->FListRegion[0]->FListElement.empty()) return out;
    const TLEDElement& e = *l.program->FListRegion[0]->FListElement[0];
    out.pages = e.GetpageCount();
    out.len_off = e.FiLenOff;
    out.doc = l.program->get_data_json(true);
    return out;
}

}  // namespace sd::test
