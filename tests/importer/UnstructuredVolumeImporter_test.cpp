/*
 * Tests the importer that turns what the readers produce into an unstructured volume: grouped and
 * time-step sub-volumes, ORVIML documents and AVS UCD files. An import starts from a path, from a
 * prefix with file type, step and sub-volume, or from a reader object. It maps the cell type,
 * checks the arrays against the counts, shares them where their layout allows it and settles the
 * boxes and the value range. A refused import leaves the former contents, which for a new volume
 * is the state expectEmpty describes. stderrOf wraps the calls whose messages matter.
 */
#include "lib/importer/UnstructuredVolumeImporter.h"

#include "lib/importer/AVSUcd.h"
#include "lib/importer/GSubvolumeObjectUnstructuredVolume.h"
#include "lib/importer/GTimestepObjectUnstructuredVolume.h"
#include "lib/orviml/ORVIMLObjectUnstructuredVolume.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvi::AnyValueArray;
using orvi::AVSUcd;
using orvi::GSubvolumeObjectUnstructuredVolume;
using orvi::GTimestepObjectUnstructuredVolume;
using orvi::ORVIMLObjectUnstructuredVolume;
using orvi::UnstructuredVolumeImporter;
using orvi::UnstructuredVolumeObject;
using orvi::ValueArray;
using orvi::Vector3;
using orvi::VolumeObjectBase;

// Runs the action between the start and the end of gtest's stderr capture and returns what was
// written. gtest permits one capture at a time, so an action must not call stderrOf or start a
// capture itself.
template <typename Action>
std::string stderrOf(Action&& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// With the corner in a std::vector, gtest compares it as a whole and prints the three numbers on a
// mismatch.
std::vector<float> corner(const Vector3<float>& v)
{
    return {v[0], v[1], v[2]};
}

// The cast does not look at the element type, so the array must hold floats; otherwise the bytes
// would be misread.
std::vector<float> floatValues(const AnyValueArray& values)
{
    const float* p = static_cast<const float*>(values.pointer());
    return std::vector<float>(p, p + values.size());
}

// What an import that failed before touching the volume leaves behind.
void expectEmpty(const UnstructuredVolumeImporter& volume, const std::string& what)
{
    // An unknown cell type alone does not prove a failure, because an import with an unsupported
    // element type succeeds and has it too. The counts, arrays and flags have to be checked along
    // with it.
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::UnknownCellType) << what;
    EXPECT_EQ(volume.nnodes(), 0u) << what;
    EXPECT_EQ(volume.ncells(), 0u) << what;
    EXPECT_EQ(volume.veclen(), 0u) << what;
    EXPECT_TRUE(volume.coords().isEmpty()) << what;
    EXPECT_TRUE(volume.connections().isEmpty()) << what;
    EXPECT_EQ(volume.values().size(), 0u) << what;
    EXPECT_FALSE(volume.hasMinMaxObjectCoords()) << what;
    EXPECT_FALSE(volume.hasMinMaxExternalCoords()) << what;
    EXPECT_FALSE(volume.hasMinMaxValues()) << what;
}

// Data sets written at build time by tests/importer/gen_subvolumes.py (see
// its docstring) and copied per suite:
// node i of sub-volume v lies at (v + i/8, 2i + 0.25, -(10v + i)); value
// kind k at step t is 10000t + 1000k + 100v + i.
class SubvolumeImport : public testing::Test {
protected:
    // Done once for the suite, in a directory of its own, so the files a test adds here do not mix
    // with those of the loader tests.
    static void SetUpTestSuite()
    {
        s_dir = testsupport::makeScratchDir("import");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("subvolumes", s_dir));
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // Gives the path stem of a data set. The endings, such as .pfi for the index, are added while
    // importing.
    static std::string prefix(const std::string& name) { return s_dir + "/" + name; }

    static std::string s_dir;
};
std::string SubvolumeImport::s_dir;

