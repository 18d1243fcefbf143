// Whole conversions of input that holds NaNs, infinities and doubles beyond
// the float range: a coordinate that is no finite float ends the run before
// anything is written; values that are not finite are written as read, left
// out of the index's ranges and counted in one warning per kind, in one
// process and over MPI; and a depth the model cannot fill is warned of.
#include "tests/filter/FilterTestSupport.h"

#include "server/FilterInfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;
using filtertest::writeAll;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

template <typename T>
void patchFile(const std::string& file, int64_t at, T value)
{
    std::string bytes = readAll(file);
    ASSERT_LE(at + int64_t(sizeof value), int64_t(bytes.size())) << file;
    std::memcpy(&bytes[size_t(at)], &value, sizeof value);
    writeAll(file, bytes);
}

int32_t intAt(const std::string& file, int64_t at)
{
    const std::string bytes = readAll(file);
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

class FilterNonFiniteTest : public filtertest::ProgramTest {
protected:
    int run(const std::string& params, const std::string& launcher = "",
            const std::string& exe = DRAVO_FILTER_EXE) const
    {
        return shell(launcher + "'" + exe + "' " + params + " >stdout.txt 2>stderr.txt");
    }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
    std::string log() const { return readAll(path("dravo_filter.log.0000")); }
    std::string standardError() const { return readAll(path("stderr.txt")); }
    void fresh() const
    {
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
        std::filesystem::remove(path("dravo_filter.err.0000"));
        std::filesystem::remove(path("dravo_filter.log.0000"));
    }
    // The example UCD binary model: 6 x 5 x 4 hexahedra, node kinds nid
    // (the node's index) and vel (3), element kind rho, per-kind arrays.
    void makeUcd() const
    {
        ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                        "/scripts/make_example_model.py . >/dev/null"),
                  0);
    }
    void ucdParams(const std::string& extra) const
    {
        writeAll(path("p.txt"), "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\n"
                                "start_step=1\nend_step=3\nout_dir=out\nout_prefix=m\n" + extra);
    }
    // The PLOT3D two-block fixtures, in "in".
    void makePlot3d() const
    {
        std::filesystem::create_directory(path("in"));
        ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                        "/tests/filter_io_plot3d/gen_plot3d.py in"),
                  0);
    }
    void plot3dParams(const std::string& extra) const
    {
        writeAll(path("p.txt"), "in_dir=in\nplot3d_config_file=e2e_steps.cfg\nout_dir=out\n"
                                "out_prefix=m\nstart_step=1\nend_step=2\nfile_type=0\n" + extra);
    }
};

// Byte offsets in the example model's step files: a 97-byte header, 16
// bytes a node, then the elements and the node section's headers.
struct UcdLayout {
    int64_t nodes, elements;
    int64_t x(int64_t node, int axis) const { return 97 + 16 * node + 4 + 4 * axis; }
    int64_t value(int64_t node, int kind) const
    {
        return 97 + 16 * nodes + 4 + 41 * elements + 8 + 88 + 4 * (kind * nodes + node);
    }
};

UcdLayout ucdLayout(const std::string& file)
{
    UcdLayout l;
    l.nodes = intAt(file, 89);
    l.elements = intAt(file, 97 + 16 * l.nodes);
    return l;
}

// The e2e PLOT3D set: double, record markers, a block count; blocks of
// 6 x 5 x 4 and 5 x 4 x 3 points.
constexpr int64_t kGridBlock0 = 12 + 32 + 4;                   // x of block 0
constexpr int64_t kSolutionBlock0 = 12 + 32 + 40 + 4;          // density of block 0
constexpr int64_t kFunctionBlock0 = 12 + 40 + 4;               // variable 0 of block 0
constexpr int64_t kFunctionBlock1 = kFunctionBlock0 + 2 * 8 * 120 + 8;

