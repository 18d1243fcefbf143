// The filter's MPI steps under mpirun: the parameter broadcast field by
// field in each field's own MPI type, the renumbering shares combined over
// the ranks, transfers cut into pieces, and the shared files written at
// offsets over a longer stale file. With --fatal (the driver's report) or
// --io-fatal (the PLOT3D reader's), rank 1 makes a fatal report while the
// others wait: the whole job must end with code 99999.
#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_renumber.h"
#include "filter_io_plot3d/filter_io_file_reader.h"
#include "tests/support/MpiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every broadcast the code under test makes, as (count, type), while on.
bool g_recording = false;
std::vector<std::pair<int, MPI_Datatype>> g_bcasts;

}  // namespace

extern "C" int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm)
{
    if (g_recording)
        g_bcasts.emplace_back(count, type);
    return PMPI_Bcast(buffer, count, type, root, comm);
}

namespace {

using testsupport::worldRank;
using testsupport::worldSize;

// A directory all ranks share, made by rank 0.
std::string sharedScratch()
{
    char path[512] = {0};
    if (worldRank() == 0)
        std::snprintf(path, sizeof path, "%s", testsupport::makeScratchDir("filter_mpi").c_str());
    MPI_Bcast(path, sizeof path, MPI_CHAR, 0, MPI_COMM_WORLD);
    return path;
}

void text(char* field, size_t size, const std::string& value)
{
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", value.c_str());
}

// A record in which every field has a value of its own, derived from
// `seed`; a structured grid of `steps` steps with its step-file table.
void fillParam(FilterParam& p, int seed, int steps)
{
    std::memset(&p, 0, sizeof p);
    const std::string s = std::to_string(seed);
    char* texts[] = {p.in_dir, p.in_prefix, p.in_suffix, p.field_file, p.ucd_inp, p.geom_file,
                     p.out_dir, p.out_prefix, p.out_suffix, p.format, p.tmp_dir};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++)
        text(texts[i], 512, "text" + std::to_string(i) + "-" + s);
    // The last byte of a string travels too.
    p.tmp_dir[511] = static_cast<char>('a' + seed);
    int64_t n = 1000 * seed;
    for (int64_t* f : {&p.start_step, &p.end_step, &p.n_layer, &p.component, &p.elem_ave, &p.out_num,
                       &p.nstep, &p.ndim, &p.dim1, &p.dim2, &p.dim3, &p.nspace, &p.veclen, &p.valueskip,
                       &p.blocksize})
        *f = (int64_t(1) << 40) + n++;
    p.nstep = steps;
    p.nspace = 3;
    p.veclen = 2;
    p.file_type = static_cast<signed char>(seed);
    text(p.data, sizeof p.data, "data" + s);
    text(p.field, sizeof p.field, "field" + s);
    for (int a = 0; a < 3; a++) {
        text(p.coordfile[a], 512, "coord" + std::to_string(a) + s);
        text(p.coordtype[a], 512, "ctype" + std::to_string(a) + s);
        p.coordskip[a] = (int64_t(3) << 33) + 10 * seed + a;
        p.coordstride[a] = (int64_t(5) << 33) + 10 * seed + a;
        p.min_ext[a] = -1.5f * seed - a;
        p.max_ext[a] = 2.25f * seed + a;
    }
    text(p.valuefile, sizeof p.valuefile, "value" + s);
    text(p.valuetype, sizeof p.valuetype, "vtype" + s);
    signed char b = static_cast<signed char>(10 * seed);
    for (signed char* f : {&p.struct_grid, &p.n_layer_given, &p.nodesearch, &p.headfoot, &p.avsucd,
                           &p.mult_element_type, &p.temp_delete, &p.mpi_div})
        *f = b++;
    p.struct_grid = 1;
    p.mpi_volume_div = -7 * seed;
    p.mpi_step_div = 70000 * seed;
    // Not broadcast: every process reads these from the parameter file.
    p.input_format = 40 + seed;
    text(p.plot3d_config_file, sizeof p.plot3d_config_file, "p3d" + s);
    if (seed != 1)
        return;
    p.stepf = static_cast<StepFileInfo*>(std::calloc(steps, sizeof(StepFileInfo)));
    for (int i = 0; i < steps; i++) {
        p.stepf[i].coord = static_cast<StepFile*>(std::calloc(3, sizeof(StepFile)));
        p.stepf[i].value = static_cast<StepFile*>(std::calloc(2, sizeof(StepFile)));
        for (int c = 0; c < 5; c++) {
            StepFile& f = c < 3 ? p.stepf[i].coord[c] : p.stepf[i].value[c - 3];
            text(f.fname, sizeof f.fname, "step" + std::to_string(i) + "file" + std::to_string(c));
            text(f.ftype, sizeof f.ftype, c % 2 ? "float" : "double");
            f.skip = 100 * i + c;
            f.offset = 200 * i + c;
            f.stride = (int64_t(1) << 35) + 10 * i + c;
            f.close = static_cast<signed char>(c % 2);
            f.line = 100 * i + c + 1;
        }
    }
}

