/*
 * Tests TJsonStreamSplitter, which is fed bytes in arbitrary pieces and hands back complete
 * top-level JSON documents one at a time from next. The split helper drains next after every feed,
 * as a reader would, and collects the splitter's error text. Once the splitter fails, it holds
 * nothing and takes nothing more.
 */
#include "base/json_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sd::TJsonStreamSplitter;

namespace {

// Feeds the stream in pieces of the given size and collects the documents.
std::vector<std::string> split(const std::string& stream, size_t piece, size_t cap = 1 << 20,
                               std::string* error = nullptr) {
    TJsonStreamSplitter s(cap);
    std::vector<std::string> out;
    for (size_t i = 0; i < stream.size(); i += piece) {
        s.feed(std::string_view(stream).substr(i, piece));
        while (auto d = s.next()) out.push_back(*d);
    }
    if (error) *error = s.error();
    return out;
}

}  // namespace

TEST(JsonStream, SplitsDocumentsWhereverTheBytesArrive) {
    // Braces, brackets and escaped quotes inside strings must not end a document early. Documents
    // may be separated by CRLF, by nothing at all, or followed by trailing spaces.
    const std::string a = R"({"login":{"user":"a}b","pwd":"{\"x\\"}})";
    const std::string b = R"([1,{"k":"]"}])";
    const std::string c = R"({"cmd":{"text":"中文 \" } {"},"sno":7})";
    const std::string stream = a + "\r\n" + b + c + "  \n";
    // Piece sizes of 1, 2, 5 and 64 put the boundaries inside strings, escapes and multibyte
    // characters.
    for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(64)}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(split(stream, piece), (std::vector<std::string>{a, b, c}));
    }
}

TEST(JsonStream, RefusesWhatCannotBeADocument) {
    struct Case {
        std::string stream;
        size_t cap;
        std::string error_part;
        size_t docs_before;
    } cases[] = {
        {"hello", 1024, "do not start", 0},
        {R"({"a":1} x)", 1024, "do not start", 1},
        {"{\"a\":\"" + std::string(200, 'x') + "\"}", 100, "exceeds 100", 0},
        {std::string(600, '['), 1 << 20, "nests too deeply", 0},
    };
    // Fed in 7-byte pieces: text that cannot start a document fails, though a document already
    // complete before the garbage is still returned. A document over the cap fails, and so do 600
    // nested brackets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.substr(0, 20));
        std::string error;
        EXPECT_EQ(split(c.stream, 7, c.cap, &error).size(), c.docs_before);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

TEST(JsonStream, HoldsNoMoreThanTheCapWhileADocumentNeverEnds) {
    TJsonStreamSplitter s(4096);
    s.feed("{\"a\":\"");
    // The cap is 4096 bytes, so the splitter fails within the first few 1000-byte feeds; it then
    // holds no pending bytes and refuses a further feed.
    for (int i = 0; i < 100 && !s.failed(); ++i) {
        s.feed(std::string(1000, 'y'));
        EXPECT_FALSE(s.next());
    }
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.pending(), 0u);
    EXPECT_FALSE(s.feed("{}"));
}
