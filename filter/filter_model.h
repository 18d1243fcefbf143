// The filter's model: the parameter record `Fparam`, the process-wide model
// globals that the input readers fill and the octree, distribution and
// writers read, the byte-order helpers and the element-size table.
//
// Every array below is allocated with malloc/calloc/realloc and released
// with free() by `initialize_memory`; counts of nodes, elements and
// connections are 64-bit, per-sub-volume counts 32-bit unsigned. Node numbers
// inside `m_connections`, `m_conn_top_node` and `m_elem_in_node_array` are
// 1-based; every other index is 0-based. Kind k of node n is
// `m_values`[n * m_nkinds + k]; per-step tables hold row (step - start_step).
#ifndef DRAVO_FILTER_MODEL_H
#define DRAVO_FILTER_MODEL_H

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Parameter record

/// One file of the AVS field step-file table.
struct StepFile {
    char fname[512];
    char ftype[16];  ///< "byte", "short", "integer", "float" or "double"
    int skip;
    int offset;
    int64_t stride;
    signed char close;
};

/// The files of one time step: `nspace` coordinate and `veclen` value files.
struct StepFileInfo {
    StepFile* coord;
    StepFile* value;
};

/// The filter's settings, read from the parameter file by `read_param_file`.
struct FilterParam {
    char in_dir[512];
    char in_prefix[512];
    char in_suffix[512];
    char out_dir[512];
    char out_prefix[512];
    char out_suffix[512];
    char field_file[512];
    char geom_file[512];
    char format[512];  ///< one int conversion: pass the step as an int
    char ucd_inp[512];
    char tmp_dir[512];
    int64_t start_step;
    int64_t end_step;
    int64_t n_layer;
    int64_t elem_ave;
    int64_t component;
    int64_t out_num;
    signed char file_type;
    int64_t nstep;
    int64_t ndim;
    int64_t dim1;
    int64_t dim2;
    int64_t dim3;
    int64_t nspace;
    int64_t veclen;
    char data[16];
    char field[16];
    char coordfile[3][512];
    char coordtype[3][512];
    int64_t coordskip[3];
    int64_t coordstride[3];
    char valuefile[512];
    char valuetype[512];
    int64_t valueskip;
    signed char avsucd;
    signed char struct_grid;
    signed char n_layer_given;
    signed char nodesearch;
    signed char headfoot;
    signed char mult_element_type;
    signed char temp_delete;
    int mpi_volume_div;
    int mpi_step_div;
    signed char mpi_div;
    int64_t blocksize;
    float min_ext[3];
    float max_ext[3];
    StepFileInfo* stepf;
    int input_format;  ///< 0 UCD/FLD, 2 STL text, 3 STL binary, 4 PLOT3D, 5 VTK
    char plot3d_config_file[512];
};

extern FilterParam Fparam;

// ---------------------------------------------------------------------------
// Octree

/// One node of the sub-volume octree: maximum corner first.
struct OctreeNode {
    float max[3];
    float min[3];
    char dump;
    int nchild;
    int child[8];
    int parent;
};

// ---------------------------------------------------------------------------
// Model counts and scalars

extern int64_t m_nnodes;
extern int64_t m_nelements;
extern int64_t m_connectsize;
extern int m_elemcoms;
extern unsigned char m_element_type;
extern int m_types[16];
extern int m_ncomponents;
extern int m_nnodecomponents;
extern int m_nelemcomponents;
extern int m_nkinds;
extern int m_nnodekinds;
extern int m_nelemkinds;
extern int m_nsteps;
extern int m_stepn;
extern float m_stept;
extern float min[3];
extern float max[3];
extern char m_title[70];
extern int m_desctype;
extern int m_datatype;
extern unsigned char m_headfoot;
extern int64_t m_filesize;
extern unsigned char m_ucdbin;
extern unsigned char m_multi_element;
extern unsigned char m_cycle_type;
extern FILE* m_ucd_ascii_fp;
extern int pre_step;

// Counters of the element-type separation.
extern int m_component_id;
extern int m_nvalues_per_node;
extern int m_ncomponents_per_node;

// ---------------------------------------------------------------------------
// Model arrays

extern float* m_coords;            ///< 3 * m_nnodes
extern int* m_ids;                 ///< m_nnodes
extern int* m_connections;         ///< m_connectsize, 1-based node numbers
extern int* m_connections_o;       ///< input connections while renumbering
extern unsigned char* m_elemtypes; ///< m_nelements, type codes 0..14
extern int* m_elementids;
extern int* m_materials;
extern const int* m_elementsize;   ///< nodes per type code, or null
extern int* m_conn_top_node;       ///< structured grids: first node, 1-based
extern int64_t* m_conn_offsets;    ///< mixed types: first connection per element
extern int* m_veclens;             ///< m_ncomponents
extern char** pm_names;            ///< m_ncomponents fields of 16 bytes
extern char** pm_units;
extern int* m_nullflags;           ///< m_nkinds
extern float* m_nulldatas;
extern float* m_values;            ///< m_nnodes * m_nkinds
extern float* m_value_min;         ///< m_nsteps * m_nkinds
extern float* m_value_max;
extern int* mt_nullflag;
extern float* mt_nulldata;
extern int* m_elem_in_node;        ///< m_nnodes
extern int* m_elem_in_node_addr;   ///< m_nnodes
extern int* m_elem_in_node_array;  ///< m_connectsize, 1-based elements
extern FILE** m_geom_fp;           ///< 3 open coordinate files
extern FILE** m_value_fp;          ///< m_nkinds open value files

