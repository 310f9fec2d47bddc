// .xls workbooks through freexl. freexl sets aside room for every cell of
// the size each sheet declares (its DIMENSIONS record) as soon as it opens
// a file, even for metadata alone, so those sizes are read first, from the
// workbook stream inside the compound file, and checked against the caps.

#include "base/textfile.h"
#include "program/sheets/sheet.h"
#include "program/sheets/sheet_read.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace sd {

namespace {

// Holds the freexl handle for the rest of read_xls_file; its destructor closes the handle on every
// return, refusals included.
class TXlsHandle {
public:
    ~TXlsHandle() {
        if (h_) freexl_close(h_);
    }
    // freexl wants its handle closed even when opening failed.
    int open(const QByteArray& path) { return freexl_open(path.constData(), &h_); }
    const void* get() const { return h_; }

private:
    const void* h_ = nullptr;
};

// Each text completes "The .xls workbook cannot be read: %1."; codes not listed here fall to the
// last case with their number.
QString freexl_reason(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file cannot be opened");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("not enough memory");
    case FREEXL_BIFF_OBFUSCATED:
        return QStringLiteral("the workbook is protected by a password");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("its texts are in a character set that cannot be read");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("the file is damaged");
    default:
        return QStringLiteral("the file is damaged or not of the .xls form (code %1)").arg(code);
    }
}

// The compound file container: sectors chained through the allocation
// table, a directory of streams, small streams kept in the mini stream.
class TCompoundFile {
public:
    // Keeps only a reference to the bytes, so those bytes must outlive the object;
    // xls_declared_cells uses it as a temporary while the bytes are still held.
    explicit TCompoundFile(const QByteArray& file) : f_(file) {}

    // The bytes of the workbook stream ("Workbook", or "Book" of the older
    // form); false when the container is broken or has none.
    bool workbook_stream(QByteArray& out) {
        // The header fills the first 512 bytes, so a shorter file or a wrong signature is no
        // container.
        if (f_.size() < 512 || !f_.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))) return false;
        const uint64_t shift = u(0x1E, 2), mini_shift = u(0x20, 2);
        // The exponents give 512- or 4096-byte sectors and 64-byte mini sectors, the unit chain()
        // uses for mini chains.
        if ((shift != 9 && shift != 12) || mini_shift != 6) return false;
        ssz_ = uint32_t(1) << shift;
        // Rounded up: a 5000-byte file with 512-byte sectors gives 10. No valid chain is longer
        // than this, so it caps loops and sizes.
        sectors_ = (uint64_t(f_.size()) + ssz_ - 1) / ssz_;  // an upper bound on every chain
        if (!read_fat()) return false;
        QByteArray dir;
        // The header word at 0x30 starts the directory chain, read up to the whole file's length.
        if (!chain(fat_, uint32_t(u(0x30, 4)), sectors_ * ssz_, dir, false)) return false;
        const uint32_t cutoff = uint32_t(u(0x38, 4));
        QByteArray root;
        // Directory entries are 128 bytes each; a partial entry at the end is ignored.
        for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
            const uint64_t name_len = le(dir, at + 0x40, 2), kind = le(dir, at + 0x42, 1);
            const uint32_t start = uint32_t(le(dir, at + 0x74, 4));
            const uint64_t size = ssz_ == 512 ? le(dir, at + 0x78, 4) : le(dir, at + 0x78, 8);
            // The root entry comes first, and its chain is the mini stream. Because it is read
            // before any later entry, root is ready before a small workbook stream needs it.
            if (kind == 5 && at == 0) {
                if (!chain(fat_, start, size, root, false)) return false;
                continue;
            }
            if (kind != 2 || name_len < 2 || name_len > 64) continue;
            // The name length counts bytes including a two-byte terminator, so name_len / 2 - 1
            // characters are taken. "Workbook" has name_len 18, which gives 8 characters.
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(dir.constData() + at),
                                                    qsizetype(name_len / 2 - 1));
            if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("Book"), Qt::CaseInsensitive) != 0)
                continue;
            // Streams at or above the header's cutoff size lie in full sectors; smaller ones lie
            // in the mini stream and need the mini table.
            if (size >= cutoff) return chain(fat_, start, size, out, false);
            if (!read_minifat()) return false;
            // mini_ points at the local root, so it is valid only for the chain read that follows.
            mini_ = &root;
            return chain(minifat_, start, size, out, true);
        }
        return false;
    }