// Sends data sets of both file types, 1 for grouped files and 2 for time-step files, through the
// constructor. The loader tests compare whole arrays, so a few entries near the ends are sampled
// here, and the weight lies on what the importer adds: cell type, boxes and range.
TEST_F(SubvolumeImport, LoadsOneSubvolumeAtOneStepOfEveryFileType)
{
    struct Case {
        const char* dataset;
        int file_type;
        int step;
        int subvolume;
        VolumeObjectBase::CellType cell_type;
        unsigned nodes_per_cell;
        unsigned veclen;
        unsigned nnodes;
    };
    const Case cases[] = {
        // One grouped file per sub-volume (F = N).
        {"fn", 1, 5, 2, VolumeObjectBase::Tetrahedra, 4, 1, 7},
        {"fn", 1, 3, 0, VolumeObjectBase::Tetrahedra, 4, 1, 5},
        // Three files for eight sub-volumes (F < N), three components.
        {"fl", 1, 2, 4, VolumeObjectBase::Hexahedra, 8, 3, 8},
        {"fl", 1, 1, 7, VolumeObjectBase::Hexahedra, 8, 3, 13},
        // Ten files for eight sub-volumes (F > N).
        {"fg", 1, 1, 5, VolumeObjectBase::Prism, 6, 1, 11},
        // Time-step files.
        {"ts", 2, 12, 3, VolumeObjectBase::Tetrahedra, 4, 3, 12},
        {"ts_wide", 2, 100000, 1, VolumeObjectBase::QuadraticTetrahedra, 10, 1, 11},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.dataset) + " step " + std::to_string(c.step) +
                                 " sub-volume " + std::to_string(c.subvolume);
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        // The import runs in the constructor, so the object has to be created inside the captured
        // action; the pointer keeps it for the checks that follow. A good import must write
        // nothing to stderr.
        EXPECT_EQ(stderrOf([&] {
                      volume.reset(new UnstructuredVolumeImporter(prefix(c.dataset), c.file_type,
                                                                  c.step, c.subvolume));
                  }),
                  "")
            << what;
        ASSERT_TRUE(volume->isSuccess()) << what;
        const unsigned n = c.nnodes;
        const int v = c.subvolume;
        EXPECT_EQ(volume->cellType(), c.cell_type) << what;
        EXPECT_EQ(volume->veclen(), c.veclen) << what;
        // The fatal checks on counts and sizes end the test before the lines below index the
        // arrays with the expected numbers.
        ASSERT_EQ(volume->nnodes(), n) << what;
        EXPECT_EQ(volume->ncells(), n / 2) << what;
        ASSERT_EQ(volume->coords().size(), 3 * n) << what;
        ASSERT_EQ(volume->connections().size(), c.nodes_per_cell * (n / 2)) << what;
        ASSERT_EQ(volume->values().size(), c.veclen * n) << what;
        // This is the y coordinate of the last node: with eight nodes, entry 22 must be 14.25.
        EXPECT_EQ(volume->coords()[3 * (n - 1) + 1], float(2 * (n - 1) + 0.25)) << what;
        // Corner 1 of cell 1 is node 1 + 1 = 2. The smallest row has five nodes and thus two
        // cells, so the entry exists. The value checked next is node 1 of the last component: for
        // fl at step 2, sub-volume 4, entry 2 * 8 + 1 = 17 with 20000 + 2000 + 400 + 1 = 22401.
        EXPECT_EQ(volume->connections()[c.nodes_per_cell + 1], 2u % n) << what;
        // Component blocks as loaded: kind k of node i at k n + i.
        EXPECT_EQ(volume->values().at<float>((c.veclen - 1) * n + 1),
                  float(10000 * c.step + 1000 * (c.veclen - 1) + 100 * v + 1))
            << what;

        // Both boxes are the box of the nodes.
        const std::vector<float> low = {float(v), 0.25f, -float(10 * v + n - 1)};
        // x and y grow with the node number while z falls, so either corner mixes node 0 with the
        // last node. Sub-volume 4 of fl, with eight nodes, spans (4, 0.25, -47) to (4.875, 14.25,
        // -40).
        const std::vector<float> high = {float(v + (n - 1) / 8.0), float(2 * (n - 1) + 0.25),
                                         -float(10 * v)};
        EXPECT_EQ(corner(volume->minObjectCoord()), low) << what;
        EXPECT_EQ(corner(volume->maxObjectCoord()), high) << what;
        EXPECT_EQ(corner(volume->minExternalCoord()), low) << what;
        EXPECT_EQ(corner(volume->maxExternalCoord()), high) << what;

        // The range of the node values, or of their magnitudes.
        const auto magnitude = [&](unsigned i) {
            // A component is rounded to float first, as it is stored, and the squares are then
            // summed in double. With one component the result is the value itself, since the
            // values are positive. Node 0 of fl at step 1, sub-volume 7, has 10700, 11700 and
            // 12700, a magnitude of about 20314.3.
            double sum = 0;
            for (unsigned k = 0; k < c.veclen; ++k) {
                const double value = float(10000 * c.step + 1000 * k + 100 * v + i);
                sum += value * value;
            }
            return std::sqrt(sum);
        };
        ASSERT_TRUE(volume->hasMinMaxValues()) << what;
        // The components do not fall as the node number rises, so node 0 has the smallest
        // magnitude and the last node the largest. The tolerance is relative because the values
        // reach 10^9 at step 100000.
        EXPECT_NEAR(volume->minValue(), magnitude(0), 1e-6 * magnitude(0)) << what;
        EXPECT_NEAR(volume->maxValue(), magnitude(n - 1), 1e-6 * magnitude(n - 1)) << what;
    }
}

// An empty sub-volume is a success, not a failure. Its cell type is still known, but without nodes
// nothing spans a box or a range, so the flags stay false and the bounds must not be used.
TEST_F(SubvolumeImport, EmptySubvolumeImportsAsAnEmptyVolume)
{
    // Empty octree leaves: node count 0 in the index, no data in the files.
    struct Case {
        const char* dataset;
        int file_type;
        int step;
        int subvolume;
    };
    const Case cases[] = {{"fn", 1, 4, 1}, {"fl", 1, 2, 2}, {"fg", 1, 1, 2}, {"ts", 2, 11, 2}};
    for (const Case& c : cases) {
        UnstructuredVolumeImporter volume(prefix(c.dataset), c.file_type, c.step, c.subvolume);
        EXPECT_TRUE(volume.isSuccess()) << c.dataset;
        EXPECT_NE(volume.cellType(), VolumeObjectBase::UnknownCellType) << c.dataset;
        EXPECT_EQ(volume.nnodes(), 0u) << c.dataset;
        EXPECT_EQ(volume.ncells(), 0u) << c.dataset;
        EXPECT_TRUE(volume.coords().isEmpty()) << c.dataset;
        EXPECT_FALSE(volume.hasMinMaxObjectCoords()) << c.dataset;
        EXPECT_FALSE(volume.hasMinMaxExternalCoords()) << c.dataset;
        EXPECT_FALSE(volume.hasMinMaxValues()) << c.dataset;
    }
}

