// The PLOT3D file layer: opening, Fortran records and their fatal checks,
// byte swapping, text scans, short reads and the byte-order probe.
#include "filter_io_plot3d/filter_io_file_reader.h"

#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using filtertest::ScratchTest;

// The bytes of `value`, most significant first when `big`.
template <typename T>
std::string bytesOf(T value, bool big = false)
{
    // Copies the value's bytes in host order; the reversal below gives most significant first when
    // the host is little-endian. The length 12 as uint32_t is then 0c 00 00 00, or 00 00 00 0c
    // with `big`.
    std::string b(sizeof(T), '\0');
    std::memcpy(&b[0], &value, sizeof(T));
    if (big)
        std::reverse(b.begin(), b.end());
    return b;
}

// The four-byte length that stands before and after the payload of a Fortran record. The payload
// size is the caller's business, so tests can write a length that disagrees with the data.
std::string marker(uint32_t length, bool big = false)
{
    return bytesOf(length, big);
}

// Holds one reader that a test may open several times, closing it between opens. TearDown closes
// it once more, so these tests rely on filter_io_close_dataFile accepting a reader that is already
// closed or was never opened.
class FileReader : public ScratchTest {
public:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // Gives the reader a null file and zero fields before a test touches it, which TearDown
        // needs when the test's open fails.
        std::memset(&m_reader, 0, sizeof m_reader);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the reader lets go of its file before the base fixture is torn
        // down.
        filter_io_close_dataFile(&m_reader);
        ScratchTest::TearDown();
    }
    // Writes `bytes` as `name` and opens it in `mode` with record markers on.
    void open(const std::string& bytes, int mode = 1, bool markers = true,
              const std::string& name = "data")
    {
        // Kept in a member so that the pointer passed to the reader stays valid after this helper
        // returns, until the next open.
        m_path = path(name);
        filtertest::writeAll(m_path, bytes);
        ASSERT_EQ(filter_io_open_DataFile(&m_reader, m_path.c_str(), mode), 0);
        // These fields are set after the open and replace whatever it left there. A test that
        // wants another value, such as swap on, must assign it after calling open().
        m_reader.swap = 0;
        m_reader.record_markers = markers;
        m_reader.data_type = FILTER_IO_INT;
    }
    long position() { return std::ftell(m_reader.file); }

    FilterIoReader m_reader;
    std::string m_path;
};

TEST_F(FileReader, MissingFileKeepsSwapAndType)
{
    // Values other than the zeros from SetUp, so that a failed open that reset them would be
    // noticed.
    m_reader.swap = 1;
    m_reader.data_type = FILTER_IO_DOUBLE;
    const std::string missing = path("missing.x");
    EXPECT_EQ(filter_io_open_DataFile(&m_reader, missing.c_str(), 1), 255);
    EXPECT_EQ(m_reader.file, nullptr);
    EXPECT_EQ(m_reader.swap, 1);
    EXPECT_EQ(m_reader.data_type, FILTER_IO_DOUBLE);
    EXPECT_NE(errText().find("##filter_io_reader cannot open data file " + missing), std::string::npos);
}

// Text mode, or binary without markers, leaves the record calls inert.
TEST_F(FileReader, RecordCallsDoNothingWithoutMarkers)
{
    struct Case { const char* name; int mode; bool markers; };
    const Case cases[] = {{"text with markers set", 0, true}, {"binary without markers", 1, false}};
    for (const Case& c : cases) {
        // The leading marker promises 12 bytes but only four follow. Had a call consumed the
        // marker, the position would be 4 instead of 0 in the checks below.
        open(marker(12) + "abcd", c.mode, c.markers, c.name[0] == 't' ? "t" : "b");
        EXPECT_EQ(filter_io_open_FortranBlock(&m_reader), 0) << c.name;
        EXPECT_EQ(position(), 0) << c.name;
        filter_io_close_FortranBlock(&m_reader);
        EXPECT_EQ(position(), 0) << c.name;
        EXPECT_EQ(m_reader.record_end, 0) << c.name;
        filter_io_close_dataFile(&m_reader);
    }
}

// A 12-byte record of three int32 after 8 bytes of padding, so that the
// positions in the messages are offsets from the record's start.
std::string threeIntRecord(uint32_t trailing = 12)
{
    // The marker lies at 8 to 11, the values at 12 to 23 and the trailing marker at 24 to 27, so
    // the whole file is 28 bytes.
    return std::string(8, 'p') + marker(12) + bytesOf(7) + bytesOf(8) + bytesOf(9) +
           marker(trailing);
}