void expectSameParam(const FilterParam& got, const FilterParam& want, bool table)
{
#define EXPECT_FIELD(f) EXPECT_EQ(got.f, want.f) << #f
#define EXPECT_BYTES(f) EXPECT_EQ(std::memcmp(got.f, want.f, sizeof want.f), 0) << #f
    EXPECT_BYTES(in_dir); EXPECT_BYTES(in_prefix); EXPECT_BYTES(in_suffix); EXPECT_BYTES(out_dir);
    EXPECT_BYTES(out_prefix); EXPECT_BYTES(out_suffix); EXPECT_BYTES(field_file);
    EXPECT_BYTES(geom_file); EXPECT_BYTES(format); EXPECT_BYTES(ucd_inp); EXPECT_BYTES(tmp_dir);
    EXPECT_FIELD(start_step); EXPECT_FIELD(end_step); EXPECT_FIELD(n_layer); EXPECT_FIELD(elem_ave);
    EXPECT_FIELD(component); EXPECT_FIELD(out_num); EXPECT_FIELD(file_type); EXPECT_FIELD(nstep);
    EXPECT_FIELD(ndim); EXPECT_FIELD(dim1); EXPECT_FIELD(dim2); EXPECT_FIELD(dim3);
    EXPECT_FIELD(nspace); EXPECT_FIELD(veclen); EXPECT_BYTES(data); EXPECT_BYTES(field);
    EXPECT_BYTES(coordfile); EXPECT_BYTES(coordtype); EXPECT_BYTES(coordskip);
    EXPECT_BYTES(coordstride); EXPECT_BYTES(valuefile); EXPECT_BYTES(valuetype);
    EXPECT_FIELD(valueskip); EXPECT_FIELD(avsucd); EXPECT_FIELD(struct_grid);
    EXPECT_FIELD(n_layer_given); EXPECT_FIELD(nodesearch); EXPECT_FIELD(headfoot);
    EXPECT_FIELD(mult_element_type); EXPECT_FIELD(temp_delete); EXPECT_FIELD(mpi_volume_div);
    EXPECT_FIELD(mpi_step_div); EXPECT_FIELD(mpi_div); EXPECT_FIELD(blocksize);
    EXPECT_BYTES(min_ext); EXPECT_BYTES(max_ext);
#undef EXPECT_FIELD
#undef EXPECT_BYTES
    if (!table)
        return;
    ASSERT_NE(got.stepf, nullptr);
    for (int64_t i = 0; i < want.nstep; i++) {
        for (int c = 0; c < 5; c++) {
            SCOPED_TRACE("step " + std::to_string(i) + " record " + std::to_string(c));
            const StepFile& g = c < 3 ? got.stepf[i].coord[c] : got.stepf[i].value[c - 3];
            const StepFile& w = c < 3 ? want.stepf[i].coord[c] : want.stepf[i].value[c - 3];
            EXPECT_EQ(std::memcmp(g.fname, w.fname, sizeof w.fname), 0);
            EXPECT_EQ(std::memcmp(g.ftype, w.ftype, sizeof w.ftype), 0);
            EXPECT_EQ(g.skip, w.skip);
            EXPECT_EQ(g.offset, w.offset);
            EXPECT_EQ(g.stride, w.stride);
            EXPECT_EQ(g.close, w.close);
            EXPECT_EQ(g.line, w.line);
        }
    }
}

