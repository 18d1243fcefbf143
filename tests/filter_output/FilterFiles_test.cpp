// Grouped sub-volume files and time-step files: the layouts, and every
// sub-volume read back unchanged through the library's importer.
#include "tests/filter/WriterFixture.h"

#include "lib/importer/UnstructuredVolumeImporter.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;

// Fixture for the two binary layouts, grouped files (type 1) and time-step files (type 2). After a
// model has been made, divided and written, expectReadBack imports it again and compares it with
// the model in memory, and groupHeader reads the sub-volume range at the start of a group file.
// Both take the steps or the group count from Fparam, so they must run while the settings of the
// write are still in place.
class FilterFilesTest : public filtertest::WriterTest {
protected:
    // Imports every sub-volume at every step and compares it with the model.
    void expectReadBack(int fileType, int first = 0, int count = -1)
    {
        // A negative count stands for all values of a node. A test with a selected component
        // passes the position of its first value and its length instead.
        if (count < 0)
            count = m_nkinds;
        for (int s = int(Fparam.start_step); s <= Fparam.end_step; s++) {
            for (int v = 0; v < m_nvolumes; v++) {
                SCOPED_TRACE("step " + std::to_string(s) + " sub-volume " + std::to_string(v));
                testing::internal::CaptureStderr();
                // Here v counts from 0, unlike the numbers in document names, and the importer
                // finds the right file and position from the prefix, type and step.
                orvi::UnstructuredVolumeImporter volume(path("p"), fileType, s, v);
                const std::string messages = testing::internal::GetCapturedStderr();
                // An ASSERT in this helper leaves only the helper: the calling test is marked as
                // failed but carries on with its next statement.
                ASSERT_TRUE(volume.isSuccess()) << messages;
                ASSERT_EQ(volume.nnodes(), m_nodes_per_subvolume[v]);
                ASSERT_EQ(volume.ncells(), m_elems_per_subvolume[v]);
                // Success and zero counts are all that is asked of an empty sub-volume; the arrays
                // and the vector length are not compared.
                if (volume.nnodes() == 0)
                    continue;
                EXPECT_EQ(volume.veclen(), size_t(count));
                const std::vector<float> coords(volume.coords().pointer(),
                                                volume.coords().pointer() + volume.coords().size());
                EXPECT_EQ(coords, coordsOf(v));
                const std::vector<unsigned int> conns(volume.connections().pointer(),
                                                      volume.connections().pointer() +
                                                          volume.connections().size());
                EXPECT_EQ(conns, localConnections(v));
                const float* p = static_cast<const float*>(volume.values().pointer());
                EXPECT_EQ(std::vector<float>(p, p + volume.values().size()), valuesOf(v, s, first, count));
            }
        }
    }
    // The first two ints of a group file are the first and last sub-volume in it, numbered from 0
    // and inclusive. The name is built from Fparam.out_num as it stands after writing.
    std::pair<int, int> groupHeader(int g) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "p_%07d_%07d.dat", g + 1, int(Fparam.out_num));
        const std::string data = readAll(path(name));
        // A file shorter than 8 bytes leaves -9 in both places, which matches no expected range,
        // so a missing or cut-off file shows up as a wrong header.
        int h[2] = {-9, -9};
        if (data.size() >= 8)
            std::memcpy(h, data.data(), 8);
        return {h[0], h[1]};
    }
};

