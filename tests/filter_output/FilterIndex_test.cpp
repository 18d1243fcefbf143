// The ".pfi" index writer: bytes against the layout's own encoder, a larger
// index through numpy and our two index readers, big-endian hosts, a
// selected component, PLOT3D blocks, and failed writes.
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "tests/filter/WriterFixture.h"

#include "filter/filter_log.h"
#include "lib/importer/SubvolumeIndex.h"
#include "server/FilterInfo.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;

// Checks the index writer by describing the loaded model a second time, independently of the
// writer, and comparing the two. The filter keeps its model and parameters in globals, so a test
// goes in a fixed order: build a model, set components and steps, divide it, read each step so
// that the ranges are filled, then write. describe() reads those same globals when it is called,
// which means they must still hold the written model when python() runs.
class FilterIndexTest : public filtertest::WriterTest {
protected:
    // The index the model should give, as the description pfi_golden.py takes.
    std::string describe() const
    {
        int first = 0, count = 0;
        // With a component selected, only the kinds from first to first + count - 1 belong in the
        // index, in the header's count as well as in the ranges.
        selected_kinds(&first, &count);
        std::string j = "{\"header\": [";
        // Where elements carry their own types, the first one stands for the whole model. Any file
        // type other than 0 and 1 is described as 2, so 7 becomes 2.
        const int header[9] = {int(m_nnodes), int(m_nelements), m_elemtypes ? m_elemtypes[0] : m_element_type,
                               Fparam.file_type == 0 ? 0 : Fparam.file_type == 1 ? 1 : 2,
                               int(Fparam.out_num), count, int(Fparam.start_step), int(Fparam.end_step),
                               m_nvolumes};
        for (int i = 0; i < 9; i++)
            j += std::to_string(header[i]) + (i < 8 ? ", " : "], ");
        j += "\"box\": [" + floats({min[0], min[1], min[2], max[0], max[1], max[2]}) + "], \"boxes\": [";
        for (int v = 0; v < m_nvolumes; v++) {
            // The leaves are the last m_nvolumes nodes of the tree. Two divisions give 1 + 8 + 64
            // = 73 nodes, so the sub-volumes are nodes 9 to 72.
            const OctreeNode& t = m_tree[m_tree_node_no - m_nvolumes + v];
            j += "[[" + floats({t.min[0], t.min[1], t.min[2]}) + "], [" + floats({t.max[0], t.max[1], t.max[2]}) +
                 "]]" + (v + 1 < m_nvolumes ? ", " : "");
        }
        j += "], \"ranges\": [";
        for (int s = 0; s < m_nsteps; s++) {
            j += "[";
            for (int k = first; k < first + count; k++) {
                // The range tables hold all the kinds of a step in a row, so the stride is
                // m_nkinds even when fewer are selected. With 6 kinds, kinds 1 to 3 of the second
                // step are entries 7 to 9.
                const int64_t r = int64_t(s) * m_nkinds + k;
                j += "[" + floats({m_value_min[r], m_value_max[r]}) + "]" + (k + 1 < first + count ? ", " : "");
            }
            j += std::string("]") + (s + 1 < m_nsteps ? ", " : "");
        }
        j += "], \"node_counts\": [" + ints(m_nodes_per_subvolume) + "], \"element_counts\": [" +
             ints(m_elems_per_subvolume) + "]}";
        return j;
    }
    // Nine significant digits bring a float back to the same bits, which a byte comparison needs;
    // std::to_string would stop at six decimals.
    static std::string floats(std::initializer_list<float> values)
    {
        std::string out;
        for (float f : values) {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", double(f));
            out += (out.empty() ? "" : ", ") + std::string(text);
        }
        return out;
    }
    std::string ints(const unsigned int* table) const
    {
        std::string out;
        for (int v = 0; v < m_nvolumes; v++)
            out += (v ? ", " : "") + std::to_string(table[v]);
        return out;
    }
    // Writes the description afresh on each call, then runs the script on `file` in the given
    // mode: "write" makes a file from the description, "check" compares an existing one with it.
    // The result is the status of std::system, 0 for success.
    int python(const std::string& mode, const std::string& file)
    {
        filtertest::writeAll(path("index.json"), describe());
        const std::string command = filtertest::python() + " " ORVI_TEST_SOURCE_DIR "/tests/filter/pfi_golden.py " +
                                    mode + " " + path("index.json") + " " + file;
        return std::system(command.c_str());
    }
    // The value ranges lie behind the header and tables, so write_pfi goes first and
    // write_pfi_value completes the file. A failed ASSERT leaves this function only; the calling
    // test goes on.
    void writeIndex()
    {
        ASSERT_EQ(write_pfi(min, max), 0) << errText();
        ASSERT_EQ(write_pfi_value(), 0) << errText();
    }
};