// The broadcasts of one parameter record, in order.
std::vector<std::pair<int, MPI_Datatype>> expectedBroadcasts(int steps, bool table)
{
    std::vector<std::pair<int, MPI_Datatype>> b;
    for (int i = 0; i < 11; i++)
        b.emplace_back(512, MPI_CHAR);
    for (int i = 0; i < 6; i++)
        b.emplace_back(1, MPI_LONG);
    b.emplace_back(1, MPI_CHAR);  // file_type
    for (int i = 0; i < 7; i++)
        b.emplace_back(1, MPI_LONG);
    for (auto e : {std::make_pair(16, MPI_CHAR), std::make_pair(16, MPI_CHAR), std::make_pair(1536, MPI_CHAR),
                   std::make_pair(1536, MPI_CHAR), std::make_pair(3, MPI_LONG), std::make_pair(3, MPI_LONG),
                   std::make_pair(512, MPI_CHAR), std::make_pair(512, MPI_CHAR), std::make_pair(1, MPI_LONG)})
        b.push_back(e);
    for (int i = 0; i < 7; i++)
        b.emplace_back(1, MPI_CHAR);
    for (auto e : {std::make_pair(1, MPI_INT), std::make_pair(1, MPI_INT), std::make_pair(1, MPI_CHAR),
                   std::make_pair(3, MPI_FLOAT), std::make_pair(3, MPI_FLOAT), std::make_pair(1, MPI_LONG)})
        b.push_back(e);
    b.emplace_back(1, MPI_CHAR);  // process 0 holds a table
    if (!table)
        return b;
    for (int i = 0; i < steps * 5; i++) {
        for (auto e : {std::make_pair(512, MPI_CHAR), std::make_pair(16, MPI_CHAR), std::make_pair(1, MPI_INT),
                       std::make_pair(1, MPI_INT), std::make_pair(1, MPI_LONG), std::make_pair(1, MPI_CHAR),
                       std::make_pair(1, MPI_INT)})
            b.push_back(e);
    }
    return b;
}

void freeTable(StepFileInfo* table, int64_t steps)
{
    for (int64_t i = 0; table != nullptr && i < steps; i++) {
        std::free(table[i].coord);
        std::free(table[i].value);
    }
    std::free(table);
}

TEST(FilterParamBcast, EveryFieldInItsOwnTypeOnEveryRank)
{
    const int steps = 3;
    mype = worldRank();
    numpe = worldSize();
    m_mpi_comm = FILTER_COMM_WORLD;
    // Twice, as the driver does: the second broadcast replaces the table
    // the first one built on the receivers.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        StepFileInfo* received = Fparam.stepf;
        fillParam(Fparam, mype == 0 ? 1 : 2 + mype, steps);
        if (mype != 0)
            Fparam.stepf = received;
        g_bcasts.clear();
        g_recording = true;
        ASSERT_EQ(bcast_param(mype), 0);
        g_recording = false;
        FilterParam want;
        fillParam(want, 1, steps);
        expectSameParam(Fparam, want, true);
        // Fields every process reads itself stay its own.
        EXPECT_EQ(Fparam.input_format, 40 + (mype == 0 ? 1 : 2 + mype));
        EXPECT_EQ(g_bcasts, expectedBroadcasts(steps, true));
        freeTable(want.stepf, steps);
        if (mype == 0) {
            freeTable(Fparam.stepf, steps);
            Fparam.stepf = nullptr;
        }
    }
}

TEST(FilterParamBcast, UnstructuredRecordSendsNoTable)
{
    mype = worldRank();
    numpe = worldSize();
    m_mpi_comm = FILTER_COMM_WORLD;
    fillParam(Fparam, mype == 0 ? 1 : 5, 2);
    FilterParam want;
    fillParam(want, 1, 2);
    for (FilterParam* p : {&Fparam, &want}) {
        p->struct_grid = 0;
        freeTable(p->stepf, 2);
        p->stepf = nullptr;
    }
    g_bcasts.clear();
    g_recording = true;
    ASSERT_EQ(bcast_param(mype), 0);
    g_recording = false;
    expectSameParam(Fparam, want, false);
    std::vector<std::pair<int, MPI_Datatype>> expected = expectedBroadcasts(2, false);
    expected.pop_back();  // no table flag without a structured grid
    EXPECT_EQ(g_bcasts, expected);
}

