// sfxtextgen OUT.cpp
//
// Packs the self-extractor's texts and its main dialog template into one raw Deflate
// stream, the password dialog template into a second one, and writes them as C++
// definitions together with the offset table of the packed entries. The texts are written
// here in UTF-8 and stored in code page 437, the DOS character set the program converts
// from at start-up.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/codepages.h"
#include "../sfxbuild/rawdeflate.h"

namespace {

constexpr size_t kTextCount = 37;        // entries 0..36; entry 37 is the main template
constexpr size_t kTextTableBlock = 3256;  // the block the stub decodes the table into
constexpr size_t kPasswordBlock = 600;    // the block the stub decodes the password template into

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "sfxtextgen: %s\n", why.c_str());
    std::exit(1);
}

void Check(bool ok, const std::string& why) {
    if (!ok) Fail(why);
}

const char* const kTexts[kTextCount] = {
    /* 0 */ "No password specified",
    /* 1 */ "Incorrect password specified",
    /* 2 */ "NOAUTO",
    /* 3 */ "Setup",
    /* 4 */ "AUTO",
    /* 5 */ "Abort unzip operation?",
    /* 6 */ "File %s is in use by the system.  Skipping ...",
    /* 7 */ "Unzip Aborted",
    /* 8 */ "Error %d running command %s",
    /* 9 */ "Error changing to \"Unzip To\" folder",
    /* 10 */ "File %s already exists.  Overwrite file?",
    /* 11 */ "No folder specified.",
    /* 12 */ "\\TEMP",
    /* 13 */
    "This file is intended for use under Windows 95 or a system with compatible long filename "
    "support.\nOn the version of Windows you are currently running, any long filenames will "
    "probably be truncated and improper operation may result.\n\nContinue anyway?",
    /* 14 */ "TEMP=",
    /* 15 */ "%lu file(s) unzipped successfully",
    /* 16 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 17 */ "Parvel",
    /* 18 */ "extensions",
    /* 19 */ "When Done Unzipping &Run: ",
    /* 20 */ "",
    /* 21 */
    "Parvel not found on your system.\n\n"
    "Parvel is an archive utility for Windows that makes, opens, tests and unzips Zip files, "
    "and turns them into self-extracting files. It is made by Parvel Software, and a copy can "
    "be downloaded free of charge for evaluation.\n\n"
    "Parvel's web home page is http://www.example.org/parvel/",
    /* 22 */ "Can't create output file: %s",
    /* 23 */ "Unsupported compression method",
    /* 24 */
    "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer "
    "error.",
    /* 25 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 26 */ "Could not create \"%s\" - aborting unzip operation",
    /* 27 */ "",
    /* 28 */ "Unzipping %s",
    /* 29 */ "Error writing to %s.  Possible cause: disk full.",
    /* 30 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 31 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 32 */
    "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
    "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
    "exist.\n\nYou can also unzip this file with a standard zip utility like Parvel or PKUNZIP.",
    /* 33 */
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.",
    /* 34 */
    "This self-extracting Zip file was created with Parvel Self-Extractor, version 1.0.\n\n"
    "Parvel Self-Extractor is made by Parvel Software.\n\n"
    "More information is found at http://www.example.org/parvel/",
    /* 35 */ "",
    /* 36 */ "",
};

// ---- Windows 3.x in-memory dialog templates ----

constexpr uint32_t kDialogStyle = 0x90C800C4;  // popup, visible, caption, system menu,
                                               // modal frame, set font, 3-D look
constexpr uint8_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82;

struct Control {
    uint16_t x, y, cx, cy, id;
    uint32_t style;
    uint8_t classByte;      // 0: the class is given by name
    const char* className;  // used when classByte is 0
    const char* text;
};

struct Dialog {
    uint32_t style;
    uint16_t x, y, cx, cy;
    const char* caption;
    uint16_t pointSize;
    const char* face;
    std::vector<Control> controls;
};

