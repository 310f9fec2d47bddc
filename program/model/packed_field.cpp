/*
 * Holds a byte buffer together with its packed-blob text: the text read from a document is kept as
 * given, while bytes set directly are packed lazily on the first text() call.
 */
#include "program/model/packed_field.h"

#include "base/blob.h"

namespace sd {

// Empty data already has its text "", so only non-empty data needs packing later.
void TPackedBytes::set(TBytes data) {
    data_ = std::move(data);
    text_.clear();
    text_valid_ = data_.empty();
}

void TPackedBytes::clear() { set({}); }

bool TPackedBytes::set_text(std::string_view text) {
    if (text.empty()) {
        clear();
        return true;
    }
    // The text is unpacked before any member changes, so bad input leaves the field as it was.
    auto bytes = unpack_blob(text);
    if (!bytes) return false;
    data_ = std::move(*bytes);
    if (data_.empty()) {
        text_.clear();
    } else {
        text_.assign(text.data(), text.size());
    }
    text_valid_ = true;
    return true;
}

const std::string& TPackedBytes::text() const {
    if (!text_valid_) {
        text_ = data_.empty() ? std::string() : pack_blob(data_);
        text_valid_ = true;
    }
    return text_;
}

}  // namespace sd