// An element type without a matching cell type is reported and imported all the same, so a caller
// has to look at cellType as well as isSuccess. The connections keep the fifteen nodes per cell,
// 15 * 7 = 105 entries.
TEST_F(SubvolumeImport, UnknownElementTypeImportsWithCellTypeZero)
{
    for (int file_type : {1, 2}) {
        const std::string dataset = file_type == 1 ? "prism2" : "prism2_ts";
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        const std::string report = stderrOf([&] {
            volume.reset(new UnstructuredVolumeImporter(prefix(dataset), file_type, 0, 1));
        });
        EXPECT_TRUE(volume->isSuccess()) << dataset;
        EXPECT_EQ(volume->cellType(), VolumeObjectBase::UnknownCellType) << dataset;
        EXPECT_EQ(volume->nnodes(), 15u) << dataset;
        EXPECT_EQ(volume->connections().size(), 15u * 7) << dataset;
        // The loader's report comes first, then the importer's for the empty word.
        const size_t loader = report.find("Unknown cell type '13'.");
        const size_t importer = report.find("Unknown cell type ''.");
        EXPECT_NE(loader, std::string::npos) << report;
        EXPECT_NE(importer, std::string::npos) << report;
        EXPECT_LT(loader, importer) << report;
    }
}

// The faults lie in the file type, the index, the request or a data file. failedFile names the
// index for a bad file type, step or sub-volume number and for a missing index; otherwise it names
// the data file that could not be opened.
TEST_F(SubvolumeImport, FailuresLeaveAnEmptyVolume)
{
    struct Case {
        const char* name;
        std::string prefix;
        int file_type;
        int step;
        int subvolume;
        std::vector<std::string> reports;
        // The file the importer names as the one it could not read.
        std::string failed;
    };
    // A copy of the time-step data set without the value file of step 12.
    for (const auto& entry : fs::directory_iterator(s_dir)) {
        const std::string name = entry.path().filename().string();
        // Putting tsv in place of the leading ts keeps the rest of the name, so ts_00012_value.dat
        // becomes tsv_00012_value.dat. The walk may come across the new files, but tsv_ does not
        // start with ts_, so they are not copied again. Overwriting lets the test run again in the
        // same directory.
        if (name.rfind("ts_", 0) == 0 || name == "ts.pfi")
            fs::copy_file(entry.path(), prefix("tsv" + name.substr(2)),
                          fs::copy_options::overwrite_existing);
    }
    // Step 11 keeps its value file, and the good import at the end of the test relies on that.
    fs::remove(prefix("tsv_00012_value.dat"));
    const Case cases[] = {
        {"file type 3", prefix("fn"), 3, 3, 0, {"Unsupported fileType '3'."}, prefix("fn.pfi")},
        {"file type 0", prefix("fn"), 0, 3, 0, {"Unsupported fileType '0'."}, prefix("fn.pfi")},
        {"grouped step out of range", prefix("fn"), 1, 9, 0,
         {"Step 9 is out of range (3 to 5).", "Cannot read '" + prefix("fn") + "*'."},
         prefix("fn.pfi")},
        {"missing grouped file", prefix("fn_missing"), 1, 3, 2,
         {"Cannot open file", "Cannot read '" + prefix("fn_missing") + "*'."},
         prefix("fn_missing_0000003_0000004.dat")},
        {"time-step sub-volume out of range", prefix("ts"), 2, 11, 8,
         {"Sub-volume 8 is out of range (0 to 7).", "Cannot read '" + prefix("ts") + "*'."},
         prefix("ts.pfi")},
        {"no index", prefix("none"), 2, 0, 0, {"Cannot read '" + prefix("none") + "*'."},
         prefix("none.pfi")},
        {"grouped without index", prefix("none"), 1, 0, 0,
         {"Cannot read '" + prefix("none") + "*'."}, prefix("none.pfi")},
        {"missing step value file", prefix("tsv"), 2, 12, 1,
         {"Cannot open file '" + prefix("tsv_00012_value.dat") + "'."},
         prefix("tsv_00012_value.dat")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        const std::string report = stderrOf([&] {
            volume.reset(
                new UnstructuredVolumeImporter(c.prefix, c.file_type, c.step, c.subvolume));
        });
        EXPECT_TRUE(volume->isFailure()) << c.name;
        EXPECT_EQ(volume->failedFile(), c.failed) << c.name;
        expectEmpty(*volume, c.name);
        // A search starts where the previous message was found, so the messages must come in the
        // listed order, the loader's line before the importer's summary. After a miss, at is npos
        // and the remaining searches of the row fail too.
        size_t at = 0;
        for (const std::string& expected : c.reports) {
            at = report.find(expected, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << expected << " in " << report;
        }
    }

    // A named file that cannot be read is the one named; a good import
    // names none.
    const std::string missing = prefix("absent.orviml");
    std::unique_ptr<UnstructuredVolumeImporter> volume;
    stderrOf([&] { volume.reset(new UnstructuredVolumeImporter(missing)); });
    EXPECT_TRUE(volume->isFailure());
    EXPECT_EQ(volume->failedFile(), missing);
    UnstructuredVolumeImporter good(prefix("tsv"), 2, 11, 1);
    EXPECT_TRUE(good.isSuccess());
    EXPECT_EQ(good.failedFile(), "");
}

// The import takes over the loader's arrays by reference counting, without copying them. The inner
// block ends the loader's life before the contents are read again, which would fail if the volume
// held bare pointers.
TEST_F(SubvolumeImport, ArraysAreSharedWithTheLoaderAndOutliveIt)
{
    std::unique_ptr<UnstructuredVolumeImporter> volume(new UnstructuredVolumeImporter);
    {
        GTimestepObjectUnstructuredVolume loader(prefix("ts"), 11, 0);
        ASSERT_TRUE(loader.isSuccess());
        volume->import(&loader);
        ASSERT_TRUE(volume->isSuccess());
        EXPECT_EQ(volume->coords().pointer(), loader.coords().pointer());
        EXPECT_EQ(volume->connections().pointer(), loader.connections().pointer());
        EXPECT_EQ(volume->values().pointer(), loader.values().pointer());
    }
    // The loader is gone; the volume is the last holder.
    EXPECT_EQ(volume->coords().counter()->value(), 1);
    // Sub-volume 0 has nine nodes, so this is node 8 of kind 2, the last entry of the array.
    EXPECT_EQ(volume->values().at<float>(9 * 2 + 8), float(110000 + 2000 + 8));

    // Deleting through the volume part destroys the whole importer.
    UnstructuredVolumeObject* base = volume.release();
    // After release the raw pointer owns the object and has to be deleted by hand.
    // UnstructuredVolumeObject and ImporterBase are both bases of the importer, and deleting
    // through either one needs a virtual destructor to take down the whole object.
    EXPECT_STREQ(base->className(), "orvi::UnstructuredVolumeImporter");
    delete base;
    orvi::ImporterBase* importer = new UnstructuredVolumeImporter(prefix("fn"), 1, 3, 0);
    EXPECT_STREQ(importer->className(), "orvi::UnstructuredVolumeImporter");
    delete importer;
}

// A sub-volume of four nodes in one tetrahedron, built with the loader's
// setters, and one fault per row: the import refuses what the samplers
// would read out of bounds, and leaves the volume as it was.
TEST(UnstructuredVolumeImporter, RefusesArraysThatDoNotMatchTheCounts)
{
    // fault changes one property of a complete source. A null report marks the row that has to
    // import.
    struct Case {
        const char* name;
        std::function<void(GSubvolumeObjectUnstructuredVolume&)> fault;
        const char* report;
    };
    // The coordinates must hold exactly three values per node, so a node count that is too low is
    // refused as well; for values and connections the rows test arrays that are too short. One row
    // sets 2^63 - 1 nodes: three times that does not fit in 64 bits, and the import must still
    // refuse it.
    const Case cases[] = {
        {"sound", [](GSubvolumeObjectUnstructuredVolume&) {}, nullptr},
        {"node number at the node count",
         [](GSubvolumeObjectUnstructuredVolume& s) {
             // Four nodes are numbered 0 to 3, so 4 is the first number out of range.
             s.setConnections(ValueArray<unsigned int>(std::vector<unsigned>{0, 1, 4, 2}));
         },
         "Invalid node number 4 in the connection data (4 nodes)."},
        {"node count above the coordinates",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setNNodes(5); },
         "The coordinate data holds 12 values, not 3 x 5 nodes."},
        {"node count below the coordinates",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setNNodes(3); },
         "The coordinate data holds 12 values, not 3 x 3 nodes."},
        {"node count beyond 64 bits",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setNNodes(~std::uint64_t(0) / 2); },
         "The coordinate data holds 12 values"},
        {"more components than values",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setVeclen(2); },
         "The value data holds 4 values, fewer than 2 components x 4 nodes."},
        {"no values", [](GSubvolumeObjectUnstructuredVolume& s) { s.setValues(AnyValueArray()); },
         "The value data holds 0 values, fewer than 1 components x 4 nodes."},
        {"more cells than connections",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setNCells(2); },
         "The connection data holds 4 entries, fewer than 2 cells x 4 nodes."},
        {"quadratic cells over linear connections",
         [](GSubvolumeObjectUnstructuredVolume& s) { s.setCellType("quadratic tetrahedra"); },
         "The connection data holds 4 entries, fewer than 1 cells x 10 nodes."},
    };
    for (const Case& c : cases) {
        // The source is built anew for each row so that a fault does not carry over, and the fault
        // comes last, when the other properties are already in place.
        GSubvolumeObjectUnstructuredVolume source;
        source.setCellType("tetrahedra");
        source.setVeclen(1);
        source.setNNodes(4);
        source.setNCells(1);
        source.setCoords(ValueArray<float>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
        source.setConnections(ValueArray<unsigned int>(std::vector<unsigned>{0, 1, 2, 3}));
        AnyValueArray values(ValueArray<float>(std::vector<float>{4, 3, 2, 1}));
        source.setValues(values);
        c.fault(source);

        UnstructuredVolumeImporter volume;
        const std::string report = stderrOf([&] { volume.import(&source); });
        // The sound row gives the others their meaning: if the unchanged source were refused as
        // well, a failure after a fault would prove nothing about that fault.
        if (!c.report) {
            EXPECT_EQ(report, "");
            EXPECT_TRUE(volume.isSuccess());
            EXPECT_EQ(volume.nnodes(), 4u);
            EXPECT_EQ(volume.minValue(), 1.0);
            EXPECT_EQ(corner(volume.maxObjectCoord()), (std::vector<float>{1, 1, 1}));
            continue;
        }
        EXPECT_TRUE(volume.isFailure()) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        expectEmpty(volume, c.name);
    }

    // A failed import into a filled volume keeps what it held.
    GTimestepObjectUnstructuredVolume good;
    good.setCellType("point");
    good.setVeclen(1);
    good.setNNodes(1);
    good.setNCells(1);
    good.setCoords(ValueArray<float>(std::vector<float>{1, 2, 3}));
    good.setConnections(ValueArray<unsigned int>(std::vector<unsigned>{0}));
    good.setValues(AnyValueArray(ValueArray<float>(std::vector<float>{7})));
    UnstructuredVolumeImporter volume;
    volume.import(&good);
    ASSERT_TRUE(volume.isSuccess());
    // One node without a coordinate array: the source holds 0 values where 3 are needed, so the
    // import must refuse it.
    GTimestepObjectUnstructuredVolume bad;
    bad.setCellType("point");
    bad.setNNodes(1);
    stderrOf([&] { volume.import(&bad); });
    // The status belongs to the latest import, while the contents still come from the earlier one.
    // After a failure the volume may therefore hold usable data that has nothing to do with the
    // source just given.
    EXPECT_TRUE(volume.isFailure());
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::Point);
    EXPECT_EQ(volume.coords().pointer(), good.coords().pointer());
    EXPECT_EQ(volume.maxValue(), 7.0);

    // A null pointer of the loader's own type sends the call to the import for that loader, which
    // must report it and not read through it.
    const GSubvolumeObjectUnstructuredVolume* none = nullptr;
    UnstructuredVolumeImporter empty;
    EXPECT_NE(stderrOf([&] { empty.import(none); }).find("Input file format is NULL."),
              std::string::npos);
    EXPECT_TRUE(empty.isFailure());
}

