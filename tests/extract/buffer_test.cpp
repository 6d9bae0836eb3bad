// The engine's buffering over real files on a mapped drive: 2,048-byte reads, decryption
// in place, the output writes with their count, meter cadence and CRC, the read and write
// errors, names, and the in-memory mode that touches none of it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "extract/deflate_writer.h"
#include "extract/inflate_harness.h"
#include "extract/zlib_reference.h"
#include "extract/extract.h"
#include "support.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

using support::RandomBytes;

// Gives each test a fresh host directory under /tmp mapped as drive D, so that the DOS paths in
// the global Sfx reach real files. The helpers work on both sides: WriteHost and ReadHost go
// through the host's file system, OpenArchive and CreateOutput through the DOS file calls under
// test.
class BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        decodertest::ResetEngine();
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/sfxbuffer.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        w16::MapDrive('D', root_.string());
        lstrcpy(Sfx.OwnPath, "D:\\SETUP.EXE");
        lstrcpy(Sfx.AnsiName, "D:\\OUT\\DATA.BIN");
    }
    void TearDown() override {
        // A handle of 0 means none is open. A test that closes the output itself must set the
        // field to 0, or it would be closed twice here. Both files are closed before the drive
        // mapping and the directory go away.
        if (Sfx.ArchiveFile) FileClose(Sfx.ArchiveFile);
        if (Sfx.OutputFile) FileClose(Sfx.OutputFile);
        w16::ResetMachine();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void WriteHost(const std::string& name, const std::vector<BYTE>& data) {
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before the engine opens it.
        std::ofstream(root_ / name, std::ios::binary)
            .write((const char*)data.data(), (std::streamsize)data.size());
    }
    std::vector<BYTE> ReadHost(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    void OpenArchive(const char* dosPath) {
        // The result stays signed for the check, since a failed open is negative; only then is it
        // stored as a WORD.
        int16_t h = FileOpen(dosPath, OPN_BINARY | OPN_READ);
        ASSERT_GE(h, 0);
        Sfx.ArchiveFile = (WORD)h;
    }
    void CreateOutput() {
        fs::create_directories(root_ / "OUT");
        int16_t h = FileOpen(Sfx.AnsiName, OPN_BINARY | OPN_CREATE | OPN_TRUNCATE | OPN_READWRITE);
        ASSERT_GE(h, 0);
        Sfx.OutputFile = (WORD)h;
        // Cursor at the buffer's start and a count of 0 together mean that nothing is staged. The
        // CRC starts as all ones, and the tests complement it before comparing it with zlib's.
        Sfx.OutputCursor = Sfx.OutputBuffer;
        Sfx.OutputCount = 0;
        Sfx.RunningCrc = 0xFFFFFFFFu;
    }
    // Counts trace lines that hold 3F, the DOS function number for reading a file. Only calls made
    // while the trace is switched on are seen.
    int Reads() {
        int n = 0;
        for (const std::string& t : w16::DosTrace())
            if (t.find(" 3F") != std::string::npos) ++n;
        return n;
    }
    // Runs f, which must end in a fatal error; returns the message box line logged.
    template <class F>
    std::string FatalLog(F&& f) {
        // The error box is logged to stderr, so the capture has to surround the whole call.
        // CatchCall turns the unwinding into a return code, which lets the test continue after a
        // fatal error.
        testing::internal::CaptureStderr();
        int code = CatchCall(&Sfx.RecoveryPoint, f);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, ABORT_FAILED);
        return log;
    }
    fs::path root_;
};

TEST_F(BufferTest, RefillReadsChunksOf2048UpToTheEntrysSize) {
    std::vector<BYTE> data = RandomBytes(6000, 1);
    WriteHost("SETUP.EXE", data);
    OpenArchive("D:\\SETUP.EXE");
    w16::SetDosTrace(true);
    Sfx.EntryBytesLeft = 5000;
    // 5,000 bytes are 2,048 + 2,048 + 904. The two further calls find nothing left and return 0
    // without a DOS call, hence three reads for five refills. The file's last 1,000 bytes lie
    // beyond the entry and must stay unread.
    const WORD expected[] = {2048, 2048, 904, 0, 0};
    size_t offset = 0;
    for (WORD n : expected) {
        ASSERT_EQ(RefillInput(), n);
        EXPECT_EQ(Sfx.InputLeft, n);
        if (n) { EXPECT_TRUE(std::equal(Sfx.InputBuffer, Sfx.InputBuffer + n, data.begin() + (long)offset)); }
        offset += n;
    }
    EXPECT_EQ(Sfx.EntryBytesLeft, 0u);
    EXPECT_EQ(Reads(), 3);
}

