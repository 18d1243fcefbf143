// The PLOT3D grid, solution and function files read into the data set:
// every fixture encoding, the blocks' positions checked against the files'
// bytes, the node values and ranges of a step, step file names, text files
// read forward, and the inputs refused before they are used.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSet.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetF.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetS.h"
#include "tests/filter_io_plot3d/Plot3dFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using plot3dtest::Dims;
using plot3dtest::kE2e;
using plot3dtest::kSmall;
using plot3dtest::pointOf;

// One fixture set and what its name promises. The flags drive the expectations: count tells
// whether the files hold both small blocks or just the first, dbl gives the value size, markers
// and iblanks give the record lengths, and text turns off the checks on raw bytes.
struct Encoding {
    const char* name;
    bool markers, big, dbl, iblanks, count, text;
};

// Builds the 32 binary combinations of five two-way choices and adds the text set, 33 in total.
std::vector<Encoding> allEncodings()
{
    static const char* const names[] = {"m", "r"};
    std::vector<Encoding> out;
    // The entries hold bare pointers, so the strings behind them must outlive this call.
    static std::vector<std::string> keep;
    for (int m = 0; m < 2; m++)
        for (int be = 0; be < 2; be++)
            for (int d = 0; d < 2; d++)
                for (int ib = 0; ib < 2; ib++)
                    for (int bc = 0; bc < 2; bc++) {
                        // For example m=0, be=1, d=1, ib=0, bc=1 gives "grid_m_be_d_ib_nc":
                        // markers, big endian, double, iblanks present, no block count. For ib and
                        // bc the index 1 means absent, which is why those flags are set from a
                        // comparison with 0.
                        keep.push_back(std::string("grid_") + names[m] + (be ? "_be" : "_le") +
                                       (d ? "_d" : "_f") + (ib ? "_nb" : "_ib") + (bc ? "_nc" : "_bc"));
                        // The name stays null for now, because a later push_back may reallocate
                        // keep and move its strings.
                        out.push_back({nullptr, m == 0, be == 1, d == 1, ib == 0, bc == 0, false});
                    }
    // Now that keep has stopped growing, the pointers can be taken. This must happen before the
    // text entry is added, as that one has no string in keep.
    for (size_t i = 0; i < out.size(); i++)
        out[i].name = keep[i].c_str();
    // Text coordinates are expected in double precision and with both blocks, hence dbl and count
    // are true.
    out.push_back({"text", false, false, true, false, true, true});
    return out;
}

// The int32 or the value of the file's encoding at byte `at`.
double valueAt(const std::string& bytes, int64_t at, bool is_int, const Encoding& e)
{
    const int size = is_int ? 4 : e.dbl ? 8 : 4;
    // A position outside the file yields a value that matches none of the expectations, so a wrong
    // offset shows up as a failed comparison and not as a read past the buffer.
    if (at < 0 || at + size > int64_t(bytes.size()))
        return -1e300;
    unsigned char b[8];
    std::memcpy(b, bytes.data() + at, size_t(size));
    // Reversing just the big-endian bytes presumes a little-endian host.
    if (e.big)
        std::reverse(b, b + size);
    if (is_int) {
        int32_t v;
        std::memcpy(&v, b, 4);
        // An int32 and a float both convert to double without loss, so the caller can compare for
        // equality.
        return v;
    }
    if (e.dbl) {
        double v;
        std::memcpy(&v, b, 8);
        return v;
    }
    float v;
    std::memcpy(&v, b, 4);
    return v;
}

// Adds nothing to the shared fixture but a suite name of its own. The tests rely on the inherited
// useSteps(), useInput(), load() and stepValues().
class Plot3dDataSetTest : public plot3dtest::Plot3dTest {};

// A message counting " -N bytes": a byte count that went negative.
bool negativeByteCount(const std::string& text)
{
    // Looks at each " -" in turn, since a message may contain a dash before the number that
    // matters. " -8 bytes" is a hit, while " - bytes" lacks digits and " -8 blocks" has the wrong
    // unit, so the search moves on.
    for (size_t at = text.find(" -"); at != std::string::npos; at = text.find(" -", at + 1)) {
        size_t end = at + 2;
        // isdigit() is undefined for negative values, which a plain char can have, hence the cast.
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            end++;
        if (end > at + 2 && text.compare(end, 6, " bytes") == 0)
            return true;
    }
    return false;
}