// The index's box, sub-volume boxes and ranges are all finite.
void expectFiniteIndex(const std::string& pfi)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(pfi), 0);
    for (int a = 0; a < 3; a++) {
        EXPECT_TRUE(std::isfinite(info.minObjectCoord[a]) && std::isfinite(info.maxObjectCoord[a]));
        for (size_t v = 0; v < info.subvolumeMinCoords.size(); v++)
            EXPECT_TRUE(std::isfinite(info.subvolumeMinCoords[v][a]) &&
                        std::isfinite(info.subvolumeMaxCoords[v][a]))
                << "sub-volume " << v;
    }
    for (size_t s = 0; s < info.valueRanges.size(); s++)
        for (size_t k = 0; k < info.valueRanges[s].ranges.size(); k++)
            EXPECT_TRUE(std::isfinite(info.valueRanges[s].ranges[k].min) &&
                        std::isfinite(info.valueRanges[s].ranges[k].max))
                << "step " << s << " kind " << k;
}

// Each of the inputs ends the run with status 1 and a message naming the
// file, the node or point and the value; no file is written, no index.
TEST_F(FilterNonFiniteTest, CoordinatesThatAreNoFiniteFloatEndTheRun)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    };
    const Case cases[] = {
        {"UCD binary: NaN x of node 1",
         [&] {
             makeUcd();
             patchFile(path("model_00001.bin"), ucdLayout(path("model_00001.bin")).x(0, 0), kNaN);
             ucdParams("n_layer=1\nfile_type=2\n");
         },
         "model_00001.bin : node 1 (id 1) has the x coordinate nan, which is not a finite float.\n"},
        {"ASCII STL: vertex 1.0 nan inf",
         [&] {
             writeAll(path("s.stl"), "solid s\nfacet normal 0 0 1\nouter loop\nvertex -1 3 1\n"
                                     "vertex 1.0 nan inf\nvertex 3 0 2\nendloop\nendfacet\n"
                                     "endsolid s\n");
             writeAll(path("p.txt"), "in_dir=.\nstl_ascii_file=s.stl\nstart_step=1\nend_step=1\n"
                                     "out_dir=out\nout_prefix=m\nfile_type=2\n");
         },
         "s.stl : facet 1, vertex 2 has the y coordinate nan, which is not a finite float.\n"},
        {"binary STL: an infinite vertex coordinate",
         [&] {
             std::string data(80, 'h');
             const int32_t one = 1;
             data.append(reinterpret_cast<const char*>(&one), 4);
             const float facet[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -kInf, 0};
             data.append(reinterpret_cast<const char*>(facet), 48);
             data += "ab";
             writeAll(path("s.stl"), data);
             writeAll(path("p.txt"), "in_dir=.\nstl_bin_file=s.stl\nstart_step=1\nend_step=1\n"
                                     "out_dir=out\nout_prefix=m\nfile_type=2\n");
         },
         "s.stl : facet 1, vertex 3 has the y coordinate -inf, which is not a finite float.\n"},
        {"PLOT3D: NaN at grid point 0",
         [&] {
             makePlot3d();
             patchFile(path("in/e2e.xyz"), kGridBlock0, std::nan(""));
             plot3dParams("n_layer=1\n");
         },
         "e2e.xyz : point 0 (i 0, j 0, k 0) of block 0 has the x coordinate nan, which is not a "
         "finite float.\n"},
        {"PLOT3D: NaN at grid point 13",
         [&] {
             makePlot3d();
             patchFile(path("in/e2e.xyz"), kGridBlock0 + 8 * 13, std::nan(""));
             plot3dParams("n_layer=1\n");
         },
         "e2e.xyz : point 13 (i 1, j 2, k 0) of block 0 has the x coordinate nan"},
        {"PLOT3D: a double 1e300",
         [&] {
             makePlot3d();
             patchFile(path("in/e2e.xyz"), kGridBlock0 + 8 * (120 + 4), 1e300);
             plot3dParams("n_layer=1\n");
         },
         "e2e.xyz : point 4 (i 4, j 0, k 0) of block 0 has the y coordinate 1e+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.make();
        EXPECT_EQ(run("p.txt"), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        EXPECT_TRUE(std::filesystem::is_empty(path("out")));
    }

    // The MPI build ends the whole job the same way.
    fresh();
    cases[0].make();
    ucdParams("n_layer=1\nfile_type=2\nmpi_volume_div=1\nmpi_step_div=2\n");
    EXPECT_NE(run("p.txt", testsupport::mpiLaunch(MPIEXEC_EXE, 2), DRAVO_FILTER_MPI_EXE), 0);
    EXPECT_NE(errors().find(cases[0].message), std::string::npos) << errors();
    EXPECT_TRUE(std::filesystem::is_empty(path("out")));
}

// NaNs and infinities first, inside and last, in the example UCD model:
// the values go out as read, the index's ranges are those of the finite
// values, and each kind that held any is warned of once with the count
// over all steps; the MPI build, the steps shared, writes the same index
// and warns the same once.
TEST_F(FilterNonFiniteTest, UcdValuesLeaveFiniteRangesAndOneWarningPerKind)
{
    makeUcd();
    const UcdLayout l = ucdLayout(path("model_00001.bin"));
    patchFile(path("model_00001.bin"), l.value(0, 0), kNaN);            // nid of node 0: the minimum
    patchFile(path("model_00002.bin"), l.value(l.nodes - 1, 0), kInf);  // the maximum
    patchFile(path("model_00003.bin"), l.value(l.nodes / 2, 1), -kInf);
    patchFile(path("model_00003.bin"), l.value(l.nodes / 2 + 1, 0), kNaN);
    ucdParams("n_layer=0\nfile_type=2\n");
    ASSERT_EQ(run("p.txt"), 0) << errors();
    expectFiniteIndex(path("out/m.pfi"));
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("out/m.pfi")), 0);
    EXPECT_EQ(info.valueRanges[0].ranges[0].min, 1.0f);
    EXPECT_EQ(info.valueRanges[0].ranges[0].max, float(l.nodes - 1));
    EXPECT_EQ(info.valueRanges[1].ranges[0].min, 0.0f);
    EXPECT_EQ(info.valueRanges[1].ranges[0].max, float(l.nodes - 2));

    // As read: step 1 holds one NaN, step 2 one infinity.
    for (const auto& [file, want] : {std::make_pair("out/m_00001_value.dat", 1),
                                     std::make_pair("out/m_00002_value.dat", 0)}) {
        const std::string bytes = readAll(path(file));
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), 4 * values.size());
        int nans = 0;
        for (float v : values)
            nans += std::isnan(v) ? 1 : 0;
        EXPECT_EQ(nans, want) << file;
    }

    const std::string kind0 = "warning: kind 0 (nid) of m holds 3 non-finite values (NaN or infinite); "
                              "the value ranges leave them out, the values are written as read.\n";
    const std::string kind1 = "warning: kind 1 (vel) of m holds 1 non-finite values";
    const std::string err = standardError();
    EXPECT_EQ(err.find(kind0), 0u) << err;
    EXPECT_NE(err.find(kind1), std::string::npos) << err;
    EXPECT_EQ(err.find("warning", err.find(kind1) + 1), std::string::npos) << err;
    EXPECT_NE(log().find(" " + kind0), std::string::npos);
    EXPECT_EQ(errors(), "");

    const std::string serial = readAll(path("out/m.pfi"));
    fresh();
    ucdParams("n_layer=0\nfile_type=2\nmpi_volume_div=1\nmpi_step_div=3\n");
    ASSERT_EQ(run("p.txt", testsupport::mpiLaunch(MPIEXEC_EXE, 3), DRAVO_FILTER_MPI_EXE), 0)
        << standardError();
    EXPECT_EQ(readAll(path("out/m.pfi")), serial);
    const std::string mpi = standardError();
    EXPECT_NE(mpi.find(kind0), std::string::npos) << mpi;
    EXPECT_EQ(mpi.find(kind0, mpi.find(kind0) + 1), std::string::npos) << mpi;
    EXPECT_NE(mpi.find(kind1), std::string::npos) << mpi;
}

