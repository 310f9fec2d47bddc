/*
 * Converts between UTF-8 and the configured code page with iconv, opening a converter for each
 * call. The code page name lives in a mutex-guarded global that set_codepage changes only after
 * iconv accepts the name, and every conversion reads a copy through codepage(). Encoding goes one
 * UTF-8 sequence at a time so a missing character costs one '?', while decoding runs a buffered
 * pass that puts U+FFFD for each bad byte.
 */
#include "base/codepage.h"

#include <iconv.h>
#include <cerrno>
#include <mutex>

namespace sd {

namespace {
std::mutex g_cp_mutex;
std::string g_cp = "GBK";

// Runs one iconv conversion; unconvertible input is replaced by `bad`.
std::string convert(const std::string& from, const std::string& to, std::string_view in, std::string_view bad,
                    size_t bad_step) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // An unknown conversion returns the input unchanged rather than failing.
    if (cd == iconv_t(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (rc == size_t(-1)) {
            // E2BIG only means the 4096-byte buffer filled; what was produced is already appended,
            // so the loop resumes with the input that remains.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one unit of input and put the replacement.
            out.append(bad);
            const size_t step = std::min(bad_step, left);
            src += step;
            left -= step;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    // A flush call with null input writes any closing shift sequence a stateful encoding needs.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

}  // namespace

size_t utf8_unit_len(unsigned char c) {
    if (c < 0x80) return 1;
    // Lead-byte classes: 110xxxxx is 2, 1110xxxx is 3 (0xE4 >> 4 == 14), 11110xxx is 4;
    // continuation bytes and invalid leads count as 1 so the walk always advances.
    if ((c >> 5) == 6) return 2;
    if ((c >> 4) == 14) return 3;
    if ((c >> 3) == 30) return 4;
    return 1;
}

bool set_codepage(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1)) return false;
    iconv_close(cd);
    std::lock_guard<std::mutex> g(g_cp_mutex);
    g_cp = name;
    return true;
}

std::string codepage() {
    std::lock_guard<std::mutex> g(g_cp_mutex);
    return g_cp;
}

std::string to_codepage_utf8(std::string_view utf8) {
    // Convert character by character on failure so one unknown character costs
    // one '?', not the rest of the text.
    const std::string cp = codepage();
    iconv_t cd = iconv_open(cp.c_str(), "UTF-8");
    if (cd == iconv_t(-1)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    char buf[16];
    while (i < utf8.size()) {
        // The unit is cut at the end of the text, so a truncated final sequence is converted short
        // and becomes '?'.
        const size_t n = std::min(utf8_unit_len(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        char* src = const_cast<char*>(utf8.data() + i);
        size_t left = n;
        char* dst = buf;
        size_t room = sizeof buf;
        if (iconv(cd, &src, &left, &dst, &room) == size_t(-1)) {
            out += '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buf, dst - buf);
        }
        i += n;
    }
    iconv_close(cd);
    return out;
}

std::string to_codepage(const QString& text) { return to_codepage_utf8(text.toStdString()); }

std::string from_codepage_utf8(std::string_view bytes) {
    return convert(codepage(), "UTF-8", bytes, "\xEF\xBF\xBD", 1);
}

QString from_codepage(std::string_view bytes) { return QString::fromStdString(from_codepage_utf8(bytes)); }

size_t codepage_length(const QString& text) { return to_codepage(text).size(); }

}  // namespace sd
