// Program transforms for devices that show one picture per program or a
// sequence of full-screen pages: regions composed into one picture, into
// pages, and the items of a region joined into one. Documents come from
// files and peers: every size is checked in 64 bits before anything is
// allocated, and region rectangles are clipped to the screen.

#include "core/editor_run/led_editor_run.h"

#include "base/blob.h"
#include "base/log.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/image_stream.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sd {

namespace {

// Largest composed page, in pixels (1024 x 1024).
constexpr int64_t kPagePixelCap = 1048576;
// Largest page stream a transform writes: what a reader will unpack again.
constexpr int64_t kOutputCap = int64_t(kBlobDefaultCap);

struct TScreen {
    int64_t w = 0, h = 0;
};

bool screen_ok(const json& doc, TScreen& s) {
    s.w = js_int(doc, "property_pro.width");
    s.h = js_int(doc, "property_pro.height");
    // Each side is checked before the product so the product cannot overflow.
    return s.w >= 1 && s.h >= 1 && s.w <= kPagePixelCap && s.h <= kPagePixelCap && s.w * s.h <= kPagePixelCap;
}

// Debug pictures go into the log folder, only while the debug log is on.
void debug_picture(const QImage& img, const QString& name) {
    if (!log_on()) return;
    const std::string file = TLog::instance().file_path();
    if (file.empty()) return;
    QSaveFile f(QFileInfo(QString::fromStdString(file)).absolutePath() + u'/' + name);
    if (f.open(QIODevice::WriteOnly) && img.save(&f, "BMP")) f.commit();
}

// The picture stream of an item's "zip_bmp" (empty when it has none).
std::optional<TBytes> item_stream(const json& item) {
    const json* zip = js_get(item, "zip_bmp");
    if (!zip || !zip->is_string() || zip->get_ref<const std::string&>().empty()) return TBytes{};
    return unpack_blob(zip->get_ref<const std::string&>());
}

// Every picture of a stream; nullopt when the stream holds anything else.
std::optional<std::vector<TPictureSlice>> slices_of(const TBytes& stream) {
    std::vector<TPictureSlice> out;
    size_t pos = 0;
    while (pos < stream.size()) {
        auto s = next_picture(stream, pos);
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

// Decodes one picture after checking its declared size against the page cap.
QImage decode_capped(const TBytes& stream, const TPictureSlice& s) {
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(stream.data() + s.offset), qsizetype(s.length));
    QBuffer buf;
    buf.setData(raw);
    if (!buf.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buf);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 ||
        int64_t(size.width()) * int64_t(size.height()) > kPagePixelCap)
        return {};
    return decode_picture(stream.data() + s.offset, s.length, s.kind);
}

struct TRect64 {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

TRect64 region_rect(const json& pos) {
    return {js_int(pos, "x"), js_int(pos, "y"), js_int(pos, "w"), js_int(pos, "h")};
}

// Draws img into the rectangle r of the page, scaled to it (or, with scale
// false, its top-left part unscaled); only the part of r on the page is
// drawn, so no size from the document reaches an allocation.
void draw_clipped(QImage& page, const QImage& img, const TRect64& r, bool scale) {
    if (r.w <= 0 || r.h <= 0 || img.isNull()) return;
    if (r.x >= page.width() || r.y >= page.height()) return;  // before any sum can overflow
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(r.x + std::min<int64_t>(r.w, kPagePixelCap * 4), page.width());
    const int64_t y1 = std::min<int64_t>(r.y + std::min<int64_t>(r.h, kPagePixelCap * 4), page.height());
    if (x1 <= x0 || y1 <= y0) return;
    const double fx = scale ? double(img.width()) / double(r.w) : 1.0;
    const double fy = scale ? double(img.height()) / double(r.h) : 1.0;
    const QRectF target(double(x0), double(y0), double(x1 - x0), double(y1 - y0));
    const QRectF source(double(x0 - r.x) * fx, double(y0 - r.y) * fy, target.width() * fx, target.height() * fy);
    QPainter p(&page);
    if (scale) {
        p.drawImage(target, img, source);
    } else {
        // Unscaled: only what the picture has.
        const QRectF have = source.intersected(QRectF(0, 0, img.width(), img.height()));
        if (have.isEmpty()) return;
        p.drawImage(QPointF(target.x() + have.x() - source.x(), target.y() + have.y() - source.y()), img, have);
    }
}

QImage black_page(const TScreen& s) {
    QImage page(int(s.w), int(s.h), QImage::Format_RGB888);
    page.fill(Qt::black);
    return page;
}

}  // namespace

bool TLED_editor_run::merge_item(json& doc) {
    try {
        json* regions = js_get_mut(doc, "list_region");
        if (!regions || !regions->is_array()) return false;
        for (json& region : *regions) {
            json* items = js_get_mut(region, "list_item");
            if (!items || !items->is_array() || items->size() < 2) continue;
            json joined = items->front();
            TBytes out;
            bool readable = true;
            for (const json& item : *items) {
                if (js_str(item, "type_item") == "graphic") return false;
                const auto stream = item_stream(item);
                const auto slices = stream ? slices_of(*stream) : std::nullopt;
                if (!slices) {
                    readable = false;
                    break;
                }
                if (int64_t(out.size()) + int64_t(stream->size()) > kOutputCap) {
                    readable = false;
                    break;
                }
                // The pictures are copied as they are, one after another.
                for (const TPictureSlice& s : *slices)
                    out.insert(out.end(), stream->begin() + ptrdiff_t(s.offset), stream->begin() + ptrdiff_t(s.offset + s.length));
            }
            if (!readable) {
                // Joining would lose the pictures that cannot be read.
                log_write("merge_item: pictures unreadable, region kept");
                continue;
            }
            if (log_on()) log_write("src:", js_dump(region));
            joined["zip_bmp"] = pack_blob(out);
            *items = json::array({std::move(joined)});
            if (log_on()) log_write("merge_item:", js_dump(region));
        }
        return true;
    } catch (const std::exception& ex) {
        log_write("merge_item:", ex.what());
        return false;
    }
}

std::string TLED_editor_run::merge_rect(const std::string& data, const QString& name) {
    try {
        const auto doc = js_parse(data);
        if (!doc || !doc->is_object()) return {};
        TScreen screen;
        if (!screen_ok(*doc, screen)) {
            log_write("merge_rect err: w,h", js_int(*doc, "property_pro.width"), js_int(*doc, "property_pro.height"));
            return {};
        }
        const json* regions = js_get(*doc, "list_region");
        if (!regions || !regions->is_array() || regions->size() <= 1) return data;

        QImage page = black_page(screen);
        for (const json& region : *regions) {
            const json* pos = js_get(region, "info_pos");
            const json* items = js_get(region, "list_item");
            if (!pos || !pos->is_object() || !items || !items->is_array() || items->empty()) {
                log_write("merge_rect err: a region without position or items");
                return {};
            }
            const json& first = items->front();
            if (js_str(first, "type_item") == "graphic") return {};
            const auto stream = item_stream(first);
            size_t at = 0;
            const auto slice = stream ? next_picture(*stream, at) : std::nullopt;
            if (!slice || slice->kind != TPictureKind::bmp) {
                log_write("merge_rect err: the first picture of a region is no bitmap");
                return {};
            }
            const QImage img = decode_capped(*stream, *slice);
            if (img.isNull()) {
                log_write("merge_rect err: region picture too large or unreadable");
                return {};
            }
            draw_clipped(page, img, region_rect(*pos), false);
            debug_picture(img, QStringLiteral("bmp_temp.bmp"));
            debug_picture(page, QStringLiteral("bmp_merge.bmp"));
        }

        json item = regions->front()["list_item"].front();
        item["type_item"] = "graphic_merge";
        item["zip_bmp"] = pack_blob(encode_bmp_pages({page}));
        json out = json::object();
        out["list_region"] = json::array({json{{"list_item", json::array({std::move(item)})}}});
        if (const json* id = js_get(*doc, "id_pro")) out["id_pro"] = *id;
        out["name"] = name.toStdString();
        json property = (*doc)["property_pro"];
        property["type_pro"] = 128;
        out["property_pro"] = std::move(property);
        return js_dump(out);
    } catch (const std::exception& ex) {
        log_write("merge_rect err:", ex.what());
        return {};
    }
}

std::string TLED_editor_run::subtitle_pgm(uint8_t type_pro, const std::string& data, const QString& name, bool merge_items) {
    try {
        auto doc = js_parse(data);
        if (!doc || !doc->is_object()) return {};
        TScreen screen;
        if (!screen_ok(*doc, screen)) {
            log_write("subtitle err: w,h", js_int(*doc, "property_pro.width"), js_int(*doc, "property_pro.height"));
            return {};
        }
        const json* regions = js_get(*doc, "list_region");
        if (!regions || !regions->is_array() || regions->empty()) {
            if (!merge_items) return data;
            merge_item(*doc);
            return js_dump(*doc);
        }

        // One record per region: its picture streams and where each picture
        // is; pictures are decoded one page at a time.
        struct TPicture {
            size_t stream;
            TPictureSlice slice;
        };
        struct TRecord {
            int64_t pos = 0;
            std::vector<TBytes> streams;
            std::vector<TPicture> pictures;
            TRect64 rect;
        };
        std::vector<TRecord> records;
        int64_t total = 0, pages = 0, held = 0;  // held: picture bytes kept for the pages
        for (const json& region : *regions) {
            const json* pos = js_get(region, "info_pos");
            const json* items = js_get(region, "list_item");
            if (!pos || !pos->is_object() || !items || !items->is_array() || items->empty()) return {};
            TRecord rec;
            rec.pos = total;
            rec.rect = region_rect(*pos);
            for (const json& item : *items) {
                if (js_str(item, "type_item") == "graphic") return {};
                auto stream = item_stream(item);
                const auto slices = stream ? slices_of(*stream) : std::nullopt;
                if (!slices) return {};
                held += int64_t(stream->size());
                if (held > kOutputCap) {
                    log_write("subtitle err: pictures too large");
                    return {};
                }
                rec.streams.push_back(std::move(*stream));
                for (const TPictureSlice& s : *slices) rec.pictures.push_back({rec.streams.size() - 1, s});
            }
            if (rec.pictures.empty()) return {};
            total += int64_t(rec.pictures.size());
            pages = std::max<int64_t>(pages, int64_t(rec.pictures.size()));
            log_write("subtitle_pgm, rect: pos", rec.pos, "count", rec.pictures.size(), js_dump(*pos));
            records.push_back(std::move(rec));
        }
        // 24-bit bottom-up rows padded to 4 bytes, plus the two headers.
        const int64_t page_bytes = ((screen.w * 3 + 3) / 4) * 4 * screen.h + 54;
        if (pages > kOutputCap / page_bytes) {
            log_write("subtitle err: too many pages", pages);
            return {};
        }

        TBytes out;
        out.reserve(size_t(pages * page_bytes));
        for (int64_t i = 0; i < pages; ++i) {
            QImage page = black_page(screen);
            for (size_t r = 0; r < records.size(); ++r) {
                const TRecord& rec = records[r];
                const int64_t count = int64_t(rec.pictures.size());
                // A region with fewer pages keeps showing its last one.
                const int64_t index = i < count ? i : count - 1;
                const TPicture& pic = rec.pictures[size_t(index)];
                const QImage img = decode_capped(rec.streams[pic.stream], pic.slice);
                if (img.isNull()) {
                    log_write("subtitle err: picture too large or unreadable", rec.pos + index);
                    return {};
                }
                draw_clipped(page, img, rec.rect, true);
                if (log_on()) {
                    char line[96];
                    std::snprintf(line, sizeof line, "subtitle_pgm, page: %d, rect:%d, index_bmp:%d ", int(i), int(r),
                                  int(rec.pos + index));
                    log_write(line);
                }
            }
            debug_picture(page, QStringLiteral("bmp_merge_%1.bmp").arg(i));
            const TBytes bmp = encode_bmp_pages({page});
            out.insert(out.end(), bmp.begin(), bmp.end());
        }

        json& result = *doc;
        result["subtitle"] = json{{"name", name.toStdString()}, {"type_item", "graphic_sub"}, {"zip_bmp", pack_blob(out)}};
        json* property = js_get_mut(result, "property_pro");
        if (property && property->is_object()) (*property)["type_pro"] = int(type_pro);
        if (merge_items) merge_item(result);
        return js_dump(result);
    } catch (const std::exception& ex) {
        log_write("subtitle err:", ex.what());
        return {};
    }
}

}  // namespace sd