TEST_F(BufferTest, NextInputByteDeliversEveryByteThenNothing) {
    std::vector<BYTE> data = RandomBytes(4100, 2);
    WriteHost("SETUP.EXE", data);
    OpenArchive("D:\\SETUP.EXE");
    Sfx.EntryBytesLeft = (DWORD)data.size();
    // With no input left, the first call has to refill. The 4,100 bytes arrive as 2,048 + 2,048 +
    // 4, so the loop crosses two chunk borders; NextInputByte returns 8 for each byte it delivers
    // and 0 at the end.
    Sfx.InputLeft = 0;
    std::vector<BYTE> got;
    WORD b = 0;
    while (NextInputByte(&b) == 8) got.push_back((BYTE)b);
    EXPECT_EQ(got, data);
    b = 0x1234;
    EXPECT_EQ(NextInputByte(&b), 0);
    EXPECT_EQ(b, 0x1234);  // nothing stored
    EXPECT_EQ(Sfx.InputLeft, 0);
}

TEST_F(BufferTest, EmptyEntryReadsNothing) {
    WriteHost("SETUP.EXE", RandomBytes(100, 3));
    OpenArchive("D:\\SETUP.EXE");
    w16::SetDosTrace(true);
    // The file does hold 100 bytes, so only the entry's size of 0 keeps the engine from reading
    // them.
    Sfx.EntryBytesLeft = 0;
    WORD b = 7;
    EXPECT_EQ(NextInputByte(&b), 0);
    EXPECT_EQ(Reads(), 0);
}

TEST_F(BufferTest, ArchiveEndingInsideAnEntryIsAReadErrorOnTheOwnFile) {
    WriteHost("SETUP.EXE", RandomBytes(3000, 4));
    OpenArchive("D:\\SETUP.EXE");
    Sfx.EntryBytesLeft = 5000;
    // The first chunk fits into the 3,000 bytes. The second asks for 2,048 of the 2,952 still
    // expected, but the file has only 952 more, and that short read is fatal.
    ASSERT_EQ(RefillInput(), 2048);
    std::string log = FatalLog([] { RefillInput(); });
    EXPECT_NE(log.find("text=\"Error reading D:\\\\SETUP.EXE.  Possible cause: bad disk or file transfer "
                       "error.\" buttons=OK icon=stop"),
              std::string::npos)
        << log;
}

TEST_F(BufferTest, ReadNameEndsTheNameAndFailsOnAShortRead) {
    WriteHost("SETUP.EXE", {'R', 'E', 'A', 'D', 'M', 'E', '.', 'T', 'X', 'T'});
    OpenArchive("D:\\SETUP.EXE");
    char name[16];
    // The filling leaves no zero byte in the buffer, so the name compares equal only if ReadName
    // puts the terminator right after the sixth character.
    std::memset(name, 'x', sizeof name);
    ReadName(name, 6);
    EXPECT_STREQ(name, "README");
    std::string log = FatalLog([&] { ReadName(name, 9); });  // only 4 bytes are left
    EXPECT_NE(log.find("Error reading D:\\\\SETUP.EXE."), std::string::npos) << log;
}

