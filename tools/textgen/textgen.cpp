// sfxtextgen OUT.cpp OUT.h
//
// Packs the self-extractor's texts and its main dialog template into one raw Deflate
// stream, the password dialog template into a second one, and writes them as C++
// definitions (OUT.cpp) together with the offset table of the packed entries, and the names
// of the entries (OUT.h) by which the program asks for them. The texts are written here in
// UTF-8 and stored in code page 437, the DOS character set the program converts from at
// start-up.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../sfxbuild/rawdeflate.h"
#include "base/dialog_ids.h"
#include "base/dialog_template.h"
#include "base/sfx_format.h"
#include "base/codepages.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "sfxtextgen: %s\n", why.c_str());
    std::exit(1);
}

void Check(bool ok, const std::string& why) {
    if (!ok) Fail(why);
}

// One entry of the text table: the name the program asks for it by, and its text.
struct NamedText {
    const char* name;
    const char* text;
};

// The texts, in the order of their numbers: entry i of the table is the i-th pair.
const NamedText kTexts[] = {
    /* 0 */ {"TXT_NO_PASSWORD", "No password specified"},
    /* 1 */ {"TXT_INCORRECT_PASSWORD", "Incorrect password specified"},
    /* 2 */ {"TXT_SWITCH_NOAUTO", "NOAUTO"},
    /* 3 */ {"TXT_DEFAULT_TITLE", "Setup"},
    /* 4 */ {"TXT_SWITCH_AUTO", "AUTO"},
    /* 5 */ {"TXT_ASK_ABORT", "Abort unzip operation?"},
    /* 6 */ {"TXT_FILE_IN_USE", "File %s is in use by the system.  Skipping ..."},
    /* 7 */ {"TXT_UNZIP_ABORTED", "Unzip Aborted"},
    /* 8 */ {"TXT_RUN_ERROR", "Error %d running command %s"},
    /* 9 */ {"TXT_CANNOT_CHANGE_FOLDER", "Error changing to \"Unzip To\" folder"},
    /* 10 */ {"TXT_ASK_OVERWRITE", "File %s already exists.  Overwrite file?"},
    /* 11 */ {"TXT_NO_FOLDER", "No folder specified."},
    /* 12 */ {"TXT_TEMP_SUBFOLDER", "\\TEMP"},
    /* 13 */
    {"TXT_WARN_NO_LONG_NAMES",
     "This file is intended for use under Windows 95 or a system with compatible long filename "
     "support.\nOn the version of Windows you are currently running, any long filenames will "
     "probably be truncated and improper operation may result.\n\nContinue anyway?"},
    /* 14 */ {"TXT_TEMP_PREFIX", "TEMP="},
    /* 15 */ {"TXT_FILES_UNZIPPED", "%lu file(s) unzipped successfully"},
    /* 16 */ {"TXT_INTRO", "To unzip all files in %s to the specified folder press the Unzip button."},
    /* 17 */ {"TXT_UTILITY_NAME", "Parvel"},
    /* 18 */ {"TXT_INI_SECTION", "extensions"},
    /* 19 */ {"TXT_RUN_AFTER_LABEL", "When Done Unzipping &Run: "},
    /* 20 */ {"TXT_UNUSED_20", ""},
    /* 21 */
    {"TXT_UTILITY_NOT_FOUND",
     "Parvel not found on your system.\n\n"
     "Parvel is an archive utility for Windows that makes, opens, tests and unzips Zip files, "
     "and turns them into self-extracting files. It is made by Parvel Software, and a copy can "
     "be downloaded free of charge for evaluation.\n\n"
     "Parvel's web home page is http://www.example.org/parvel/"},
    /* 22 */ {"TXT_CANNOT_CREATE_FILE", "Can't create output file: %s"},
    /* 23 */ {"TXT_UNSUPPORTED_METHOD", "Unsupported compression method"},
    /* 24 */
    {"TXT_BAD_CRC",
     "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer "
     "error."},
    /* 25 */ {"TXT_INVALID_ZIP_HEADER", "Invalid ZIP header.  Possible cause: file transfer error."},
    /* 26 */ {"TXT_CANNOT_CREATE_FOLDER", "Could not create \"%s\" - aborting unzip operation"},
    /* 27 */ {"TXT_UNUSED_27", ""},
    /* 28 */ {"TXT_UNZIPPING", "Unzipping %s"},
    /* 29 */ {"TXT_WRITE_ERROR", "Error writing to %s.  Possible cause: disk full."},
    /* 30 */ {"TXT_READ_ERROR", "Error reading %s.  Possible cause: bad disk or file transfer error."},
    /* 31 */ {"TXT_IO_ERROR", "I/O error on file.  Possible cause: file transfer error."},
    /* 32 */
    {"TXT_HELP",
     "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
     "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
     "exist.\n\nYou can also unzip this file with a standard zip utility like Parvel or PKUNZIP."},
    /* 33 */
    {"TXT_ZIP_DAMAGED",
     "Zip file is damaged, truncated, or has been changed since it was created.   If you "
     "downloaded this file, try downloading again."},
    /* 34 */
    {"TXT_ABOUT",
     "This self-extracting Zip file was created with Parvel Self-Extractor, version 1.0.\n\n"
     "Parvel Self-Extractor is made by Parvel Software.\n\n"
     "More information is found at http://www.example.org/parvel/"},
    /* 35 */ {"TXT_UNUSED_35", ""},
    /* 36 */ {"TXT_UNUSED_36", ""},
};

