// Rich item rendering of a 2000-character document of Chinese and Latin
// text with a table, into 128 x 32 pages (page mode and the horizontal
// strip), and of the same text without the table (the plain-text layout),
// against a baseline measured in the same run: the document laid out at
// width 128 and drawn whole into one image with QTextDocument::drawContents.
// Target: the page mode of the document with the table at most 3 x the
// baseline. Thread CPU time.

#include "bench/bench_common.h"

#include "program/render/rich_render.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextTable>
#include <memory>

using namespace sd;

namespace {

constexpr int kW = 128, kH = 32, kChars = 2000;

// Paragraphs of mixed text, with a 3 x 3 table in the middle when asked.
std::unique_ptr<TRichDocument> document(bool table) {
    static const QString words[] = {QStringLiteral("欢迎光临"), QStringLiteral("LED display "), QStringLiteral("今日特价"),
                                    QStringLiteral("2024-03-05 "), QStringLiteral("营业时间"), QStringLiteral("open 9:00 ")};
    auto doc = std::make_unique<TRichDocument>();
    QTextCursor c(doc.get());
    auto format = [](const char* family, QColor colour) {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(16);
        QTextCharFormat cf;
        cf.setFont(f);
        cf.setForeground(colour);
        return cf;
    };
    const QTextCharFormat cjk = format("SimSun", QColor(255, 0, 0)), latin = format("Unifont", QColor(0, 255, 0));
    int n = 0;
    for (int k = 0; n < kChars; ++k) {
        const QString& w = words[k % 6];
        c.insertText(w, k % 2 ? latin : cjk);
        n += int(w.size());
        if (k % 9 == 8) c.insertBlock();
        if (table && k == 60) {
            QTextTable* t = c.insertTable(3, 3);
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    t->cellAt(r, col).firstCursorPosition().insertText(words[(r + col) % 6].left(2), cjk);
            c.movePosition(QTextCursor::End);
        }
    }
    return doc;
}

// The baseline: a fresh layout of the document at the page width, drawn whole.
QImage draw_whole(const QTextDocument& doc) {
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->setDocumentMargin(0);
    copy->setTextWidth(kW);
    QImage img(kW, int(copy->size().height()) + 1, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    copy->drawContents(&p);
    return img;
}

enum Case : int { c_table_pages, c_table_strip, c_text_pages, c_text_strip };

void BM_Rich(benchmark::State& state) {
    const int which = int(state.range(0));
    const bool table = which == c_table_pages || which == c_table_strip;
    const auto doc = document(table);
    TRichParams p;
    p.w = kW;
    p.h = kH;
    p.effect = which == c_table_pages || which == c_text_pages ? 1 : 0;
    p.insert_size = 10;
    const int rounds = bench::g_smoke ? 1 : 10;
    double t_rich = 0, t_base = 0;
    size_t pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            double t0 = bench::thread_seconds();
            const TRichResult r = render_rich(*doc, p);
            benchmark::DoNotOptimize(r.pages.data());
            t_rich += bench::seconds_since(t0);
            pages = r.pages.size();

            t0 = bench::thread_seconds();
            const QImage whole = draw_whole(*doc);
            benchmark::DoNotOptimize(whole.constBits());
            t_base += bench::seconds_since(t0);
        }
    }
    static const char* const names[] = {"table_pages", "table_left_strip", "text_pages", "text_left_strip"};
    state.SetLabel(names[which]);
    state.counters["pages"] = double(pages);
    state.counters["ratio_to_drawContents"] = t_rich / t_base;
}

}  // namespace

BENCHMARK(BM_Rich)->DenseRange(c_table_pages, c_text_strip)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::run_with_fonts(argc, argv); }