TEST_F(FileReader, RecordReadWholeCloses)
{
    struct Case { const char* name; uint32_t trailing; };
    // The trailing marker's value is not compared with the leading one.
    const Case cases[] = {{"matching markers", 12}, {"trailing marker differs", 99}};
    for (const Case& c : cases) {
        open(threeIntRecord(c.trailing));
        filter_io_skipToOffset(&m_reader, 8);
        EXPECT_EQ(filter_io_open_FortranBlock(&m_reader), 12) << c.name;
        // record_end is the absolute offset where the payload stops, 24 here, and not the record's
        // length.
        EXPECT_EQ(m_reader.record_end, 8 + 4 + 12) << c.name;
        int v[3] = {0, 0, 0};
        EXPECT_EQ(filter_io_readBuffer(&m_reader, v, 3, FILTER_IO_INT), 0) << c.name;
        filter_io_close_FortranBlock(&m_reader);
        // Zero means that no record is open. Closing also steps over the trailing marker, which
        // leaves the position at 28.
        EXPECT_EQ(m_reader.record_end, 0) << c.name;
        EXPECT_EQ(position(), 8 + 4 + 12 + 4) << c.name;
        // Folds the three values into one number, so that a wrong value or a wrong order changes
        // the result.
        EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 789) << c.name;
        filter_io_close_dataFile(&m_reader);
    }
}