// ---- The dialog templates ----

// The main dialog template follows the texts as the table's last entry, under this name.
constexpr const char* kMainTemplateName = "TXT_MAIN_TEMPLATE";

using dlgtemplate::kButton;
using dlgtemplate::kEdit;
using dlgtemplate::kStatic;

constexpr uint32_t kDialogStyle = 0x90C800C4;  // popup, visible, caption, system menu,
                                               // modal frame, set font, 3-D look

// Written in UTF-8 here; BuildTemplate stores every string in code page 437.
const dlgtemplate::Dialog kMainDialog = {
    kDialogStyle,
    94,
    23,
    230,
    114,
    "",
    "",
    "",
    8,
    "MS Sans Serif",
    {
        {6, 6, 162, 19, IDC_INTRO, 0x50020080, kStatic, "", "", ""},
        {6, 27, 74, 8, IDC_FOLDER_LABEL, 0x50020000, kStatic, "", "Unzip To &Folder: ", ""},
        {6, 39, 162, 12, IDC_FOLDER, 0x50810080, kEdit, "", "", ""},
        {6, 56, 161, 10, IDC_OVERWRITE, 0x50010003, kButton, "", "&Overwrite Files Without Prompting", ""},
        {6, 70, 166, 10, IDC_RUN_AFTER, 0x50010003, kButton, "", "", ""},
        {174, 6, 50, 14, IDOK, 0x50010001, kButton, "", "&Unzip", ""},
        {174, 24, 50, 14, IDC_RUN_UTILITY, 0x50010000, kButton, "", "Run &Parvel", ""},
        {174, 42, 50, 14, IDCANCEL, 0x50010000, kButton, "", "&Close", ""},
        {174, 78, 50, 14, IDC_HELP, 0x50010000, kButton, "", "&Help", ""},
        {174, 60, 50, 14, IDC_ABOUT, 0x50010000, kButton, "", "&About", ""},
        {17, 82, 153, 8, IDC_COMMAND, 0x50020080, kStatic, "", "", ""},
        {0, 101, 230, 8, IDC_STATUS, 0x50020081, kStatic, "", "", ""},
        {6, 98, 218, 12, IDC_METER, 0x50800000, 0, "meter", "", ""},
    },
};

const dlgtemplate::Dialog kPasswordDialog = {
    kDialogStyle,
    71,
    71,
    186,
    76,
    "",
    "",
    "Parvel Self-Extractor - Password",
    8,
    "MS Sans Serif",
    {
        {6, 6, 174, 24, IDC_PW_TEXT, 0x50020000, kStatic, "",
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:", ""},
        {6, 38, 174, 12, IDC_PW_EDIT, 0x508100A0, kEdit, "", "", ""},
        {35, 56, 50, 14, IDOK, 0x50010001, kButton, "", "OK", ""},
        {101, 56, 50, 14, IDCANCEL, 0x50010000, kButton, "", "Cancel", ""},
    },
};

std::string Oem(const std::string& utf8) {
    char32_t bad = 0;
    auto s = codepages::Utf8ToCp437(utf8, &bad);
    Check(s.has_value(), "text not writable in code page 437: " + utf8);
    Check(s->find('\0') == std::string::npos, "a text holds a zero byte");
    return *s;
}

void PutString(std::string& out, const char* utf8) {
    out += Oem(utf8);
    out.push_back('\0');
}

std::string BuildTemplate(dlgtemplate::Dialog d) {
    Check(d.items.size() <= dlgtemplate::kMaxCount, "too many controls for one template");
    Check(d.style & dlgtemplate::kSetFont, "a template without its font");
    for (std::string* s : {&d.menu, &d.className, &d.caption, &d.face}) *s = Oem(*s);
    for (dlgtemplate::Item& it : d.items) {
        it.className = Oem(it.className);
        it.text = Oem(it.text);
    }
    return dlgtemplate::Encode(d);
}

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
        std::fprintf(f, "%s0x%02x,", i % 16 ? " " : "\n    ", static_cast<unsigned char>(bytes[i]));
    std::fprintf(f, "\n};\n");
}