// ORVIML documents written by the tests, the form the filter writes.
class ORVIMLImport : public testing::Test {
protected:
    // The directory is made and removed for each test, unlike the suite-wide ones of the other
    // fixtures, since these tests write their documents themselves.
    void SetUp() override { m_dir = testsupport::makeScratchDir("orvimlimport"); }
    void TearDown() override { fs::remove_all(m_dir); }

    // A document of three nodes in one triangle; `object` and `value` are
    // extra attributes of <Object> and <Value>.
    std::string document(const std::string& name, const std::string& object,
                         const std::string& value, const std::string& cell_type = "triangle",
                         const std::string& connections = "0 1 2")
    {
        // The nodes are (0, 1, 2), (3, -4, 5) and (6, 7, -8) with the values 2.5, -4 and 8. That
        // gives a box from (0, -4, -8) to (6, 7, 5) and a range from -4 to 8. object and value are
        // pasted into the tags as they are, so they have to be complete attributes with their
        // quotes.
        const std::string path = m_dir + "/" + name;
        testsupport::writeFile(
            path, "<?xml version=\"1.0\" ?>\n<ORVIML>\n<Object type=\"UnstructuredVolumeObject\" " +
                      object + ">\n<UnstructuredVolumeObject cell_type=\"" + cell_type +
                      "\">\n<Node nnodes=\"3\"><Value veclen=\"1\" " + value +
                      "><DataArray type=\"double\">2.5 -4 8</DataArray></Value>"
                      "<Coord><DataArray type=\"float\">0 1 2 3 -4 5 6 7 -8</DataArray></Coord>"
                      "</Node>\n<Cell ncells=\"1\"><Connection><DataArray type=\"uint\">" +
                      connections +
                      "</DataArray></Connection></Cell>\n</UnstructuredVolumeObject>\n"
                      "</Object>\n</ORVIML>\n");
        return path;
    }

