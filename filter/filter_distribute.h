// Assigning every element to the sub-volume of its first node, collecting
// each sub-volume's distinct nodes with local numbers, and the node-to-element
// incidence the readers use to carry element values to the nodes.
//
// The connection lists must have passed `check_connections` (entries in
// 1..m_nnodes) before any function here reads them.
#ifndef DRAVO_FILTER_DISTRIBUTE_H
#define DRAVO_FILTER_DISTRIBUTE_H

#include <cstdint>
#include <vector>

/// Structured-grid defaults: with `avsucd` every element hexahedral of
/// material 1; every component of vector length `veclen`, no null value,
/// named "VARIABLES" and "variables" (blank-padded to 16). 0.
int set_etc();
/// The component part of `set_etc` alone. 0.
int set_component_defaults();

/// Distribute the cells of a three- / two-dimensional structured grid into
/// `m_element_array` by their first node (stored in `m_conn_top_node`).
/// 0, or 255 when the counts miss `m_nelements` or a list cannot be made.
int distribution_structure();
int distribution_structure_2d();
/// Distribute the elements of an unstructured model by their first
/// connection; each node's leaf is cached in `m_octree`. 0 or 255.
int distribution_unstructure();

/// Fills `m_conn_offsets` with the first connection entry of every element
/// of a mixed-type model. 0, or 255 for an unknown type code or type node
/// counts that do not add up to `m_connectsize`.
int set_connection_offsets();

/// Collects the sub-volume with leaf node index `leaf`: its element, node
/// and connection counts, its element numbers at `element_offset` of
/// `m_subvolume_elems` (when that array exists) and its nodes in increasing
/// model order with local numbers 1, 2, ... at `node_offset` of
/// `m_subvolume_nodes` / `m_subvolume_trans`, which grow (and `*capacity`
/// with them) when too short. 0, or 255 when they cannot grow.
int count_in_subvolume(int leaf, int64_t* elems, int64_t* nodes, int64_t* conns,
                       int64_t* capacity, int64_t node_offset, int64_t element_offset);

/// Collects the sub-volumes `volumes` as `count_in_subvolume` collects one,
/// one after the other from node and element offset 0, on the threads:
/// sets their node and connection counts in `m_nodes_per_subvolume` and
/// `m_conns_per_subvolume` and the node total in `*total_nodes`. 0, or 255
/// when the lists cannot grow.
int count_in_subvolumes(const std::vector<int>& volumes, int64_t* capacity, int64_t* total_nodes);

/// Makes the `count` nodes at `offset` of `m_subvolume_nodes` the current
/// sub-volume in `m_nodes_trans`. 0.
int set_nodes_in_subvolume(int64_t count, int64_t offset);

/// Builds `m_elem_in_node_array` (allocated here) and fills
/// `m_elem_in_node` (zeroed by the caller) and `m_elem_in_node_addr`: for
/// every node the 1-based numbers of the elements using it, in element
/// order. 0, or 255 for an unknown type code, a node out of range or a
/// failed allocation.
int set_element_in_node();

/// Collects all elements of type `type` as `count_in_subvolume` collects a
/// sub-volume (nodes at `node_offset`) and logs the counts. 0 or 255.
int count_in_elements(int type, int64_t* elems, int64_t* nodes, int64_t* conns,
                      int64_t* capacity, int64_t node_offset);

/// Marks the nodes of the sub-volume `leaf` and numbers them in model order
/// in `m_nodes_trans` (-1 for the others); the marks stay set. 0.
int count_in_subvolume_b(int leaf, int64_t* elems, int64_t* nodes, int64_t* conns);
/// The same operation as `set_element_in_node`.
int set_nodeflag_per_element();
/// First index i < count with list[i] == id, or -1.
int search_node_id(int id, int count, const int* list);

#endif
