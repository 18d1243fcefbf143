/*
 * Checks a path class and a small base class for file formats. The tests on splitting and
 * comparing treat paths as plain text and need no disk; those on size, existence and absolute
 * paths use the FileOnDisk fixture, which builds a new directory for each test. Failed disk
 * operations are expected to give an empty string or 0 and, where a report is due, to write it to
 * stderr, which is why several tests capture it.
 */
#include "lib/core/File.h"

#include "lib/core/FileFormatBase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The paths need not exist, since splitting looks at the text alone.
TEST(File, SplitsPaths)
{
    struct Case {
        const char* path;
        const char* pathName;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* lastExtension;
    };
    // The file name starts after the last slash, and its first dot ends the base name.
    // extension(true) takes all that follows the first dot, extension(false) what follows the
    // last: "volume.tar.gz" gives "tar.gz" and "gz". Dots in directories don't count, as
    // "/a.b/c/d" shows. Without a slash the directory is ".".
    const Case cases[] = {
        {"data/volume.tar.gz", "data", "volume.tar.gz", "volume", "tar.gz", "gz"},
        {"volume.dat", ".", "volume.dat", "volume", "dat", "dat"},
        {"/volume.dat", "/", "volume.dat", "volume", "dat", "dat"},
        {"dir/", "dir", "", "", "", ""},
        {"dir/.hidden", "dir", ".hidden", "", "hidden", "hidden"},
        {"dir/noext", "dir", "noext", "noext", "", ""},
        {"a.b.c", ".", "a.b.c", "a", "b.c", "c"},
        {"", ".", "", "", "", ""},
        {"/a.b/c/d", "/a.b/c", "d", "d", "", ""},
        {"//x.y", "/", "x.y", "x", "y", "y"},
        {"dir/name.", "dir", "name.", "name", "", ""},
    };
    for (const Case& c : cases) {
        orvi::File file(c.path);
        EXPECT_EQ(file.filePath(), c.path) << c.path;
        EXPECT_EQ(file.pathName(), c.pathName) << c.path;
        EXPECT_EQ(file.fileName(), c.fileName) << c.path;
        EXPECT_EQ(file.baseName(), c.baseName) << c.path;
        EXPECT_EQ(file.extension(true), c.extension) << c.path;
        EXPECT_EQ(file.extension(false), c.lastExtension) << c.path;
    }
}

// One object is parsed twice, so a part left over from the first path, such as "tar.gz", would
// show up.
TEST(File, ParseReplacesEveryPart)
{
    orvi::File file("dir/a.tar.gz");
    EXPECT_TRUE(file.parse("plain"));
    EXPECT_EQ(file.pathName(), ".");
    EXPECT_EQ(file.fileName(), "plain");
    EXPECT_EQ(file.baseName(), "plain");
    EXPECT_EQ(file.extension(true), "");

    // A default object was never parsed and has an empty directory, whereas a File made from ""
    // has ".".
    const orvi::File empty;
    EXPECT_EQ(empty.filePath(), "");
    EXPECT_EQ(empty.pathName(), "");
    EXPECT_STREQ(empty.className(), "orvi::File");
    EXPECT_EQ(orvi::File::Separator(), "/");
}

// The order is that of the path text: "dir/" is a prefix of "dir/a" and sorts before it.
TEST(File, ComparesFilePaths)
{
    const orvi::File a("dir/a"), b("dir/b"), prefix("dir/"), other("other/a");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(prefix < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == orvi::File(a));
    EXPECT_FALSE(a == other);
    // Bytes compare unsigned: a high byte sorts after ASCII.
    EXPECT_TRUE(orvi::File("a") < orvi::File("\xe9"));
}

// A scratch directory holding a five-byte file, an empty file and a
// subdirectory, removed afterwards.
class FileOnDisk : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = testsupport::makeScratchDir("orvi_file_");
        ASSERT_FALSE(dir.empty());
        // Resolves symbolic links in the scratch path, because later tests compare m_dir with
        // paths that File has resolved.
        m_dir = fs::canonical(dir).string();
        // The temporary stream closes at the end of the statement, so the five bytes are written
        // before a test reads them.
        std::ofstream(m_dir + "/data.raw", std::ios::binary) << "12345";
        std::ofstream(m_dir + "/empty.raw", std::ios::binary);
        fs::create_directory(m_dir + "/sub");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir;
};