    std::string m_dir;
};

// The numbers stored in a document are not treated alike: an external box is taken over, an object
// box is replaced by the box of the nodes, and a given bound of the range is kept while a missing
// one is computed from the values.
TEST_F(ORVIMLImport, TakesTheArraysTheBoxesAndTheRange)
{
    const std::vector<float> low = {0, -4, -8};
    const std::vector<float> high = {6, 7, 5};
    struct Case {
        const char* name;
        std::string object;
        std::string value;
        std::vector<float> external_low, external_high;
        double min_value, max_value;
    };
    // The bounds 1 and 2 of the last row lie inside the real range of -4 to 8 and are still taken
    // as given, so a stored bound is not widened to fit the data. Without an external box in the
    // document, the box of the nodes serves for both.
    const Case cases[] = {
        {"no boxes, no range", "", "", low, high, -4, 8},
        // The external box stays; the file's object box is recomputed.
        {"both boxes", "external_coord=\"-10 -10 -10 10 10 10\" object_coord=\"9 9 9 9 9 9\"", "",
         {-10, -10, -10}, {10, 10, 10}, -4, 8},
        {"only an object box", "object_coord=\"9 9 9 9 9 9\"", "", low, high, -4, 8},
        {"only a minimum", "", "min_value=\"-100\"", low, high, -100, 8},
        {"only a maximum", "", "max_value=\"100\"", low, high, -4, 100},
        {"both bounds", "", "min_value=\"1\" max_value=\"2\"", low, high, 1, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path =
            document("case" + std::to_string(index++) + ".orviml", c.object, c.value);
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        EXPECT_EQ(stderrOf([&] { volume.reset(new UnstructuredVolumeImporter(path)); }), "")
            << c.name;
        ASSERT_TRUE(volume->isSuccess()) << c.name;
        EXPECT_EQ(volume->cellType(), VolumeObjectBase::Triangle) << c.name;
        EXPECT_EQ(volume->nnodes(), 3u) << c.name;
        EXPECT_EQ(volume->ncells(), 1u) << c.name;
        EXPECT_EQ(volume->veclen(), 1u) << c.name;
        ASSERT_NE(volume->values().typeInfo(), nullptr);
        // The element type of the document is kept, not converted to float, so code that reads the
        // values has to ask for the type first.
        EXPECT_STREQ(volume->values().typeInfo()->typeName(), "double") << c.name;
        EXPECT_EQ(corner(volume->minObjectCoord()), low) << c.name;
        EXPECT_EQ(corner(volume->maxObjectCoord()), high) << c.name;
        EXPECT_EQ(corner(volume->minExternalCoord()), c.external_low) << c.name;
        EXPECT_EQ(corner(volume->maxExternalCoord()), c.external_high) << c.name;
        EXPECT_EQ(volume->minValue(), c.min_value) << c.name;
        EXPECT_EQ(volume->maxValue(), c.max_value) << c.name;
    }
}

// The last extension picks the reader, without regard to case, as v.step.XML shows. The content
// does not help: the .vtk file holds a document that would import, and the .gz file is a plain
// copy of one, yet both are refused.
TEST_F(ORVIMLImport, ChoosesTheReaderByTheExtension)
{
    const std::string xml = document("v.step.XML", "", "");
    UnstructuredVolumeImporter by_xml(xml);
    EXPECT_TRUE(by_xml.isSuccess());
    EXPECT_EQ(by_xml.nnodes(), 3u);

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> reports;
    };
    const std::string missing = m_dir + "/none.orviml";
    // With three nodes the numbers run from 0 to 2. This fault therefore produces two messages,
    // first the importer's check of the connections and then the summary with the path.
    const std::string beyond = document("beyond.orviml", "", "", "triangle", "0 1 3");
    const std::string other = document("v.vtk", "", "");
    const std::string compressed = m_dir + "/v.orviml.gz";
    testsupport::writeFile(compressed, testsupport::readFile(xml));
    const Case cases[] = {
        {"missing file", missing, {"Cannot read '" + missing + "'."}},
        // The ORVIML reader takes any node number; the importer does not.
        {"node number beyond the nodes", beyond,
         {"Invalid node number 3 in the connection data (3 nodes).",
          "Cannot read '" + beyond + "'."}},
        {"other extension", other, {"Cannot import '" + other + "'."}},
        {"compressed", compressed, {"Cannot import '" + compressed + "'."}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        const std::string report =
            stderrOf([&] { volume.reset(new UnstructuredVolumeImporter(c.file)); });
        EXPECT_TRUE(volume->isFailure()) << c.name;
        expectEmpty(*volume, c.name);
        size_t at = 0;
        for (const std::string& expected : c.reports) {
            at = report.find(expected, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << expected << " in " << report;
        }
    }
}

// Cell words are matched with regard to case, so the capital letter makes this one unknown. The
// nodes and values are imported nevertheless, and the range is still computed from the values, up
// to 8.
TEST_F(ORVIMLImport, UnknownCellTypeWordImportsWithCellTypeZero)
{
    // "Hexahedra" is no cell word: the reader takes no connections for it.
    const std::string path = document("upper.orviml", "", "", "Hexahedra");
    std::unique_ptr<UnstructuredVolumeImporter> volume;
    const std::string report = stderrOf([&] { volume.reset(new UnstructuredVolumeImporter(path)); });
    EXPECT_NE(report.find("Unknown cell type 'Hexahedra'."), std::string::npos) << report;
    EXPECT_TRUE(volume->isSuccess());
    EXPECT_EQ(volume->cellType(), VolumeObjectBase::UnknownCellType);
    EXPECT_EQ(volume->nnodes(), 3u);
    EXPECT_EQ(volume->maxValue(), 8.0);
}

// Without nodes there are no values to compute a range from, so there is one just when the object
// brings both bounds, here 0 and 5. In a document with values, a single bound is enough, because
// the other one can be computed.
TEST(UnstructuredVolumeImporter, EmptyORVIMLVolumeKeepsItsBounds)
{
    ORVIMLObjectUnstructuredVolume empty;
    empty.setCellType("tetrahedra");
    empty.setVeclen(1);
    empty.setMinValue(0);
    empty.setMaxValue(5);
    UnstructuredVolumeImporter volume(&empty);
    ASSERT_TRUE(volume.isSuccess());
    EXPECT_EQ(volume.nnodes(), 0u);
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::Tetrahedra);
    EXPECT_FALSE(volume.hasMinMaxObjectCoords());
    EXPECT_FALSE(volume.hasMinMaxExternalCoords());
    EXPECT_EQ(volume.maxValue(), 5.0);

    // With only one bound there is no range to complete.
    ORVIMLObjectUnstructuredVolume one_bound;
    one_bound.setCellType("tetrahedra");
    one_bound.setMinValue(0);
    UnstructuredVolumeImporter without_range(&one_bound);
    EXPECT_TRUE(without_range.isSuccess());
    EXPECT_FALSE(without_range.hasMinMaxValues());
}

// Binary UCD files written at build time by gfortran from
// tests/importer/gen_ucd.f90 and copied per suite:
// 12 nodes, node i (1-based) at (i, 2i, 3i) / 4, two elements, components
// density (1), velocity (3) and a third (1); value p of node i is 100 i + p.
class UcdImport : public testing::Test {
protected:
    // One directory serves the suite. The tests add copies under new names and leave the original
    // files as they are.
    static void SetUpTestSuite()
    {
        s_dir = testsupport::makeScratchDir("ucdimport");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("ucd", s_dir));
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    static std::string path(const std::string& name) { return s_dir + "/" + name; }

    static std::string s_dir;
};
std::string UcdImport::s_dir;

// A path alone names no component, so component 0 is taken, the density. That is value 1 of a
// node: 101 at node 1 and 1201 at node 12, which are also the ends of the range.
TEST_F(UcdImport, FileNameImportTakesComponentZero)
{
    // The same file under the names of the extension family.
    for (const char* name : {"hex_markers.ucd", "copy.inp", "copy.step1.INP"}) {
        const std::string file = path(name);
        // hex_markers.ucd is there from the start and must not be copied onto itself; the other
        // two names may be left from an earlier run in the same directory.
        if (!fs::exists(file))
            fs::copy_file(path("hex_markers.ucd"), file);
        std::unique_ptr<UnstructuredVolumeImporter> volume;
        EXPECT_EQ(stderrOf([&] { volume.reset(new UnstructuredVolumeImporter(file)); }), "")
            << name;
        ASSERT_TRUE(volume->isSuccess()) << name;
        EXPECT_EQ(volume->cellType(), VolumeObjectBase::Hexahedra) << name;
        EXPECT_EQ(volume->nnodes(), 12u) << name;
        EXPECT_EQ(volume->ncells(), 2u) << name;
        EXPECT_EQ(volume->veclen(), 1u) << name;
        EXPECT_EQ(volume->connections().size(), 16u) << name;
        // The array counts from 0 and the nodes from 1, so entry 11 belongs to node 12.
        EXPECT_EQ(volume->values().at<float>(11), 1201.0f) << name;
        // With node i at (i, 2i, 3i) / 4, nodes 1 and 12 are the two corners of the box.
        EXPECT_EQ(corner(volume->minObjectCoord()), (std::vector<float>{0.25f, 0.5f, 0.75f}));
        EXPECT_EQ(corner(volume->maxExternalCoord()), (std::vector<float>{3, 6, 9}));
        EXPECT_EQ(volume->minValue(), 101.0) << name;
        EXPECT_EQ(volume->maxValue(), 1201.0) << name;
    }

    UnstructuredVolumeImporter tet2(path("tet2_stream.ucd"));
    EXPECT_EQ(tet2.cellType(), VolumeObjectBase::QuadraticTetrahedra);
    // Two quadratic tetrahedra with ten nodes each make twenty entries.
    EXPECT_EQ(tet2.connections().size(), 20u);

    std::unique_ptr<UnstructuredVolumeImporter> quad;
    const std::string report = stderrOf(
        [&] { quad.reset(new UnstructuredVolumeImporter(path("quad_stream.ucd"))); });
    // A file with quadrangles fails as a whole and leaves the volume empty. Prism elements set on
    // a reader object, tested further down, are different: they import with an unknown cell type.
    EXPECT_TRUE(quad->isFailure());
    EXPECT_NE(report.find("Cannot read '" + path("quad_stream.ucd") + "'."), std::string::npos);
    expectEmpty(*quad, "quadrangles");
}

TEST_F(UcdImport, VectorComponentIsReorderedIntoComponentBlocks)
{
    // Velocity: values 2 to 4 of every node, kept node by node by the reader.
    AVSUcd ucd(path("hex_stream.ucd"), 0, 1);
    // The last constructor argument is the component, counted from 0, so 1 selects the velocity
    // with its three values per node.
    ASSERT_TRUE(ucd.isSuccess());
    UnstructuredVolumeImporter volume;
    volume.import(&ucd);
    ASSERT_TRUE(volume.isSuccess());
    EXPECT_EQ(volume.veclen(), 3u);
    ASSERT_EQ(volume.values().size(), 36u);
    // The outer loop runs over the components, so entry 12 is 103, the second velocity value of
    // node 1. In the reader's node by node order that place holds 502, the first velocity value of
    // node 5.
    std::vector<float> blocks;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 1; i <= 12; ++i)
            blocks.push_back(float(100 * i + 2 + c));
    EXPECT_EQ(floatValues(volume.values()), blocks);
    // The magnitudes of (100i + 2, 100i + 3, 100i + 4), nodes 1 and 12.
    EXPECT_NEAR(volume.minValue(), std::sqrt(102.0 * 102 + 103 * 103 + 104 * 104), 1e-3);
    EXPECT_NEAR(volume.maxValue(), std::sqrt(1202.0 * 1202 + 1203 * 1203 + 1204 * 1204), 1e-3);
    // Coordinates and connections are still shared with the reader.
    EXPECT_EQ(volume.coords().pointer(), ucd.coords().pointer());
    EXPECT_EQ(volume.connections().pointer(), ucd.connections().pointer());

    // A scalar component is shared as it is.
    AVSUcd scalar(path("hex_stream.ucd"), 0, 2);
    // Component 2 is the third one, value 5 of a node, so node 1 gives 105. With one value per
    // node both orders are the same, and no new array is needed.
    UnstructuredVolumeImporter density;
    density.import(&scalar);
    EXPECT_EQ(density.values().pointer(), scalar.values().pointer());
    EXPECT_EQ(density.values().at<float>(0), 105.0f);
}