// PLOT3D: NaN density at points 0 and 13 of block 0 in step 1, an infinite
// function value in block 1, a double 1e300 (an infinity as float) and a
// kind of block 0 all NaN in step 2: finite ranges over both blocks (an
// empty block range adds nothing), one warning per kind over the blocks and
// steps.
TEST_F(FilterNonFiniteTest, Plot3dValuesLeaveFiniteRangesAndOneWarningPerKind)
{
    makePlot3d();
    patchFile(path("in/e2eq000001.q"), kSolutionBlock0, std::nan(""));
    patchFile(path("in/e2eq000001.q"), kSolutionBlock0 + 8 * 13, std::nan(""));
    patchFile(path("in/e2ef000002.f"), kFunctionBlock1 + 8 * 3, std::numeric_limits<double>::infinity());
    patchFile(path("in/e2ef000002.f"), kFunctionBlock0 + 8 * (120 + 5), 1e300);
    // Kind 2 (-g - s) of block 0 NaN throughout in step 2: block 1's range alone.
    for (int64_t p = 0; p < 120; p++)
        patchFile(path("in/e2eq000002.q"), kSolutionBlock0 + 8 * (2 * 120 + p), std::nan(""));
    plot3dParams("n_layer=1\n");
    ASSERT_EQ(run("p.txt"), 0) << errors();
    expectFiniteIndex(path("out/m.pfi"));
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("out/m.pfi")), 0);
    // Density 1 + g/16 + s over the points g of both blocks: g = 0 is gone.
    EXPECT_EQ(info.valueRanges[0].ranges[0].min, 1.0f + 1.0f / 16 + 1);
    EXPECT_EQ(info.valueRanges[1].ranges[0].min, 1.0f + 2);
    EXPECT_EQ(info.valueRanges[1].ranges[2].min, -179.0f - 2);
    EXPECT_EQ(info.valueRanges[1].ranges[2].max, -120.0f - 2);
    const std::string err = standardError();
    for (const char* line : {"warning: kind 0 (", "warning: kind 5 (", "warning: kind 6 ("}) {
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
        EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << line << "\n" << err;
    }
    EXPECT_NE(err.find(") of m holds 2 non-finite values"), std::string::npos) << err;
    EXPECT_NE(err.find("warning: kind 2 (") , std::string::npos) << err;
    EXPECT_NE(err.find(") of m holds 120 non-finite values"), std::string::npos) << err;
    EXPECT_EQ(err.find("warning: kind 1 ("), std::string::npos) << err;
}

