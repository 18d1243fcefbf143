// Definitions of the filter's model globals, the byte-order helpers and the
// release of one conversion's model.
#include "filter/filter_model.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include <omp.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

FilterParam Fparam;

// These globals have static storage and start at zero or null unless a value is given, so
// initialize_memory finds nothing to release before a first model is read.
int64_t m_nnodes;
int64_t m_nelements;
int64_t m_connectsize;
int m_elemcoms;
unsigned char m_element_type;
int m_types[16];
int m_ncomponents;
int m_nnodecomponents;
int m_nelemcomponents;
int m_nkinds;
int m_nnodekinds;
int m_nelemkinds;
int m_nsteps;
int m_stepn;
float m_stept;
float min[3];
float max[3];
char m_title[70];
int m_desctype;
int m_datatype;
unsigned char m_headfoot;
int64_t m_filesize;
unsigned char m_ucdbin;
unsigned char m_multi_element;
unsigned char m_cycle_type;
FILE* m_ucd_ascii_fp;
int pre_step = -1;
int m_component_id;
int m_nvalues_per_node;
int m_ncomponents_per_node;

float* m_coords;
int* m_ids;
int* m_connections;
int* m_connections_o;
unsigned char* m_elemtypes;
int* m_elementids;
int* m_materials;
// Borrowed pointer to a constant table such as ucd_elementsize. It must not be freed, and
// initialize_value leaves it alone, so the choice made by filter_input_choose outlasts a reset.
const int* m_elementsize;
int* m_conn_top_node;
int64_t* m_conn_offsets;
int* m_veclens;
char** pm_names;
char** pm_units;
int* m_nullflags;
float* m_nulldatas;
float* m_values;
float* m_value_min;
float* m_value_max;
int* mt_nullflag;
float* mt_nulldata;
int* m_elem_in_node;
int* m_elem_in_node_addr;
int* m_elem_in_node_array;
FILE** m_geom_fp;
FILE** m_value_fp;

// Also the length initialize_memory assumes for m_element_array, so it must not change while that
// table exists.
int m_nvolumes = 1;
OctreeNode* m_tree;
int64_t m_tree_node_no;
int* m_octree;
int* m_subvolume_num;
int** m_element_array;
unsigned int* m_elems_per_subvolume;
unsigned int* m_nodes_per_subvolume;
unsigned int* m_conns_per_subvolume;
int64_t* m_elems_accumulate;
int64_t* m_nodes_accumulate;
int64_t* m_conns_accumulate;
unsigned char* m_nodeflag;
int* m_nodes_trans;
int* m_subvolume_nodes;
int* m_subvolume_trans;
int* m_subvolume_elems;
int64_t prov_len;
int64_t prov_len_e;
float* m_subvolume_coord;
int* m_subvolume_connect;
float* m_subvolume_value;
int* m_vol_sta;
int* m_vol_end;

// The defaults describe a run of one process: every count is 1 and every rank 0.
int numpe = 1, mype = 0;
int numpe_f = 1, mype_f = 0;
int numpe_s = 1, mype_s = 0;
int numpe_v = 1, mype_v = 0;
int mpidiv_s = 1, mpidiv_v = 1;
int m_mpi_comm = 0;
// Forms the suffix of the log and error file names; 0 gives ".0000".
int myrank = 0;