TEST_F(UcdImport, ReaderObjectsBuiltWithSetters)
{
    // Two tetrahedra over five nodes, one scalar per node.
    const auto make = [](AVSUcd& ucd) {
        // Fills a consistent object that each row then changes in one place: eight connection
        // entries for two cells of four corners, and five scalars. The coordinates are all 1, as
        // no row looks at the box.
        ucd.setElementType(AVSUcd::Tetrahedra);
        ucd.setNNodes(5);
        ucd.setNElements(2);
        ucd.setVeclens({1});
        ucd.setCoords(ValueArray<float>(std::vector<float>(15, 1.0f)));
        ucd.setConnections(ValueArray<unsigned int>(std::vector<unsigned>{0, 1, 2, 3, 1, 2, 3, 4}));
        ucd.setValues(ValueArray<float>(std::vector<float>{1, 2, 3, 4, 5}));
    };
    // success and cell_type are listed separately because an unknown type has two causes here: the
    // prism row succeeds without a matching cell type, while the failing rows never fill the
    // volume.
    struct Case {
        const char* name;
        std::function<void(AVSUcd&)> change;
        bool success;
        VolumeObjectBase::CellType cell_type;
        const char* report;
    };
    // Two hexahedra of 20 nodes need 40 entries and the object has 8; a veclen of 2 needs 10
    // values and it has 5. The component ID is an index into the veclen list, so with one
    // component the ID 1 is already out of range.
    const Case cases[] = {
        {"prism elements", [](AVSUcd& u) { u.setElementType(AVSUcd::Prism); }, true,
         VolumeObjectBase::UnknownCellType, "Unknown element type."},
        {"quadratic hexahedra over too few connections",
         [](AVSUcd& u) { u.setElementType(AVSUcd::Hexahedra2); }, false,
         VolumeObjectBase::UnknownCellType, "fewer than 2 cells x 20 nodes."},
        {"component beyond the list", [](AVSUcd& u) { u.setComponentID(1); }, false,
         VolumeObjectBase::UnknownCellType, "Component ID 1 is out of range (1 components)."},
        {"node number beyond the nodes",
         [](AVSUcd& u) {
             u.setConnections(
                 ValueArray<unsigned int>(std::vector<unsigned>{0, 1, 2, 3, 1, 2, 3, 5}));
         },
         false, VolumeObjectBase::UnknownCellType, "Invalid node number 5"},
        {"vector values cut short", [](AVSUcd& u) { u.setVeclens({2}); }, false,
         VolumeObjectBase::UnknownCellType, "fewer than 2 components x 5 nodes."},
    };
    for (const Case& c : cases) {
        AVSUcd ucd;
        make(ucd);
        c.change(ucd);
        UnstructuredVolumeImporter volume;
        const std::string report = stderrOf([&] { volume.import(&ucd); });
        EXPECT_EQ(volume.isSuccess(), c.success) << c.name;
        EXPECT_EQ(volume.cellType(), c.cell_type) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        if (!c.success)
            expectEmpty(volume, c.name);
    }

    // An empty mesh imports as an empty volume.
    AVSUcd empty;
    // No arrays are set at all. With zero nodes and elements nothing is missing, so the import
    // succeeds without a message and keeps the element type, but has no box and no range.
    empty.setElementType(AVSUcd::Hexahedra);
    empty.setVeclens({3});
    UnstructuredVolumeImporter volume;
    EXPECT_EQ(stderrOf([&] { volume.import(&empty); }), "");
    EXPECT_TRUE(volume.isSuccess());
    EXPECT_EQ(volume.cellType(), VolumeObjectBase::Hexahedra);
    EXPECT_FALSE(volume.hasMinMaxObjectCoords());
    EXPECT_FALSE(volume.hasMinMaxValues());
}

