// The filter's division and writing per element: a hexahedral model with
// shuffled node ids is renumbered, divided into 8^n_layer sub-volumes and
// written with one step (file types 1 and 2). Side by side: 1 M and 4 M
// elements, n_layer 2 and 5, and one step's values against one write() of
// the same bytes.
#include "filter/filter_distribute.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_renumber.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"
#include "filter/filter_write.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// The static is set up once, on the first call, so all runs share one directory. The log and error
// paths are set in the environment at that moment; load() calls this before divide() and write()
// run.
std::string scratch()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "filter_bench_XXXXXX").string();
        // mkdtemp() replaces the X characters in place, so it needs the string's own writable
        // buffer.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        ::setenv("FILTER_LOGFILE", (pattern + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (pattern + "/err").c_str(), 1);
        return pattern;
    }();
    return dir;
}

template <typename T>
T* allocate(int64_t n)
{
    // The memory is zeroed. A count of 0 still asks for one element, since calloc() may return
    // null for an empty request.
    return static_cast<T*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

// a^3 hexahedra on an (a+1)^3 lattice with shuffled node ids; the
// connections name the ids.
struct Model {
    // Three floats per node, in storage order.
    std::vector<float> coords;
    // ids[p] is the id of the node stored at position p.
    std::vector<int> ids;
    // Eight node ids per element, not positions.
    std::vector<int> connections;
    int64_t nodes = 0;
    int64_t elements = 0;
};

// Builds the mesh for edge a, or returns the cached one. The cache holds a single mesh, so a call
// with another edge ends the life of the reference returned before.
const Model& model(int a)
{
    static std::vector<std::pair<int, Model>> cache;
    for (auto& entry : cache)
        if (entry.first == a)
            return entry.second;
    cache.clear();
    cache.emplace_back(a, Model());
    Model& m = cache.back().second;
    const int64_t s = a + 1;
    m.nodes = s * s * s;
    // Widened before multiplying. An edge of 100 gives 1,000,000 elements and 1,030,301 nodes; 159
    // gives 4,019,679 and 4,096,000.
    m.elements = int64_t(a) * a * a;
    // The fixed seed gives the same permutation whenever a mesh of this size is rebuilt.
    std::mt19937 rng(5);
    // Nodes in lattice order, as a simulation writes them; their ids are a
    // random permutation, so the renumbering has real work to do.
    std::vector<int> position(static_cast<size_t>(m.nodes));  // lattice node -> position
    // The identity: lattice node n is stored at position n. Coordinates and connections both go
    // through this table, so they stay consistent if it changes.
    std::iota(position.begin(), position.end(), 0);
    std::vector<int> id(static_cast<size_t>(m.nodes));  // position -> id
    // Ids start at 1, not 0, before they are shuffled.
    std::iota(id.begin(), id.end(), 1);
    std::shuffle(id.begin(), id.end(), rng);
    m.coords.resize(3 * static_cast<size_t>(m.nodes));
    m.ids = id;
    for (int64_t k = 0, n = 0; k < s; k++)
        for (int64_t j = 0; j < s; j++)
            for (int64_t i = 0; i < s; i++, n++) {
                // n counts with i fastest, then j, then k, the same numbering from which the
                // connections below are computed.
                float* c = &m.coords[3 * static_cast<size_t>(position[n])];
                c[0] = float(i);
                c[1] = float(j);
                c[2] = float(k);
            }
    m.connections.reserve(8 * static_cast<size_t>(m.elements));
    for (int64_t k = 0; k < a; k++)
        for (int64_t j = 0; j < a; j++)
            for (int64_t i = 0; i < a; i++) {
                // Lattice number of the element's lowest corner. The eight corners go round the
                // lower face, then round the upper one. With a = 100, s is 101, and the element at
                // i = 1, j = k = 0 takes 1, 2, 103, 102, 10202, 10203, 10304, 10303.
                const int64_t f = k * s * s + j * s + i;
                for (int64_t n : {f, f + 1, f + s + 1, f + s, f + s * s, f + s * s + 1,
                                  f + s * s + s + 1, f + s * s + s})
                    m.connections.push_back(id[static_cast<size_t>(position[n])]);
            }
    return m;
}

// Refills the filter's global state from the mesh. The arrays are copies, so the division can
// renumber them while the cached mesh stays as it was for the next iteration.
void load(const Model& m)
{
    initialize_memory();
    initialize_value();
    // Parameters not set below are zero, whatever an earlier run left in them.
    std::memset(&Fparam, 0, sizeof Fparam);
    std::snprintf(Fparam.out_dir, sizeof Fparam.out_dir, "%s", scratch().c_str());
    std::snprintf(Fparam.out_prefix, sizeof Fparam.out_prefix, "b");
    Fparam.component = -1;
    m_nnodes = m.nodes;
    m_nelements = m.elements;
    m_connectsize = 8 * m.elements;
    m_elemcoms = 8;
    m_element_type = 7;
    m_coords = allocate<float>(3 * m.nodes);
    std::memcpy(m_coords, m.coords.data(), m.coords.size() * sizeof(float));
    m_ids = allocate<int>(m.nodes);
    std::memcpy(m_ids, m.ids.data(), m.ids.size() * sizeof(int));
    m_connections = allocate<int>(m_connectsize);
    std::memcpy(m_connections, m.connections.data(), m.connections.size() * sizeof(int));
    m_elemtypes = allocate<unsigned char>(m.elements);
    std::memset(m_elemtypes, 7, static_cast<size_t>(m.elements));
    m_ncomponents = 1;
    m_nkinds = 1;
    m_nsteps = 1;
    m_veclens = allocate<int>(1);
    m_veclens[0] = 1;
    m_values = allocate<float>(m.nodes);
    // The value is the node's position. Positions stay below 2^24, so each converts to float
    // exactly.
    for (int64_t n = 0; n < m.nodes; n++)
        m_values[n] = float(n);
    m_value_min = allocate<float>(1);
    m_value_max = allocate<float>(1);
    // The lattice starts at 0 and has unit spacing, so the box ends at the edge length, the cube
    // root of the element count: 1,000,000 elements give 100. divide() hands this box to the
    // octree.
    for (int a = 0; a < 3; a++) {
        min[a] = 0;
        max[a] = float(std::cbrt(double(m.elements)));
    }
}

// Renumbering, octree, distribution and the node lists of every sub-volume.
std::vector<int64_t> divide(int layers)
{
    // Renumbering comes first, as the steps below work on the renumbered connections.
    if (connect_sort() != 0 || check_connections() != 0)
        std::abort();
    Fparam.n_layer = layers;
    // 8^layers: 2 layers give 64 sub-volumes, 5 give 32768.
    m_nvolumes = 1 << (3 * layers);
    if (create_tree_struct(layers, &m_tree_node_no, &m_tree, min, max) != 0)
        std::abort();
    m_octree = allocate<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate<unsigned int>(m_nvolumes);
    m_nodes_per_subvolume = allocate<unsigned int>(m_nvolumes);
    m_conns_per_subvolume = allocate<unsigned int>(m_nvolumes);
    if (distribution_unstructure() != 0)
        std::abort();
    m_nodeflag = allocate<unsigned char>(m_nnodes);
    m_nodes_trans = allocate<int>(m_nnodes);
    // Length of the two node lists below. It is passed by address to count_in_subvolume(), so it
    // must not be taken as fixed after the loop. The division is done first: 1,030,301 nodes give
    // 64393 * 2 = 128786.
    prov_len = m_nnodes / 16 * 2;
    m_subvolume_nodes = allocate<int>(prov_len);
    m_subvolume_trans = allocate<int>(prov_len);
    m_subvolume_elems = allocate<int>(m_nelements);
    std::vector<int64_t> offsets;
    int64_t node_offset = 0, element_offset = 0;
    for (int v = 0; v < m_nvolumes; v++) {
        int64_t e = 0, n = 0, c = 0;
        // The sub-volumes are addressed as the last m_nvolumes nodes of the tree. In a full
        // two-layer octree of 1 + 8 + 64 = 73 nodes, v = 0 is node 9.
        if (count_in_subvolume(static_cast<int>(m_tree_node_no - m_nvolumes + v), &e, &n, &c, &prov_len,
                               node_offset, element_offset) != 0)
            std::abort();
        m_elems_per_subvolume[v] = unsigned(e);
        m_nodes_per_subvolume[v] = unsigned(n);
        m_conns_per_subvolume[v] = unsigned(c);
        // Stored before this sub-volume's own count is added, so the entry is the number of nodes
        // ahead of it: counts of 10, 12 and 9 give 0, 10 and 22.
        offsets.push_back(node_offset);
        node_offset += n;
        element_offset += e;
    }
    // The inner arrays go before the table that holds their pointers.
    for (int v = 0; v < m_nvolumes; v++)
        std::free(m_element_array[v]);
    std::free(m_element_array);
    m_element_array = nullptr;
    return offsets;
}

// Expects the state left by divide() and the offsets it returned.
void write(int file_type, const std::vector<int64_t>& offsets)
{
    Fparam.file_type = static_cast<signed char>(file_type);
    if (file_type == 1) {
        Fparam.out_num = 8;
        // Fills the ranges m_vol_sta and m_vol_end, which the loops below read.
        if (set_group_ranges() != 0)
            std::abort();
        int64_t node_offset = 0, element_offset = 0;
        for (int g = 0; g < 8; g++) {
            if (write_group_geom(g, node_offset, element_offset) != 0)
                std::abort();
            // The range includes its last sub-volume. The offsets move on only after the group's
            // geometry is written, so they count what lies in earlier groups.
            for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++) {
                node_offset += m_nodes_per_subvolume[v];
                element_offset += m_elems_per_subvolume[v];
            }
        }
        // A second pass, after the geometry of all groups; the start of each group's values is
        // looked up by its first sub-volume.
        for (int g = 0; g < 8; g++)
            if (write_group_values(g, offsets[m_vol_sta[g]]) != 0)
                std::abort();
    } else {
        if (write_timestep_geom() != 0 || write_timestep_value(0) != 0)
            std::abort();
    }
    if (write_pfi(min, max) != 0 || write_pfi_value() != 0)
        std::abort();
}

