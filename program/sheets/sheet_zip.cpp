/*
 * Opens an .xlsx zip held in memory with libzip and unpacks its parts by name under the read's
 * caps. zip_declared_entries scans the raw end record for the declared entry count, so open can
 * refuse an oversized archive before libzip reads the directory; open checks libzip's own count
 * again afterwards. open must succeed before has and read are useful, and it resets the budget.
 * read checks each part's directory size against the per-part cap and the remaining total, checks
 * again while unpacking, and adds only fully read parts to inflated_.
 */
#include "program/sheets/sheet_zip.h"

#include "program/sheets/sheet_read.h"

#include <zip.h>

namespace sd::sheets {

namespace {

// Signatures of the end of central directory record, the zip64 locator and the zip64 end record,
// followed by the fixed sizes of those records.
constexpr uint32_t kEndSig = 0x06054b50, kEnd64LocatorSig = 0x07064b50, kEnd64Sig = 0x06064b50;
constexpr qsizetype kEndSize = 22, kEnd64LocatorSize = 20, kEnd64Size = 56;

}  // namespace

// The search runs backwards, so the last signature in the buffer wins. Input shorter than 22 bytes
// skips the loop and gives -1.
int64_t zip_declared_entries(const QByteArray& bytes) {
    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    const qsizetype last = bytes.size() - kEndSize;
    const qsizetype first = std::max<qsizetype>(0, last - 0xFFFF);
    for (qsizetype at = last; at >= first; --at) {
        if (le_uint(bytes, at, 4) != kEndSig) continue;
        // The larger of the record's two 16-bit entry counts is used.
        const uint64_t count = std::max(le_uint(bytes, at + 8, 2), le_uint(bytes, at + 10, 2));
        // 0xFFFF marks a count held in the zip64 record. Without room for a locator before the end
        // record, the 16-bit count stands.
        if (count != 0xFFFF || at < kEnd64LocatorSize) return int64_t(count);
        const qsizetype loc = at - kEnd64LocatorSize;
        if (bytes.size() < kEnd64Size) return int64_t(count);
        if (le_uint(bytes, loc, 4) != kEnd64LocatorSig) return int64_t(count);
        const uint64_t end64 = le_uint(bytes, loc + 8, 8);
        // The zip64 offset must leave a whole 56-byte record inside the buffer before its
        // signature is read.
        if (end64 > uint64_t(bytes.size() - kEnd64Size) || le_uint(bytes, qsizetype(end64), 4) != kEnd64Sig)
            return int64_t(count);
        const uint64_t count64 =
            std::max(le_uint(bytes, qsizetype(end64) + 24, 8), le_uint(bytes, qsizetype(end64) + 32, 8));
        // Clamped so a huge count stays positive and is then refused by open's cap.
        return count64 > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(count64);
    }
    return -1;
}

// Owns the libzip archive. zip_discard closes it without writing anything and frees the source the
// archive took over.
struct TZipParts::TZip {
    zip_t* za = nullptr;
    ~TZip() {
        if (za) zip_discard(za);
    }
};

// Defined here, where TZip is complete, as std::unique_ptr needs it for the destructor.
TZipParts::TZipParts() = default;
TZipParts::~TZipParts() = default;

bool TZipParts::open(const QByteArray& bytes, const TSheetLimits& limits, QString* err) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    limits_ = limits;
    inflated_ = 0;
    zip_.reset();
    const int64_t declared = zip_declared_entries(bytes);
    if (declared < 0) return fail(QStringLiteral("The file is not a readable .xlsx workbook (no zip directory)."));
    if (declared > limits.zip_entries)
        return fail(QStringLiteral("The workbook holds more than %1 files; it is refused.").arg(limits.zip_entries));
    zip_error_t ze;
    zip_error_init(&ze);
    // A freep of 0 leaves the buffer with the caller; libzip reads bytes in place.
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &ze);
    if (!src) {
        zip_error_fini(&ze);
        return fail(QStringLiteral("The workbook cannot be read."));
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
    if (!za) {
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        // A source is owned by the archive only once the open succeeds, so on failure it is freed
        // here.
        zip_source_free(src);
        zip_error_fini(&ze);
        return fail(QStringLiteral("The file is not a readable .xlsx workbook (%1).").arg(why));
    }
    zip_error_fini(&ze);
    zip_ = std::make_unique<TZip>();
    zip_->za = za;
    // libzip's own count is checked as well, as it may differ from the count the end record
    // declares.
    if (zip_get_num_entries(za, 0) > limits.zip_entries) {
        zip_.reset();
        return fail(QStringLiteral("The workbook holds more than %1 files; it is refused.").arg(limits.zip_entries));
    }
    return true;
}