// Every encoding: blocks, coordinates, box, positions, and one step's values.
TEST_F(Plot3dDataSetTest, EveryEncodingReadsTheSameData)
{
    for (const Encoding& e : allEncodings()) {
        SCOPED_TRACE(e.name);
        // The step range has to be set before load(), which already opens and checks the step
        // files of that range.
        useSteps(0, 0);
        load(std::string(e.name) + ".cfg");
        // Files without a block count hold a single block, so the expectations shrink to the first
        // entry of kSmall.
        const std::vector<Dims> dims(kSmall.begin(), kSmall.begin() + (e.count ? 2 : 1));
        // The ASSERTs on block and point counts stop the test before those numbers are used as
        // indexes and buffer sizes.
        ASSERT_EQ(data_set->blocks, int(dims.size()));
        int64_t total = 0;
        for (size_t b = 0; b < dims.size(); b++) {
            const Plot3dCoordinateBlock& g = data_set->grid_blocks[b];
            EXPECT_EQ(g.idim, dims[b][0]);
            EXPECT_EQ(g.jdim, dims[b][1]);
            EXPECT_EQ(g.kdim, dims[b][2]);
            ASSERT_EQ(g.points, plot3dtest::pointsOf(dims[b]));
            // The grid stays in the file's precision.
            EXPECT_EQ(g.x->type, e.dbl ? 3 : 2);
            total += g.points;
            std::vector<float> xyz(size_t(3 * g.points));
            // The coordinates arrive interleaved as x, y, z per point and narrowed to float, even
            // where the block itself stores doubles. Narrowing the expected value in the same way
            // allows an exact comparison.
            plot3d_dataSet_getBlockCoordinates(data_set, xyz.data(), int(b));
            for (int64_t p = 0; p < g.points; p++) {
                const plot3dtest::Point want = pointOf(dims, int(b), p);
                ASSERT_EQ(xyz[3 * p], float(want.x)) << "block " << b << " point " << p;
                ASSERT_EQ(xyz[3 * p + 1], float(want.y)) << "block " << b << " point " << p;
                ASSERT_EQ(xyz[3 * p + 2], float(want.z)) << "block " << b << " point " << p;
            }
        }
        EXPECT_EQ(data_set->points, total);
        // Box of all blocks: x 0..1.125 and 3..3.625, y -1..0.5, z 0..0.8125.
        EXPECT_EQ(data_set->box[0].min, 0.0F);
        // With one block the box ends at block 0's 1.125. With two it must grow to block 1's
        // 3.625, so the box has to be gathered over the blocks.
        EXPECT_EQ(data_set->box[0].max, e.count ? 3.625F : 1.125F);
        EXPECT_EQ(data_set->box[1].min, e.count ? -1.0F : 0.0F);
        EXPECT_EQ(data_set->box[1].max, 0.25F);
        EXPECT_EQ(data_set->box[2].max, e.count ? 0.8125F : 0.75F);

        if (!e.text) {
            // At each position the file holds the block's leading marker
            // (its record length) or, without markers, its first value.
            const std::string dir = plot3dtest::Fixtures::dir() + "/" + e.name;
            const std::string grid = filtertest::readAll(dir + ".xyz");
            const std::string sol = filtertest::readAll(dir + ".q");
            const std::string fun = filtertest::readAll(dir + ".f");
            // Value size in bytes. The record lengths below follow from it: a double block of 12
            // points has 3 x 8 x 12 = 288 bytes of coordinates, and 4 x 12 = 48 more with iblanks,
            // 336 in total.
            const int v = e.dbl ? 8 : 4;
            for (size_t b = 0; b < dims.size(); b++) {
                const int64_t n = plot3dtest::pointsOf(dims[b]);
                const plot3dtest::Point first = pointOf(dims, int(b), 0);
                if (e.markers) {
                    EXPECT_EQ(valueAt(grid, data_set->grid_positions[b], true, e),
                              3 * v * n + (e.iblanks ? 4 * n : 0));
                    // The solution position points at the short record of four header values ahead
                    // of the block's solution, so the marker is 32 for doubles and 16 for floats.
                    // The function record holds two variables per point: 2 x 8 x 12 = 192 bytes in
                    // double.
                    EXPECT_EQ(valueAt(sol, data_set->solution_positions[b], true, e), 4 * v);
                    EXPECT_EQ(valueAt(fun, data_set->function_positions[b], true, e), 2 * v * n);
                } else {
                    // Without markers the first value itself must sit at the position. A float
                    // file is compared with a double here, which works because the fixture's
                    // values are exact in float. For the solution the first value is that of the
                    // header, 0.5.
                    EXPECT_EQ(valueAt(grid, data_set->grid_positions[b], false, e), first.x);
                    EXPECT_EQ(valueAt(sol, data_set->solution_positions[b], false, e), 0.5);
                    EXPECT_EQ(valueAt(fun, data_set->function_positions[b], false, e),
                              first.function[0]);
                }
            }
        }

        // Per point five solution values, then the two function values; the
        // ranges of step 0 at kinds 0..6.
        for (size_t b = 0; b < dims.size(); b++) {
            // The arguments are block, step number and values per point. Point p starts at 7 * p,
            // with the solution in slots 0 to 4 and the functions in slots 5 and 6.
            const std::vector<float> values = stepValues(int(b), 0, 7);
            const int64_t n = plot3dtest::pointsOf(dims[b]);
            for (int64_t p = 0; p < n; p++) {
                const plot3dtest::Point want = pointOf(dims, int(b), p);
                for (int k = 0; k < 5; k++)
                    ASSERT_EQ(values[7 * p + k], float(want.solution[k])) << b << " " << p << " " << k;
                for (int k = 0; k < 2; k++)
                    ASSERT_EQ(values[7 * p + 5 + k], float(want.function[k])) << b << " " << p << " " << k;
            }
            // The values run steadily with the point index, so the first and last points carry the
            // extremes. Component 2 falls where the others rise, and its minimum is therefore at
            // the last point. The ranges are compared with those of block b alone.
            const plot3dtest::Point lo = pointOf(dims, int(b), 0), hi = pointOf(dims, int(b), n - 1);
            EXPECT_EQ(m_value_min[0], float(lo.solution[0]));
            EXPECT_EQ(m_value_max[0], float(hi.solution[0]));
            EXPECT_EQ(m_value_min[2], float(hi.solution[2]));  // -g falls
            EXPECT_EQ(m_value_max[2], float(lo.solution[2]));
            EXPECT_EQ(m_value_min[6], float(lo.function[1]));
            EXPECT_EQ(m_value_max[6], float(hi.function[1]));
        }
        plot3d_dataSet_deallocate(data_set);
        // The pointer is cleared after the release so that no stale data set is left for the next
        // load() or for the end of the test.
        data_set = nullptr;
    }
}