bool IsName(const std::string& name) {
    if (name.rfind("TXT_", 0) != 0 || name.size() == 4) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Written beside the final file and renamed over it, so that a failed run leaves no half file.
class Output {
public:
    explicit Output(const std::string& path) : path_(path), tmp_(path + ".tmp") {
        f_ = std::fopen(tmp_.c_str(), "w");
        Check(f_ != nullptr, "cannot write " + tmp_);
    }
    FILE* File() const { return f_; }
    void Commit() {
        Check(std::fclose(f_) == 0, "cannot write " + tmp_);
        Check(std::rename(tmp_.c_str(), path_.c_str()) == 0, "cannot create " + path_);
    }

private:
    std::string path_, tmp_;
    FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sfxtextgen OUT.cpp OUT.h\n");
        return 2;
    }

    // The texts, each ended by one zero byte, then the main template as the last entry.
    std::vector<std::string> names;
    std::string table;
    std::vector<size_t> offsets;
    for (const NamedText& t : kTexts) {
        names.push_back(t.name);
        offsets.push_back(table.size());
        PutString(table, t.text);
    }
    names.push_back(kMainTemplateName);
    offsets.push_back(table.size());
    for (size_t i = 0; i < names.size(); ++i) {
        Check(IsName(names[i]), "not a text's name: " + names[i]);
        for (size_t j = 0; j < i; ++j) Check(names[i] != names[j], "two texts named " + names[i]);
    }
    std::string mainTemplate = BuildTemplate(kMainDialog);
    std::string passwordTemplate = BuildTemplate(kPasswordDialog);
    Check(mainTemplate.size() == 344, "the main dialog template is not 344 bytes");
    Check(passwordTemplate.size() == 220, "the password dialog template is not 220 bytes");
    table += mainTemplate;
    Check(table.size() <= TEXT_TABLE_BLOCK, "the decoded text table does not fit its block");
    Check(passwordTemplate.size() <= PASSWORD_TEMPLATE_BLOCK, "the password template does not fit its block");

    std::string tableStream = Deflate(table);
    std::string passwordStream = Deflate(passwordTemplate);
    Check(tableStream.size() <= 0xFFFF && passwordStream.size() <= 0xFFFF,
          "a stream is too long for a 16-bit size");

    Output data(argv[1]);
    FILE* f = data.File();
    std::fprintf(f, "// Generated by sfxtextgen: the packed texts and dialog templates. Do not edit.\n");
    std::fprintf(f, "#include \"extract/texts.h\"\n\n");
    WriteBytes(f, "TextTableStream", tableStream);
    std::fprintf(f, "const WORD TextTableStreamSize = %zu;\n", tableStream.size());
    std::fprintf(f, "const WORD TextTableDecodedSize = %zu;\n", table.size());
    std::fprintf(f, "const WORD TextOffsets[%zu] = {", offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
        std::fprintf(f, "%s%zu,", i % 10 ? " " : "\n    ", offsets[i]);
    std::fprintf(f, "\n};\n");
    WriteBytes(f, "PasswordTemplateStream", passwordStream);
    std::fprintf(f, "const WORD PasswordTemplateStreamSize = %zu;\n", passwordStream.size());
    std::fprintf(f, "const WORD PasswordTemplateDecodedSize = %zu;\n", passwordTemplate.size());

    Output header(argv[2]);
    FILE* h = header.File();
    std::fprintf(h, "// Generated by sfxtextgen: the names of the table's entries. Do not edit.\n");
    std::fprintf(h, "#pragma once\n#include <cstdint>\n\n");
    std::fprintf(h, "// Entry i of the text table; the last entry is the main dialog template.\n");
    std::fprintf(h, "enum TextId : uint16_t {\n");
    for (size_t i = 0; i < names.size(); ++i) std::fprintf(h, "    %s = %zu,\n", names[i].c_str(), i);
    std::fprintf(h, "};\n\n");
    std::fprintf(h, "// Entries of the table: the texts and the main dialog template.\n");
    std::fprintf(h, "constexpr uint16_t TEXT_TABLE_ENTRIES = %zu;\n", names.size());

    data.Commit();
    header.Commit();
    return 0;
}