// Each rank maps its share of the list; the all-reduction gives every rank
// the whole renumbered list, also when some ranks have no share.
TEST(FilterConnectSort, SharesCombineOnEveryRank)
{
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::vector<int> connections;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"10 entries", {10, 20, 30, 40, 50}, {30, 10, 20, 50, 40, 10, 30, 50, 20, 40},
         {3, 1, 2, 5, 4, 1, 3, 5, 2, 4}},
        {"4 entries", {7, 5, 9}, {9, 7, 5, 9}, {3, 1, 2, 3}},
    };
    mype = worldRank();
    numpe = worldSize();
    m_mpi_comm = FILTER_COMM_WORLD;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nnodes = static_cast<int64_t>(c.ids.size());
        m_connectsize = static_cast<int64_t>(c.connections.size());
        m_ids = static_cast<int*>(std::malloc(sizeof(int) * c.ids.size()));
        m_connections = static_cast<int*>(std::malloc(sizeof(int) * c.connections.size()));
        std::memcpy(m_ids, c.ids.data(), sizeof(int) * c.ids.size());
        std::memcpy(m_connections, c.connections.data(), sizeof(int) * c.connections.size());
        ASSERT_EQ(connect_sort(), 0);
        EXPECT_EQ(std::vector<int>(m_connections, m_connections + m_connectsize), c.positions);
        EXPECT_EQ(m_connections_o, nullptr);
        std::free(m_ids);
        std::free(m_connections);
        m_ids = m_connections = nullptr;
    }
}

// Arrays longer than one piece arrive whole: a piece of 7 items stands in
// for 2^30 so that the cut shows on small arrays.
TEST(FilterComm, TransfersLongerThanOnePiece)
{
    const int64_t saved = filter_piece_items;
    filter_piece_items = 7;
    const int rank = worldRank(), size = worldSize();
    const int n = 100;
    std::vector<int> ints(n), sums(n), maxima(n);
    std::vector<int64_t> longs(n);
    std::vector<float> floats(n);
    std::vector<char> chars(n);
    for (int i = 0; i < n; i++) {
        ints[i] = rank == 0 ? i * 3 : -1;
        longs[i] = rank == 0 ? (int64_t(1) << 40) + i : -1;
        floats[i] = rank == 0 ? 0.5f * i : -1.0f;
        chars[i] = rank == 0 ? static_cast<char>(i) : 0;
        sums[i] = i + rank;
        maxima[i] = i == rank ? 1000 + i : i;
    }
    EXPECT_EQ(filter_bcast_ints(ints.data(), n, FILTER_COMM_WORLD), 0);
    EXPECT_EQ(filter_bcast_longs(longs.data(), n, FILTER_COMM_WORLD), 0);
    EXPECT_EQ(filter_bcast_floats(floats.data(), n, FILTER_COMM_WORLD), 0);
    EXPECT_EQ(filter_bcast_chars(chars.data(), n, FILTER_COMM_WORLD), 0);
    EXPECT_EQ(filter_allreduce_sum(sums.data(), n, FILTER_COMM_WORLD), 0);
    EXPECT_EQ(filter_allreduce_max(maxima.data(), n, FILTER_COMM_WORLD), 0);
    filter_piece_items = saved;
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(ints[i], i * 3) << i;
        ASSERT_EQ(longs[i], (int64_t(1) << 40) + i) << i;
        ASSERT_EQ(floats[i], 0.5f * i) << i;
        ASSERT_EQ(chars[i], static_cast<char>(i)) << i;
        ASSERT_EQ(sums[i], size * i + size * (size - 1) / 2) << i;
        ASSERT_EQ(maxima[i], i < size ? 1000 + i : i) << i;
    }
}