// Steps 3 to 5 come from prefix000003.suffix ... prefix000005.suffix; the
// ranges of step 4 land in row 1.
TEST_F(Plot3dDataSetTest, StepFilesByNumber)
{
    useSteps(3, 5);
    load("steps.cfg");
    ASSERT_EQ(data_set->steps, 3);
    // The step is given by its absolute number, 4, while the range table is indexed from the first
    // step: 4 - 3 = row 1. With seven kinds per row, that row starts at index 7.
    const std::vector<float> values = stepValues(1, 4, 7);
    const int64_t n = plot3dtest::pointsOf(kSmall[1]);
    for (int64_t p = 0; p < n; p++) {
        const plot3dtest::Point want = pointOf(kSmall, 1, p, 4);
        EXPECT_EQ(values[7 * p + 1], float(want.solution[1]));
        EXPECT_EQ(values[7 * p + 5], float(want.function[0]));
    }
    const plot3dtest::Point first = pointOf(kSmall, 1, 0, 4);
    // Index 7 + 1 is row 1, solution value 1, and index 7 + 5 is the first function value. Row 2
    // would start at 14.
    EXPECT_EQ(m_value_min[7 + 1], float(first.solution[1]));
    EXPECT_EQ(m_value_min[7 + 5], float(first.function[0]));
    EXPECT_EQ(m_value_min[0], 0.0F);  // rows 0 and 2 untouched
    EXPECT_EQ(m_value_min[14 + 5], 0.0F);
}

TEST_F(Plot3dDataSetTest, StepFilePaths)
{
    Plot3dConfigBlock section;
    // Zeroing the block leaves the other settings defined and guarantees terminated strings before
    // the names are copied in.
    std::memset(&section, 0, sizeof section);
    std::strcpy(section.file_prefix, "flow");
    std::strcpy(section.file_suffix, "q");
    std::strcpy(Fparam.in_dir, "/data");
    struct Case {
        // start and end are the configured range and r counts from start, so 3, 5, 2 asks for step
        // 5 and gets "000005". The number is left out for the range 0 to 0, for the range starting
        // at -2, and for r = -1. A single step other than 0, as in 1 to 1, still gets its number.
        int64_t start, end, r;
        const char* path;
    };
    const Case cases[] = {
        {0, 0, 0, "/data/flow.q"},          {3, 5, 0, "/data/flow000003.q"},
        {3, 5, 2, "/data/flow000005.q"},    {-2, 2, 1, "/data/flow.q"},
        {1, 1, 0, "/data/flow000001.q"},    {3, 5, -1, "/data/flow.q"},  // the grid
    };
    for (const Case& c : cases) {
        useSteps(c.start, c.end);
        EXPECT_STREQ(plot3d_dataSet_filePath(&section, c.r), c.path) << c.start << " " << c.r;
    }
}

