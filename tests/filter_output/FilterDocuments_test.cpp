// ORVIML documents: the 20 lines byte for byte, a parse by xml.etree and
// xmllint, every sub-volume (an empty one too) read back by the library's
// reader, the cell-type words, PLOT3D blocks and the refused mixed model.
#include "tests/filter/WriterFixture.h"

#include "lib/importer/UnstructuredVolumeImporter.h"

#include <string>
#include <vector>

namespace {

using filtertest::readAll;

// Fixture for the tests that write documents and read them back. Such a test makes a model, sets
// its components and steps, divides it and calls writeDocuments, in that order, because each stage
// works on what the one before left in the shared model variables. What was written is then
// compared with the fixture's own view of the model (coordsOf, localConnections, valuesOf) or with
// literal text.
class FilterDocumentsTest : public filtertest::WriterTest {
protected:
    // Sub-volumes are numbered from 1 in file names, so a caller with a zero-based index passes v
    // + 1. The step is padded to five digits and the other two numbers to seven: (12, 3, 64) gives
    // p_00012_0000003_0000064.orviml, 30 characters, which fits the buffer.
    std::string documentPath(int s, int i, int n) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "p_%05d_%07d_%07d.orviml", s, i, n);
        return path(name);
    }
};

TEST_F(FilterDocumentsTest, DocumentLines)
{
    filtertest::makeUnstructured(200, 300, 7, 100);
    setComponents({4}, 12, 12);
    // Two layers of division give 8 * 8 = 64 sub-volumes, which is the 0000064 in the file names
    // below.
    m_division = filtertest::divideModel(2);
    writeDocuments();
    // Index 2 of the count arrays belongs to the sub-volume numbered 3 in the names. Only the
    // value file carries the step, 00012; the coordinate and connection files have none, so the
    // documents of all steps can share them. The two spaces after type="uint" are part of the
    // expected bytes.
    const std::string expected =
        "<?xml version=\"1.0\" ?>\n"
        "<ORVIML>\n"
        "    <Object type=\"UnstructuredVolumeObject\">\n"
        "        <UnstructuredVolumeObject cell_type=\"hexahedra\">\n"
        "            <Node nnodes=\"" + std::to_string(m_nodes_per_subvolume[2]) + "\">\n"
        "                <Value veclen=\"4\">\n"
        "                    <DataArray type=\"float\" file=\"p_00012_0000003_0000064_value.dat\" format=\"binary\" />\n"
        "                </Value>\n"
        "                <Coord>\n"
        "                    <DataArray type=\"float\" file=\"p_0000003_0000064_coord.dat\" format=\"binary\" />\n"
        "                </Coord>\n"
        "            </Node>\n"
        "            <Cell ncells=\"" + std::to_string(m_elems_per_subvolume[2]) + "\">\n"
        "                <Connection>\n"
        "                    <DataArray type=\"uint\"  file=\"p_0000003_0000064_connect.dat\" format=\"binary\" />\n"
        "                </Connection>\n"
        "            </Cell>\n"
        "        </UnstructuredVolumeObject>\n"
        "    </Object>\n"
        "</ORVIML>\n";
    EXPECT_EQ(readAll(documentPath(12, 3, 64)), expected);

    // The paths given to find start below the root element, so ORVIML itself is not named. A wrong
    // attribute exits with 1, and a missing element raises an exception, which also makes Python
    // exit with a non-zero status.
    const std::string check = filtertest::python() +
                              " -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                              "v = r.find('Object/UnstructuredVolumeObject'); "
                              "sys.exit(0 if v.get('cell_type') == 'hexahedra' and "
                              "v.find('Node/Value').get('veclen') == '4' else 1)\" " +
                              documentPath(12, 3, 64);
    EXPECT_EQ(std::system(check.c_str()), 0);
    // With --noout only the exit status counts. A machine without xmllint fails here too, since
    // the shell then returns a non-zero status.
    EXPECT_EQ(std::system(("xmllint --noout " + documentPath(12, 3, 64)).c_str()), 0);
}

