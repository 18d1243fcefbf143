/*
 * Checks the writing of a point object as a set of four files: an .orviml document and raw binary
 * arrays for coordinates, colours and normals. The writer does all its work in its constructor,
 * and succeeded() reports the outcome afterwards. The fixture gives each test a fresh temporary
 * directory, and its write() runs the writer while capturing both output streams. The tests then
 * compare files and messages with the object, for complete sets as well as for sets that break off
 * or are refused.
 */
#include "server/ORVIMLObjectPointWriter.h"

#include "lib/object/PointObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string, so
// an expected empty array needs a separate check that the file exists.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The array's bytes as they lie in memory: the data files hold exactly these, with no header and
// no conversion.
template <typename T>
std::string bytesOf(const orvi::ValueArray<T>& array)
{
    return std::string(reinterpret_cast<const char*>(array.pointer()), array.byteSize());
}

// n points: coordinates (i, 2i, -i) + 0.5, normals (0, 0, 1) turned by i,
// colours (i, 255 - i, 7).
std::unique_ptr<orvi::PointObject> points(int n, float size = 1.0f)
{
    std::vector<float> coords, normals;
    std::vector<unsigned char> colors;
    // Point 2, for example, gets the coordinates (2.5, 4, -2.25), the normal (0.25, -1, 1) and the
    // colour (2, 253, 7). From point 256 on, the colour bytes wrap round. With n = 0 all three
    // arrays are empty.
    for (int i = 0; i < n; ++i) {
        coords.insert(coords.end(), {i + 0.5f, 2.0f * i, -i - 0.25f});
        normals.insert(normals.end(), {0.125f * i, -1.0f, 1.0f});
        colors.insert(colors.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7});
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), size);
}

// The full expected text, line breaks included. The size comes in as text because the document
// shows six decimals, such as 1.000000.
std::string document(size_t n, const std::string& base, const std::string& size)
{
    return "<ORVIML>\n<Object type=\"PointObject\">\n<PointObject>\n<Vertex nvertices=\"" +
           std::to_string(n) +
           "\">\n<Coord>\n<DataArray type=\"float\" format=\"binary\" file=\"" + base +
           "_coords.dat\"/>\n</Coord>\n<Color>\n<DataArray type=\"uchar\" format=\"binary\" "
           "file=\"" +
           base + "_colors.dat\"/>\n</Color>\n<Normal>\n<DataArray type=\"float\" "
                  "format=\"binary\" file=\"" +
           base + "_normals.dat\"/>\n</Normal>\n<Size>\n<DataValue>\n" + size +
           "\n</DataValue>\n</Size>\n</Vertex>\n</PointObject>\n</Object>\n</ORVIML>\n";
}

class PointWriterFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "/pointsXXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable string, which
        // afterwards holds the real directory name. A failed assertion in SetUp keeps the test
        // body from running.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir + "/out");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes the set, returning what went to standard output and error.
    bool write(orvi::PointObject* object, const std::string& prefix, std::string& out,
               std::string& err)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Construction has to happen between the start and the end of the capture, since this is
        // where files and messages are written. Both captures end before the function returns,
        // because googletest allows only one at a time for each stream.
        ORVIMLObjectPointWriter writer(object, prefix);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return writer.succeeded();
    }

    std::string m_dir;
};

TEST_F(PointWriterFiles, DocumentAndArraysOfASet)
{
    struct Case {
        const char* name;
        int n;
        float size;
        std::string sizeText;
    };
    const Case cases[] = {
        {"three points", 3, 1.0f, "1.000000"},
        {"size 3", 1000, 3.0f, "3.000000"},
        {"no points", 0, 2.5f, "2.500000"},
    };
    for (const Case& c : cases) {
        auto object = points(c.n, c.size);
        // All cases share one prefix, so each set overwrites the one before. Going from 1000
        // points to none shows that old contents are cut off, not just overwritten from the start.
        const std::string prefix = m_dir + "/out/run_00003_0000002_0000008";
        std::string out, err;
        ASSERT_TRUE(write(object.get(), prefix, out, err)) << c.name << err;
        EXPECT_EQ(err, "") << c.name;
        // The log counts values, not points: three points give "9write coord".
        const std::string count = std::to_string(3 * c.n);
        EXPECT_EQ(out, count + "write coord\n" + count + "write color\n" + count +
                           "write normal\n")
            << c.name;
        // The document names the arrays without the directory.
        EXPECT_EQ(readAll(prefix + ".orviml"),
                  document(size_t(c.n), "run_00003_0000002_0000008", c.sizeText))
            << c.name;
        EXPECT_EQ(readAll(prefix + "_coords.dat"), bytesOf(object->coords())) << c.name;
        EXPECT_EQ(readAll(prefix + "_colors.dat"), bytesOf(object->colors())) << c.name;
        EXPECT_EQ(readAll(prefix + "_normals.dat"), bytesOf(object->normals())) << c.name;
        // Three 4-byte floats for each point, and three single bytes for its colour: 1000 points
        // make 12000 and 3000 bytes.
        EXPECT_EQ(fs::file_size(prefix + "_coords.dat"), 12u * c.n) << c.name;
        EXPECT_EQ(fs::file_size(prefix + "_colors.dat"), 3u * c.n) << c.name;
    }
    // The last set replaced the larger ones completely.
    EXPECT_EQ(fs::file_size(m_dir + "/out/run_00003_0000002_0000008_normals.dat"), 0u);
}

