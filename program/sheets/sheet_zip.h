#pragma once
// The parts of an .xlsx: a zip archive read from memory, each part looked
// up by its name inside the archive (never a path on disk) and unpacked
// under the caps of the read.

#include "program/sheets/sheet.h"

#include <memory>

namespace sd::sheets {

class TZipParts {
public:
    TZipParts();
    ~TZipParts();
    TZipParts(const TZipParts&) = delete;
    TZipParts& operator=(const TZipParts&) = delete;

    // Opens the archive in bytes (which must outlive this object). Refuses
    // an archive of more entries than the caps allow before reading its
    // directory.
    bool open(const QByteArray& bytes, const TSheetLimits& limits, QString* err);
    bool has(const QString& name) const;
    // Unpacks one part; refuses a part, or a total of parts read, larger
    // than the caps, before allocating for it and again while unpacking.
    enum class TRead { ok, failed, refused };
    TRead read(const QString& name, QByteArray& out, QString* err);

private:
    struct TZip;
    std::unique_ptr<TZip> zip_;
    TSheetLimits limits_;
    int64_t inflated_ = 0;
};

// Entry count an archive's end record declares; -1 when there is none.
int64_t zip_declared_entries(const QByteArray& bytes);

}  // namespace sd::sheets