// ---------------------------------------------------------------------------
// Sub-volume division state

extern int m_nvolumes;
extern OctreeNode* m_tree;
extern int64_t m_tree_node_no;
extern int* m_octree;              ///< per node: leaf node index, 0 unknown
extern int* m_subvolume_num;       ///< per element: leaf node index
extern int** m_element_array;      ///< per sub-volume: its elements
extern unsigned int* m_elems_per_subvolume;
extern unsigned int* m_nodes_per_subvolume;
extern unsigned int* m_conns_per_subvolume;
extern int64_t* m_elems_accumulate; ///< exclusive prefix sums of the counts
extern int64_t* m_nodes_accumulate;
extern int64_t* m_conns_accumulate;
extern unsigned char* m_nodeflag;
extern int* m_nodes_trans;         ///< node -> local number (1-based)
extern int* m_subvolume_nodes;     ///< per sub-volume segment: model nodes
extern int* m_subvolume_trans;     ///< per segment: local numbers from 1
extern int* m_subvolume_elems;     ///< per sub-volume segment: elements
extern int64_t prov_len;
extern int64_t prov_len_e;
extern float* m_subvolume_coord;
extern int* m_subvolume_connect;
extern float* m_subvolume_value;
extern int* m_vol_sta;             ///< file type 1: first sub-volume of a group
extern int* m_vol_end;             ///< file type 1: last sub-volume (inclusive)

// ---------------------------------------------------------------------------
// Process and communicator globals (ranks 0 and sizes 1 in one process)

extern int numpe, mype;
extern int numpe_f, mype_f;
extern int numpe_s, mype_s;
extern int numpe_v, mype_v;
extern int mpidiv_s, mpidiv_v;
extern int m_mpi_comm;  ///< communicator of the model broadcasts (filter_comm.h)
extern int myrank;      ///< rank in the log file names

// ---------------------------------------------------------------------------
// Other shared globals

extern signed char ENDIAN;  ///< 0 little-endian host, 1 big-endian
extern char filename[512];
extern char buff[512];
extern int current_block;
extern int number_of_blocks;
extern int64_t* offset_values;
extern const int m_elementtypeno[15];
extern const int ucd_elementsize[15];

/// Array loops shorter than this run on one thread: a parallel region costs
/// more than it saves on a small sub-volume.
constexpr int64_t kParallelMin = 262144;

/// Calls f(i) for i in [begin, end): an OpenMP loop with a static split when
/// the range is long, a plain loop otherwise.
template <typename F>
void for_each_index(int64_t begin, int64_t end, F&& f)
{
    if (end - begin > kParallelMin) {
#pragma omp parallel for schedule(static)
        for (int64_t i = begin; i < end; i++)
            f(i);
    } else {
        for (int64_t i = begin; i < end; i++)
            f(i);
    }
}

/// The threads for work over `items` items: one below `kParallelMin`, else
/// the OpenMP maximum.
int threads_for(int64_t items);

/// Part `part` of [0, n) cut into `parts` consecutive parts of nearly equal
/// length, as [*begin, *end).
inline void part_of(int64_t n, int parts, int part, int64_t* begin, int64_t* end)
{
    *begin = n * part / parts;
    *end = n * (part + 1) / parts;
}

/// Asks the cache for the connections of elements ahead of their use: the
/// loops over a sub-volume's elements, scattered over the model, read them
/// at random. Made at the start of a loop, so that the compiler keeps the
/// prefetches.
class ElementPrefetch {
public:
    ElementPrefetch()
    {
        if (Fparam.struct_grid)
            set(m_conn_top_node, sizeof(int));
        else if (Fparam.mult_element_type)
            set(m_conn_offsets, sizeof(int64_t));
        else
            set(m_connections, sizeof(int) * static_cast<int64_t>(m_elemcoms > 0 ? m_elemcoms : 1));
    }
    void operator()(int64_t e) const
    {
        const char* at = m_base + e * m_stride;
        __builtin_prefetch(at);
        __builtin_prefetch(at + m_last);
    }

private:
    void set(const void* array, int64_t stride)
    {
        static const char none = 0;
        m_base = array != nullptr ? static_cast<const char*>(array) : &none;
        m_stride = array != nullptr ? stride : 0;
        m_last = m_stride > 0 ? m_stride - 1 : 0;
    }
    const char* m_base = nullptr;
    int64_t m_stride = 0;
    int64_t m_last = 0;
};

// ---------------------------------------------------------------------------
// Functions

/// 1 on a big-endian host, 0 on a little-endian one.
int check_endian();

/// Zeroes the model counters and nulls every pointer `initialize_memory`
/// frees; keeps `m_types`, `m_nvolumes`, `m_nsteps`, the groups and `Fparam`.
void initialize_value();
/// Closes the files still open in `m_geom_fp`/`m_value_fp` and frees every
/// model array. The pointers keep their values: call `initialize_value` next.
int initialize_memory();

/// Refuses a model whose node, element or connection count, or whose value
/// array, exceeds what the 32-bit fields of the output files hold; 0 or 255.
int check_model_limits();
/// Checks that every connection entry names a node 1..m_nnodes; 0 or 255.
int check_connections();

#endif