private:
    // Chains stop at the first entry at or above this value; that is why the loops compare with <.
    static constexpr uint32_t kLastSector = 0xFFFFFFFA;  // above: chain ends and markers

    uint64_t u(qsizetype at, int width) const { return le(f_, at, width); }
    static uint64_t le(const QByteArray& b, qsizetype at, int width) { return sheets::le_uint(b, at, width); }

    bool sector(uint32_t s, QByteArray& out) const {
        // Sector numbers skip the header's slot, so sector 0 starts at byte ssz_. A last sector
        // cut short by the end of the file gives only the bytes that exist.
        const uint64_t at = (uint64_t(s) + 1) * ssz_;
        if (at >= uint64_t(f_.size())) return false;
        out.append(f_.constData() + at, qsizetype(std::min<uint64_t>(ssz_, uint64_t(f_.size()) - at)));
        return true;
    }

    // The allocation table: its sectors are listed in the header (109) and
    // then in a chain of list sectors.
    bool read_fat() {
        std::vector<uint32_t> list;
        // The header lists the first 109 table sectors, from offset 0x4C.
        for (int i = 0; i < 109; ++i) list.push_back(uint32_t(u(0x4C + 4 * i, 4)));
        uint32_t next = uint32_t(u(0x44, 4));
        for (uint64_t steps = 0; next < kLastSector; ++steps) {
            // Counting steps up to sectors_ stops a list chain that loops.
            if (steps > sectors_) return false;
            QByteArray s;
            if (!sector(next, s)) return false;
            // Each list sector holds ssz_ / 4 - 1 entries (127 for 512-byte sectors), and its last
            // four bytes name the next list sector.
            for (uint32_t i = 0; i + 1 < ssz_ / 4; ++i) list.push_back(uint32_t(le(s, 4 * i, 4)));
            next = uint32_t(le(s, ssz_ - 4, 4));
        }
        const uint64_t count = u(0x2C, 4);
        // The header's count of table sectors may not exceed the sectors in the file. Listed
        // entries that are end markers are skipped, not read.
        if (count > sectors_) return false;
        QByteArray table;
        for (uint64_t i = 0; i < count && i < list.size(); ++i)
            if (list[i] < kLastSector && !sector(list[i], table)) return false;
        // fat_[s] is the sector that follows s in its chain.
        for (qsizetype at = 0; at + 4 <= table.size(); at += 4) fat_.push_back(uint32_t(le(table, at, 4)));
        return true;
    }

    bool read_minifat() {
        QByteArray table;
        // The header word at 0x3C starts the mini table's chain, which runs through the main
        // table.
        if (!chain(fat_, uint32_t(u(0x3C, 4)), sectors_ * ssz_, table, false)) return false;
        for (qsizetype at = 0; at + 4 <= table.size(); at += 4) minifat_.push_back(uint32_t(le(table, at, 4)));
        return true;
    }

    // Follows a chain from start until size bytes are read or it ends; a
    // chain that comes back to a sector is broken.
    bool chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t size, QByteArray& out, bool mini) const {
        out.clear();
        const uint32_t unit = mini ? 64 : ssz_;
        // Capping at the file size bounds the loop even when the directory states a huge size.
        size = std::min<uint64_t>(size, uint64_t(f_.size()));  // no stream is larger than its file
        // Marking each sector as it is visited catches a chain that returns to a sector. A sector
        // number beyond the table also fails, before table[s] is read.
        std::vector<bool> seen(table.size());
        for (uint32_t s = start; s < kLastSector && uint64_t(out.size()) < size; s = table[s]) {
            if (s >= table.size() || seen[s]) return false;
            seen[s] = true;
            if (mini) {
                // Mini sectors have no header slot: mini sector s starts at byte s · 64 of the
                // root stream.
                const uint64_t at = uint64_t(s) * unit;
                if (at + unit > uint64_t(mini_->size())) return false;
                out.append(mini_->constData() + at, unit);
            } else if (!sector(s, out)) {
                return false;
            }
        }
        // Whole units may overshoot the size. A 1000-byte stream in 512-byte sectors reads 1024
        // bytes and is cut back to 1000.
        if (uint64_t(out.size()) > size) out.truncate(qsizetype(size));
        return true;
    }

    const QByteArray& f_;
    uint32_t ssz_ = 512;
    uint64_t sectors_ = 0;
    std::vector<uint32_t> fat_, minifat_;
    const QByteArray* mini_ = nullptr;
};

// Cells the DIMENSIONS records of a workbook stream declare, all sheets
// together (rows past the last times columns past the last).
int64_t declared_cells(const QByteArray& stream) {
    using sheets::le_uint;
    int64_t cells = 0;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        // Each record is a 2-byte type and a 2-byte length followed by that many body bytes.
        const uint64_t type = le_uint(stream, at, 2), len = le_uint(stream, at + 2, 2);
        int64_t add = 0;
        // The longer form has a 4-byte row field; for example, 100 rows times 10 columns gives
        // 1000 cells. The shorter form has 2-byte fields at other offsets.
        if (type == 0x0200 && len >= 14)
            add = int64_t(le_uint(stream, at + 8, 4)) * int64_t(le_uint(stream, at + 14, 2));
        else if (type == 0x0200 && len >= 10)
            add = int64_t(le_uint(stream, at + 6, 2)) * int64_t(le_uint(stream, at + 10, 2));
        // Each record adds below 2^48; the sum stops well short of overflowing.
        cells = std::min(cells + add, int64_t(1) << 60);
        // Moving by the stated length reaches the next record. The loop ends once fewer than 4
        // header bytes remain.
        at += 4 + qsizetype(len);
    }
    return cells;
}

