/*
 * Writes small result directories of three raw files (connections, coordinates, node values),
 * reads them with FrontSTRFileReader and checks the volume that
 * DistributedUnstructuredVolumeImporter builds from the reader. The reader loads its share of the
 * cells in its constructor, given a rank, a number of processes and a sharing mode; the importer
 * then takes over the arrays. Contents follow simple formulas, so each expected cell, coordinate
 * and value can be computed in the test. Bad input does not end the process: the reader reports on
 * stderr, succeeded() turns false and the volume has no cells.
 */
#include "lib/importer/DistributedUnstructuredVolumeImporter.h"
#include "lib/importer/FrontSTRFileReader.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvi::DistributedUnstructuredVolumeImporter;
using orvi::FrontSTRFileReader;
using orvi::VolumeObjectBase;

// Dumps the elements as they lie in memory, without a header or count, so the files have the byte
// order of the machine running the test.
template <typename T>
void writeRaw(const std::string& path, const std::vector<T>& data)
{
    testsupport::writeFile(path, std::string(reinterpret_cast<const char*>(data.data()),
                                          data.size() * sizeof(T)));
}

// A result directory of `ncells` cells of `per_cell` nodes: entry q of cell
// j is (j + q) mod nnodes; node i at (i, 2i, 3i) with value 0.5 i. Extra
// bytes can follow the connections.
std::string writeResult(const std::string& dir, unsigned ncells, unsigned per_cell,
                        unsigned nnodes, unsigned extra_bytes = 0, unsigned ncoord_nodes = 0)
{
    // Accepts a directory that already exists, so a test can call this again to restore a deleted
    // file.
    fs::create_directories(dir);
    std::vector<int> connections;
    for (unsigned j = 0; j < ncells; ++j)
        for (unsigned q = 0; q < per_cell; ++q)
            connections.push_back(int((j + q) % nnodes));
    std::string bytes(reinterpret_cast<const char*>(connections.data()), connections.size() * 4);
    bytes.append(extra_bytes, '\0');
    testsupport::writeFile(dir + "/connections.raw", bytes);
    std::vector<float> coords;
    // ncoord_nodes = 0 means as many coordinate nodes as values; another number makes the two
    // files differ in length.
    for (unsigned i = 0; i < (ncoord_nodes ? ncoord_nodes : nnodes); ++i)
        coords.insert(coords.end(), {float(i), float(2 * i), float(3 * i)});
    writeRaw(dir + "/coords.raw", coords);
    std::vector<float> values;
    for (unsigned i = 0; i < nnodes; ++i)
        values.push_back(0.5f * i);
    writeRaw(dir + "/nodes.raw", values);
    return dir;
}

class FrontSTRFiles : public testing::Test {
protected:
    // A new directory for each test, so one test's damaged or deleted files cannot reach another.
    void SetUp() override { m_dir = testsupport::makeScratchDir("frontstr"); }
    void TearDown() override { fs::remove_all(m_dir); }

    // The cells (first entry of each, which is the cell number here) that a
    // rank gets.
    static std::vector<unsigned> cellsOf(const orvi::ValueArray<unsigned int>& connections,
                                         unsigned per_cell)
    {
        // This works only while the file has no more cells than nodes; beyond that the modulo in
        // writeResult() would give two cells the same first node.
        std::vector<unsigned> cells;
        for (size_t i = 0; i < connections.size(); i += per_cell)
            cells.push_back(connections[i]);
        return cells;
    }

    std::string m_dir;
};