TEST_F(FilterDocumentsTest, EverySubvolumeReadsBack)
{
    filtertest::makeUnstructured(150, 200, 4, 101);
    // A scalar and a 2-vector make three values per node, which is the veclen of 3 and the range
    // 0, 3 passed to valuesOf below. The steps are 0 and 1.
    setComponents({1, 2}, 0, 1);
    m_division = filtertest::divideModel(2);
    writeDocuments();
    int empty = 0;
    for (int s = 0; s <= 1; s++) {
        for (int v = 0; v < m_nvolumes; v++) {
            SCOPED_TRACE("step " + std::to_string(s) + " sub-volume " + std::to_string(v));
            // GoogleTest allows one stderr capture at a time, so it is closed right after the
            // import and before any assertion can leave the test. The text then explains a failed
            // import.
            testing::internal::CaptureStderr();
            orvi::UnstructuredVolumeImporter volume(documentPath(s, v + 1, 64));
            const std::string messages = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(volume.isSuccess()) << messages;
            ASSERT_EQ(volume.nnodes(), m_nodes_per_subvolume[v]);
            ASSERT_EQ(volume.ncells(), m_elems_per_subvolume[v]);
            // An empty sub-volume must still import successfully with zero counts. It has no
            // arrays to compare, so only its value file is looked at before the loop goes on.
            if (volume.nnodes() == 0) {
                empty++;
                // The name is padded by hand: v = 9 is number 10, two digits, so five zeros go in
                // front and give 0000010. The step part knows only the steps 0 and 1 of this test.
                EXPECT_EQ(readAll(path("p_" + std::string(s ? "00001" : "00000") + "_" +
                                       std::string(7 - std::to_string(v + 1).size(), '0') +
                                       std::to_string(v + 1) + "_0000064_value.dat")),
                          "");
                continue;
            }
            EXPECT_EQ(volume.veclen(), 3u);
            const std::vector<float> coords(volume.coords().pointer(),
                                            volume.coords().pointer() + volume.coords().size());
            EXPECT_EQ(coords, coordsOf(v));
            const std::vector<unsigned int> conns(volume.connections().pointer(),
                                                  volume.connections().pointer() + volume.connections().size());
            // Connections are numbered within the sub-volume, so they are compared with the local
            // numbering and not with the model's node numbers.
            EXPECT_EQ(conns, localConnections(v));
            const float* p = static_cast<const float*>(volume.values().pointer());
            EXPECT_EQ(std::vector<float>(p, p + volume.values().size()), valuesOf(v, s, 0, 3));
        }
    }
    // Makes sure that the division really left a sub-volume without nodes; otherwise the branch
    // for empty ones would pass without having run. The count goes up once per step for each of
    // them.
    EXPECT_GT(empty, 0);
}

TEST_F(FilterDocumentsTest, SelectedComponentAndBigEndian)
{
    filtertest::makeUnstructured(40, 30, 4, 102);
    setComponents({1, 3}, 0, 0);
    // The component index counts from 0, so 1 selects the 3-vector. Its values start after the one
    // scalar, at entry 1 of a node's four, hence veclen 3 and valuesOf(0, 0, 1, 3).
    Fparam.component = 1;
    m_division = filtertest::divideModel(0);
    writeDocuments();
    const std::string doc = readAll(documentPath(0, 1, 1));
    EXPECT_NE(doc.find("<Value veclen=\"3\">"), std::string::npos);
    testing::internal::CaptureStderr();
    orvi::UnstructuredVolumeImporter volume(documentPath(0, 1, 1));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(volume.isSuccess());
    const float* p = static_cast<const float*>(volume.values().pointer());
    EXPECT_EQ(std::vector<float>(p, p + volume.values().size()), valuesOf(0, 0, 1, 3));

    const char* arrays[] = {"p_0000001_0000001_coord.dat", "p_0000001_0000001_connect.dat",
                            "p_00000_0000001_0000001_value.dat"};
    // The contents are kept in memory because the second writeDocuments writes to the same file
    // names.
    std::vector<std::string> little;
    for (const char* a : arrays)
        little.push_back(readAll(path(a)));
    // Setting ENDIAN to 1 makes the writers reverse the bytes of each binary field. The document
    // is text and has to stay the same.
    ENDIAN = 1;
    writeDocuments();
    EXPECT_EQ(readAll(documentPath(0, 1, 1)), doc);
    for (size_t f = 0; f < little.size(); f++) {
        const std::string big = readAll(path(arrays[f]));
        // The loops below index both strings with the same positions, so a difference in size has
        // to end the test first.
        ASSERT_EQ(big.size(), little[f].size());
        // Each field is four bytes wide, float or unsigned int. For the field at i = 8, byte 8 of
        // the new file must equal byte 11 of the old one, byte 9 must equal byte 10, and so on.
        for (size_t i = 0; i < big.size(); i += 4)
            for (size_t b = 0; b < 4; b++)
                ASSERT_EQ(big[i + b], little[f][i + 3 - b]) << arrays[f] << " byte " << i + b;
    }
}

TEST_F(FilterDocumentsTest, CellTypeWords)
{
    // The last three codes have no word of their own and must come back as "unknown" rather than
    // as a null pointer or a neighbour's word.
    const std::pair<int, const char*> words[] = {
        {2, "triangle"}, {3, "quadratic"}, {4, "tetrahedra"}, {5, "pyramid"}, {6, "prism"},
        {7, "hexahedra"}, {9, "triangle2"}, {10, "quadratic2"}, {11, "quadratic tetrahedra"},
        {14, "quadratic hexahedra"}, {8, "unknown"}, {0, "unknown"}, {13, "unknown"}};
    for (const auto& [code, word] : words)
        EXPECT_STREQ(orviml_cell_type(code), word) << code;
}