TEST_F(FilterFilesTest, GroupedFiles)
{
    struct Case {
        const char* name;
        int layers;
        int outNum;
        std::vector<std::pair<int, int>> groups;
    };
    // When the division leaves a remainder, the first groups take one more each: 64 = 5 * 12 + 4
    // gives four groups of 13 and one of 12. Groups beyond the number of sub-volumes are empty and
    // have a first above their last, as in {8, 7}. An out_num of 0 is raised to 1.
    const Case cases[] = {
        {"one sub-volume, out_num 0", 0, 0, {{0, 0}}},
        {"8 in 3", 1, 3, {{0, 2}, {3, 5}, {6, 7}}},
        {"8 in 10", 1, 10, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 7}, {8, 7}}},
        {"64 in 5", 2, 5, {{0, 12}, {13, 25}, {26, 38}, {39, 51}, {52, 63}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filtertest::releaseModel();
        filtertest::makeUnstructured(120, 150, 4, 80 + c.layers);
        // Three values per node over the steps 4, 5 and 6. A first step other than 0 checks that
        // positions in the file are counted from start_step.
        setComponents({2, 1}, 4, 6);
        Fparam.out_num = c.outNum;
        m_division = filtertest::divideModel(c.layers);
        writeGroups();
        ASSERT_EQ(Fparam.out_num, int(c.groups.size()));
        for (size_t g = 0; g < c.groups.size(); g++)
            EXPECT_EQ(groupHeader(int(g)), c.groups[g]) << "group " << g;
        // The ninth and tenth groups hold no sub-volume, but their files must exist with the
        // 8-byte header and nothing else.
        if (c.outNum == 10) {
            EXPECT_EQ(readAll(path("p_0000009_0000010.dat")).size(), 8u);
            EXPECT_EQ(readAll(path("p_0000010_0000010.dat")).size(), 8u);
        }
        // Geometry, then per step every member's three blocks.
        int64_t expected = 0;
        // Per sub-volume, in 4-byte fields: the connections, three coordinates per node, and three
        // values per node in each of three steps. An empty group with the range 8 to 7 adds
        // nothing, because its inner loop does not run.
        for (const auto& [first, last] : c.groups)
            for (int v = first; v <= last; v++)
                expected += 4 * (m_conns_per_subvolume[v] + 3 * m_nodes_per_subvolume[v] +
                                 3 * 3 * m_nodes_per_subvolume[v]);
        int64_t total = 0;
        for (size_t g = 0; g < c.groups.size(); g++) {
            char name[64];
            std::snprintf(name, sizeof name, "p_%07d_%07d.dat", int(g) + 1, int(Fparam.out_num));
            // The 8 header bytes are taken off each file, so the sum is comparable with the pure
            // data size.
            total += int64_t(readAll(path(name)).size()) - 8;
        }
        EXPECT_EQ(total, expected);
        int empty = 0;
        for (int v = 0; v < m_nvolumes; v++)
            empty += m_nodes_per_subvolume[v] == 0;
        if (c.layers == 2) {
            EXPECT_GT(empty, 0);
        }
        expectReadBack(1);
        // The importer is given only the prefix p, so the files of one case are removed before the
        // next case writes under the same prefix.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            if (entry.path().extension() == ".dat")
                std::filesystem::remove(entry.path());
    }
}

TEST_F(FilterFilesTest, GroupValuesInOneOpening)
{
    filtertest::makeUnstructured(100, 120, 4, 95);
    setComponents({2}, 0, 0);
    Fparam.out_num = 3;
    m_division = filtertest::divideModel(1);
    writeGroups();
    std::vector<std::string> perSubvolume;
    // These bytes come from writeGroups and serve as the reference; the loop below writes the same
    // names again.
    for (int g = 0; g < 3; g++)
        perSubvolume.push_back(readAll(path("p_000000" + std::to_string(g + 1) + "_0000003.dat")));
    for (int g = 0; g < 3; g++) {
        // Both writers take the offsets of the group's first sub-volume in the node and element
        // lists. With 8 sub-volumes in 3 groups, group 1 starts at sub-volume 3. The geometry goes
        // first and must not leave the old contents in front, or the file would no longer equal
        // the reference.
        const int first = m_vol_sta[g];
        ASSERT_EQ(write_group_geom(g, m_division.nodeOffset[first], m_division.elementOffset[first]), 0);
        ASSERT_EQ(write_group_values(g, m_division.nodeOffset[first]), 0);
        EXPECT_EQ(readAll(path("p_000000" + std::to_string(g + 1) + "_0000003.dat")), perSubvolume[g]);
    }
}

TEST_F(FilterFilesTest, TimestepFilesAtPrefixSums)
{
    filtertest::makeUnstructured(200, 260, 7, 90);
    setComponents({3}, 11, 12);
    m_division = filtertest::divideModel(2);
    writeTimesteps();
    int64_t nodes = 0, conns = 0;
    for (int v = 0; v < m_nvolumes; v++) {
        // Compared before the sub-volume's own count is added, so each entry is the sum over the
        // earlier ones: counts of 5, 0, 7 would give 0, 5, 5. An empty sub-volume shares its start
        // with the next one.
        EXPECT_EQ(m_nodes_accumulate[v], nodes);
        EXPECT_EQ(m_conns_accumulate[v], conns);
        nodes += m_nodes_per_subvolume[v];
        conns += m_conns_per_subvolume[v];
    }
    // A node takes 12 bytes for three floats, a connection 4, and the 3-vector another 12 bytes
    // per node in each step's value file. The sizes show that these files have no header.
    EXPECT_EQ(int64_t(readAll(path("p_coord.dat")).size()), 12 * nodes);
    EXPECT_EQ(int64_t(readAll(path("p_connect.dat")).size()), 4 * conns);
    EXPECT_EQ(int64_t(readAll(path("p_00011_value.dat")).size()), 4 * 3 * nodes);
    expectReadBack(2);
}