TEST_F(BufferTest, EncryptedEntryIsDecryptedChunkByChunk) {
    // A stored entry encrypted by Info-ZIP zip, larger than two chunks.
    std::vector<BYTE> content = decodertest::SampleData(decodertest::Kind::Mixed, 5000, 6);
    WriteHost("f.bin", content);
    std::string cmd = "cd '" + root_.string() + "' && zip -q -0 -P s3cret SETUP.EXE f.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<BYTE> zip = ReadHost("SETUP.EXE");
    // LocalHeader holds the 30-byte ZIP header without its 4-byte signature. Index 2 is therefore
    // byte 6 of the file, the low byte of the flags, whose bit 3 announces a data descriptor.
    std::memcpy(Sfx.LocalHeader, zip.data() + 4, 26);
    Sfx.DataDescriptor = (Sfx.LocalHeader[2] & 8) ? 1 : 0;
    // The compressed size, little-endian at offset 18. For an encrypted entry it includes the
    // 12-byte encryption header, although the content is only stored.
    DWORD size = zip[18] | zip[19] << 8 | zip[20] << 16 | (DWORD)zip[21] << 24;
    ASSERT_EQ(size, content.size() + 12);
    // The data follows the fixed 30 bytes, the name and the extra field, whose lengths are at
    // offsets 26 and 28.
    LONG dataAt = 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8);

    OpenArchive("D:\\SETUP.EXE");
    ASSERT_EQ(FileSeek(Sfx.ArchiveFile, dataAt, 0), dataAt);
    BYTE header[12];
    ASSERT_EQ(FileRead(Sfx.ArchiveFile, header, 12), 12);
    char pw[] = "s3cret";
    Sfx.Password = pw;
    // The check runs the 12 header bytes through the cipher and leaves the keys where the data
    // begins, so it has to come before the first data byte is read.
    ASSERT_EQ(CheckPasswordHeader(header), 0);
    Sfx.PasswordProtected = 1;
    // The header has already been read from the file and must not be counted again.
    Sfx.EntryBytesLeft = size - 12;
    Sfx.InputLeft = 0;
    std::vector<BYTE> got;
    WORD b;
    while (NextInputByte(&b) == 8) got.push_back((BYTE)b);
    EXPECT_EQ(got, content);
}