// More sub-volumes than elements: a warning with both counts before any
// file is written, the depth kept; the PLOT3D blocks counted together.
TEST_F(FilterNonFiniteTest, DepthBeyondTheElementsIsWarnedOf)
{
    makeUcd();
    struct Case {
        const char* name;
        std::string params;
        std::string warning;  // empty: none
    };
    const std::string ucd = "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\nstart_step=1\n"
                            "end_step=1\nout_dir=out\nout_prefix=m\nfile_type=1\nfile_number=1\n";
    const Case cases[] = {
        {"UCD, 64 of 120", ucd + "n_layer=2\n", ""},
        {"UCD, 512 of 120", ucd + "n_layer=3\n",
         "warning: n_layer 3 gives 512 sub-volumes for 120 elements: at least 392 sub-volumes stay "
         "empty and are written all the same.\n"},
        {"PLOT3D, 64 of 84", "in_dir=in\nplot3d_config_file=e2e_steps.cfg\nout_dir=out\nout_prefix=m\n"
                             "start_step=1\nend_step=1\nfile_type=0\nn_layer=2\n", ""},
        {"PLOT3D, 512 of 84", "in_dir=in\nplot3d_config_file=e2e_steps.cfg\nout_dir=out\nout_prefix=m\n"
                              "start_step=1\nend_step=1\nfile_type=0\nn_layer=3\n",
         "warning: n_layer 3 gives 512 sub-volumes for 84 elements: at least 428 sub-volumes stay "
         "empty and are written all the same.\n"},
    };
    makePlot3d();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        writeAll(path("p.txt"), c.params);
        ASSERT_EQ(run("p.txt"), 0) << errors();
        const std::string err = standardError();
        if (c.warning.empty()) {
            EXPECT_EQ(err.find("warning"), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(err, c.warning);
        const std::string text = log();
        const size_t warned = text.find(" " + c.warning);
        ASSERT_NE(warned, std::string::npos) << text;
        EXPECT_LT(warned, text.find("output pfi file start")) << "warned before anything is written";
    }
}

}  // namespace