// args: lattice edge, n_layer, file type.
void BM_DivideAndWrite(benchmark::State& state)
{
    const Model& m = model(int(state.range(0)));
    for (auto _ : state) {
        // Copying the mesh into the globals is set-up and is kept out of the time.
        state.PauseTiming();
        load(m);
        state.ResumeTiming();
        const std::vector<int64_t> offsets = divide(int(state.range(1)));
        write(int(state.range(2)), offsets);
    }
    // The rate is elements per second; inverting it gives seconds per element. Three iterations
    // over 1,000,000 elements in 6 s show as 2 microseconds.
    state.counters["s_per_element"] = benchmark::Counter(
        double(m.elements) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["elements"] = double(m.elements);
}
BENCHMARK(BM_DivideAndWrite)
    ->ArgNames({"edge", "n_layer", "file_type"})
    ->Args({100, 2, 1})
    ->Args({159, 2, 1})
    ->Args({100, 5, 1})
    ->Args({100, 2, 2})
    ->Args({159, 2, 2})
    ->Args({100, 5, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One step's value file (file type 2) against one write() of its bytes.
void BM_StepValues(benchmark::State& state)
{
    const Model& m = model(int(state.range(0)));
    load(m);
    Fparam.file_type = 2;
    // Divided once, before the loop, so the figure holds the value file alone.
    const std::vector<int64_t> offsets = divide(int(state.range(1)));
    set_accumulate();
    for (auto _ : state)
        if (write_timestep_value(0) != 0)
            std::abort();
    // One 4-byte float per node of each sub-volume; a node listed in several sub-volumes counts in
    // each.
    int64_t bytes = 0;
    for (int v = 0; v < m_nvolumes; v++)
        bytes += 4 * int64_t(m_nodes_per_subvolume[v]);
    state.SetBytesProcessed(bytes * int64_t(state.iterations()));
}
BENCHMARK(BM_StepValues)->ArgNames({"edge", "n_layer"})->Args({100, 2})->Args({100, 5})->Unit(benchmark::kMillisecond);

void BM_OneWriteOfAStep(benchmark::State& state)
{
    const Model& m = model(int(state.range(0)));
    load(m);
    // Run for the node counts per sub-volume, which give the byte count; the offsets are not
    // needed.
    divide(int(state.range(1)));
    int64_t bytes = 0;
    for (int v = 0; v < m_nvolumes; v++)
        bytes += 4 * int64_t(m_nodes_per_subvolume[v]);
    // Filling the buffer touches its pages before timing starts.
    std::vector<char> data(static_cast<size_t>(bytes), 1);
    const std::string path = scratch() + "/raw.dat";
    for (auto _ : state) {
        // Opening, truncating and closing are timed along with the write. A partial write counts
        // as a failure and is not continued.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()) || ::close(fd) != 0)
            std::abort();
    }
    state.SetBytesProcessed(bytes * int64_t(state.iterations()));
}
BENCHMARK(BM_OneWriteOfAStep)->ArgNames({"edge", "n_layer"})->Args({100, 2})->Args({100, 5})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
