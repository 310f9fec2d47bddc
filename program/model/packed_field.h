#pragma once
// Binary data that travels inside program documents as a packed blob text.
// The text read from a document is kept beside the bytes, so a document read
// and written again reproduces the field exactly and nothing is compressed a
// second time; changing the bytes drops the kept text.

#include "base/bytes.h"

#include <string>
#include <string_view>

namespace sd {

class TPackedBytes {
public:
    const TBytes& data() const { return data_; }
    bool empty() const { return data_.empty(); }
    void set(TBytes data);
    void clear();
    // Unpacks a document field; "" means no data. False (and unchanged) when
    // the text is not a packed blob.
    bool set_text(std::string_view text);
    // The packed text ("" for no data).
    const std::string& text() const;

private:
    TBytes data_;
    mutable std::string text_;
    mutable bool text_valid_ = true;
};

}  // namespace sd