TEST_F(FilterIndexTest, OneSubvolumeIndexEqualsTheLayoutsBytes)
{
    filtertest::makeUnstructured(20, 10, 4, 1);
    setComponents({1}, 2, 2);
    // Each division splits a box into eight: 0 gives one sub-volume, 1 gives 8 and 2 gives 64.
    m_division = filtertest::divideModel(0);
    readStep(2);
    writeIndex();
    const std::string written = readAll(path("p.pfi"));
    // 36 bytes of header integers and 24 of the model's box make 60; one sub-volume adds two
    // counts and a box, 32 bytes; one kind in one step adds a minimum and a maximum, 8 bytes.
    EXPECT_EQ(written.size(), 100u);
    ASSERT_EQ(python("write", path("golden.pfi")), 0);
    EXPECT_EQ(written, readAll(path("golden.pfi")));
    // The index is built under the temporary name, which must be gone once the file is complete.
    EXPECT_FALSE(std::filesystem::exists(path("p.pfi.tmp")));
    const std::string log = logText();
    EXPECT_NE(log.find(" all min-max\n"), std::string::npos);
    EXPECT_NE(log.find(" min-max 0000:\n"), std::string::npos);
    // The log counts steps from zero, so step 2, the only one here, appears as step:0.
    EXPECT_NE(log.find(" step:0\n flag :                    0, data :       0.000000000000\n"),
              std::string::npos);
}

TEST_F(FilterIndexTest, LargerIndexReadsBack)
{
    filtertest::makeUnstructured(300, 500, 4, 2);
    setComponents({2, 1}, 3, 5);
    Fparam.file_type = 7;
    Fparam.out_num = 3;
    m_division = filtertest::divideModel(2);
    for (int s = 3; s <= 5; s++)
        readStep(s);
    writeIndex();
    Fparam.file_type = 2;  // what the index should hold for 7
    // 64 sub-volumes of 32 bytes, then 8 bytes for each of 3 kinds in each of 3 steps: 2180 bytes
    // in all.
    EXPECT_EQ(readAll(path("p.pfi")).size(), size_t(60 + 32 * 64 + 8 * 3 * 3));
    EXPECT_EQ(python("check", path("p.pfi")), 0);
    EXPECT_NE(logText().find(" min-max 0009:\n"), std::string::npos);
    EXPECT_NE(logText().find(" min-max 0072:\n"), std::string::npos);

    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("p.pfi")), 0);
    EXPECT_EQ(info.numberOfNodes, 300);
    EXPECT_EQ(info.numberOfElements, 500);
    EXPECT_EQ(info.elementType, 4);
    EXPECT_EQ(info.fileType, 2);
    EXPECT_EQ(info.numberOfComponents, 3);
    EXPECT_EQ(info.numberOfSubvolumes, 64);
    // Entry 2 is step 5, as the steps start at 3. The largest value of kind 1 is expected at the
    // last node, 299.
    EXPECT_EQ(info.valueRanges[2].ranges[1].max, filtertest::valueOf(5, 1, 299));
    orvi::SubvolumeIndex index;
    ASSERT_TRUE(index.open(path("p")));
    std::vector<std::uint64_t> nodes, cells;
    // Both ends of the range are included: 0 to 63 gives 64 entries.
    ASSERT_TRUE(index.counts(0, 63, nodes, cells));
    for (int v = 0; v < 64; v++) {
        EXPECT_EQ(nodes[v], m_nodes_per_subvolume[v]);
        EXPECT_EQ(cells[v], m_elems_per_subvolume[v]);
    }

    // Both readers give the same verdict on damaged copies.
    const std::string data = readAll(path("p.pfi"));
    struct Damage {
        const char* name;
        std::string bytes;
    };
    // Replaces one four-byte word of a copy. Word 8, at byte 32, is the last header integer, the
    // number of sub-volumes.
    const auto withWord = [&data](int word, int value) {
        std::string copy = data;
        std::memcpy(&copy[4 * word], &value, 4);
        return copy;
    };
    // The first cut ends inside the 36 bytes of header integers; the second keeps the 64 node
    // counts and loses everything from the element counts on.
    const Damage damaged[] = {
        {"header cut", data.substr(0, 30)},
        {"tables cut", data.substr(0, 60 + 4 * 64)},
        {"no sub-volume", withWord(8, 0)},
        {"negative sub-volume count", withWord(8, -8)},
    };
    for (const Damage& d : damaged) {
        SCOPED_TRACE(d.name);
        filtertest::writeAll(path("d.pfi"), d.bytes);
        FilterInfo copy;
        orvi::SubvolumeIndex idx;
        testing::internal::CaptureStderr();
        const bool serverRefuses = copy.LoadPFI(path("d.pfi")) != 0;
        // The loader may notice the damage on opening or only when the counts are asked for;
        // either counts as a refusal.
        const bool loaderRefuses = !idx.open(path("d")) || !idx.counts(0, 63, nodes, cells);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(serverRefuses);
        EXPECT_EQ(serverRefuses, loaderRefuses);
    }
}