// Every record error ends the run with status 1 and the message given.
TEST_F(FileReader, RecordErrorsAreFatal)
{
    struct Case {
        const char* name;
        std::string bytes;
        // A plain function pointer, so the lambdas capture nothing and get the reader as their
        // argument.
        void (*run)(FilterIoReader*);
        const char* message;
    };
    const Case cases[] = {
        {"two of three values read", threeIntRecord(),
         [](FilterIoReader* r) {
             filter_io_skipToOffset(r, 8);
             filter_io_open_FortranBlock(r);
             int v[2];
             filter_io_readBuffer(r, v, 2, FILTER_IO_INT);
             // Two values end at 12 + 8 = 20 while record_end is 24, and the close refuses the
             // difference.
             filter_io_close_FortranBlock(r);
         },
         "##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at 20, but expected:24)\n"},
        {"record opened inside a complete record", threeIntRecord(),
         [](FilterIoReader* r) {
             filter_io_skipToOffset(r, 8);
             filter_io_open_FortranBlock(r);
             int v[3];
             filter_io_readBuffer(r, v, 3, FILTER_IO_INT);
             // Reading up to offset 24 does not close the record. record_end is still set, so a
             // second open is refused even with no payload left.
             filter_io_open_FortranBlock(r);
         },
         "##ERROR:!! FBLOCK ALREADY OPEN!!!\n"},
        {"file ends before the trailing marker", marker(4) + bytesOf(5),
         [](FilterIoReader* r) {
             filter_io_open_FortranBlock(r);
             int v;
             filter_io_readObject(r, &v, FILTER_IO_INT);
             // The payload is complete, so the position equals record_end at 8. The failure comes
             // from the missing trailing marker, which is why the message shows the same number
             // twice.
             filter_io_close_FortranBlock(r);
         },
         "( End at 8, but expected:8)"},
        {"file ends inside the leading marker", std::string("\x04\x00", 2),
         [](FilterIoReader* r) { filter_io_open_FortranBlock(r); },
         "no record marker at 0"},
        {"record of 2^31 bytes", marker(0x80000000u),
         [](FilterIoReader* r) { filter_io_open_FortranBlock(r); },
         "record of 2147483648 bytes at 0"},
        {"sub-record marker of gfortran", marker(0xfffffff0u),
         [](FilterIoReader* r) { filter_io_open_FortranBlock(r); },
         "records of 2^31 bytes or more are not supported"},
    };
    for (const Case& c : cases) {
        open(c.bytes);
        // Drops the messages of earlier cases, so the text found below comes from this case.
        std::remove(path("err.0000").c_str());
        // The death test runs the call in a child process, so the exit does not end the test
        // program. The empty pattern accepts whatever is on stderr; the message itself is looked
        // up in the error file afterwards.
        EXPECT_EXIT(c.run(&m_reader), testing::ExitedWithCode(1), "") << c.name;
        const std::string err = errText();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ":\n" << err;
        filter_io_close_dataFile(&m_reader);
    }
    // The size check names the configuration setting in the fatal report.
    open(threeIntRecord());
    std::remove(path("err.0000").c_str());
    // Closes straight after the leading marker, at position 12 with record_end 24, so the size
    // check fails without a single value read.
    EXPECT_EXIT(
        {
            filter_io_skipToOffset(&m_reader, 8);
            filter_io_open_FortranBlock(&m_reader);
            filter_io_close_FortranBlock(&m_reader);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(errText().find(" ##!! Error: Incorrect FBLOCK size, verify _mode_usebytecount "
                             "settings. !!## | Aborting at line "),
              std::string::npos);
}

// A big-endian file read with swap set gives the little-endian file's values.
template <typename T>
void expectSwappedEqual(FileReader* test, int type, const std::vector<T>& values)
{
    for (bool big : {false, true}) {
        std::string bytes = marker(uint32_t(values.size() * sizeof(T)), big);
        for (T v : values)
            bytes += bytesOf(v, big);
        // One more value follows the trailing marker. It is read after the close, so it comes out
        // right only if the close skipped exactly one marker: for four int32 it starts at 4 + 16 +
        // 4 = 24.
        bytes += marker(uint32_t(values.size() * sizeof(T)), big) + bytesOf(values[0], big);
        test->open(bytes, 1, true, big ? "big" : "little");
        FilterIoReader& r = test->m_reader;
        // Set after open(), which clears it. The marker must be swapped as well as the values, or
        // the length checked next would be wrong.
        r.swap = big;
        EXPECT_EQ(filter_io_open_FortranBlock(&r), int64_t(values.size() * sizeof(T)));
        std::vector<T> got(values.size());
        EXPECT_EQ(filter_io_readBuffer(&r, got.data(), int64_t(got.size()), type), 0);
        filter_io_close_FortranBlock(&r);
        T one{};
        // Covers the single-value read, which must swap just as the buffer read does.
        EXPECT_EQ(filter_io_readObject(&r, &one, type), 0);
        EXPECT_EQ(got, values) << (big ? "big" : "little") << " type " << type;
        EXPECT_EQ(one, values[0]);
        filter_io_close_dataFile(&r);
    }
}

TEST_F(FileReader, SwappedBigEndianEqualsLittleEndian)
{
    // The four bytes of 0x01020304 differ, so a partial or misordered swap cannot go unseen. The
    // float and double lists include subnormal numbers, which would be lost if tiny values were
    // flushed to zero.
    expectSwappedEqual<int32_t>(this, FILTER_IO_INT, {1, -2, 0x01020304, INT32_MIN});
    expectSwappedEqual<float>(this, FILTER_IO_FLOAT, {1.5f, -0.0f, 3.0e38f, 1.0e-40f});
    expectSwappedEqual<double>(this, FILTER_IO_DOUBLE, {1.0 / 3, -2.5e300, 4.9e-324, 7.0});
}

TEST_F(FileReader, TextBufferStopsAtTokenThatIsNoValue)
{
    open("1 2 x 4 5\n", 0, false);
    // The filler -7 does not occur in the input, so it shows which elements the scan left alone:
    // those from index 2 on, including the places for 4 and 5 after the bad token.
    int v[5] = {-7, -7, -7, -7, -7};
    // Fewer values than asked for is a failure, not a silent partial read.
    EXPECT_EQ(filter_io_readBuffer(&m_reader, v, 5, FILTER_IO_INT), 255);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{1, 2, -7, -7, -7}));
    EXPECT_NE(logText().find("##WARN: break at index 2 in filter_io_readBuffer_ASCII\n"),
              std::string::npos);
    EXPECT_NE(errText().find("Expected 5 objects of type %d, but was only able to read 2"),
              std::string::npos);
}

TEST_F(FileReader, TextScans)
{
    static const std::string longToken(600, '1');
    struct Case { const char* name; const char* text; int type; int result; double value; };
    const Case cases[] = {
        {"int", "  -42\n", FILTER_IO_INT, 0, -42},
        {"float", "2.5e-3", FILTER_IO_FLOAT, 0, 2.5e-3f},
        {"double keeps its digits", "0.1000000000000000055511", FILTER_IO_DOUBLE, 0, 0.1},
        {"long", "9000000000", FILTER_IO_LONG, 0, 9000000000.0},
        {"int out of range", "99999999999", FILTER_IO_INT, 255, 0},
        {"number with a tail", "12x", FILTER_IO_INT, 255, 0},
        {"fraction as int", "2.5", FILTER_IO_INT, 255, 0},
        {"end of input", "   \n", FILTER_IO_DOUBLE, 255, 0},
        {"token longer than any number", longToken.c_str(), FILTER_IO_DOUBLE, 255, 0},
    };
    for (const Case& c : cases) {
        open(c.text, 0, false, "text");
        // One piece of storage serves the four types. c.type tells the reader which member to
        // write, and the same type must select the member read back below.
        union { int i; long l; float f; double d; } v;
        v.d = 0;
        EXPECT_EQ(filter_io_readObject(&m_reader, &v, c.type), c.result) << c.name;
        if (c.result == 0) {
            // Converts the member to double for one common comparison. The float case therefore
            // expects 2.5e-3f, since the float nearest to 0.0025 is not the double nearest to it.
            const double got = c.type == FILTER_IO_INT    ? v.i
                               : c.type == FILTER_IO_LONG ? double(v.l)
                               : c.type == FILTER_IO_FLOAT ? v.f
                                                           : v.d;
            EXPECT_EQ(got, c.value) << c.name;
        } else {
            EXPECT_NE(errText().find("##ERROR: readTuple - Expected 1 object of type"),
                      std::string::npos)
                << c.name;
        }
        filter_io_close_dataFile(&m_reader);
    }
}

