// Entry names as the self-extractor will write them. A name travels from its source form
// into code page 437 (the archive), from there into the Windows character set and back
// (the extractor's own conversions) and finally into the host's UTF-8. Only names that make
// that whole trip unchanged, and that no earlier name takes when case is ignored, are let
// through; the others are refused together, or renamed on request.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/codepages.h"
#include "sfxbuild.h"

namespace sfxbuild {
namespace {

constexpr size_t kListed = 10;  // names a refusal lists by name

bool IsRaw(char32_t c) { return c >= kRawByte && c < kRawByte + 0x100; }

// A name for messages: UTF-8, with bytes that were not UTF-8 and control characters escaped.
std::string Shown(const std::u32string& name) {
    std::string s;
    for (char32_t c : name) {
        char hex[12];
        if (IsRaw(c)) {
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c - kRawByte));
            s += hex;
        } else if (c == '\t') {
            s += "\\t";
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\\') {
            s += "\\\\";
        } else if (c == '"') {
            s += "\\\"";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            s += hex;
        } else {
            codepages::AppendUtf8(s, c);
        }
    }
    return s;
}

std::string Quoted(const std::u32string& name) {
    std::string s = "\"";
    s += Shown(name);
    s += '"';
    return s;
}

std::string CharShown(char32_t c) {
    char buf[16];
    if (IsRaw(c)) {
        std::snprintf(buf, sizeof buf, "byte 0x%02X", unsigned(c - kRawByte));
        return std::string(buf) + " (not UTF-8)";
    }
    if (c < 0x20 || c == 0x7F) {
        std::snprintf(buf, sizeof buf, "0x%02X", unsigned(c));
        return std::string("control character ") + buf;
    }
    std::string s = "'";
    codepages::AppendUtf8(s, c);
    std::snprintf(buf, sizeof buf, "' (U+%04X)", unsigned(c));
    return s + buf;
}

// One name component in code page 437 with every character that would not come back as
// itself replaced by '_'; `why` receives the first reason, if any.
std::string FixComponent(const std::u32string& comp, std::string* why) {
    std::string out;
    auto bad = [&](const std::string& reason) {
        if (why->empty()) *why = reason;
        out.push_back('_');
    };
    for (char32_t c : comp) {
        if (IsRaw(c)) {
            bad("the " + CharShown(c) + " has no character");
            continue;
        }
        auto oem = codepages::ToCp437(c);
        if (!oem) {
            bad("the character " + CharShown(c) + " is not in the DOS character set (code page 437)");
            continue;
        }
        unsigned char b = *oem;
        if (b < 0x20 || b == 0x7F)
            bad("it holds a " + CharShown(c));
        else if (codepages::ForbiddenInDosName(b))
            bad("DOS names cannot hold " + CharShown(c));
        else if (!codepages::Cp437SurvivesAnsi(b))
            bad("the character " + CharShown(c) + " is not in the Windows character set (code page 1252)");
        else
            out.push_back(char(b));
    }
    // DOS drops dots and blanks at the end of a long name.
    for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
        if (why->empty()) *why = "DOS drops the dots and blanks at the end of a name";
        out[i - 1] = '_';
    }
    return out;
}

std::string Upper(const std::string& oem) {
    std::string s = oem;
    for (char& c : s) c = char(codepages::UpperCp437((unsigned char)c));
    return s;
}

// "name_2.txt" from "name.txt": the number goes before the extension.
std::string Numbered(const std::string& comp, int n) {
    size_t dot = comp.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = comp.size();
    return comp.substr(0, dot) + "_" + std::to_string(n) + comp.substr(dot);
}

struct Claim {
    std::string exact;      // the path as written (code page 437)
    std::u32string source;  // the source path it stands for
    bool dir;
};

}  // namespace

std::u32string DecodeName(const std::string& bytes, bool utf8) {
    std::u32string out;
    if (utf8) {
        // Valid sequences become characters; every other byte stays a raw byte.
        for (size_t i = 0; i < bytes.size();) {
            char32_t cp;
            if (size_t len = codepages::DecodeUtf8At(bytes, i, &cp)) {
                out.push_back(cp);
                i += len;
            } else {
                out.push_back(kRawByte + (unsigned char)bytes[i]);
                ++i;
            }
        }
        return out;
    }
    for (unsigned char c : bytes) out.push_back(c < 0x80 ? char32_t(c) : codepages::kCp437High[c - 0x80]);
    return out;
}