TEST_F(FilterIndexTest, BigEndianHostReversesEveryField)
{
    filtertest::makeUnstructured(40, 30, 7, 3);
    setComponents({2}, 0, 1);
    m_division = filtertest::divideModel(1);
    readStep(0);
    readStep(1);
    writeIndex();
    // Moves the first index aside, since the second write uses the same name.
    std::filesystem::rename(path("p.pfi"), path("little.pfi"));
    ENDIAN = 1;
    writeIndex();
    const std::string little = readAll(path("little.pfi"));
    const std::string big = readAll(path("p.pfi"));
    ASSERT_EQ(little.size(), big.size());
    // Every field is four bytes wide, integer or float, so reversing each word covers the whole
    // file: bytes 0 to 3 of one are bytes 3 to 0 of the other.
    for (size_t i = 0; i < little.size(); i += 4)
        for (size_t b = 0; b < 4; b++)
            ASSERT_EQ(big[i + b], little[i + 3 - b]) << "byte " << i + b;
}

TEST_F(FilterIndexTest, SelectedComponentKeepsItsKindsOnly)
{
    filtertest::makeUnstructured(50, 40, 4, 4);
    setComponents({1, 3, 2}, 1, 2);
    m_division = filtertest::divideModel(1);
    readStep(1);
    readStep(2);
    for (int component : {1, 2, 3, -1}) {
        SCOPED_TRACE(component);
        Fparam.component = component;
        writeIndex();
        int first = 0, count = 0;
        selected_kinds(&first, &count);
        // Components of 1, 3 and 2 kinds start at kinds 0, 1 and 4. Component 3 is past the end
        // and -1 is negative, and both select all 6. The table is needed because describe() asks
        // selected_kinds too, so the script alone would agree with a wrong selection.
        const int expected[][2] = {{1, 3}, {4, 2}, {0, 6}, {0, 6}};
        const int row = component == 1 ? 0 : component == 2 ? 1 : component == 3 ? 2 : 3;
        EXPECT_EQ(first, expected[row][0]);
        EXPECT_EQ(count, expected[row][1]);
        EXPECT_EQ(python("check", path("p.pfi")), 0);
    }
}