// Integers print in decimal and doubles in the sheet's general format. Text, date and time cells
// take freexl's own text, which is empty when freexl gives none; other types give empty text,
// which put_cell does not store.
QString cell_text(const FreeXL_CellValue& v) {
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return sheet_number_text(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
    default:
        return {};
    }
}

}  // namespace

bool sheets::xls_declared_cells(const QByteArray& file, int64_t* cells) {
    QByteArray stream;
    if (!TCompoundFile(file).workbook_stream(stream)) return false;
    *cells = declared_cells(stream);
    return true;
}

bool read_xls_file(const QString& path, TWorkbook& out, QString* err, const TSheetLimits& limits) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    const QFileInfo info(path);
    if (!info.isFile()) return fail(QStringLiteral("The file cannot be opened."));
    if (info.size() > limits.file_bytes) return fail(sheets::file_too_large(limits));
    // The whole file is read under the byte cap so the declared sizes can be checked before freexl
    // opens it.
    const std::optional<QByteArray> bytes = read_file_bytes(path, limits.file_bytes);
    if (!bytes) return fail(QStringLiteral("The file cannot be read."));
    int64_t declared = 0;
    if (!sheets::xls_declared_cells(*bytes, &declared))
        return fail(
            QStringLiteral("The .xls workbook cannot be read: %1.").arg(freexl_reason(FREEXL_INVALID_CFBF_HEADER)));
    // The sum covers every sheet together and is checked before freexl opens the file and sets
    // room aside.
    if (declared > limits.cells)
        return fail(
            QStringLiteral("The workbook's sheets declare more than %1 cells; it is refused.").arg(limits.cells));
    // freexl takes a path as 8-bit bytes, so the name is encoded for the local file system.
    const QByteArray native = QFile::encodeName(path);

    TXlsHandle h;
    const int rc = h.open(native);
    if (rc != FREEXL_OK) return fail(QStringLiteral("The .xls workbook cannot be read: %1.").arg(freexl_reason(rc)));
    unsigned count = 0, password = 0;
    // If freexl cannot report the password state, reading goes on.
    if (freexl_get_info(h.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return fail(QStringLiteral("The .xls workbook cannot be read: %1.").arg(freexl_reason(FREEXL_BIFF_OBFUSCATED)));
    if (freexl_get_info(h.get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return fail(QStringLiteral("The .xls workbook cannot be read: it lists no sheets."));
    if (count > unsigned(limits.sheets))
        return fail(QStringLiteral("The workbook holds more than %1 sheets; it is refused.").arg(limits.sheets));
    // The sheets build up in a local workbook, so out changes only on success, at the end.
    TWorkbook book;
    for (unsigned i = 0; i < count; ++i) {
        TSheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h.get(), (unsigned short)i, &name) == FREEXL_OK && name)
            sheet.name = QString::fromUtf8(name);
        unsigned rows = 0;
        unsigned short cols = 0;
        // A sheet that cannot be selected or measured gets its own error; the other sheets are
        // still read.
        if (freexl_select_active_worksheet(h.get(), (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(h.get(), &rows, &cols) != FREEXL_OK) {
            sheets::fail_sheet(sheet, QStringLiteral("Sheet \"%1\" cannot be read.").arg(sheet.name));
        } else {
            // After put_cell fails a sheet, the break ends the column loop and the error test ends
            // the row loop.
            for (unsigned r = 0; r < rows && sheet.error.isEmpty(); ++r)
                for (unsigned short c = 0; c < cols; ++c) {
                    FreeXL_CellValue v;
                    // Cells freexl cannot read, and empty cells, are skipped.
                    if (freexl_get_cell_value(h.get(), r, c, &v) != FREEXL_OK || v.type == FREEXL_CELL_NULL) continue;
                    if (!sheets::put_cell(sheet, int(r), int(c), cell_text(v), limits)) break;
                }
        }
        book.sheets.push_back(std::move(sheet));
    }
    // A workbook that lists zero sheets fails here.
    if (book.sheets.empty()) return fail(QStringLiteral("The workbook holds no work sheets."));
    out = std::move(book);
    return true;
}

}  // namespace sd
