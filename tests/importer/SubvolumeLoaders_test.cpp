/*
 * Checks two loaders that pull one sub-volume at one time step out of a partitioned data set, one
 * from grouped files and one from files split by step. The fixture copies generated data sets into
 * a scratch directory shared by its tests, and copyDataset derives damaged variants there under
 * new names. Loading happens in the constructor, so stderr is captured around it and the object
 * inspected afterwards. expectLoaded recomputes the arrays from formulas, while expectEmpty states
 * what a failed or default loader looks like. Both take the loader class as a template parameter.
 */
#include "lib/importer/GSubvolumeObjectUnstructuredVolume.h"
#include "lib/importer/GTimestepObjectUnstructuredVolume.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvi::GSubvolumeObjectUnstructuredVolume;
using orvi::GTimestepObjectUnstructuredVolume;

// Data sets written at build time by tests/importer/gen_subvolumes.py and
// copied per suite; its docstring
// gives the content of every sub-volume, which expectLoaded recomputes.
class SubvolumeFiles : public testing::Test {
protected:
    // Runs once for the suite. The tests share this directory because they add files under new
    // names; changing an original data set would alter the input of the other tests.
    static void SetUpTestSuite()
    {
        s_dir = testsupport::makeScratchDir("subvolumes");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("subvolumes", s_dir));
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    static std::string prefix(const std::string& name) { return s_dir + "/" + name; }

    // Copies data set `from` as `to`, leaving out the file whose name ends
    // in `drop` and cutting the one ending in `cut` to `length` bytes.
    static std::string copyDataset(const std::string& from, const std::string& to,
                                   const std::string& drop = "", const std::string& cut = "",
                                   size_t length = 0)
    {
        // The copies go into the directory being walked, and the standard leaves open whether the
        // iterator returns them. The member test skips them: seen from fn, fn_cut40.pfi has the
        // rest _cut40.pfi, which is no ending of fn.
        for (const fs::directory_entry& entry : fs::directory_iterator(s_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, from.size(), from) != 0)
                continue;
            const std::string rest = name.substr(from.size());
            // A common prefix is not enough, as ts_wide also starts with ts. An underscore must be
            // followed by a digit, as in _0000003_0000004.dat or _00012_value.dat, or belong to
            // one of the two fixed names.
            const bool member = rest == ".pfi" || rest == "_connect.dat" || rest == "_coord.dat" ||
                                (rest.size() > 1 && rest[0] == '_' && std::isdigit(rest[1]));
            // An empty drop must be ruled out first, because an empty suffix matches any name and
            // nothing would be copied. The size test keeps the subtraction from wrapping.
            if (!member || (!drop.empty() && rest.size() >= drop.size() &&
                            rest.compare(rest.size() - drop.size(), drop.size(), drop) == 0))
                continue;
            std::string data = testsupport::readFile(entry.path().string());
            // Keep length within the file size, or resize pads with zero bytes instead of cutting.
            if (!cut.empty() && rest.size() >= cut.size() &&
                rest.compare(rest.size() - cut.size(), cut.size(), cut) == 0)
                data.resize(length);
            testsupport::writeFile(prefix(to + rest), data);
        }
        return prefix(to);
    }

    static std::string s_dir;
};
std::string SubvolumeFiles::s_dir;

// The array sizes are not stored but follow from these numbers: nodes_per_cell times ncells
// connections and veclen times nnodes values. An empty word stands for an element type without a
// cell word.
struct Expected {
    const char* word;
    unsigned nodes_per_cell;
    unsigned veclen;
    unsigned nnodes;
    unsigned ncells;
};