TEST_F(FrontSTRFiles, SharesTheCellsAmongRanks)
{
    // Ten tetrahedra over 40 nodes: cell j starts with node j.
    const std::string dir = writeResult(m_dir + "/ten", 10, 4, 40);
    struct Case {
        FrontSTRFileReader::ConnectionReadMode mode;
        int rank;
        int processes;
        std::vector<unsigned> cells;
    };
    // SkipMode deals the cells out in turn: cell j goes to rank j % processes, so rank 1 of 3 gets
    // 1, 4, 7. BlockMode gives each rank 10 / 3 = 3 cells in a row and the remainder to the last,
    // which gets 4. With 12 ranks the block size is 10 / 12 = 0, so the last rank gets all ten.
    const Case cases[] = {
        {FrontSTRFileReader::SkipMode, 0, 3, {0, 3, 6, 9}},
        {FrontSTRFileReader::SkipMode, 1, 3, {1, 4, 7}},
        {FrontSTRFileReader::SkipMode, 2, 3, {2, 5, 8}},
        {FrontSTRFileReader::BlockMode, 0, 3, {0, 1, 2}},
        {FrontSTRFileReader::BlockMode, 1, 3, {3, 4, 5}},
        {FrontSTRFileReader::BlockMode, 2, 3, {6, 7, 8, 9}},
        {FrontSTRFileReader::SkipMode, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {FrontSTRFileReader::BlockMode, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // More ranks than cells.
        {FrontSTRFileReader::SkipMode, 11, 12, {}},
        {FrontSTRFileReader::BlockMode, 10, 12, {}},
        {FrontSTRFileReader::BlockMode, 11, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.mode == FrontSTRFileReader::SkipMode ? "skip" : "block") +
                                 " rank " + std::to_string(c.rank) + " of " +
                                 std::to_string(c.processes);
        FrontSTRFileReader reader(dir.c_str(), c.rank, c.processes, c.mode,
                                  VolumeObjectBase::Tetrahedra, 1, 256);
        DistributedUnstructuredVolumeImporter volume(&reader);
        EXPECT_EQ(volume.ncells(), c.cells.size()) << what;
        EXPECT_EQ(cellsOf(volume.connections(), 4), c.cells) << what;
        // Whole cells, in file order.
        for (size_t i = 0; i < volume.connections().size(); ++i)
            EXPECT_EQ(volume.connections()[i], (c.cells[i / 4] + i % 4) % 40) << what;
        // Only the cells are shared out. Each rank holds all 40 nodes, so connection entries keep
        // the file's numbering.
        EXPECT_EQ(volume.nnodes(), 40u) << what;
        EXPECT_STREQ(volume.className(), "orvi::UnstructuredVolumeObject");
        EXPECT_STREQ(reader.className(), "orvi::UnstructuredVolumeObject");
        // The reader's own volume part stays empty.
        EXPECT_EQ(reader.nnodes(), 0u) << what;
    }
}

TEST_F(FrontSTRFiles, BuildsTheVolumeFromSharedArrays)
{
    // Quadratic tetrahedra, a trailing partial cell (3 words), and fewer
    // coordinate nodes than values.
    const std::string dir = writeResult(m_dir + "/quadratic", 3, 10, 24, 12, 30);
    // Declared outside the inner block so that it outlives the reader, which is destroyed at the
    // closing brace.
    std::unique_ptr<DistributedUnstructuredVolumeImporter> volume;
    {
        FrontSTRFileReader reader(dir.c_str(), 0, 1, FrontSTRFileReader::SkipMode,
                                  VolumeObjectBase::QuadraticTetrahedra, 2, 256);
        volume.reset(new DistributedUnstructuredVolumeImporter(&reader));
    }
    // The reader is gone; the volume still holds its arrays.
    EXPECT_EQ(volume->cellType(), VolumeObjectBase::QuadraticTetrahedra);
    // The file has 33 words: 33 / 10 gives three whole cells, and the three words left over are
    // dropped.
    EXPECT_EQ(volume->ncells(), 3u);
    EXPECT_EQ(volume->connections().size(), 30u);
    // The node count follows the 24 values in nodes.raw, while the coordinate array keeps all 30
    // nodes, that is 90 numbers.
    EXPECT_EQ(volume->nnodes(), 24u);
    EXPECT_EQ(volume->veclen(), 1u);
    ASSERT_EQ(volume->coords().size(), 90u);
    // The scale factor of 2 applies to the coordinates: z of node 29 is 3 * 29 = 87 in the file
    // and 174 here.
    EXPECT_EQ(volume->coords()[3 * 29 + 2], 2.0f * 87);
    ASSERT_EQ(volume->values().size(), 24u);
    EXPECT_EQ(volume->values().at<float>(23), 11.5f);
    EXPECT_TRUE(volume->hasMinMaxValues());
    EXPECT_EQ(volume->minValue(), 0.0);
    EXPECT_EQ(volume->maxValue(), 11.5);
    // The bounds cover all the coordinates, including nodes 24 to 29, which have no value.
    EXPECT_EQ(volume->maxObjectCoord().z(), 2.0f * 87);
}

TEST_F(FrontSTRFiles, ScaleOneOrBelowLeavesTheCoordinates)
{
    const std::string dir = writeResult(m_dir + "/scale", 2, 4, 8);
    // Only factors above 1 scale. With 0 or -3 the y of node 7 stays 2 * 7 = 14 and is neither
    // collapsed nor mirrored.
    for (int scale : {1, 0, -3}) {
        FrontSTRFileReader reader(dir.c_str(), 0, 1, FrontSTRFileReader::BlockMode,
                                  VolumeObjectBase::Tetrahedra, scale, 256);
        DistributedUnstructuredVolumeImporter volume(&reader);
        EXPECT_EQ(volume.coords()[3 * 7 + 1], 14.0f) << scale;
    }
}

TEST_F(FrontSTRFiles, RefusesSettingsItCannotUse)
{
    const std::string dir = writeResult(m_dir + "/settings", 4, 4, 8);
    struct Case {
        const char* name;
        int rank;
        int processes;
        VolumeObjectBase::CellType type;
        const char* report;
    };
    // Valid ranks run from 0 to processes - 1, so rank 2 of 2 is the first one too high.
    const Case cases[] = {
        {"hexahedra", 0, 1, VolumeObjectBase::Hexahedra, "Unsupported cell type 8."},
        {"no process", 0, 0, VolumeObjectBase::Tetrahedra, "Invalid number of processes 0."},
        {"negative rank", -1, 2, VolumeObjectBase::Tetrahedra, "Rank -1 is out of range (0 to 1)."},
        {"rank beyond", 2, 2, VolumeObjectBase::Tetrahedra, "Rank 2 is out of range (0 to 1)."},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        FrontSTRFileReader reader(dir.c_str(), c.rank, c.processes, FrontSTRFileReader::SkipMode,
                                  c.type, 1, 256);
        DistributedUnstructuredVolumeImporter volume(&reader);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        EXPECT_FALSE(reader.succeeded()) << c.name;
        // Refused settings stop the read before any data is kept, so the volume has no nodes
        // either, unlike the bad connections below.
        EXPECT_EQ(volume.nnodes(), 0u) << c.name;
        EXPECT_EQ(volume.ncells(), 0u) << c.name;
    }

    // Entries beyond the nodes leave no cells.
    const std::string bad = writeResult(m_dir + "/bad", 4, 4, 8);
    // One cell whose last entry is 8, just past the highest index, 7, of the 8 nodes.
    writeRaw(bad + "/connections.raw", std::vector<int>{0, 1, 2, 8});
    testing::internal::CaptureStderr();
    FrontSTRFileReader reader(bad.c_str(), 0, 1, FrontSTRFileReader::SkipMode,
                              VolumeObjectBase::Tetrahedra, 1, 256);
    DistributedUnstructuredVolumeImporter volume(&reader);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid node number 8"),
              std::string::npos);
    EXPECT_FALSE(reader.succeeded());
    EXPECT_EQ(volume.ncells(), 0u);
    // The coordinates and values were read well and stay; only the cells are dropped. A caller
    // therefore has to look at succeeded() or ncells(), not at the node count.
    EXPECT_EQ(volume.nnodes(), 8u);
}

TEST_F(FrontSTRFiles, LongDirectoryPathsAreNotCut)
{
    std::string dir = m_dir;
    // Each pass adds 20 characters, so the path ends at 300 to 319, longer than the 256 passed to
    // the reader, while each single directory name stays short.
    while (dir.size() < 300)
        dir += "/long_directory_name";
    writeResult(dir, 2, 4, 8);
    FrontSTRFileReader reader(dir.c_str(), 0, 1, FrontSTRFileReader::SkipMode,
                              VolumeObjectBase::Tetrahedra, 1, 256);
    EXPECT_EQ(reader.valuesPath(), dir + "/nodes.raw");
    DistributedUnstructuredVolumeImporter volume(&reader);
    EXPECT_EQ(volume.ncells(), 2u);
}

TEST_F(FrontSTRFiles, MissingFileIsReportedAndLeavesNothingRead)
{
    // Whichever of the three files is missing, the process goes on: the
    // reader reports the path and keeps nothing, and the volume is empty.
    for (const char* name : {"connections.raw", "coords.raw", "nodes.raw"}) {
        const std::string dir = writeResult(m_dir + "/missing_" + name, 2, 4, 8);
        fs::remove(dir + "/" + name);
        // Both modes are tried against each missing file, since the way cells are picked must not
        // change how a failure is handled.
        for (auto mode : {FrontSTRFileReader::SkipMode, FrontSTRFileReader::BlockMode}) {
            testing::internal::CaptureStderr();
            FrontSTRFileReader reader(dir.c_str(), 0, 1, mode, VolumeObjectBase::Tetrahedra, 1,
                                      256);
            // Captured before the volume is built, which shows that the reader itself reports the
            // failure.
            const std::string report = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(reader.succeeded()) << name;
            EXPECT_NE(report.find("file:" + dir + "/" + name + " cannot open."),
                      std::string::npos)
                << name << ": " << report;
            DistributedUnstructuredVolumeImporter volume(&reader);
            EXPECT_EQ(volume.nnodes(), 0u) << name;
            EXPECT_EQ(volume.ncells(), 0u) << name;
            EXPECT_EQ(volume.coords().size(), 0u) << name;
            EXPECT_EQ(volume.connections().size(), 0u) << name;

            // The file back, a new read takes it.
            writeResult(dir, 2, 4, 8);
            // A failure is not final: read() on the same object starts over with the settings
            // given at construction and makes succeeded() true again.
            EXPECT_TRUE(reader.read()) << name;
            EXPECT_TRUE(reader.succeeded()) << name;
            EXPECT_EQ(DistributedUnstructuredVolumeImporter(&reader).ncells(), 2u) << name;
            // Takes the file away again so that the second mode starts from the same state.
            fs::remove(dir + "/" + name);
        }
    }
}

} // namespace
