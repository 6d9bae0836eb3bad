// How the headless log writes a text inside double quotes, so that it stays on one line:
// backslash and quote escaped, line ends as \n and \r, other control characters as \xHH,
// everything else (UTF-8) as it is. The builder's --info and the tests write texts so too.
#pragma once
#include <string>
#include <string_view>

namespace logtext {

inline std::string Escaped(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += (char)c;
    }
    return out;
}

}  // namespace logtext