// Only one family: its values fill every point without gaps.
TEST_F(Plot3dDataSetTest, OneFamilyFillsThePoints)
{
    const std::string config = filtertest::readAll(plot3dtest::Fixtures::dir() + "/steps.cfg");
    struct Case {
        const char* name;
        const char* drop;  // the section left out
        // Values per point when just this family is present, which is also the distance between
        // points in the buffer.
        int kinds;
    };
    const Case cases[] = {{"solution only", "function_", 5}, {"function only", "solution_", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept;
        size_t at = 0;
        // Copies the configuration line by line, newline included. It relies on steps.cfg ending
        // with a newline, because the next start is computed from the position find() returns.
        while (at < config.size()) {
            const size_t end = config.find('\n', at);
            const std::string line = config.substr(at, end - at + 1);
            // rfind() with position 0 can match only at the start of the line, which makes it a
            // test for the prefix.
            if (line.rfind(c.drop, 0) != 0)
                kept += line;
            at = end + 1;
        }
        filtertest::writeAll(path("one.cfg"), kept);
        useSteps(3, 5);
        // Configuration in the scratch directory, data in the fixtures'.
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.plot3d_config_file, sizeof Fparam.plot3d_config_file, "one.cfg");
        // The configuration must be read while in_dir still names the scratch directory. Only then
        // does useInput() switch to the fixtures, where the data files are. load() takes both from
        // one place, so its steps are spelled out here.
        read_plot3d_config();
        useInput(plot3dtest::Fixtures::dir());
        plot3d_readGridCoordinateFile();
        const std::vector<float> values = stepValues(0, 3, c.kinds);
        for (int64_t p = 0; p < plot3dtest::pointsOf(kSmall[0]); p++) {
            const plot3dtest::Point want = pointOf(kSmall, 0, p, 3);
            // With functions alone the values sit in slots 0 and 1, not in 5 and 6 as when both
            // families are present. Checking the first and last slot of each point shows that no
            // room is kept for the absent family.
            EXPECT_EQ(values[c.kinds * p], float(c.kinds == 5 ? want.solution[0] : want.function[0]));
            EXPECT_EQ(values[c.kinds * p + c.kinds - 1],
                      float(c.kinds == 5 ? want.solution[4] : want.function[1]));
        }
        plot3d_dataSet_deallocate(data_set);
        data_set = nullptr;
    }
}

// Text step files are read forward: block 1's values are block 1's.
TEST_F(Plot3dDataSetTest, TextStepFilesReadForward)
{
    useSteps(0, 0);
    load("e2e_text.cfg");
    // Block 1 is requested first, so the reader has to pass over block 0's text to reach it.
    // Asking for block 0 afterwards needs data that lies earlier in the file.
    for (int b = 1; b >= 0; b--) {
        const std::vector<float> values = stepValues(b, 0, 7);
        const int64_t n = plot3dtest::pointsOf(kE2e[b]);
        // Every seventh point is enough to notice a shift: 18 of the 120 points of block 0 and 9
        // of the 60 of block 1.
        for (int64_t p = 0; p < n; p += 7) {
            const plot3dtest::Point want = pointOf(kE2e, b, p, 0, true);
            EXPECT_EQ(values[7 * p + 0], float(want.solution[0])) << b << " " << p;
            EXPECT_EQ(values[7 * p + 4], float(want.solution[4])) << b << " " << p;
            EXPECT_EQ(values[7 * p + 5], float(want.function[0])) << b << " " << p;
        }
    }
}

// The whole-family reads hold the same values as the per-block road: all
// blocks of a step, or the blocks from a given one on.
TEST_F(Plot3dDataSetTest, WholeFamilyReads)
{
    // One text set, one big-endian float set with markers and iblanks, and one little-endian
    // double set without either. Each has a block count and hence two blocks, which the block 1
    // checks need.
    for (const char* config : {"text.cfg", "grid_m_be_f_ib_bc.cfg", "grid_r_le_d_nb_bc.cfg"}) {
        SCOPED_TRACE(config);
        useSteps(0, 0);
        load(config);
        // The order matters: the multi-block pass leaves block 0 holding values, so finding it
        // empty after the single-block reads proves that those reads released it.
        for (bool single : {false, true}) {
            if (single) {
                plot3d_dataSetS_read3DSingleBlock(data_set, 1, 0);
                plot3d_dataSetF_read3DSingleBlock(data_set, 1, 0);
                EXPECT_FALSE(data_set->solution_blocks[0].holds_values);
                EXPECT_FALSE(data_set->function_blocks[0].holds_values);
            } else {
                plot3d_dataSetS_read3DMultiBlock(data_set, 0);
                plot3d_dataSetF_read3DMultiBlock(data_set, 0);
            }
            // After the single-block reads only block 1 onwards holds values, and touching block
            // 0's components would be wrong.
            for (int b = single ? 1 : 0; b < 2; b++) {
                const Plot3dSolutionBlock& sol = data_set->solution_blocks[b];
                const Plot3dFunctionBlock& fun = data_set->function_blocks[b];
                ASSERT_TRUE(sol.holds_values && fun.holds_values) << b;
                for (int64_t p = 0; p < sol.points; p++) {
                    const plot3dtest::Point want = pointOf(kSmall, b, p);
                    // Both families use accessors that take their own object as first argument.
                    // The solution keeps pointers to its components, whereas the function values
                    // are table entries whose address is passed.
                    for (int k = 0; k < 5; k++)
                        ASSERT_EQ(sol.components[k]->get(sol.components[k], p), float(want.solution[k]));
                    for (int k = 0; k < 2; k++)
                        ASSERT_EQ(fun.values.table[k].get(&fun.values.table[k], p), float(want.function[k]));
                }
            }
        }
        plot3d_dataSet_deallocate(data_set);
        data_set = nullptr;
    }
}