// Compares a loader's arrays with the generator's formulas for sub-volume
// v at step t.
template <typename Loader>
void expectLoaded(const Loader& loader, int v, int t, const Expected& e, const std::string& what)
{
    // The fatal checks protect the loops below, which index the arrays by the expected counts. A
    // fatal failure leaves just this helper; the caller goes on with its next row.
    ASSERT_TRUE(loader.isSuccess()) << what;
    EXPECT_EQ(loader.cellType(), e.word) << what;
    EXPECT_EQ(loader.veclen(), e.veclen) << what;
    ASSERT_EQ(loader.nnodes(), e.nnodes) << what;
    ASSERT_EQ(loader.ncells(), e.ncells) << what;
    ASSERT_EQ(loader.coords().size(), 3 * e.nnodes) << what;
    ASSERT_EQ(loader.connections().size(), e.nodes_per_cell * e.ncells) << what;
    ASSERT_EQ(loader.values().size(), e.veclen * e.nnodes) << what;
    ASSERT_NE(loader.values().typeInfo(), nullptr) << what;
    EXPECT_STREQ(loader.values().typeInfo()->typeName(), "float") << what;
    for (unsigned i = 0; i < e.nnodes; ++i) {
        // Node 3 of sub-volume 2 is expected at (2.375, 6.25, -23). Eighths and quarters are exact
        // in binary, so plain equality works.
        EXPECT_EQ(loader.coords()[3 * i], float(v + i / 8.0)) << what << " node " << i;
        EXPECT_EQ(loader.coords()[3 * i + 1], float(2 * i + 0.25)) << what << " node " << i;
        // The sum is unsigned because of i, so it is negated after the conversion to float;
        // negating it before would wrap.
        EXPECT_EQ(loader.coords()[3 * i + 2], -float(10 * v + i)) << what << " node " << i;
        // Values lie in component blocks. The cast gives the expected number the rounding of a
        // float: at step 100000 floats are 64 apart, so node 0 of sub-volume 1 expects 1000000128,
        // not 1000000100.
        for (unsigned k = 0; k < e.veclen; ++k)
            EXPECT_EQ(loader.values().template at<float>(k * e.nnodes + i),
                      float(10000 * t + 1000 * k + 100 * v + i))
                << what << " node " << i << " kind " << k;
    }
    // Cell 3 of a hexahedral sub-volume with nine nodes has nodes 3 to 8, then 0 and 1. Rows
    // without nodes have no cells either, so the modulo by zero is not reached.
    for (unsigned j = 0; j < e.ncells; ++j)
        for (unsigned q = 0; q < e.nodes_per_cell; ++q)
            EXPECT_EQ(loader.connections()[j * e.nodes_per_cell + q], (j + q) % e.nnodes)
                << what << " cell " << j;
}

// An empty sub-volume does not belong here: it loads successfully, keeps its cell word and goes
// through expectLoaded with zero counts.
template <typename Loader>
void expectEmpty(const Loader& loader, const std::string& what)
{
    EXPECT_TRUE(loader.isFailure()) << what;
    EXPECT_EQ(loader.cellType(), "") << what;
    EXPECT_EQ(loader.nnodes(), 0u) << what;
    EXPECT_EQ(loader.ncells(), 0u) << what;
    EXPECT_TRUE(loader.coords().isEmpty()) << what;
    EXPECT_TRUE(loader.connections().isEmpty()) << what;
    EXPECT_EQ(loader.values().size(), 0u) << what;
}

struct LoadCase {
    const char* dataset;
    int step;
    int subvolume;
    Expected expected;
};

// A tetrahedral sub-volume of n nodes; the generator gives every
// sub-volume half as many cells as nodes.
Expected Tet(unsigned veclen, unsigned n)
{
    // The division rounds down: seven nodes give three cells and so twelve connection entries.
    return {"tetrahedra", 4, veclen, n, n / 2};
}