// exec receives a pointer to the common format base and has to find out itself whether an ORVIML
// or a UCD object stands behind it. On success it returns the importer itself as a volume, on
// failure a null pointer.
TEST_F(UcdImport, ExecTakesORVIMLAndUcdObjectsOnly)
{
    AVSUcd ucd(path("hex_markers.ucd"), 0, 0);
    UnstructuredVolumeImporter volume;
    // The cast yields the address of the volume part inside the importer, so the comparison shows
    // that exec hands back this object and not a copy.
    EXPECT_EQ(volume.exec(&ucd), static_cast<UnstructuredVolumeObject*>(&volume));
    EXPECT_EQ(volume.nnodes(), 12u);
    UnstructuredVolumeImporter from_ucd(&ucd);
    EXPECT_TRUE(from_ucd.isSuccess());
    EXPECT_EQ(from_ucd.cellType(), VolumeObjectBase::Hexahedra);

    ORVIMLObjectUnstructuredVolume orviml;
    orviml.setCellType("point");
    orviml.setVeclen(1);
    // A point cell has one node, so two cells need two connection entries. Their order, 1 before
    // 0, is allowed, as the numbers just have to be below the node count.
    orviml.setNNodes(2);
    orviml.setNCells(2);
    orviml.setCoords(ValueArray<float>(std::vector<float>{0, 0, 0, 1, 2, 3}));
    orviml.setConnections(ValueArray<unsigned int>(std::vector<unsigned>{1, 0}));
    AnyValueArray values;
    const int ints[] = {-3, 9};
    // deepCopy makes a copy of the local array. The int type survives the import, and the minimum
    // of the range is computed from the ints as -3.
    values.deepCopy<int>(ints, 2);
    orviml.setValues(values);
    UnstructuredVolumeImporter from_orviml(&orviml);
    EXPECT_TRUE(from_orviml.isSuccess());
    EXPECT_EQ(from_orviml.cellType(), VolumeObjectBase::Point);
    EXPECT_STREQ(from_orviml.values().typeInfo()->typeName(), "int");
    EXPECT_EQ(from_orviml.minValue(), -3.0);
    EXPECT_EQ(corner(from_orviml.maxObjectCoord()), (std::vector<float>{1, 2, 3}));

    struct Case {
        const char* name;
        const orvi::FileFormatBase* format;
        const char* report;
    };
    // exec refuses this class, although import accepts it when called with a pointer of the
    // loader's own type.
    GSubvolumeObjectUnstructuredVolume loader;
    const Case cases[] = {
        {"null", nullptr, "Input file format is NULL."},
        {"a sub-volume loader", &loader, "Input file format is not supported."},
    };
    for (const Case& c : cases) {
        UnstructuredVolumeImporter importer;
        // It starts out non-null, so the null pointer checked below must have come from exec.
        orvi::UnstructuredVolumeObject* result = &importer;
        const std::string report = stderrOf([&] { result = importer.exec(c.format); });
        EXPECT_EQ(result, nullptr) << c.name;
        EXPECT_TRUE(importer.isFailure()) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
    }
}

} // namespace