TEST_F(FileReader, ShortBinaryReads)
{
    open(bytesOf(1) + bytesOf(2) + bytesOf(3), 1, false);
    int v[4] = {0, 0, 0, 0};
    EXPECT_EQ(filter_io_readBuffer(&m_reader, v, 4, FILTER_IO_INT), 255);
    EXPECT_NE(errText().find("##ERROR: filter_io_readBuffer - Expected 4 objects of size 4, but "
                             "was only able to read 3 \n"),
              std::string::npos);
    // The values before the end of the file are delivered even though the call reports failure.
    EXPECT_EQ(v[2], 3);
    // The file is now at its end. In binary mode a failed single read returns -1, where the buffer
    // read above returns 255.
    EXPECT_EQ(filter_io_readObject(&m_reader, v, FILTER_IO_INT), -1);
    EXPECT_NE(errText().find("##ERROR: readTuple - Expected 1 object of size 4, but was only "
                             "able to read 0 \n"),
              std::string::npos);
}

// A count past 2^31 values is read in pieces and reported in full; the
// destination is reserved address space, of which the read touches a page.
TEST_F(FileReader, CountBeyond32Bits)
{
    // The count is 2147483653, which a signed 32-bit integer cannot hold; it would typically
    // become -2147483643. At four bytes a value, the buffer spans 8589934612 bytes.
    const int64_t count = (int64_t(1) << 31) + 5;
    const size_t bytes = size_t(count) * 4;
    void* space = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not a null pointer.
    ASSERT_NE(space, MAP_FAILED);
    open(bytesOf(1) + bytesOf(2) + bytesOf(3), 1, false);
    EXPECT_EQ(filter_io_readBuffer(&m_reader, space, count, FILTER_IO_INT), 255);
    EXPECT_EQ(static_cast<int*>(space)[2], 3);
    EXPECT_NE(errText().find("Expected 2147483653 objects of size 4, but was only able to read 3"),
              std::string::npos);
    ::munmap(space, bytes);
}

TEST_F(FileReader, CheckFileEndian)
{
    struct Case { const char* name; std::string bytes; int result; int swap; };
    // The two recognised files start with a length of 4 in one byte order or the other. The
    // undetermined one reads as 8 or 134217728, and neither is accepted.
    const Case cases[] = {
        {"little-endian", std::string("\x04\x00\x00\x00\x01\x00\x00\x00", 8), 0, 0},
        {"big-endian", std::string("\x00\x00\x00\x04\x00\x00\x00\x01", 8), 0, 1},
        {"undetermined", std::string("\x08\x00\x00\x00\x01\x00\x00\x00", 8), -1, 7},
        {"shorter than a marker", std::string("\x04\x00", 2), -1, 7},
    };
    for (const Case& c : cases) {
        open(c.bytes, 1, true);
        // Neither 0 nor 1, so an undetermined result can be seen to leave swap as it was.
        m_reader.swap = 7;
        EXPECT_EQ(filter_io_checkFileEndian(&m_reader), c.result) << c.name;
        EXPECT_EQ(m_reader.swap, c.swap) << c.name;
        // A successful probe goes back to the start, so the first record can still be opened from
        // its leading marker.
        if (c.result == 0)
            EXPECT_EQ(position(), 0) << c.name;
        else
            EXPECT_NE(errText().find("ERROR: File Endian can not be determined\n"),
                      std::string::npos)
                << c.name;
        filter_io_close_dataFile(&m_reader);
    }
    open("4 1\n", 0, false);
    // In text mode the probe succeeds and turns swapping off, so it starts from 1 here to make the
    // change visible.
    m_reader.swap = 1;
    EXPECT_EQ(filter_io_checkFileEndian(&m_reader), 0);
    EXPECT_EQ(m_reader.swap, 0);
}

}  // namespace