TEST_F(SubvolumeFiles, GroupedFilesLoadOneSubvolumeAtOneStep)
{
    const Expected hex1 = {"hexahedra", 8, 3, 9, 4};
    const LoadCase cases[] = {
        // One file per sub-volume (F = N): steps 3 to 5, sub-volume 1 empty.
        {"fn", 3, 0, Tet(1, 5)},
        {"fn", 5, 2, Tet(1, 7)},
        {"fn", 4, 3, Tet(1, 4)},
        {"fn", 4, 1, {"tetrahedra", 4, 1, 0, 0}},
        // Three files for eight sub-volumes (F < N): 0-2, 3-5, 6-7; veclen 3.
        {"fl", 1, 0, hex1},
        {"fl", 2, 1, {"hexahedra", 8, 3, 10, 5}},
        {"fl", 2, 2, {"hexahedra", 8, 3, 0, 0}},
        {"fl", 2, 4, {"hexahedra", 8, 3, 8, 4}},
        {"fl", 1, 7, {"hexahedra", 8, 3, 13, 6}},
        // Ten files for eight sub-volumes (F > N); file 3 has only its header.
        {"fg", 1, 5, {"prism", 6, 1, 11, 5}},
        {"fg", 0, 0, {"prism", 6, 1, 9, 4}},
        {"fg", 1, 2, {"prism", 6, 1, 0, 0}},
        // Quadratic prisms have no cell word: loaded with 15 nodes per cell.
        {"prism2", 0, 1, {"", 15, 1, 15, 7}},
    };
    for (const LoadCase& c : cases) {
        const std::string what = std::string(c.dataset) + " step " + std::to_string(c.step) +
                                 " sub-volume " + std::to_string(c.subvolume);
        testing::internal::CaptureStderr();
        GSubvolumeObjectUnstructuredVolume loader(prefix(c.dataset), c.step, c.subvolume);
        const std::string report = testing::internal::GetCapturedStderr();
        expectLoaded(loader, c.subvolume, c.step, c.expected, what);
        // Compares two truth values, so the message must appear for prism2 and be absent in the
        // other rows.
        EXPECT_EQ(report.find("Unknown cell type '13'.") != std::string::npos,
                  std::string(c.dataset) == "prism2")
            << what << ": " << report;
        EXPECT_STREQ(loader.className(), "orvi::GSubvolumeObjectUnstructuredVolume");
    }
}

// Here the values come from one file per step, whose name carries the step with at least five
// digits.
TEST_F(SubvolumeFiles, TimeStepFilesLoadOneSubvolumeAtOneStep)
{
    const LoadCase cases[] = {
        {"ts", 11, 0, Tet(3, 9)},
        {"ts", 12, 3, Tet(3, 12)},
        {"ts", 12, 7, Tet(3, 13)},
        {"ts", 11, 2, Tet(3, 0)},
        // Steps 99999 and 100000 name the files _99999_ and _100000_.
        {"ts_wide", 100000, 1, {"quadratic tetrahedra", 10, 1, 11, 5}},
        {"ts_wide", 99999, 0, {"quadratic tetrahedra", 10, 1, 12, 6}},
        {"prism2_ts", 0, 1, {"", 15, 1, 15, 7}},
    };
    for (const LoadCase& c : cases) {
        const std::string what = std::string(c.dataset) + " step " + std::to_string(c.step) +
                                 " sub-volume " + std::to_string(c.subvolume);
        testing::internal::CaptureStderr();
        GTimestepObjectUnstructuredVolume loader(prefix(c.dataset), c.step, c.subvolume);
        testing::internal::GetCapturedStderr();
        expectLoaded(loader, c.subvolume, c.step, c.expected, what);
        EXPECT_STREQ(loader.className(), "orvi::GTimestepObjectUnstructuredVolume");
    }
}

// A missing file ahead of the wanted one is reported and passed over, not treated as a failure.
TEST_F(SubvolumeFiles, ScanSkipsMissingGroupedFiles)
{
    // Files 1 and 2 are missing; sub-volume 6 is in file 3.
    testing::internal::CaptureStderr();
    GSubvolumeObjectUnstructuredVolume loader(prefix("fl_missing"), 2, 6);
    const std::string report = testing::internal::GetCapturedStderr();
    expectLoaded(loader, 6, 2, {"hexahedra", 8, 3, 9, 4}, "fl_missing");
    EXPECT_NE(report.find("File not exist. (" + prefix("fl_missing") + "_0000001_0000003.dat)\n"),
              std::string::npos);
    EXPECT_NE(report.find("File not exist. (" + prefix("fl_missing") + "_0000002_0000003.dat)\n"),
              std::string::npos);
}