// A longer file of an earlier run leaves no bytes behind, and every rank's
// piece lands at its offset.
TEST(FilterSharedFile, CutsStaleTailAndWritesAtOffsets)
{
    const std::string dir = sharedScratch();
    ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);
    myrank = worldRank();
    const std::string path = dir + "/shared.dat";
    if (worldRank() == 0)
        testsupport::writeFile(path, std::string(100000, 'x'));
    MPI_Barrier(MPI_COMM_WORLD);
    FilterSharedFile* file = filter_file_open(path.c_str(), FILTER_COMM_WORLD);
    ASSERT_NE(file, nullptr);
    const int rank = worldRank(), size = worldSize();
    // Written from the last rank down, each a float and two ints.
    const float f = 1.5f * rank;
    const int pair[2] = {rank, -rank};
    EXPECT_EQ(filter_file_write_floats(file, 12 * int64_t(rank), &f, 1), 0);
    EXPECT_EQ(filter_file_write_ints(file, 12 * int64_t(rank) + 4, pair, 2), 0);
    EXPECT_EQ(filter_file_close(file), 0);
    MPI_Barrier(MPI_COMM_WORLD);
    const std::string bytes = testsupport::readFile(path);
    ASSERT_EQ(bytes.size(), 12u * size);
    for (int r = 0; r < size; r++) {
        float g;
        int p[2];
        std::memcpy(&g, bytes.data() + 12 * r, 4);
        std::memcpy(p, bytes.data() + 12 * r + 4, 8);
        EXPECT_EQ(g, 1.5f * r);
        EXPECT_EQ(p[0], r);
        EXPECT_EQ(p[1], -r);
    }
    // A path that cannot be a file fails on every rank, with the message.
    EXPECT_EQ(filter_file_open(dir.c_str(), FILTER_COMM_WORLD), nullptr);
    MPI_Barrier(MPI_COMM_WORLD);
    char rankFile[32];
    std::snprintf(rankFile, sizeof rankFile, "/err.%04d", rank);
    EXPECT_EQ(testsupport::readFile(dir + rankFile), " can not open " + dir + ".\n");
    ::unsetenv("FILTER_ERRFILE");
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank == 0)
        std::filesystem::remove_all(dir);
}

// A run of several conversions (the PLOT3D blocks) splits once: the end
// of one conversion keeps the communicators, the end of the run frees them.
TEST(FilterCommRun, SplitOncePerRun)
{
    int argc = 0;
    char** argv = nullptr;
    ASSERT_EQ(filter_run_start(&argc, &argv), 0);
    const int rank = worldRank(), size = worldSize();
    int n = 0, r = 0;
    ASSERT_FALSE(filter_comm_exists(FILTER_COMM_FILTER));
    ASSERT_EQ(filter_comm_split(FILTER_COMM_WORLD, rank % 2, rank, FILTER_COMM_FILTER, &n, &r), 0);
    EXPECT_EQ(n, (size + 1 - rank % 2) / 2);
    EXPECT_EQ(r, rank / 2);
    ASSERT_EQ(filter_comm_end(), 0);
    EXPECT_TRUE(filter_comm_exists(FILTER_COMM_FILTER));
    // The next conversion's split keeps the first.
    ASSERT_EQ(filter_comm_split(FILTER_COMM_WORLD, 0, rank, FILTER_COMM_FILTER, &n, &r), 0);
    EXPECT_EQ(n, (size + 1 - rank % 2) / 2);
    EXPECT_EQ(r, rank / 2);
    ASSERT_EQ(filter_run_end(), 0);
    EXPECT_FALSE(filter_comm_exists(FILTER_COMM_FILTER));
    // MPI stays up: main started it, and main ends it.
    int finalized = 1;
    MPI_Finalized(&finalized);
    EXPECT_EQ(finalized, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    if (argc > 1 && (std::string(argv[1]) == "--fatal" || std::string(argv[1]) == "--io-fatal")) {
        // Rank 1 reports; the others wait in a barrier that only the abort
        // of the whole job ends.
        myrank = worldRank();
        if (worldRank() == 1 && std::string(argv[1]) == "--fatal")
            filter_fatal("a report after MPI started", __LINE__, __FILE__);
        if (worldRank() == 1)
            filter_io_fatal("a report after MPI started", __LINE__, __FILE__);
        MPI_Barrier(MPI_COMM_WORLD);
        MPI_Finalize();
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    const int failed = testsupport::runAllTestsOnEveryRank();
    MPI_Finalize();
    return failed;
}