TEST_F(FilterIndexTest, IndexWithoutKindsIsWrittenWithAWarning)
{
    filtertest::makeUnstructured(10, 4, 4, 5);
    setComponents({}, 0, 0);
    m_division = filtertest::divideModel(0);
    writeIndex();
    // 60 bytes and one sub-volume's 32, with no ranges behind them.
    EXPECT_EQ(readAll(path("p.pfi")).size(), 92u);
    EXPECT_NE(logText().find("holds no value kinds; the server opens no data set without them.\n"),
              std::string::npos);
    FilterInfo info;
    testing::internal::CaptureStderr();
    EXPECT_NE(info.LoadPFI(path("p.pfi")), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(FilterIndexTest, Plot3dBlocksAccumulate)
{
    Fparam.input_format = 4;
    filter_input_choose();
    number_of_blocks = 3;
    std::vector<unsigned int> nodeSums(8, 0), elemSums(8, 0);
    std::vector<float> lo(6 * 8, 3.4e38f), hi;
    float boxLo[3] = {1e30f, 1e30f, 1e30f}, boxHi[3] = {-1e30f, -1e30f, -1e30f};
    // Boxes start inverted, so the first block's bounds replace them whatever they are.
    std::vector<std::vector<float>> boxes(8, {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f});
    std::vector<float> rangeLo, rangeHi;
    int64_t totalNodes = 0, totalElements = 0;
    for (int block = 0; block < 3; block++) {
        SCOPED_TRACE(block);
        // The sums and ranges of earlier blocks must outlive their model, which is released before
        // the next one is built.
        filtertest::releaseModel();
        current_block = block;
        filtertest::makeUnstructured(30 + 10 * block, 20 + block, block == 2 ? 7 : 4, 60 + block);
        // Shifts the blocks apart so that no single block's box equals the joint one; the box has
        // to be taken again afterwards.
        for (int64_t n = 0; n < 3 * m_nnodes; n++)
            m_coords[n] += 5.0f * block;
        filtertest::setBox();
        // Blocks may group their kinds differently as long as the total agrees: two scalars or one
        // vector of two both give 2 kinds, hence 4 ranges over 2 steps.
        setComponents(block == 2 ? std::vector<int>{2} : std::vector<int>{1, 1}, 0, 1);
        m_division = filtertest::divideModel(1);
        readStep(0);
        readStep(1);
        m_value_min[1] -= float(block);  // the smallest minimum comes from the last block
        totalNodes += m_nnodes;
        totalElements += m_nelements;
        for (int a = 0; a < 3; a++) {
            boxLo[a] = std::min(boxLo[a], min[a]);
            boxHi[a] = std::max(boxHi[a], max[a]);
        }
        for (int v = 0; v < 8; v++) {
            nodeSums[v] += m_nodes_per_subvolume[v];
            elemSums[v] += m_elems_per_subvolume[v];
            const OctreeNode& t = m_tree[1 + v];
            for (int a = 0; a < 3; a++) {
                boxes[v][a] = std::min(boxes[v][a], t.min[a]);
                boxes[v][3 + a] = std::max(boxes[v][3 + a], t.max[a]);
            }
        }
        if (block == 0) {
            rangeLo.assign(m_value_min, m_value_min + 4);
            rangeHi.assign(m_value_max, m_value_max + 4);
        } else {
            for (int r = 0; r < 4; r++) {
                rangeLo[r] = std::min(rangeLo[r], m_value_min[r]);
                rangeHi[r] = std::max(rangeHi[r], m_value_max[r]);
            }
        }
        ASSERT_EQ(write_pfi(min, max), 0) << errText();
        ASSERT_EQ(write_pfi_value(), 0) << errText();
        // Until the last block is in, nothing reaches the disk but an empty temporary file.
        if (block < 2) {
            EXPECT_FALSE(std::filesystem::exists(path("p.pfi")));
            EXPECT_EQ(std::filesystem::file_size(path("p.pfi.tmp")), 0u);
        }
    }
    const std::string data = readAll(path("p.pfi"));
    ASSERT_EQ(data.size(), size_t(60 + 32 * 8 + 8 * 2 * 2));
    std::vector<int> header(9);
    std::memcpy(header.data(), data.data(), 36);
    // Nodes and elements are summed over the blocks, while the element type is 7, that of the last
    // block, although the first two have 4.
    EXPECT_EQ(header, (std::vector<int>{int(totalNodes), int(totalElements), 7, 0, 0, 2, 0, 1, 8}));
    std::vector<float> box(6);
    std::memcpy(box.data(), data.data() + 36, 24);
    EXPECT_EQ(box, (std::vector<float>{boxLo[0], boxLo[1], boxLo[2], boxHi[0], boxHi[1], boxHi[2]}));
    for (int v = 0; v < 8; v++) {
        int n, e;
        // For 8 sub-volumes the node counts start at byte 60, the element counts at 92, the boxes
        // at 124 and the ranges at 316.
        std::memcpy(&n, data.data() + 60 + 4 * v, 4);
        std::memcpy(&e, data.data() + 60 + 32 + 4 * v, 4);
        EXPECT_EQ(unsigned(n), nodeSums[v]);
        EXPECT_EQ(unsigned(e), elemSums[v]);
        std::vector<float> b(6);
        std::memcpy(b.data(), data.data() + 60 + 64 + 24 * v, 24);
        EXPECT_EQ(b, boxes[v]) << v;
    }
    std::vector<float> ranges(8);
    std::memcpy(ranges.data(), data.data() + 60 + 256, 32);
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(ranges[2 * r], rangeLo[r]);
        EXPECT_EQ(ranges[2 * r + 1], rangeHi[r]);
    }
    EXPECT_NE(errText().find(" write_pfi_multi ONE TIME FREE\n"), std::string::npos);
    EXPECT_NE(errText().find(" write_pfi_value_multi ONE TIME FREE\n"), std::string::npos);

    // A later block divided into another number of sub-volumes is refused.
    current_block = 0;
    // Block 0 starts a new accumulation; the model still loaded is the loop's last, with 8
    // sub-volumes.
    ASSERT_EQ(write_pfi(min, max), 0);
    filtertest::releaseModel();
    current_block = 1;
    filtertest::makeUnstructured(30, 20, 4, 70);
    setComponents({1}, 0, 1);
    m_division = filtertest::divideModel(2);
    EXPECT_EQ(write_pfi(min, max), 255);
    EXPECT_NE(errText().find("write_pfi_multi: block 1 has 64 sub-volumes, the first block 8.\n"),
              std::string::npos);
    // These globals outlive the test, so the block count must not stay at 3.
    current_block = 0;
    number_of_blocks = 0;
}

TEST_F(FilterIndexTest, FailedWritesAreReported)
{
    filtertest::makeUnstructured(20, 10, 4, 6);
    setComponents({1}, 0, 0);
    m_division = filtertest::divideModel(1);
    readStep(0);
    // A full device: the writes or the flush fail.
    ASSERT_EQ(::symlink("/dev/full", path("p.pfi.tmp").c_str()), 0);
    // Opening the link succeeds and the device then refuses the data, so the message is about
    // writing, not opening.
    EXPECT_EQ(write_pfi(min, max), 255);
    EXPECT_NE(errText().find(" can not write " + path("p.pfi.tmp") + ".\n"), std::string::npos);
    // After a failed write_pfi the second call must fail too, and no index may appear under the
    // final name.
    EXPECT_EQ(write_pfi_value(), 255);
    EXPECT_FALSE(std::filesystem::exists(path("p.pfi")));
    // Removes the link itself, not the device it points to.
    std::filesystem::remove(path("p.pfi.tmp"));
    // No directory to write in.
    std::snprintf(Fparam.out_dir, sizeof Fparam.out_dir, "%s", path("missing").c_str());
    EXPECT_EQ(write_pfi(min, max), 255);
    EXPECT_NE(errText().find(" can not open " + path("missing/p.pfi.tmp") + ".\n"), std::string::npos);
}

}  // namespace