// An index of N sub-volumes of one node and no cell each that claims
// `files` data files, none of which exist: the scan for sub-volume s tries
// only the files that can hold it, whatever the claimed count.
TEST_F(SubvolumeFiles, ScanTriesOnlyTheFilesThatCanHoldTheSubvolume)
{
    // In each row tried is subvolume + 1. With 2147483647 claimed files, a scan bounded by that
    // count instead would hardly end.
    struct Case {
        const char* name;
        std::int32_t files;
        std::int32_t subvolumes;
        int subvolume;
        int tried;
    };
    const Case cases[] = {
        {"largest count, one sub-volume", 0x7fffffff, 1, 0, 1},
        {"huge count, two sub-volumes", 1057488898, 2, 1, 2},
        {"more files than sub-volumes", 1000, 3, 1, 2},
    };
    for (const Case& c : cases) {
        const std::string name = prefix(std::string("scan_") + std::to_string(c.files));
        std::string index;
        const auto put = [&](std::int32_t value) {
            index.append(reinterpret_cast<const char*>(&value), 4);
        };
        // Field 4 (byte 16) is the number of data files, field 5 the veclen, field 6 the start
        // step and field 8 (byte 32) the number of sub-volumes. The failure tests patch the same
        // offsets.
        for (std::int32_t field : {c.subvolumes, 0, 4, 1, c.files, 1, 0, 0, c.subvolumes})
            put(field);
        // Six more fields bring the fixed part from 36 to 60 bytes, where the count tables begin.
        for (int i = 0; i < 6; ++i)
            put(0);
        // The node counts come first, then the element counts, so three sub-volumes give 60 + 12 +
        // 12 = 84 bytes.
        for (std::int32_t i = 0; i < c.subvolumes; ++i)
            put(1);
        for (std::int32_t i = 0; i < c.subvolumes; ++i)
            put(0);
        ASSERT_EQ(index.size(), size_t(60 + 8 * c.subvolumes)) << c.name;
        testsupport::writeFile(name + ".pfi", index);

        testing::internal::CaptureStderr();
        GSubvolumeObjectUnstructuredVolume loader(name, 0, c.subvolume);
        const std::string report = testing::internal::GetCapturedStderr();
        expectEmpty(loader, c.name);
        size_t missing = 0;
        for (size_t at = report.find("File not exist."); at != std::string::npos;
             at = report.find("File not exist.", at + 1))
            ++missing;
        EXPECT_EQ(missing, size_t(c.tried)) << c.name;
        char last[32];
        // The final error names the last file tried. The width of seven is a minimum, so
        // 2147483647 keeps its ten digits; the text then has 25 characters and fits the buffer.
        std::snprintf(last, sizeof(last), "_%07d_%07d.dat'.", c.tried, c.files);
        EXPECT_NE(report.find("Cannot open file '" + name + last), std::string::npos)
            << c.name << ": " << report;
    }
}

struct FailCase {
    const char* name;
    std::string prefix;
    int step;
    int subvolume;
    std::string report;
};

// Demands the message as well as the empty state, so a load that fails halfway must not leave
// behind arrays it has already read. The caller names Loader, as no argument reveals it.
template <typename Loader>
void expectFailures(const std::vector<FailCase>& cases)
{
    for (const FailCase& c : cases) {
        testing::internal::CaptureStderr();
        Loader loader(c.prefix, c.step, c.subvolume);
        const std::string report = testing::internal::GetCapturedStderr();
        expectEmpty(loader, c.name);
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
    }
}

