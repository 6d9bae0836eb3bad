// The text table: the texts and the main dialog template, compiled into the program as one
// compressed stream and decoded once at start-up, then read by name; and the compressed
// password dialog template beside it.
#pragma once
#include "base/sfx_format.h"
#include "platform/win16.h"
#include "text_ids.h"  // generated: enum TextId, TEXT_TABLE_ENTRIES

// The two compressed streams and the offset table, generated at build time.
extern const BYTE TextTableStream[];
extern const WORD TextTableStreamSize;   // compressed bytes
extern const WORD TextTableDecodedSize;  // decoded bytes (texts and main template)
extern const WORD TextOffsets[TEXT_TABLE_ENTRIES];
extern const BYTE PasswordTemplateStream[];
extern const WORD PasswordTemplateStreamSize;
extern const WORD PasswordTemplateDecodedSize;

// Decodes the table into its TEXT_TABLE_BLOCK-byte block and converts the texts to the
// Windows character set; a failure is fatal.
void DecodeTextTable();
// The entry `id` of the decoded table.
LPSTR GetText(TextId id);
