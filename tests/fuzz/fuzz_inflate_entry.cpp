// The decoder as an entry of a run uses it: the input is the compressed data of one entry,
// read in 2,048-byte chunks from a file on drive D:, decoded into the window and written in
// 2,048-byte pieces to an output file with the CRC running and the queue drained after each
// write, then the last partial piece written as the entry's end does. Checked: the result is
// one the decoder can give, the running CRC is that of the bytes in the file, the progress
// count covers exactly the full pieces, and where zlib decodes the data as a complete stream
// the decoder reports success and the file holds zlib's output.
#include <zlib.h>

#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "harness.h"
#include "platform/machine.h"

namespace {
const WORD kPiece = 2048;
const size_t kOutputLimit = 1u << 24;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto machine = fuzz::FreshMachine();
    // The queue is drained after each write: the first message taken paints the desktop.
    fuzz::SmallScreen();
    fuzz::AllocStartupBlocks();
    if (CatchCall(&Sfx.RecoveryPoint, [] { fuzz::OpenEngineWithKeptTexts(); }) != 0)
        fuzz::Finding("the engine's start-up failed");

    // Bytes behind the entry's data, as the next record of an archive would be.
    std::vector<uint8_t> file(data, data + size);
    file.insert(file.end(), 16, 0xFF);
    fuzz::WriteHostFile(fuzz::DriveD() + "/ENTRY.DAT", file.data(), file.size());
    lstrcpy(Sfx.OwnPath, "D:\\ENTRY.DAT");
    int16_t in = FileOpen(Sfx.OwnPath, OPN_BINARY | OPN_READ);
    lstrcpy(Sfx.AnsiName, "D:\\OUT.BIN");
    lstrcpy(Sfx.EntryName, "D:\\OUT.BIN");
    int16_t out = FileOpen(Sfx.AnsiName, OPN_BINARY | OPN_TRUNCATE | OPN_CREATE | OPN_READWRITE);
    if (in == -1 || out == -1) fuzz::Finding("the scratch files cannot be opened");
    Sfx.ArchiveFile = (WORD)in;
    Sfx.OutputFile = (WORD)out;
    Sfx.EntryBytesLeft = (DWORD)size;
    Sfx.InputLeft = 0;
    Sfx.OutputCount = 0;
    Sfx.OutputCursor = Sfx.OutputBuffer;
    Sfx.RunningCrc = 0xFFFFFFFF;
    TheSfxHeader.TotalSize = (DWORD)size * 4 + 1;

    WORD result = 0xFFFF;
    int blocksBefore = w16::LiveBlocks(w16::Heap::Local);
    int blocksAfter = -1;
    int code = CatchCall(&Sfx.RecoveryPoint, [&] {
        result = Inflate();
        blocksAfter = w16::LiveBlocks(w16::Heap::Local);
        if (Sfx.OutputCount > 0) {
            UpdateCrc(Sfx.OutputBuffer, Sfx.OutputCount);
            CheckWrite(FileWrite(Sfx.OutputFile, Sfx.OutputBuffer, Sfx.OutputCount));
        }
    });
    FileClose(Sfx.OutputFile);
    Sfx.OutputFile = 0;
    std::string expected;
    bool valid = fuzz::ReferenceInflate(data, size, kOutputLimit, &expected);
    // Damaged data may end in a fatal error (a code too long for a table the heap can give:
    // "not enough memory"); a stream that zlib decodes never does.
    if (code != 0) {
        if (valid) fuzz::Finding("decoding a valid stream unwound with %d", code);
        return 0;
    }
    if (result > 2) fuzz::Finding("Inflate gave %u", result);
    // Every decode table lives for one block and is released at its end, whatever the result.
    if (blocksAfter != blocksBefore)
        fuzz::Finding("%d local blocks left behind by the decoder", blocksAfter - blocksBefore);

    std::string written = fuzz::ReadHostFile(fuzz::DriveD() + "/OUT.BIN");
    DWORD crc = (DWORD)crc32(0, reinterpret_cast<const Bytef*>(written.data()), (uInt)written.size());
    if ((DWORD)~Sfx.RunningCrc != crc)
        fuzz::Finding("running CRC %08x, but the file's is %08x", (unsigned)~Sfx.RunningCrc, (unsigned)crc);
    if (Sfx.BytesDone != written.size() / kPiece * kPiece)
        fuzz::Finding("BytesDone %u for %zu bytes written", (unsigned)Sfx.BytesDone, written.size());

    if (valid) {
        if (result != 0) fuzz::Finding("Inflate gave %u on a stream zlib decodes", result);
        if (written != expected)
            fuzz::Finding("the file (%zu bytes) differs from zlib's output (%zu bytes)", written.size(),
                          expected.size());
    }
    return 0;
}
