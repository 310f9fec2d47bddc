#pragma once
// Rich items turned into their pages: the mode from the effect (continuous
// up the vertical strip, other continuous moves the horizontal strip, page
// effects the pages), the plain-text layout for documents of text only and
// the document engine for the others, and the item builders the
// rasteriser calls for rich texts and rich counters.

#include "program/render/rich_document.h"

#include <QDateTime>
#include <QImage>
#include <QTextDocument>
#include <string>
#include <vector>

namespace sd {

class TLEDRich;
class TLEDRich_format;
class TLEDRes;

struct TRichParams {
    int w = 0, h = 0;      // client size (region less twice the border)
    int border = 0;        // pages are (w + 2 border) x (h + 2 border)
    int effect = 1;        // effect number: -1 vertical strip, other <= 0 horizontal strip, >= 1 pages
    bool animated = true;  // the item plays through an effect object (strips report their empty length)
    bool single_line = false;
    int angle = 0;         // character rotation of the plain-text layout, degrees
    int insert_size = 0;   // gap after a strip, percent of the client length along the travel
};

struct TRichResult {
    std::vector<QImage> pages;
    int len_off = 0;    // empty length of the last page along the travel (strips only)
    std::string error;  // why there are no pages
};

TRichResult render_rich(const QTextDocument& doc, const TRichParams& p);

// The rendering parameters of a rich text or rich counter item.
TRichParams rich_params(const TLEDRes& item, bool single_line, int angle);

// Renders a rich text item from its stored document. An item without a
// document, with one this program cannot read, or whose document renders to
// nothing keeps its pages (and the document it was read with); the last
// two set its render warning.
void build_rich_item(TLEDRich& item);

// The text a rich counter shows at `now`: the text before, the value (the
// enabled date, week day and time of a clock, the time left to or since the
// target of a countdown, the formats of a temperature and humidity display)
// and the text after; parts on lines of their own unless the item is one
// line.
QString rich_format_text(const TLEDRich_format& item, const QDateTime& now);
// Renders a rich counter as it shows at `now`; nothing rendered keeps the pages.
void build_rich_format_item(TLEDRich_format& item, const QDateTime& now);

}  // namespace sd