// The held blocks of both families copied with their gaps (into a buffer,
// and every block in turn into m_values from position 0, so the last block
// stays), and dumped as text naming every block.
TEST_F(Plot3dDataSetTest, HeldBlocksAreCopiedAndDumped)
{
    for (const char* config : {"text.cfg", "grid_m_be_f_ib_bc.cfg"}) {
        SCOPED_TRACE(config);
        useSteps(0, 0);
        load(config);
        plot3d_dataSetS_read3DMultiBlock(data_set, 0);
        plot3d_dataSetF_read3DMultiBlock(data_set, 0);
        for (int b = 0; b < 2; b++) {
            const int64_t n = plot3dtest::pointsOf(kSmall[size_t(b)]);
            // The -1 fill marks slots that neither copy has written.
            std::vector<float> values(size_t(7 * n), -1.0f);
            // The last argument is the gap per point. The solution leaves 2 slots after its 5
            // values and the functions leave 5 before their 2, so both copies take the same start
            // address and interleave to 7 slots. Checking after both calls also catches one copy
            // overwriting the other.
            plot3d_dataSetS_getCopySolutionBlock(data_set, values.data(), b, 2);
            plot3d_dataSetF_getCopyFunctionBlock(data_set, values.data(), b, 5);
            for (int64_t p = 0; p < n; p++) {
                const plot3dtest::Point want = pointOf(kSmall, b, p);
                for (int k = 0; k < 5; k++)
                    ASSERT_EQ(values[size_t(7 * p + k)], float(want.solution[k])) << b << " " << p;
                for (int k = 0; k < 2; k++)
                    ASSERT_EQ(values[size_t(7 * p + 5 + k)], float(want.function[k])) << b << " " << p;
            }
        }
        // The dumps go to the scratch directory. The total of 24 in the solution header is the 12
        // points of each of the two blocks, and the function dump adds its variable count in
        // parentheses to the dimensions.
        const std::string sol = path("sol.txt"), fun = path("fun.txt");
        plot3d_dataSetS_dumpBlocks(data_set, sol.c_str());
        plot3d_dataSetF_dumpBlocks(data_set, fun.c_str());
        EXPECT_EQ(filtertest::readAll(sol).rfind("## Dumping 2 Grids with a total of 24 solutions\n## Grid "
                                                 "number 0##  Dumping Solution ncoords=12  \n",
                                                 0),
                  0u);
        EXPECT_NE(filtertest::readAll(sol).find("\n## Grid number 1##  Dumping Solution ncoords=12  \n"
                                                "##  Dimensions: {2, 3, 2}\n"),
                  std::string::npos);
        EXPECT_NE(filtertest::readAll(fun).find("## Grid number 1##  Dumping FuncGrid ncoords=12\n"
                                                "##  Dimensions: {2, 3, 2, (2)}\n"),
                  std::string::npos);

        // Every block read, copied and freed in turn: the solution with its
        // num_vars free slots after each point, the functions with five
        // before.
        const int64_t last = plot3dtest::pointsOf(kSmall[1]);
        // The solution needs 5 values plus 5 free slots per point, and the functions 5 free slots
        // plus 2 values. Each block is written from position 0, so the buffers must fit the
        // largest one. Sizing them by block 1 suffices because both blocks have 12 points.
        std::vector<float> solutions(size_t(10 * last), -1.0f), functions(size_t(7 * last), -1.0f);
        // The two readCopy functions write through the global m_values, so it has to point at the
        // right buffer before each call.
        m_values = solutions.data();
        plot3d_dataSetS_readCopySolution(data_set, 0);
        m_values = functions.data();
        plot3d_dataSetF_readCopyFunctions(data_set, 0);
        // Cleared so that the global does not keep pointing into a vector that dies at the end of
        // this pass.
        m_values = nullptr;
        EXPECT_FALSE(data_set->solution_blocks[1].holds_values || data_set->function_blocks[1].holds_values);
        for (int64_t p = 0; p < last; p++) {
            const plot3dtest::Point want = pointOf(kSmall, 1, p);
            for (int k = 0; k < 5; k++)
                ASSERT_EQ(solutions[size_t(10 * p + k)], float(want.solution[k])) << p;
            // Slot 5 is the first of the free slots after the solution and must still hold the
            // fill. The functions are checked the same way at slot 0, the first of those before
            // them.
            ASSERT_EQ(solutions[size_t(10 * p + 5)], -1.0f) << p;
            for (int k = 0; k < 2; k++)
                ASSERT_EQ(functions[size_t(7 * p + 5 + k)], float(want.function[k])) << p;
            ASSERT_EQ(functions[size_t(7 * p)], -1.0f) << p;
        }
        plot3d_dataSet_deallocate(data_set);
        data_set = nullptr;
    }
}