TEST_F(FilterDocumentsTest, MixedModelIsRefused)
{
    // The element types 4 and 7 put tetrahedra and hexahedra into one model, while a document has
    // a single cell_type attribute for all its cells.
    filtertest::makeUnstructured(20, 10, 4, 103, {4, 7});
    setComponents({1}, 0, 0);
    m_division = filtertest::divideModel(0);
    // The geometry writer is called directly, without writeDocuments, so that its return code of
    // 255 can be checked together with the message.
    EXPECT_EQ(write_orviml_geom(1, 1, 0, m_elems_per_subvolume[0], m_nodes_per_subvolume[0], 0, 0), 255);
    EXPECT_EQ(errText(), " file type 0 holds one element type per document; the model mixes them.\n");
}

TEST_F(FilterDocumentsTest, Plot3dBlocksAppend)
{
    // Two blocks of a structured grid, two steps: arrays appended block after
    // block, the documents written in the last block with the combined counts.
    Fparam.input_format = 4;
    filter_input_choose();
    number_of_blocks = 2;
    // One entry is enough because each block is divided into a single sub-volume. It holds the
    // number of nodes already written for that sub-volume, as the check after the first block
    // shows.
    offset_values = filtertest::allocate<int64_t>(1);
    std::vector<float> coords;
    std::vector<unsigned int> conns;
    std::vector<std::vector<float>> values(2);
    int64_t nodes = 0, cells = 0;
    for (int block = 0; block < 2; block++) {
        current_block = block;
        // The running count has to outlive the model of its block. The pointer is set to null
        // while releaseModel runs and put back afterwards, so the next block continues from the
        // old count.
        int64_t* offsets = offset_values;
        offset_values = nullptr;
        filtertest::releaseModel();
        offset_values = offsets;
        filtertest::makeGrid(3 + block, 3, 2, 3, 104 + block);
        setComponents({1}, 0, 1);
        m_division = filtertest::divideModel(0);
        // Taken before this block's nodes are added, so it is the number of nodes in the blocks
        // before it. Connections of the second block must be shifted by exactly that many.
        const int64_t base = nodes;
        const std::vector<float> c = coordsOf(0);
        coords.insert(coords.end(), c.begin(), c.end());
        for (unsigned int i = 0; i < m_elems_per_subvolume[0]; i++) {
            // m_conn_top_node numbers nodes from 1, the files from 0.
            const int f = m_conn_top_node[m_subvolume_elems[i]] - 1;
            const int n = int(Fparam.dim1), D = int(Fparam.dim1 * Fparam.dim2);
            // The corners go round the lower face and then round the upper one. With dim1 = 3 and
            // dim2 = 3, D is 9, and a cell starting at node 0 gets 0, 1, 4, 3, 9, 10, 13, 12.
            for (int node : {f, f + 1, f + n + 1, f + n, f + D, f + D + 1, f + D + n + 1, f + D + n})
                conns.push_back(unsigned(base + node));
        }
        for (int s = 0; s < 2; s++) {
            const std::vector<float> v = valuesOf(0, s, 0, 1);
            values[s].insert(values[s].end(), v.begin(), v.end());
        }
        nodes += m_nodes_per_subvolume[0];
        cells += m_elems_per_subvolume[0];
        writeDocuments();
        // The combined counts are not known until the last block, so no document may exist yet,
        // while the offset must already have moved past the nodes of the first block.
        if (block == 0) {
            EXPECT_FALSE(std::filesystem::exists(documentPath(0, 1, 1)));
            EXPECT_EQ(offset_values[0], int64_t(m_nodes_per_subvolume[0]));
        }
    }
    for (int s = 0; s < 2; s++) {
        testing::internal::CaptureStderr();
        orvi::UnstructuredVolumeImporter volume(documentPath(s, 1, 1));
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(volume.isSuccess()) << messages;
        EXPECT_EQ(volume.nnodes(), size_t(nodes));
        EXPECT_EQ(volume.ncells(), size_t(cells));
        EXPECT_EQ(std::vector<float>(volume.coords().pointer(), volume.coords().pointer() + volume.coords().size()),
                  coords);
        EXPECT_EQ(std::vector<unsigned int>(volume.connections().pointer(),
                                            volume.connections().pointer() + volume.connections().size()),
                  conns);
        const float* p = static_cast<const float*>(volume.values().pointer());
        EXPECT_EQ(std::vector<float>(p, p + volume.values().size()), values[s]);
    }
    // The per-kind temporaries are gone once concatenated.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // These globals outlive the test. They are freed and reset here so that a later test in the
    // same process does not take its model for a part of a multi-block grid.
    std::free(offset_values);
    offset_values = nullptr;
    current_block = 0;
    number_of_blocks = 0;
}

}  // namespace
