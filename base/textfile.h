#pragma once
// Text files: written as UTF-16 little-endian with the mark FF FE (atomically);
// read as UTF-16 when the mark is present, UTF-8 with its mark, else as text in
// the legacy code page.

#include "base/bytes.h"
#include <QString>
#include <optional>

namespace sd {

constexpr qint64 kTextFileCap = 64 * 1024 * 1024;

std::optional<QString> read_text_file(const QString& path, qint64 cap = kTextFileCap);
QString decode_text_bytes(const QByteArray& raw);
bool write_text_file(const QString& path, const QString& text);
// Atomic write of raw bytes (write to a temporary file, then rename).
bool write_file_atomic(const QString& path, const QByteArray& bytes);
std::optional<QByteArray> read_file_bytes(const QString& path, qint64 cap);

}  // namespace sd