TEST_F(SubvolumeFiles, GroupedLoadFailsCleanly)
{
    // fn file 3 (sub-volume 2): header 8 bytes, connections to 56,
    // coordinates to 140, three steps of values to 224.
    const auto cut = [&](size_t length) {
        // Sub-volume 2 has seven nodes and three cells: 3 * 4 * 4 = 48 bytes of connections, 7 * 3
        // * 4 = 84 of coordinates and 28 of values per step. Step 5 starts at byte 196, so a cut
        // at 200 damages it and leaves step 3 whole, yet loading step 3 must be refused too.
        return copyDataset("fn", "fn_cut" + std::to_string(length), "", "_0000003_0000004.dat",
                           length);
    };
    const std::string huge = copyDataset("fn", "fn_huge");
    // Byte 68 is 60 + 2 * 4, the node count of sub-volume 2. patchedCopy writes a separate file
    // ending in .p, so its content is put back under the name the loader opens.
    testsupport::writeFile(huge + ".pfi",
                        testsupport::readFile(testfiles::patchedCopy(huge + ".pfi", 68, 0x7fffffff, ".p")));
    const std::string negative = copyDataset("fn", "fn_negative");
    // With four sub-volumes the element counts start at 60 + 4 * 4 = 76, which is the entry of
    // sub-volume 0.
    testsupport::writeFile(negative + ".pfi",
                        testsupport::readFile(testfiles::patchedCopy(negative + ".pfi", 76, -3, ".p")));
    const std::string far = copyDataset("fn", "fn_far");
    // The start step becomes -2^31. Step 3 is then inside the range, and the load gets as far as
    // the values.
    testsupport::writeFile(far + ".pfi", testsupport::readFile(testfiles::patchedCopy(
                                             far + ".pfi", 24, std::int32_t(0x80000000), ".p")));
    const std::string nofiles = copyDataset("fn", "fn_nofiles");
    testsupport::writeFile(nofiles + ".pfi",
                        testsupport::readFile(testfiles::patchedCopy(nofiles + ".pfi", 16, 0, ".p")));
    const std::string entry = copyDataset("fn", "fn_entry");
    // Byte 12 is the second connection entry after the 8-byte header. The nodes run from 0 to 6,
    // so 7 is the first invalid number.
    testsupport::writeFile(entry + "_0000003_0000004.dat",
                        testsupport::readFile(testfiles::patchedCopy(
                            entry + "_0000003_0000004.dat", 12, 7, ".p")));
    const std::string fn = prefix("fn");
    expectFailures<GSubvolumeObjectUnstructuredVolume>({
        {"no index", prefix("none"), 3, 0, "Cannot read file '" + prefix("none") + ".pfi'."},
        {"short index", copyDataset("fn", "fn_short", "", ".pfi", 50), 3, 0,
         "File read error: index data."},
        {"sub-volume -1", fn, 3, -1, "Sub-volume -1 is out of range (0 to 3)."},
        {"sub-volume N", fn, 3, 4, "Sub-volume 4 is out of range (0 to 3)."},
        {"step before the start", fn, 2, 0, "Step 2 is out of range (3 to 5)."},
        {"step after the end", fn, 6, 0, "Step 6 is out of range (3 to 5)."},
        {"own file missing", prefix("fn_missing"), 3, 2,
         "Cannot open file '" + prefix("fn_missing") + "_0000003_0000004.dat'."},
        // Sub-volume 1 can only lie in file 1 or 2, the two missing ones.
        {"no file holds it", prefix("fl_missing"), 1, 1,
         "Cannot open file '" + prefix("fl_missing") + "_0000002_0000003.dat'."},
        {"cut in the connections", cut(40), 3, 2, "File read error: connection data."},
        {"cut in the coordinates", cut(100), 3, 2, "File read error: coordinate data."},
        {"cut in the last step", cut(200), 5, 2, "File read error: value data."},
        {"cut after the asked step", cut(200), 3, 2, "does not match the index."},
        {"node count beyond the file", huge, 3, 2, "File read error: coordinate data."},
        {"negative element count", negative, 3, 0, "Invalid element count -3 of sub-volume 0"},
        {"no data files", nofiles, 3, 0, "Invalid number of data files 0."},
        // Step 3 lies 2^31 + 3 steps after the start: no int32 difference.
        {"start step far below", far, 3, 0, "File read error: value data."},
        {"connection beyond the nodes", entry, 3, 2, "Invalid node number 7"},
        {"mixed element types", prefix("mixed"), 0, 0, "does not match the index."},
        {"one component node by node", prefix("component"), 0, 0, "does not match the index."},
    });
}

