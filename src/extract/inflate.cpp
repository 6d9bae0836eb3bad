// The program's Deflate decoder: the decoder of inflate_template.h (with its parts
// inflate_tables.h and inflate_fast.h), with the fast loop, over the buffering's
// NextInputByte and FlushWindow.
#include "extract/extract.h"

#define SFX_INFLATE_NAMESPACE program_inflate
#define SFX_INFLATE_FAST_PATH 1
#include "extract/inflate_template.h"

WORD Inflate() { return program_inflate::Inflate(); }