TEST_F(BufferTest, FullWritesCountTheProgressAndTheCrc) {
    TheSfxHeader.TotalSize = 200000;
    Sfx.MeterShown = 1;
    CreateOutput();
    std::vector<BYTE> data = RandomBytes(3 * 32768 + 1000, 7);
    size_t at = 0;
    // The expected state after each flush. The meter mark moves when 65,536 bytes have been
    // written since the last one: 32,768 is too little, 65,536 moves it, and 98,304 is only 32,768
    // further.
    struct Step {
        WORD count;
        DWORD bytesDone, lastMeter;
    } steps[] = {
        {32768, 32768, 0},
        {32768, 65536, 65536},  // the first update comes with the flush that reaches 64 KiB
        {32768, 98304, 65536},
        {1000, 98304, 65536},  // a partial buffer is not counted
    };
    for (const Step& s : steps) {
        std::memcpy(Sfx.SlideWindow, data.data() + at, s.count);
        FlushWindow(s.count);
        at += s.count;
        EXPECT_EQ(Sfx.BytesDone, s.bytesDone);
        EXPECT_EQ(Sfx.LastMeterUpdate, s.lastMeter);
    }
    // The last 1,000 bytes stay staged in OutputBuffer, and the cursor points just behind them.
    EXPECT_EQ(Sfx.OutputCount, 1000);
    EXPECT_EQ(Sfx.OutputCursor, Sfx.OutputBuffer + 1000);
    EXPECT_TRUE(std::equal(Sfx.OutputBuffer, Sfx.OutputBuffer + 1000, data.begin() + 98304));
    // Closed before the host reads the file back, and set to 0 so that TearDown does not close it
    // again.
    FileClose(Sfx.OutputFile);
    Sfx.OutputFile = 0;
    std::vector<BYTE> written = ReadHost("OUT/DATA.BIN");
    ASSERT_EQ(written.size(), 98304u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    // The CRC grows with the writes, so it covers the 98,304 bytes in the file and not the 1,000
    // still staged.
    EXPECT_EQ(~Sfx.RunningCrc, (DWORD)crc32(0, data.data(), 98304));
}

TEST_F(BufferTest, OutputPiecesFollowTheStreamNotTheWindow) {
    CreateOutput();
    // Window flushes of 1,500 bytes: writes still come in whole 2,048-byte buffers.
    std::vector<BYTE> data = RandomBytes(15000, 8);
    // The first flush only stages 1,500 bytes. The second adds 548 to fill the buffer, which is
    // written, and stages the other 952. After ten flushes seven buffers, 14,336 bytes, are
    // written and 664 remain.
    for (size_t at = 0; at < data.size(); at += 1500) {
        std::memcpy(Sfx.SlideWindow, data.data() + at, 1500);
        FlushWindow(1500);
    }
    // An empty flush must neither write the partial buffer nor change the counts checked below.
    FlushWindow(0);
    EXPECT_EQ(Sfx.BytesDone, 7u * 2048);
    EXPECT_EQ(Sfx.OutputCount, 15000 - 7 * 2048);
    FileClose(Sfx.OutputFile);
    Sfx.OutputFile = 0;
    std::vector<BYTE> written = ReadHost("OUT/DATA.BIN");
    // The comparison runs over the written bytes, which end 664 bytes before the data does.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    EXPECT_EQ(written.size(), 7u * 2048);
}

TEST_F(BufferTest, ShortWriteIsDiskFullWithTheTargetsName) {
    CreateOutput();
    // The 4,096 bytes go out as two buffers. The first 2,048 fit into the 3,000 bytes of room, the
    // second no longer does.
    w16::SetDriveFullAfter('D', 3000);
    std::vector<BYTE> data = RandomBytes(4096, 9);
    std::memcpy(Sfx.SlideWindow, data.data(), data.size());
    std::string log = FatalLog([] { FlushWindow(4096); });
    EXPECT_NE(log.find("text=\"Error writing to D:\\\\OUT\\\\DATA.BIN.  Possible cause: disk full.\" "
                       "buttons=OK icon=stop"),
              std::string::npos)
        << log;
}

TEST_F(BufferTest, CheckWriteComparesWithTheStagedCount) {
    Sfx.OutputCount = 100;
    CheckWrite(100);  // fine: the pump finds nothing and the run goes on
    // A failed write, one that is a byte short and one that wrote nothing: whatever differs from
    // OutputCount is fatal. No file is needed, as the message only uses the name set in SetUp.
    for (int16_t bad : {(int16_t)-1, (int16_t)99, (int16_t)0}) {
        std::string log = FatalLog([bad] { CheckWrite(bad); });
        EXPECT_NE(log.find("Error writing to D:\\\\OUT\\\\DATA.BIN."), std::string::npos) << log;
    }
}

TEST_F(BufferTest, InMemoryDecodeTouchesNeitherArchiveNorCountsNorCrc) {
    // A run left a skipped entry's size behind; the archive is open and positioned.
    WriteHost("SETUP.EXE", RandomBytes(10, 10));  // too short for any further chunk
    OpenArchive("D:\\SETUP.EXE");
    // These values are markers, compared again at the end. They are also bait: with bytes left and
    // the password flag set, a decode that took the archive's path would read from the file and
    // decrypt.
    Sfx.EntryBytesLeft = 70000;
    Sfx.PasswordProtected = 1;
    Sfx.BytesDone = 1234;
    Sfx.LastMeterUpdate = 1000;
    Sfx.RunningCrc = 0xCAFEF00Du;
    w16::SetDosTrace(true);
    // Starts from an empty trace, so that a single DOS call during the decodes shows up in the
    // final check.
    w16::ClearDosTrace();
    std::vector<BYTE> data = decodertest::SampleData(decodertest::Kind::Text, 9000, 11);
    // The strategies vary the streams: the default mixes literals and matches, Z_FIXED keeps to
    // the fixed codes, and Z_HUFFMAN_ONLY produces no matches.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
        std::vector<BYTE> stream = decodertest::ZlibDeflate(data, 9, strategy);
        std::vector<BYTE> out(data.size());
        InflateInMemory(stream.data(), (WORD)stream.size(), out.data(), (WORD)out.size(), 0, 0);
        EXPECT_EQ(out, data);
    }
    // A 9-bit lookup of a 1-bit end-of-block code at the very end looks a byte past it.
    std::vector<int> lit(257, 0);
    lit[256] = 1;
    // 'a' to 'h' get 2 to 9 bits and 'i' another 9. With the 1-bit end of block this makes a
    // complete code: 1/2 + 1/4 + ... + 1/512 + 1/512 = 1. The longest code has 9 bits, while the
    // stream ends with the shortest.
    for (int i = 0; i < 8; ++i) lit['a' + i] = 2 + i;
    lit['i'] = 9;
    decodertest::BitWriter w;
    // The only distance length is 0, which suffices for a block without matches.
    decodertest::PutDynamicHeader(w, true, lit, {0});
    decodertest::Code c(lit);
    c.Put(w, 'a');
    c.Put(w, 256);
    std::vector<BYTE> stream = w.Finish();
    BYTE out[4] = {};
    InflateInMemory(stream.data(), (WORD)stream.size(), out, 4, 0, 0);
    EXPECT_EQ(out[0], 'a');

    EXPECT_TRUE(w16::DosTrace().empty());
    EXPECT_EQ(Sfx.EntryBytesLeft, 70000u);
    EXPECT_EQ(Sfx.BytesDone, 1234u);
    EXPECT_EQ(Sfx.LastMeterUpdate, 1000u);
    EXPECT_EQ(Sfx.RunningCrc, 0xCAFEF00Du);
}

