// The octree that cuts the model's box into 8^n_layer sub-volumes: a
// complete tree numbered breadth-first (children of node k are 8k+1..8k+8),
// whose last 8^n_layer nodes are the sub-volumes in leaf order.
#ifndef DRAVO_FILTER_TREE_H
#define DRAVO_FILTER_TREE_H

#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include <cstdint>

/// Number of nodes of the complete octree of `depth` levels (1 for depth <= 0).
int64_t octree_node_count(int64_t depth);

/// Sub-volumes any model may have: those of depth 4.
constexpr int64_t kSubVolumesAlwaysAllowed = 4096;

/// The largest depth (4 to 8) whose 8^depth sub-volumes number at most
/// `elements` or `kSubVolumesAlwaysAllowed`.
int64_t largest_fitting_depth(int64_t elements);

/// 0 when the 8^`depth` sub-volumes (1 for depth <= 0) number at most
/// `elements` or `kSubVolumesAlwaysAllowed`; otherwise 255 after a level-0
/// message naming the depth, both counts and the largest depth that fits:
/// millions of files for a model of a few hundred elements are a typo.
int check_depth(int64_t depth, int64_t elements);

/// Builds the octree of `depth` levels over the box `lo`..`hi` into a new
/// array (the caller frees it) and stores it and its node count. 0, or 255
/// after "can not allocate memory(tree)." is logged.
int create_tree_struct(int64_t depth, int64_t* node_no, OctreeNode** tree, const float lo[3],
                       const float hi[3]);

/// Node index of the leaf that holds the point: `depth` steps down from the
/// root, to the upper half of an axis when the coordinate is strictly above
/// the single-precision midpoint. Points outside the root box end in the
/// leaf on their side of every midpoint.
int64_t find_leaf(const OctreeNode* tree, int64_t depth, float x, float y, float z);

/// Debugging dump of the tree to "./tree_struct.damp": the parameter record's
/// n_layer, start_step, end_step and `extra`, then one line per node. 0 or 255.
int write_tree_struct(const FilterParam* param, int64_t node_no, const OctreeNode* tree,
                      int64_t extra);

/// One record of `write_tree_data`: a title and two arrays of `count` floats.
struct TreeDataRecord {
    const char* text;
    const float* first;
    const float* second;
};

/// Appends the records' titles, then `count` lines of their array entries,
/// to "./tree_struct.damp". 0 or 255.
int write_tree_data(int unused, int count, int nrecords, const TreeDataRecord* records);

#endif
