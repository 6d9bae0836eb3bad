// The self-extracting file's format, defined once for the stub that carries it, the builder
// that writes it and the generator of the texts compiled into the stub: the header record
// with its magic and option flags, the limits of the settings block, and the sizes of the
// blocks the stub decodes its embedded texts into. Dependency-free: fixed-width types only.
// Every number in the file is little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- The header record in the stub's initialised data ----

// The record's first 8 bytes, by which the builder finds it. Given as bytes for brace
// initialisers, so that the stub holds them only in the record itself: a second copy of the
// magic anywhere in the program would be taken for the record.
#define SFX_MAGIC_BYTES 0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02
constexpr size_t SFX_MAGIC_SIZE = 8;

#pragma pack(push, 1)
struct SfxHeader {
    uint8_t Magic[SFX_MAGIC_SIZE];  // SFX_MAGIC_BYTES
    uint32_t StubCrc;               // CRC-32 of bytes 0..ArchiveStart-1 with this field as 0; 0: no check
    uint32_t ArchiveStart;          // offset of the ZIP archive
    uint32_t SettingsOffset;        // offset of the settings block; 0: none
    uint32_t EndRecordOffset;       // offset of the end-of-central-directory record; 0: no check
    uint32_t TotalSize;             // sum of the entries' uncompressed sizes
    uint16_t Flags;                 // SFX_* option bits below
    uint8_t Reserved[24];           // never read; see SFX_RESERVED_DEFAULTS
};
#pragma pack(pop)
static_assert(offsetof(SfxHeader, Magic) == 0, "Magic is at record offset 0");
static_assert(offsetof(SfxHeader, StubCrc) == 8, "StubCrc is at record offset 8");
static_assert(offsetof(SfxHeader, ArchiveStart) == 12, "ArchiveStart is at record offset 12");
static_assert(offsetof(SfxHeader, SettingsOffset) == 16, "SettingsOffset is at record offset 16");
static_assert(offsetof(SfxHeader, EndRecordOffset) == 20, "EndRecordOffset is at record offset 20");
static_assert(offsetof(SfxHeader, TotalSize) == 24, "TotalSize is at record offset 24");
static_assert(offsetof(SfxHeader, Flags) == 28, "Flags is at record offset 28");
static_assert(offsetof(SfxHeader, Reserved) == 30, "Reserved is at record offset 30");
constexpr size_t SFX_HEADER_SIZE = 54;
static_assert(sizeof(SfxHeader) == SFX_HEADER_SIZE, "the header record is 54 bytes");

// The stub's reserved bytes: zero but for the 16-bit 0xFFFF at record offset 42 and the
// 16-bit 5 at offset 44.
#define SFX_RESERVED_DEFAULTS \
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

// ---- Option bits of Flags (all others reserved and ignored) ----
constexpr uint16_t SFX_3D_CONTROLS = 0x0001;         // use the 3-D controls library
constexpr uint16_t SFX_OVERWRITE_DEFAULT = 0x0002;   // "Overwrite Files Without Prompting" starts checked
constexpr uint16_t SFX_WARN_NO_LONG_NAMES = 0x0008;  // ask at start-up when long names are missing
constexpr uint16_t SFX_CUSTOM_TITLE = 0x0010;        // the settings carry a fifth string, the title
constexpr uint16_t SFX_PASSWORD = 0x0100;            // ask for the password before unzipping
constexpr uint16_t SFX_AUTO_DEFAULT = 0x0200;        // unattended unless the command line says not

// ---- The settings block: one raw Deflate stream of zero-ended strings ----

// Bytes of the block, compressed and inflated alike (terminators included).
constexpr uint16_t SFX_SETTINGS_LIMIT = 1000;
// The longest string (in characters, without its terminator) that each field holds: the
// default folder, the run-after command, the start-up message and the dialog title.
constexpr uint16_t SFX_FOLDER_LONGEST = 261;
constexpr uint16_t SFX_RUN_LONGEST = 99;
constexpr uint16_t SFX_MESSAGE_LONGEST = 513;
constexpr uint16_t SFX_TITLE_LONGEST = 64;

// ---- The texts compiled into the stub ----

// The zero-filled blocks the stub decodes into: the text table (the texts and the main dialog
// template) and the password dialog template. The decoded data must fit them.
constexpr uint16_t TEXT_TABLE_BLOCK = 3256;
constexpr uint16_t PASSWORD_TEMPLATE_BLOCK = 600;