signed char ENDIAN;
char filename[512];
char buff[512];
int current_block;
int number_of_blocks;
int64_t* offset_values;
const int m_elementtypeno[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// Indexed by element type code: code 7 has 8 nodes, code 14 has 20.
const int ucd_elementsize[15] = {1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20};

// Looks at the last byte of the integer 1 as it lies in memory. Little-endian stores 01 00 00 00,
// so bytes[3] is 0 and the result is 0; big-endian stores 00 00 00 01 and gives 1.
int check_endian()
{
    const int one = 1;
    unsigned char bytes[4];
    std::memcpy(bytes, &one, 4);
    return bytes[3] != 0 ? 1 : 0;
}

// Only forgets the model and releases nothing, so arrays still held must go through
// initialize_memory first. The reverse order would leak them and also clear m_nkinds and
// m_ncomponents, which the release needs as table lengths.
void initialize_value()
{
    m_tree_node_no = 0;
    m_stepn = 0;
    m_stept = 0;
    m_nnodes = 0;
    m_nelements = 0;
    m_connectsize = 0;
    m_nnodekinds = 0;
    m_nelemkinds = 0;
    m_nkinds = 0;
    m_nnodecomponents = 0;
    m_nelemcomponents = 0;
    m_ncomponents = 0;
    m_elemcoms = 0;
    m_desctype = 0;
    m_datatype = 0;
    m_headfoot = 0;
    m_filesize = 0;
    m_component_id = 0;
    m_nvalues_per_node = 0;
    m_ncomponents_per_node = 0;
    prov_len = 0;
    prov_len_e = 0;

    // Null is what makes a later initialize_memory skip a table that the next model never
    // allocates.
    m_geom_fp = nullptr;
    m_value_fp = nullptr;
    m_octree = nullptr;
    m_tree = nullptr;
    m_ids = nullptr;
    m_coords = nullptr;
    m_connections = nullptr;
    m_connections_o = nullptr;
    m_conn_top_node = nullptr;
    m_conn_offsets = nullptr;
    m_materials = nullptr;
    m_elemtypes = nullptr;
    m_values = nullptr;
    mt_nullflag = nullptr;
    mt_nulldata = nullptr;
    m_value_max = nullptr;
    m_value_min = nullptr;
    m_veclens = nullptr;
    m_nullflags = nullptr;
    m_nulldatas = nullptr;
    m_subvolume_num = nullptr;
    m_element_array = nullptr;
    m_nodeflag = nullptr;
    m_nodes_trans = nullptr;
    m_elems_per_subvolume = nullptr;
    m_nodes_per_subvolume = nullptr;
    m_conns_per_subvolume = nullptr;
    m_elems_accumulate = nullptr;
    m_nodes_accumulate = nullptr;
    m_conns_accumulate = nullptr;
    m_elementids = nullptr;
    m_subvolume_nodes = nullptr;
    m_elem_in_node = nullptr;
    m_elem_in_node_addr = nullptr;
    m_elem_in_node_array = nullptr;
    pm_units = nullptr;
    pm_names = nullptr;
    m_subvolume_coord = nullptr;
    m_subvolume_connect = nullptr;
    m_subvolume_trans = nullptr;
    m_subvolume_elems = nullptr;
}

namespace {

// Closes the open files of a handle table before the table itself goes.
void close_files(FILE** files, int count)
{
    for (int i = 0; i < count; i++) {
        // Entries that were never opened, or are closed already, are null and must be skipped,
        // since fclose does not accept null.
        if (files[i] != nullptr) {
            std::fclose(files[i]);
            files[i] = nullptr;
        }
    }
}

// Each string is an allocation of its own, so the strings go before the table that holds their
// addresses. The count must be the one the table was made with; null entries are harmless to free.
void free_names(char** names, int count)
{
    for (int i = 0; i < count; i++)
        std::free(names[i]);
    std::free(names);
}

}  // namespace

// Releases the model but leaves the global pointers as they were, now dangling. initialize_value
// has to follow before the globals are used again, since a second call without it would free the
// same blocks twice.
int initialize_memory()
{
    if (m_geom_fp != nullptr) {
        close_files(m_geom_fp, 3);
        std::free(m_geom_fp);
    }
    if (m_value_fp != nullptr) {
        // m_nkinds must still be the number of value files in the table, so it may not be reset
        // before this point.
        close_files(m_value_fp, m_nkinds);
        std::free(m_value_fp);
    }
    std::free(m_octree);
    std::free(m_tree);
    std::free(m_ids);
    std::free(m_coords);
    std::free(m_connections);
    std::free(m_connections_o);
    std::free(m_conn_top_node);
    std::free(m_conn_offsets);
    std::free(m_materials);
    std::free(m_elemtypes);
    std::free(m_values);
    std::free(mt_nullflag);
    std::free(mt_nulldata);
    std::free(m_value_max);
    std::free(m_value_min);
    std::free(m_veclens);
    std::free(m_nullflags);
    std::free(m_nulldatas);
    std::free(m_subvolume_num);
    // The element lists normally go right after counting; a conversion that
    // stopped before that leaves them here.
    if (m_element_array != nullptr) {
        // Lists not yet allocated must be null here, which free ignores.
        for (int v = 0; v < m_nvolumes; v++)
            std::free(m_element_array[v]);
        std::free(m_element_array);
    }
    std::free(m_nodeflag);
    std::free(m_nodes_trans);
    std::free(m_elems_per_subvolume);
    std::free(m_nodes_per_subvolume);
    std::free(m_conns_per_subvolume);
    std::free(m_elems_accumulate);
    std::free(m_nodes_accumulate);
    std::free(m_conns_accumulate);
    std::free(m_elementids);
    std::free(m_subvolume_nodes);
    std::free(m_elem_in_node);
    std::free(m_elem_in_node_addr);
    std::free(m_elem_in_node_array);
    if (pm_units != nullptr)
        free_names(pm_units, m_ncomponents);
    if (pm_names != nullptr)
        free_names(pm_names, m_ncomponents);
    std::free(m_subvolume_coord);
    std::free(m_subvolume_connect);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    return 0;
}

// Stops at the first count outside 0 to INT_MAX; INT_MAX itself passes. The product matters on its
// own: 300,000,000 nodes with 8 kinds fit singly, but their 2,400,000,000 values exceed
// 2,147,483,647 and the model is refused.
int check_model_limits()
{
    struct Count {
        const char* name;
        int64_t value;
    };
    // The product is formed in 64 bits, so it can pass INT_MAX without wrapping. A model with no
    // kinds is counted as having one.
    const Count counts[] = {
        {"m_nnodes", m_nnodes},
        {"m_nelements", m_nelements},
        {"m_connectsize", m_connectsize},
        {"m_nnodes * m_nkinds", m_nnodes * static_cast<int64_t>(m_nkinds < 1 ? 1 : m_nkinds)},
    };
    for (const Count& c : counts) {
        if (c.value < 0 || c.value > INT_MAX) {
            filter_log(0, "%s %lld exceeds the limit %d.\n", c.name,
                       static_cast<long long>(c.value), INT_MAX);
            return 255;
        }
    }
    return 0;
}

// Gives the thread count for a num_threads clause: up to and including kParallelMin items the loop
// stays on one thread, above it the OpenMP maximum is used.
int threads_for(int64_t items)
{
    return items > kParallelMin ? omp_get_max_threads() : 1;
}

int check_connections()
{
    // The first entry out of range is the one reported, whatever the threads.
    const int64_t count = m_connectsize, nodes = m_nnodes;
    const int* connections = m_connections;
    // Stands for "none found". No index of the loop can reach it, and any real index is smaller,
    // so it loses every minimum.
    int64_t first_bad = INT64_MAX;
#pragma omp parallel for schedule(static) num_threads(threads_for(count)) reduction(min : first_bad)
    for (int64_t i = 0; i < count; i++) {
        const int node = connections[i];
        // Each thread keeps the lowest bad index of its own share and the reduction takes the
        // smallest of these: with bad entries at 40 and 900 the result is 40. For 8 nodes the
        // numbers 1 to 8 pass, while 0 and 9 are refused.
        if ((node < 1 || node > nodes) && i < first_bad)
            first_bad = i;
    }
    if (first_bad != INT64_MAX) {
        // The position printed counts from 0, the node number from 1.
        filter_log(0, "connection %lld names node %d outside 1 to %lld.\n",
                   static_cast<long long>(first_bad), connections[first_bad], static_cast<long long>(nodes));
        return 255;
    }
    return 0;
}