bool TZipParts::has(const QString& name) const {
    // Lookup ignores case, so "XL/Workbook.xml" finds "xl/workbook.xml"; when no archive is open,
    // the result is false.
    return zip_ && zip_name_locate(zip_->za, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

TZipParts::TRead TZipParts::read(const QString& name, QByteArray& out, QString* err) {
    // out is cleared on every failure, so a caller never sees part of a refused or damaged part.
    auto fail = [&](const QString& why, TRead how = TRead::failed) {
        if (err) *err = why;
        out.clear();
        return how;
    };
    out.clear();
    if (!zip_) return fail(QStringLiteral("The workbook is not open."));
    const zip_int64_t index = zip_name_locate(zip_->za, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0) return fail(QStringLiteral("The workbook has no part \"%1\".").arg(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_->za, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("The workbook part \"%1\" cannot be read.").arg(name));
    const QString too_big = QStringLiteral("The workbook part \"%1\" unpacks to more than %2; it is refused.")
                                .arg(name, megabytes(limits_.entry_bytes));
    const QString too_much = QStringLiteral("The workbook unpacks to more than %1 in all; it is refused.")
                                 .arg(megabytes(limits_.inflated_bytes));
    // refused, unlike failed, makes read_xlsx_bytes stop the whole workbook. inflated_ never
    // passes inflated_bytes, so the subtraction leaves the remaining budget.
    if (st.size > uint64_t(limits_.entry_bytes)) return fail(too_big, TRead::refused);
    if (st.size > uint64_t(limits_.inflated_bytes - inflated_)) return fail(too_much, TRead::refused);

    zip_file_t* zf = zip_fopen_index(zip_->za, zip_uint64_t(index), 0);
    if (!zf) {
        const int code = zip_error_code_zip(zip_get_error(zip_->za));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
            return fail(QStringLiteral("The workbook part \"%1\" is encrypted.").arg(name));
        return fail(QStringLiteral("The workbook part \"%1\" cannot be unpacked.").arg(name));
    }
    // Sizes in the directory are the packer's word: the data itself is held
    // to the same caps while it is unpacked.
    out.reserve(qsizetype(st.size));
    char chunk[65536];
    TRead result = TRead::ok;
    QString why;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, chunk, sizeof chunk);
        if (n < 0) {
            result = TRead::failed;
            why = QStringLiteral("The workbook part \"%1\" is damaged.").arg(name);
            break;
        }
        if (n == 0) break;
        // The directory size may be false, so the bytes actually unpacked are held to both caps
        // again.
        if (out.size() + n > limits_.entry_bytes) {
            result = TRead::refused;
            why = too_big;
            break;
        }
        if (inflated_ + out.size() + n > limits_.inflated_bytes) {
            result = TRead::refused;
            why = too_much;
            break;
        }
        out.append(chunk, qsizetype(n));
    }
    // The file is closed on every path that opened it.
    zip_fclose(zf);
    if (result != TRead::ok) return fail(why, result);
    // Only complete parts count; a refused or damaged part adds nothing to the budget.
    inflated_ += out.size();
    return TRead::ok;
}

}  // namespace sd::sheets