// PumpMessages returns true only when the user wants to stop, so false means carry on.
TEST_F(BufferTest, PumpWithAnEmptyQueueLetsTheRunGoOn) { EXPECT_FALSE(PumpMessages()); }

// ---- The message pump and the meter, with real windows ----

std::vector<std::pair<UINT, WPARAM>> g_received;

// Records the messages the tests ask about and passes everything on to DefWindowProc. Painting and
// other housekeeping messages stay out of the record.
LRESULT RecordingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER || msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_LBUTTONDOWN ||
        msg == WM_NCLBUTTONDOWN || msg == WM_MOUSEMOVE)
        g_received.push_back({msg, wp});
    return DefWindowProc(w, msg, wp, lp);
}

// Adds three real windows: the main dialog, the meter as its child, and an unrelated top-level
// window. With these a test can tell input meant for the dialog or its controls from input meant
// elsewhere.
class PumpTest : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        w16::SetDriver("headless");
        g_received.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "EngineProbe";
        ASSERT_NE(RegisterClass(&wc), 0);
        dialog_ = CreateWindow("EngineProbe", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 60, 12, 0, 0, 0, nullptr);
        // For a child window the menu argument carries the control's id.
        meter_ = CreateWindow("EngineProbe", "", WS_CHILD | WS_VISIBLE, 2, 8, 40, 1, dialog_,
                              (HMENU)IDC_METER, 0, nullptr);
        other_ = CreateWindow("EngineProbe", "Other", WS_POPUP | WS_VISIBLE, 0, 14, 20, 4, 0, 0, 0, nullptr);
        ASSERT_TRUE(dialog_ && meter_ && other_);
        Sfx.MainDialog = dialog_;
        // Empties the queue of what creating the windows posted, so that a test's pump meets only
        // the messages the test posts itself.
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);  // the first paints
        g_received.clear();
    }
    bool Received(UINT msg) const {
        for (auto& r : g_received)
            if (r.first == msg) return true;
        return false;
    }
    HWND dialog_ = 0, meter_ = 0, other_ = 0;
};

