// The model the input readers fill and the distribution and writers read:
// its counts, scalars and arrays, the element-size tables and the checks of
// a model read.
//
// Every array is allocated with malloc/calloc/realloc and released with
// free() by `initialize_memory`; counts of nodes, elements and connections
// are 64-bit. Node numbers inside `m_connections`, `m_conn_top_node` and
// `m_elem_in_node_array` are 1-based; every other index is 0-based. Kind k
// of node n is `m_values`[n * m_nkinds + k]; per-step tables hold row
// (step - start_step).
#ifndef DRAVO_FILTER_MESH_H
#define DRAVO_FILTER_MESH_H

#include "filter/filter_param.h"

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Counts and scalars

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
// Arrays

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
// Scratch names and the block being read

extern char filename[512];
extern char buff[512];
extern int current_block;
extern int number_of_blocks;
extern int64_t* offset_values;
extern const int m_elementtypeno[15];
extern const int ucd_elementsize[15];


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

/// Refuses a model whose node, element or connection count, or whose value
/// array, exceeds what the 32-bit fields of the output files hold; 0 or 255.
int check_model_limits();
/// Checks that every connection entry names a node 1..m_nnodes; 0 or 255.
int check_connections();

#endif
