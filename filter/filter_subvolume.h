// The division of the model into sub-volumes: the octree, each element's
// leaf, the sub-volumes' element, node and connection lists and counts, and
// the buffers one sub-volume is written from. Per-sub-volume counts are
// 32-bit unsigned.
#ifndef DRAVO_FILTER_SUBVOLUME_H
#define DRAVO_FILTER_SUBVOLUME_H

#include <cstdint>

/// One node of the sub-volume octree: maximum corner first.
struct OctreeNode {
    float max[3];
    float min[3];
    char dump;
    int nchild;
    int child[8];
    int parent;
};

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

#endif