// Inputs that must end the run (status 1) with a message naming the fault,
// before any block is used.
TEST_F(Plot3dDataSetTest, RefusedInputs)
{
    const std::string fixtures = plot3dtest::Fixtures::dir();
    // Takes a fresh copy of the set's four files into the scratch directory. Several cases damage
    // the same set, so overwriting is needed to undo what an earlier one did.
    auto copyCase = [&](const std::string& name) {
        for (const char* ext : {".xyz", ".q", ".f", ".cfg"})
            std::filesystem::copy_file(fixtures + "/" + name + ext, path(name + ext),
                                       std::filesystem::copy_options::overwrite_existing);
    };
    // Writes four bytes in the host's order, so the sets patched this way are little-endian ones.
    // An infinite float is patched through its bit pattern, 0x7f800000.
    auto patch = [&](const std::string& file, int64_t at, int32_t value) {
        std::string bytes = filtertest::readAll(path(file));
        std::memcpy(&bytes[size_t(at)], &value, 4);
        filtertest::writeAll(path(file), bytes);
    };
    auto patchDouble = [&](const std::string& file, int64_t at, double value) {
        std::string bytes = filtertest::readAll(path(file));
        std::memcpy(&bytes[size_t(at)], &value, 8);
        filtertest::writeAll(path(file), bytes);
    };
    // Takes the length to keep, unlike shorten below, which takes the number of bytes to remove
    // from the end.
    auto cut = [&](const std::string& file, int64_t bytes) {
        std::filesystem::resize_file(path(file), uintmax_t(bytes));
    };
    auto shorten = [&](const std::string& file, int64_t bytes) {
        std::filesystem::resize_file(path(file), std::filesystem::file_size(path(file)) - uintmax_t(bytes));
    };
    struct Case {
        const char* name;
        const char* set;
        // A std::function, because the damage lambdas capture the helpers above and cannot be
        // plain function pointers.
        std::function<void()> damage;
        // Held as a string, since some of the expected messages contain scratch paths built at run
        // time.
        std::string message;
    };
    const int64_t dims0 = 12 + 4;  // markers: count record 12 bytes, dimensions marker 4
    // Offsets in the double grids: 12 bytes of count record, 32 of dimensions record and a 4-byte
    // marker put block 0's x values at 48. In e2e, 48 + 2880 + 8 reaches block 1's x values, and 8
    // x (2 x 60 + 7) more reaches z of point 7. With 5 points along i, point 7 is i 2, j 1.
    // Likewise point 13 in a row of 6 is i 1, j 2.
    const Case cases[] = {
        {"solution block dimensions", "soldims", [] {}, "block 1 of the solution file"},
        {"solution block count", "solfewer", [] {}, "Number of blocks not matching: 2 != 1"},
        {"lying grid dimension", "grid_m_le_d_nb_bc", [&] { patch("grid_m_le_d_nb_bc.xyz", dims0, 1 << 30); },
         "Block dimensions exceed the file"},
        {"lying block count", "grid_r_le_f_nb_bc", [&] { patch("grid_r_le_f_nb_bc.xyz", 0, 1 << 29); },
         "counts 536870912 blocks"},
        {"negative dimension", "grid_r_le_f_nb_bc", [&] { patch("grid_r_le_f_nb_bc.xyz", 4, -3); },
         "Invalid block dimensions"},
        // i x j x k does not fit in 64 bits.
        {"dimensions whose product overflows", "grid_r_le_f_nb_bc",
         [&] {
             // Without markers the three dimensions follow the 4-byte block count directly. Each
             // becomes 2147483647, and their product is near 2 to the 93rd. The size check must
             // therefore notice the overflow and not trust a wrapped product.
             for (int64_t at : {4, 8, 12})
                 patch("grid_r_le_f_nb_bc.xyz", at, INT32_MAX);
         },
         "Block dimensions exceed the file"},
        {"truncated grid", "grid_m_le_f_nb_bc", [&] { shorten("grid_m_le_f_nb_bc.xyz", 6); },
         "Failed to read coordinates"},
        {"iblanks not configured", "grid_m_le_f_ib_bc",
         [&] {
             // The data keeps its iblanks while the configuration denies them. The first grid
             // record is then 192 bytes long where 3 x 4 x 12 = 144 are expected, and the mismatch
             // must be reported. The replacement has the same nine characters as the text it
             // replaces.
             std::string cfg = filtertest::readAll(path("grid_m_le_f_ib_bc.cfg"));
             cfg.replace(cfg.find("iblanks=1"), 9, "iblanks=0");
             filtertest::writeAll(path("grid_m_le_f_ib_bc.cfg"), cfg);
         },
         "Incorrect FBLOCK size, verify _mode_usebytecount settings"},
        {"truncated function file", "grid_m_be_d_nb_bc", [&] { shorten("grid_m_be_d_nb_bc.f", 6); },
         "Function step file shorter than its blocks"},
        {"truncated solution file", "grid_m_le_d_nb_bc", [&] { shorten("grid_m_le_d_nb_bc.q", 6); },
         "Solution step file shorter than its blocks"},
        {"function variable count lies", "grid_r_le_d_nb_bc",
         [&] { patch("grid_r_le_d_nb_bc.f", 4 + 12, 1 << 28); }, "Block dimensions exceed the file"},
        {"negative function variable count", "grid_r_le_d_nb_bc",
         [&] { patch("grid_r_le_d_nb_bc.f", 4 + 12, -1); }, "negative variable count"},
        // Block 1's kdim in the function file's dimensions record: 2 becomes 3.
        {"function block dimensions", "grid_m_le_d_nb_bc",
         [&] { patch("grid_m_le_d_nb_bc.f", dims0 + 16 + 8, 3); },
         "block 1 of the function file"},
        // Grid coordinates that are no finite float, in double grids of
        // markers and a count whose block 0 starts at byte 48 (e2e: blocks
        // of 6 x 5 x 4 and 5 x 4 x 3 points, block 1 after 3 x 8 x 120 bytes
        // and two markers).
        {"NaN at grid point 0", "grid_m_le_d_nb_bc",
         [&] { patchDouble("grid_m_le_d_nb_bc.xyz", 48, std::nan("")); },
         "grid_m_le_d_nb_bc.xyz : point 0 (i 0, j 0, k 0) of block 0 has the x coordinate nan, "
         "which is not a finite float.\n"},
        {"NaN at grid point 13", "e2e", [&] { patchDouble("e2e.xyz", 48 + 8 * 13, std::nan("")); },
         "e2e.xyz : point 13 (i 1, j 2, k 0) of block 0 has the x coordinate nan"},
        {"a double beyond the float range", "e2e",
         [&] { patchDouble("e2e.xyz", 48 + 3 * 8 * 120 + 8 + 8 * (2 * 60 + 7), 1e300); },
         "e2e.xyz : point 7 (i 2, j 1, k 0) of block 1 has the z coordinate 1e+300"},
        {"an infinite float coordinate", "grid_r_le_f_nb_nc",
         [&] { patch("grid_r_le_f_nb_nc.xyz", 12 + 4 * (12 + 5), 0x7f800000); },
         "point 5 (i 2, j 1, k 0) of block 0 has the y coordinate inf"},
        // The file is short, not the count wrong.
        {"grid cut after the block count", "grid_m_le_f_nb_bc", [&] { cut("grid_m_le_f_nb_bc.xyz", 12); },
         "counts 2 blocks, whose dimensions need 24 bytes; 4 are left in the file.\n"},
        {"grid cut inside the dimensions record", "grid_m_le_f_nb_bc",
         [&] { cut("grid_m_le_f_nb_bc.xyz", 12 + 4 + 24); },
         "grid_m_le_f_nb_bc.xyz ends inside its dimensions record: 2 blocks need 32 bytes, 28 are left.\n"},
        {"grid of one block cut inside its dimensions", "grid_r_le_f_nb_nc",
         [&] { cut("grid_r_le_f_nb_nc.xyz", 8); },
         "grid_r_le_f_nb_nc.xyz ends inside its dimensions record: 1 block needs 12 bytes, 8 are left.\n"},
        {"block count beyond the dimensions record", "grid_m_le_f_nb_bc",
         [&] { patch("grid_m_le_f_nb_bc.xyz", 4, 3); },
         "the dimensions record of the grid file " },
        {"function dimensions record of another length", "grid_m_le_d_nb_bc",
         [&] { patch("grid_m_le_d_nb_bc.f", 12, 16); },
         "the dimensions record of the function file " + path("grid_m_le_d_nb_bc.f") +
             " holds 16 bytes; 2 blocks need 32.\n"},
        // Dimensions that say 0 variables over records that hold two.
        {"function file of 0 variables", "grid_m_le_d_nb_bc",
         [&] {
             // Each block has four ints in the function file's dimensions, so the variable counts
             // lie 12 and 28 bytes after their start. Both are set to 0 while the records keep
             // their 2 x 8 x 12 = 192 bytes. This entry has to stay last in the table, because the
             // check after the loop reads the message it leaves.
             patch("grid_m_le_d_nb_bc.f", dims0 + 12, 0);
             patch("grid_m_le_d_nb_bc.f", dims0 + 28, 0);
         },
         "block 0 of the function file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old message must go before the next run, or it could be taken for the new one.
        std::filesystem::remove(path("err.0000"));
        copyCase(c.set);
        // The damage comes after the copy, which would otherwise overwrite it, and before load()
        // reads the files.
        c.damage();
        useSteps(0, 0);
        useInput(m_dir);
        // load() ends the child process only, so data_set in this process stays as it was and
        // nothing has to be released between cases.
        EXPECT_EXIT(load(std::string(c.set) + ".cfg"), testing::ExitedWithCode(1), "");
        EXPECT_NE(errText().find(c.message), std::string::npos) << errText();
        // A shortage must be reported with the bytes really left, so a subtraction that went below
        // zero fails the case even if the expected text is present.
        EXPECT_FALSE(negativeByteCount(errText())) << errText();
    }
    // The two last messages whole.
    EXPECT_NE(errText().find(" of step 0 holds a record of 192 bytes; its 0 variables of 12 points "
                             "need 0.\n"),
              std::string::npos)
        << errText();
}

// Every step file is checked against the grid and the first step, not
// only the first one: step 4's function block 0 claims one variable of two.
TEST_F(Plot3dDataSetTest, LaterStepFilesAreChecked)
{
    const std::string fixtures = plot3dtest::Fixtures::dir();
    struct Case {
        const char* name;
        const char* file;
        // 16 + 12 is the fourth int of function block 0, its variable count. 16 + 12 + 8 skips
        // solution block 0's three ints and two more, reaching block 1's kdim, which changes from
        // 2 to 3.
        int64_t at;
        int32_t value;
        const char* message;
    };
    // Markers and a count: the dimensions start at byte 16, a function
    // block's four ints and a solution block's three follow one another.
    const Case cases[] = {
        {"function variables of step 4", "stepsf000004.f", 16 + 12, 1,
         "holds 1 variables, the first step's 2"},
        {"solution dimensions of step 5", "stepsq000005.q", 16 + 12 + 8, 3,
         "block 1 of the solution file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The complete set is copied again for each case, so the step file patched by the first
        // one is intact for the second.
        for (const char* name : {"steps.xyz", "steps.cfg", "stepsq000003.q", "stepsq000004.q",
                                 "stepsq000005.q", "stepsf000003.f", "stepsf000004.f", "stepsf000005.f"})
            std::filesystem::copy_file(fixtures + "/" + name, path(name),
                                       std::filesystem::copy_options::overwrite_existing);
        std::string bytes = filtertest::readAll(path(c.file));
        std::memcpy(&bytes[size_t(c.at)], &c.value, 4);
        filtertest::writeAll(path(c.file), bytes);
        std::filesystem::remove(path("err.0000"));
        useSteps(3, 5);
        useInput(m_dir);
        EXPECT_EXIT(load("steps.cfg"), testing::ExitedWithCode(1), "");
        const std::string err = errText();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Character 11 of a name such as "stepsf000004.f" is the last digit of its number, so the
        // message must name step 4 or 5 and not merely the kind of mismatch. This works for step
        // numbers of one digit.
        EXPECT_NE(err.find(std::string("step ") + c.file[11]), std::string::npos) << err;
    }
}

TEST_F(Plot3dDataSetTest, MissingStepFileEndsTheRun)
{
    // The steps 3 to 5 are present and sound, so the failure comes from load() opening the files
    // of the whole range before a step is asked for. Step 6 lacks both families, and the message
    // names the solution file.
    useSteps(3, 6);  // there is no step 6
    EXPECT_EXIT(load("steps.cfg"), testing::ExitedWithCode(1), "");
    EXPECT_NE(errText().find("Failed to open solution step file"), std::string::npos) << errText();
}

}  // namespace