void SettleNames(std::vector<NamedEntry>& entries, bool rename, const std::string& where) {
    std::map<std::string, Claim> claims;                             // by the upper-case path
    std::map<std::pair<std::u32string, bool>, std::string> settled;  // source prefix -> path
    std::vector<std::string> refused;
    std::set<std::u32string> refusedFolders;  // whose entries below need no mention
    for (NamedEntry& e : entries) {
        // Components; a trailing separator makes the entry a folder.
        std::vector<std::u32string> comps(1);
        for (char32_t c : e.source) {
            if (c == '/' || (e.backslashSeparates && c == '\\'))
                comps.emplace_back();
            else
                comps.back().push_back(c);
        }
        e.isDir = comps.size() > 1 && comps.back().empty();
        if (e.isDir) comps.pop_back();

        std::string path, why;
        std::u32string prefix;
        bool covered = false;
        for (size_t i = 0; i < comps.size() && (why.empty() || rename); ++i) {
            bool dir = i + 1 < comps.size() || e.isDir;
            if (i > 0) prefix.push_back('/');
            prefix += comps[i];
            if (!rename && refusedFolders.count(prefix)) {
                covered = true;
                break;
            }
            if (comps[i].empty()) {
                if (why.empty()) why = "it holds an empty folder name";
                continue;  // renaming leaves the empty name out
            }
            auto known = settled.find({prefix, dir});
            if (known != settled.end()) {
                path = known->second;
                continue;
            }
            std::string fault;
            std::string comp = FixComponent(comps[i], &fault);
            if (!fault.empty() && why.empty()) why = fault;
            if (!fault.empty() && !rename) break;
            std::string parent = path.empty() ? "" : path + "/";
            std::string chosen = parent + comp;
            for (int n = 2;; ++n) {
                auto it = claims.find(Upper(chosen));
                if (it == claims.end()) break;
                const Claim& c = it->second;
                if (c.dir && dir && c.exact == chosen && c.source == prefix) break;
                if (why.empty())
                    why = c.exact == chosen ? "the same name as an earlier entry"
                                            : "it clashes with \"" + codepages::Cp437ToUtf8(c.exact) +
                                                  "\" when case is ignored";
                if (!rename) break;
                chosen = parent + Numbered(comp, n);
            }
            if (!why.empty() && !rename) break;
            claims.emplace(Upper(chosen), Claim{chosen, prefix, dir});
            settled[{prefix, dir}] = chosen;
            path = chosen;
            if (rename && DecodeName(chosen.substr(parent.size()), false) != comps[i])
                std::fprintf(stderr, "sfxbuild: %srenamed %s to \"%s%s\"\n", where.c_str(),
                             Quoted(dir ? prefix + U"/" : prefix).c_str(),
                             codepages::Cp437ToUtf8(chosen).c_str(), dir ? "/" : "");
        }
        if (path.empty() && why.empty()) why = "the name is empty";
        if (covered) continue;
        if (!why.empty() && (!rename || path.empty())) {
            if (e.isDir || prefix.size() < e.source.size()) refusedFolders.insert(prefix);
            refused.push_back(Quoted(e.source) + " (" + why + ")");
            continue;
        }
        e.oem = path + (e.isDir ? "/" : "");
    }
    if (refused.empty()) return;
    std::string msg = where + (refused.size() == 1 ? "1 name" : std::to_string(refused.size()) + " names") +
                      " would not come out of the self-extractor as given: ";
    for (size_t i = 0; i < refused.size() && i < kListed; ++i) msg += (i ? ", " : "") + refused[i];
    if (refused.size() > kListed) msg += " and " + std::to_string(refused.size() - kListed) + " more";
    msg += "; rename them, or use --rename-bad-names";
    throw BuildError(msg);
}

}  // namespace sfxbuild