TEST_F(FilterFilesTest, SelectedComponentInEveryLayout)
{
    filtertest::makeUnstructured(100, 120, 4, 91);
    setComponents({1, 3, 2}, 0, 1);
    // Component 1 is the 3-vector, which lies behind the scalar. Of the six values of a node,
    // entries 1 to 3 are written, so the read-back below starts at 1 and takes 3.
    Fparam.component = 1;
    Fparam.out_num = 3;
    m_division = filtertest::divideModel(1);
    writeGroups();
    expectReadBack(1, 1, 3);
    writeTimesteps();
    int64_t nodes = 0;
    for (int v = 0; v < m_nvolumes; v++)
        nodes += m_nodes_per_subvolume[v];
    EXPECT_EQ(int64_t(readAll(path("p_00001_value.dat")).size()), 4 * 3 * nodes);
    expectReadBack(2, 1, 3);
}

TEST_F(FilterFilesTest, BigEndianHostReversesEveryField)
{
    filtertest::makeUnstructured(60, 70, 4, 92);
    setComponents({2}, 0, 0);
    Fparam.out_num = 2;
    m_division = filtertest::divideModel(1);
    const char* names[] = {"p_0000001_0000002.dat", "p_0000002_0000002.dat", "p_coord.dat",
                           "p_connect.dat", "p_00000_value.dat"};
    writeGroups();
    writeTimesteps();
    std::vector<std::string> little;
    for (const char* n : names)
        little.push_back(readAll(path(n)));
    // Both layouts are written again under the same names, this time with reversed fields; the
    // earlier bytes are already held in memory.
    ENDIAN = 1;
    writeGroups();
    writeTimesteps();
    for (size_t f = 0; f < little.size(); f++) {
        SCOPED_TRACE(names[f]);
        const std::string big = readAll(path(names[f]));
        ASSERT_EQ(big.size(), little[f].size());
        // The group header is covered as well, since its two ints are 4-byte fields like the data
        // after them.
        for (size_t i = 0; i < big.size(); i += 4)
            for (size_t b = 0; b < 4; b++)
                ASSERT_EQ(big[i + b], little[f][i + 3 - b]) << "byte " << i + b;
    }
}

TEST_F(FilterFilesTest, StructuredGrid)
{
    filtertest::makeGrid(6, 5, 4, 3, 93);
    setComponents({1}, 0, 0);
    m_division = filtertest::divideModel(1);
    Fparam.out_num = 2;
    writeGroups();
    for (int s = 0; s <= 0; s++) {
        for (int v = 0; v < m_nvolumes; v++) {
            testing::internal::CaptureStderr();
            orvi::UnstructuredVolumeImporter volume(path("p"), 1, s, v);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(volume.isSuccess());
            ASSERT_EQ(volume.ncells(), m_elems_per_subvolume[v]);
            // Hexahedra have eight connections each, so cell i starts at entry 8 * i.
            ASSERT_EQ(volume.connections().size(), 8 * m_elems_per_subvolume[v]);
            // Every cell's first connection is its first node.
            for (unsigned int i = 0; i < m_elems_per_subvolume[v]; i++) {
                // Goes back from the file to the model: the cell's place in the sub-volume gives
                // the element, and the local node number gives the grid node through
                // m_subvolume_nodes. One is subtracted because m_conn_top_node counts from 1.
                const int e = m_subvolume_elems[m_division.elementOffset[v] + i];
                const unsigned int local = volume.connections().pointer()[8 * i];
                EXPECT_EQ(m_subvolume_nodes[m_division.nodeOffset[v] + local], m_conn_top_node[e] - 1);
            }
        }
    }
}

TEST_F(FilterFilesTest, FailedWritesAreReported)
{
    filtertest::makeUnstructured(30, 20, 4, 94);
    setComponents({1}, 0, 0);
    m_division = filtertest::divideModel(0);
    Fparam.out_num = 1;
    // write_group_geom is called directly below, so the group ranges, which it needs, have to be
    // set here first.
    ASSERT_EQ(set_group_ranges(), 0);
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. The link leads
    // the writer there under its usual file name, so the failure comes from the write and not from
    // the open.
    ASSERT_EQ(::symlink("/dev/full", path("p_0000001_0000001.dat").c_str()), 0);
    EXPECT_EQ(write_group_geom(0, 0, 0), 255);
    // The value writers take the values of the step that was read last, so a step has to be loaded
    // before they are called.
    readStep(0);
    EXPECT_EQ(write_value_per_vol(0, m_nodes_per_subvolume[0], 0), 255);
    ASSERT_EQ(::symlink("/dev/full", path("p_00000_value.dat").c_str()), 0);
    EXPECT_EQ(write_timestep_value(0), 255);
    EXPECT_NE(errText().find(" can not write " + path("p_00000_value.dat") + ".\n"), std::string::npos);
    // The directory none does not exist, so this time the open itself fails and a different
    // message is expected. It comes last because every later write would go there too.
    std::snprintf(Fparam.out_dir, sizeof Fparam.out_dir, "%s", path("none").c_str());
    EXPECT_EQ(write_timestep_geom(), 255);
    EXPECT_NE(errText().find(" can not open " + path("none/p_coord.dat") + ".\n"), std::string::npos);
}

}  // namespace