TEST_F(PointWriterFiles, PrefixWithoutDirectory)
{
    const fs::path before = fs::current_path();
    fs::current_path(m_dir);
    auto object = points(2);
    std::string out, err;
    // A non-fatal check, so that the next line is reached even on failure. The working directory
    // belongs to the whole process, and TearDown is about to delete this one.
    EXPECT_TRUE(write(object.get(), "run_00001_0000001_0000001", out, err)) << err;
    fs::current_path(before);
    EXPECT_EQ(readAll(m_dir + "/run_00001_0000001_0000001.orviml"),
              document(2, "run_00001_0000001_0000001", "1.000000"));
    EXPECT_EQ(readAll(m_dir + "/run_00001_0000001_0000001_colors.dat"), bytesOf(object->colors()));
}

// A file of the set that cannot be written (a link to /dev/full, whose
// writes fail with no space) is reported with its path; the files after it
// are not written.
TEST_F(PointWriterFiles, FailedFileEndsTheSet)
{
    struct Case {
        const char* failing;
        std::vector<const char*> written;
        std::vector<const char*> absent;
    };
    // The rows follow the order of writing: document, coordinates, colours, normals. A document
    // can therefore exist although its arrays are missing, and only succeeded() tells whether the
    // set is whole.
    const Case cases[] = {
        {".orviml", {}, {"_coords.dat", "_colors.dat", "_normals.dat"}},
        {"_coords.dat", {".orviml"}, {"_colors.dat", "_normals.dat"}},
        {"_colors.dat", {".orviml", "_coords.dat"}, {"_normals.dat"}},
        {"_normals.dat", {".orviml", "_coords.dat", "_colors.dat"}, {}},
    };
    for (const Case& c : cases) {
        // Three letters of the suffix, such as "orv" or "coo", give each case its own prefix.
        // Otherwise files left by an earlier case would spoil the checks for absent ones.
        const std::string prefix = m_dir + "/out/set" + std::string(c.failing).substr(1, 3);
        fs::create_symlink("/dev/full", prefix + c.failing);
        // Opening /dev/full works and only writing fails. The arrays are large, 60000 bytes for
        // the coordinates, but the document is short enough to sit in a stream buffer, so its
        // failure may not show before the flush or close.
        auto object = points(5000);
        std::string out, err;
        EXPECT_FALSE(write(object.get(), prefix, out, err)) << c.failing;
        EXPECT_NE(err.find("\"" + prefix + c.failing + "\""), std::string::npos)
            << c.failing << ": " << err;
        // The system's own reason has to be in the message, not just the path.
        EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
        for (const char* suffix : c.written)
            EXPECT_GT(fs::file_size(prefix + suffix), 0u) << c.failing << " " << suffix;
        for (const char* suffix : c.absent)
            EXPECT_FALSE(fs::exists(prefix + suffix)) << c.failing << " " << suffix;
    }
}

TEST_F(PointWriterFiles, MissingDirectoryIsReported)
{
    auto object = points(2);
    const std::string prefix = m_dir + "/gone/run_00001_0000001_0000001";
    std::string out, err;
    // The writer does not create directories. The document is the first file, so it is the one
    // named in the message, and the empty standard output shows that no array was reached.
    EXPECT_FALSE(write(object.get(), prefix, out, err));
    EXPECT_NE(err.find("\"" + prefix + ".orviml\""), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(m_dir + "/gone"));
}

TEST_F(PointWriterFiles, ObjectWithoutAColourPerPointIsRefused)
{
    const std::vector<float> coords = {0, 0, 0, 1, 1, 1};
    orvi::PointObject object{orvi::ValueArray<float>(coords)}; // one colour, no normals
    const std::string prefix = m_dir + "/out/short";
    std::string out, err;
    // Two points with a single colour cannot fill the colour array. The refusal comes before any
    // file is opened, so neither a document nor coordinates are left behind.
    EXPECT_FALSE(write(&object, prefix, out, err));
    EXPECT_NE(err.find(prefix), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(prefix + ".orviml"));
    EXPECT_FALSE(fs::exists(prefix + "_coords.dat"));
}

} // namespace