TEST_F(FileOnDisk, ExistenceAndSize)
{
    struct Case {
        const char* name;
        bool exists;
        std::size_t size;
    };
    // A directory counts as not existing here: both questions are about files. A missing file has
    // size 0 and causes no report, unlike one that can't be opened.
    const Case cases[] = {
        {"data.raw", true, 5},
        {"empty.raw", true, 0},
        {"sub", false, 0},
        {"missing.raw", false, 0},
        {"missing/deeper.raw", false, 0},
    };
    for (const Case& c : cases) {
        const orvi::File file(m_dir + "/" + c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(file.isExisted(), c.exists) << c.name;
        EXPECT_EQ(file.isFile(), c.exists) << c.name;
        EXPECT_EQ(file.byteSize(), c.size) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
}

TEST_F(FileOnDisk, UnreadableFileReportsAndHasNoSize)
{
    // Permission bits don't stop root from reading, so the failure could not be provoked.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root can read any file";
    const std::string path = m_dir + "/data.raw";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvi::File(path).byteSize(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open file: " + path + "."),
              std::string::npos);
}

TEST_F(FileOnDisk, AbsolutePaths)
{
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back at the end. The checks
    // between use EXPECT, which lets a failed one still reach that line.
    fs::current_path(m_dir);
    const orvi::File file("sub/../data.raw");
    EXPECT_EQ(file.filePath(true), m_dir + "/data.raw");
    EXPECT_EQ(file.pathName(true), m_dir);
    EXPECT_EQ(file.filePath(false), "sub/../data.raw");
    // The directory part of a bare name is ".", which resolves to the working directory.
    EXPECT_EQ(orvi::File("data.raw").pathName(true), m_dir);
    fs::current_path(previous);
}

// The parent directory is missing, so there is nothing to resolve; the report carries the system's
// own error text.
TEST_F(FileOnDisk, UnresolvablePathReportsAndGivesEmpty)
{
    const orvi::File file(m_dir + "/missing/x.raw");
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.filePath(true), "");
    EXPECT_EQ(file.pathName(true), "");
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("ORVI ERROR"), std::string::npos);
    EXPECT_NE(report.find("No such file or directory"), std::string::npos) << report;
}

TEST_F(FileOnDisk, ResolvesPathsLongerThanAnySmallBuffer)
{
    // About 3000 characters: far past a small fixed buffer, within PATH_MAX.
    std::string path = m_dir;
    const std::string component(240, 'd');
    // Each round adds 241 characters, so the path ends between 3000 and 3240. The directories are
    // made one by one because create_directory makes only the last level.
    while (path.size() < 3000) {
        path += "/" + component;
        ASSERT_TRUE(fs::create_directory(path));
    }
    // The 10 covers "/long.raw", 9 characters, and the closing null.
    ASSERT_LT(path.size() + 10, static_cast<std::size_t>(PATH_MAX));
    std::ofstream(path + "/long.raw") << "x";

    // The "/./" has to vanish from the result, so returning the input unchanged would fail.
    const orvi::File file(path + "/./long.raw");
    EXPECT_EQ(file.filePath(true), path + "/long.raw");
    EXPECT_EQ(file.pathName(true), path);
    EXPECT_EQ(file.byteSize(), 1u);
}

// A format that records what it was asked to do.
class RecordingFormat : public orvi::FileFormatBase {
public:
    // Sets the two protected members that the getters of the base class read; the name "bad"
    // stands for a failure.
    bool read(const std::string& filename) override
    {
        m_filename = filename;
        m_is_success = filename != "bad";
        return m_is_success;
    }
    bool write(const std::string& filename) override { return read(filename); }
};

// A format that has done nothing yet counts as a failure, and each later call replaces both the
// name and the result.
TEST(FileFormatBase, HoldsWhatTheFormatSets)
{
    RecordingFormat format;
    EXPECT_EQ(format.filename(), "");
    EXPECT_FALSE(format.isSuccess());
    EXPECT_TRUE(format.isFailure());
    EXPECT_STREQ(format.className(), "orvi::FileFormatBase");

    EXPECT_TRUE(format.read("good"));
    EXPECT_EQ(format.filename(), "good");
    EXPECT_TRUE(format.isSuccess());
    EXPECT_FALSE(format.isFailure());

    // Calls through the base reference must reach the overriding write().
    orvi::FileFormatBase& base = format;
    EXPECT_FALSE(base.write("bad"));
    EXPECT_EQ(base.filename(), "bad");
    EXPECT_TRUE(base.isFailure());
}

} // namespace