void PutWord(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutDword(std::string& out, uint32_t v) {
    PutWord(out, static_cast<uint16_t>(v & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(v >> 16));
}

std::string Oem(const char* utf8) {
    char32_t bad = 0;
    auto s = codepages::Utf8ToCp437(utf8, &bad);
    Check(s.has_value(), std::string("text not writable in code page 437: ") + utf8);
    Check(s->find('\0') == std::string::npos, "a text holds a zero byte");
    return *s;
}

void PutString(std::string& out, const char* utf8) {
    out += Oem(utf8);
    out.push_back('\0');
}

std::string BuildTemplate(const Dialog& d) {
    std::string out;
    Check(d.controls.size() <= 255, "too many controls for one template");
    PutDword(out, d.style);
    out.push_back(static_cast<char>(d.controls.size()));
    PutWord(out, d.x);
    PutWord(out, d.y);
    PutWord(out, d.cx);
    PutWord(out, d.cy);
    PutString(out, "");  // no menu
    PutString(out, "");  // the standard dialog class
    PutString(out, d.caption);
    PutWord(out, d.pointSize);  // the style carries DS_SETFONT
    PutString(out, d.face);
    for (const Control& c : d.controls) {
        PutWord(out, c.x);
        PutWord(out, c.y);
        PutWord(out, c.cx);
        PutWord(out, c.cy);
        PutWord(out, c.id);
        PutDword(out, c.style);
        if (c.classByte)
            out.push_back(static_cast<char>(c.classByte));
        else
            PutString(out, c.className);
        PutString(out, c.text);
        out.push_back('\0');  // no extra data
    }
    return out;
}

const Dialog kMainDialog = {
    kDialogStyle, 94, 23, 230, 114, "", 8, "MS Sans Serif",
    {
        {6, 6, 162, 19, 101, 0x50020080, kStatic, nullptr, ""},
        {6, 27, 74, 8, 105, 0x50020000, kStatic, nullptr, "Unzip To &Folder: "},
        {6, 39, 162, 12, 106, 0x50810080, kEdit, nullptr, ""},
        {6, 56, 161, 10, 102, 0x50010003, kButton, nullptr, "&Overwrite Files Without Prompting"},
        {6, 70, 166, 10, 111, 0x50010003, kButton, nullptr, ""},
        {174, 6, 50, 14, 1, 0x50010001, kButton, nullptr, "&Unzip"},
        {174, 24, 50, 14, 113, 0x50010000, kButton, nullptr, "Run &Parvel"},
        {174, 42, 50, 14, 2, 0x50010000, kButton, nullptr, "&Close"},
        {174, 78, 50, 14, 104, 0x50010000, kButton, nullptr, "&Help"},
        {174, 60, 50, 14, 112, 0x50010000, kButton, nullptr, "&About"},
        {17, 82, 153, 8, 103, 0x50020080, kStatic, nullptr, ""},
        {0, 101, 230, 8, 109, 0x50020081, kStatic, nullptr, ""},
        {6, 98, 218, 12, 201, 0x50800000, 0, "meter", ""},
    },
};

const Dialog kPasswordDialog = {
    kDialogStyle, 71, 71, 186, 76, "Parvel Self-Extractor - Password", 8, "MS Sans Serif",
    {
        {6, 6, 174, 24, 401, 0x50020000, kStatic, nullptr,
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
        {6, 38, 174, 12, 402, 0x508100A0, kEdit, nullptr, ""},
        {35, 56, 50, 14, 1, 0x50010001, kButton, nullptr, "OK"},
        {101, 56, 50, 14, 2, 0x50010000, kButton, nullptr, "Cancel"},
    },
};

std::string Deflate(const std::string& in) {
    auto out = rawdeflate::Deflate(in, Z_BEST_COMPRESSION);
    Check(out.has_value(), "deflate failed");
    // Inflated back and compared, so that a generator fault cannot go unnoticed.
    auto back = rawdeflate::Inflate(*out, in.size());
    Check(back.has_value() && *back == in, "the stream does not inflate to the input");
    return *out;
}

void WriteBytes(FILE* f, const char* name, const std::string& bytes) {
    std::fprintf(f, "const BYTE %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(f, "%s0x%02x,", i % 16 ? " " : "\n    ",
                     static_cast<unsigned char>(bytes[i]));
    std::fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfxtextgen OUT.cpp\n");
        return 2;
    }

    // Texts 0..36, each ended by one zero byte, then the main template as entry 37.
    std::string table;
    std::vector<size_t> offsets;
    for (const char* t : kTexts) {
        offsets.push_back(table.size());
        PutString(table, t);
    }
    offsets.push_back(table.size());
    std::string mainTemplate = BuildTemplate(kMainDialog);
    std::string passwordTemplate = BuildTemplate(kPasswordDialog);
    Check(mainTemplate.size() == 344, "the main dialog template is not 344 bytes");
    Check(passwordTemplate.size() == 220, "the password dialog template is not 220 bytes");
    table += mainTemplate;
    Check(table.size() <= kTextTableBlock, "the decoded text table does not fit its block");
    Check(passwordTemplate.size() <= kPasswordBlock,
          "the password template does not fit its block");

    std::string tableStream = Deflate(table);
    std::string passwordStream = Deflate(passwordTemplate);
    Check(tableStream.size() <= 0xFFFF && passwordStream.size() <= 0xFFFF,
          "a stream is too long for a 16-bit size");

    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    Check(f != nullptr, "cannot write " + tmp);
    std::fprintf(f, "// Generated by sfxtextgen: the packed texts and dialog templates. Do not edit.\n");
    std::fprintf(f, "#include \"ui/ui.h\"\n\n");
    WriteBytes(f, "TextTableStream", tableStream);
    std::fprintf(f, "const WORD TextTableStreamSize = %zu;\n", tableStream.size());
    std::fprintf(f, "const WORD TextTableDecodedSize = %zu;\n", table.size());
    std::fprintf(f, "const WORD TextOffsets[38] = {");
    for (size_t i = 0; i < offsets.size(); ++i)
        std::fprintf(f, "%s%zu,", i % 10 ? " " : "\n    ", offsets[i]);
    std::fprintf(f, "\n};\n");
    WriteBytes(f, "PasswordTemplateStream", passwordStream);
    std::fprintf(f, "const WORD PasswordTemplateStreamSize = %zu;\n", passwordStream.size());
    std::fprintf(f, "const WORD PasswordTemplateDecodedSize = %zu;\n", passwordTemplate.size());
    Check(std::fclose(f) == 0, "cannot write " + tmp);
    Check(std::rename(tmp.c_str(), argv[1]) == 0, std::string("cannot create ") + argv[1]);
    return 0;
}