// Keys and mouse buttons on the dialog or its controls bring up the question; for WM_CHAR, bit 31
// of lParam decides.
TEST_F(PumpTest, InputOnTheDialogAsksAndIsNeverDispatched) {
    struct Case {
        const char* what;
        UINT msg;
        int target;  // 0 the dialog, 1 its control, 2 another window
        LPARAM lParam;
        bool asks;
    } cases[] = {
        {"key on the dialog", WM_KEYDOWN, 0, 0, true},
        {"click on a control", WM_LBUTTONDOWN, 1, 0, true},
        {"double click on a control", WM_LBUTTONDBLCLK, 1, 0, true},
        {"click on the caption", WM_NCLBUTTONDOWN, 0, 0, true},
        {"double click on the frame", WM_NCLBUTTONDBLCLK, 0, 0, true},
        {"character with bit 31 set", WM_CHAR, 0, (LPARAM)0x80000000u, true},
        {"character with bit 31 clear", WM_CHAR, 0, 0, false},
        {"key on another window", WM_KEYDOWN, 2, 0, false},
        {"mouse movement", WM_MOUSEMOVE, 0, 0, false},
        {"mouse movement over the frame", WM_NCMOUSEMOVE, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_received.clear();
        HWND to = c.target == 0 ? dialog_ : c.target == 1 ? meter_ : other_;
        ASSERT_TRUE(PostMessage(to, c.msg, 'A', c.lParam));
        // Scripts the reply to the question. No means that the run continues, so PumpMessages has
        // to return false whether or not it asked.
        w16::SetScriptText("answer No\n");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(PumpMessages());
        std::string log = testing::internal::GetCapturedStderr();
        bool asked = log.find("text=\"Abort unzip operation?\" buttons=Yes,No icon=question -> No") !=
                     std::string::npos;
        EXPECT_EQ(asked, c.asks) << log;
        // Input is dropped even where no question comes up, as with mouse movement or a key for
        // the other window.
        EXPECT_FALSE(Received(c.msg));
    }
}

TEST_F(PumpTest, YesEndsTheRun) {
    PostMessage(dialog_, WM_KEYDOWN, VK_SPACE, 0);
    w16::SetScriptText("answer Yes\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(PumpMessages());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Received(WM_KEYDOWN));

    // After a write, Yes unwinds with ABORT_FAILED and no error box.
    PostMessage(meter_, WM_LBUTTONDOWN, 0, 0);
    w16::SetScriptText("answer Yes\n");
    // The count matches the argument below, so CheckWrite finds no write error and the abort can
    // only come from the pump.
    Sfx.OutputCount = 10;
    testing::internal::CaptureStderr();
    int code = CatchCall(&Sfx.RecoveryPoint, [] { CheckWrite(10); });
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, ABORT_FAILED);
    // The stop icon marks an error box; a user who chose to abort must not see one.
    EXPECT_EQ(log.find("icon=stop"), std::string::npos) << log;
}

// Messages that are not input must still be dispatched, to the dialog's control as well as to the
// other window.
TEST_F(PumpTest, OtherMessagesReachTheirWindows) {
    PostMessage(meter_, WM_USER + 3, 5, 0);
    PostMessage(other_, WM_USER + 4, 6, 0);
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(Received(WM_USER + 3));
    EXPECT_TRUE(Received(WM_USER + 4));
}

TEST_F(PumpTest, MeterIsToldThePositionOncePer64KiB) {
    CreateOutput();
    TheSfxHeader.TotalSize = 300000;
    std::vector<BYTE> data = RandomBytes(32768, 12);
    std::memcpy(Sfx.SlideWindow, data.data(), data.size());
    // Positions are whole percentages, rounded down: 65,536 of 300,000 is 21.8 and gives 21, and
    // 131,072 is 43.7 and gives 43.
    struct Setting {
        WORD shown;
        DWORD total;
        std::vector<WPARAM> positions;  // at 65,536 and 131,072 bytes
    } settings[] = {
        {1, 300000, {21, 43}},
        {0, 300000, {}},  // the meter not shown: counted, not told
        {1, 0, {}},       // no total size: no position to tell
    };
    for (const Setting& s : settings) {
        Sfx.MeterShown = s.shown;
        TheSfxHeader.TotalSize = s.total;
        // Progress restarts for each setting, while the output file simply goes on growing.
        Sfx.BytesDone = Sfx.LastMeterUpdate = 0;
        g_received.clear();
        // Five flushes pass the marks at 65,536 and 131,072 and end 32,768 bytes beyond the
        // second, too few for a third update. The mark moves in all three settings, even when no
        // message is sent.
        for (int i = 0; i < 5; ++i) FlushWindow(32768);  // 163,840 bytes
        std::vector<WPARAM> told;
        for (auto& r : g_received)
            if (r.first == MTR_SETPOS) told.push_back(r.second);
        EXPECT_EQ(told, s.positions);
        EXPECT_EQ(Sfx.LastMeterUpdate, 131072u);
    }
}

}  // namespace