// The cut to 500 bytes shows up in two ways: sub-volume 7 runs out of coordinates while reading,
// whereas sub-volume 0 is refused because the data does not match the index.
TEST_F(SubvolumeFiles, TimeStepLoadFailsCleanly)
{
    const std::string ts = prefix("ts");
    const std::string index = copyDataset("ts", "ts_index");
    testsupport::writeFile(index + ".pfi",
                        testsupport::readFile(testfiles::patchedCopy(index + ".pfi", 32, 0, ".p")));
    const std::string veclen = copyDataset("ts", "ts_veclen");
    testsupport::writeFile(veclen + ".pfi",
                        testsupport::readFile(testfiles::patchedCopy(veclen + ".pfi", 20, -1, ".p")));
    expectFailures<GTimestepObjectUnstructuredVolume>({
        {"no index", prefix("none"), 0, 0, "Cannot read file '" + prefix("none") + ".pfi'."},
        {"index without its count tables", copyDataset("ts", "ts_short", "", ".pfi", 100),
         11, 0, "File read error: index data."},
        {"no sub-volumes", index, 11, 0, "Invalid number of sub-volumes 0"},
        {"negative veclen", veclen, 11, 0, "Invalid veclen -1"},
        {"sub-volume N", ts, 11, 8, "Sub-volume 8 is out of range (0 to 7)."},
        {"step after the end", ts, 13, 0, "Step 13 is out of range (11 to 12)."},
        {"no connection file", copyDataset("ts", "ts_noconnect", "_connect.dat"), 11, 0,
         "Cannot open file '" + prefix("ts_noconnect") + "_connect.dat'."},
        {"no value file", copyDataset("ts", "ts_novalue", "_00012_value.dat"), 12, 0,
         "Cannot open file '" + prefix("ts_novalue") + "_00012_value.dat'."},
        {"cut coordinates", copyDataset("ts", "ts_cut", "", "_coord.dat", 500), 12, 7,
         "File read error: coordinate data."},
        {"cut coordinates before the asked part", copyDataset("ts", "ts_cut2", "", "_coord.dat", 500),
         12, 0, "does not match the index."},
        {"mixed element types elsewhere", prefix("mixed_ts"), 0, 0, "does not match the index."},
    });
}

TEST(SubvolumeLoaders, DefaultLoadersAreEmptyAndNeitherReadNorWrite)
{
    GSubvolumeObjectUnstructuredVolume grouped;
    GTimestepObjectUnstructuredVolume timestep;
    expectEmpty(grouped, "grouped");
    expectEmpty(timestep, "time-step");
    EXPECT_FALSE(grouped.read("x"));
    EXPECT_FALSE(grouped.write("x"));
    EXPECT_FALSE(timestep.read("x"));
    EXPECT_FALSE(timestep.write("x"));

    // The array setters share; giving the held array again changes nothing.
    orvi::ValueArray<float> coords(std::vector<float>{1, 2, 3});
    grouped.setCoords(coords);
    grouped.setCoords(grouped.coords());
    EXPECT_EQ(grouped.coords().pointer(), coords.pointer());
    // The two holders are the local array and the loader. Setting the array already held must
    // neither add a holder nor release the buffer.
    EXPECT_EQ(coords.counter()->value(), 2);
}

} // namespace
