// Building and descending the sub-volume octree, and its debugging dumps.
#include "filter/filter_tree.h"

#include "filter/filter_log.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Child index by the octant bits x + 2y + 4z (1 = upper half): the lower
// face z runs 0, 1, 2, 3 counter-clockwise, the upper face 7, 6, 5, 4 above.
constexpr int kChildOfOctant[8] = {0, 1, 3, 2, 7, 6, 4, 5};
// Per child: upper half in x, y, z.
constexpr int kUpper[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};

}  // namespace

int64_t octree_node_count(int64_t depth)
{
    // Sums the levels 1 + 8 + 64 and so on; depth 2 gives 73.
    int64_t n = 1;
    int64_t level = 1;
    for (int64_t l = 1; l <= depth; l++) {
        level *= 8;
        n += level;
    }
    return n;
}

namespace {

int64_t sub_volumes_of(int64_t depth)
{
    int64_t volumes = 1;
    // The count stops growing at 8 levels, which is 16777216, so a huge depth cannot overflow the
    // product.
    for (int64_t k = 0; k < depth && k < 8; k++)
        volumes *= 8;
    return volumes;
}

}  // namespace

int64_t largest_fitting_depth(int64_t elements)
{
    const int64_t room = elements > kSubVolumesAlwaysAllowed ? elements : kSubVolumesAlwaysAllowed;
    int64_t depth = 0;
    // The bound of 8 also ends the loop: sub_volumes_of returns the same count for 9 as for 8, so
    // a large model would otherwise never fail the size test. For 100000 elements, 8^5 = 32768
    // fits and 8^6 = 262144 does not, giving 5.
    while (depth < 8 && sub_volumes_of(depth + 1) <= room)
        depth++;
    return depth;
}

int check_depth(int64_t depth, int64_t elements)
{
    const int64_t volumes = sub_volumes_of(depth);
    // For 500 elements, depth 4 passes by the fixed allowance of 4096, while depth 5 with 32768
    // sub-volumes is refused.
    if (volumes <= elements || volumes <= kSubVolumesAlwaysAllowed)
        return 0;
    const int64_t fits = largest_fitting_depth(elements);
    filter_log(0,
               "n_layer %lld gives %lld sub-volumes for %lld element%s, more than the elements "
               "and more than %lld: the largest n_layer that fits is %lld (%lld sub-volumes).\n",
               static_cast<long long>(depth), static_cast<long long>(volumes),
               static_cast<long long>(elements), elements == 1 ? "" : "s",
               static_cast<long long>(kSubVolumesAlwaysAllowed),
               static_cast<long long>(fits), static_cast<long long>(sub_volumes_of(fits)));
    return 255;
}

int create_tree_struct(int64_t depth, int64_t* node_no, OctreeNode** tree, const float lo[3],
                       const float hi[3])
{
    const int64_t n = octree_node_count(depth);
    *node_no = n;
    // Zeroed memory matters: dump is not set below, the leaves keep zero child entries, and at
    // depth 0 the root keeps nchild 0. The array has to be released with free.
    OctreeNode* nodes = static_cast<OctreeNode*>(std::calloc(static_cast<size_t>(n), sizeof(OctreeNode)));
    *tree = nodes;
    if (nodes == nullptr) {
        filter_log(0, "can not allocate memory(tree).\n");
        return 255;
    }
    for (int a = 0; a < 3; a++) {
        nodes[0].max[a] = hi[a];
        nodes[0].min[a] = lo[a];
    }
    nodes[0].parent = -1;
    // Breadth-first: node p's children are created before those of p + 1,
    // so p simply walks the array ahead of the next free index g.
    for (int64_t p = 0, g = 1; g < n; p++, g += 8) {
        // At depth 2 the 73 nodes give 9 parents, p = 0 to 8, with g running from 1 to 65. The
        // loop ends when g reaches n, so the last level is left with nchild 0.
        OctreeNode& parent = nodes[p];
        parent.nchild = 8;
        float mid[3];
        for (int a = 0; a < 3; a++)
            mid[a] = (parent.max[a] + parent.min[a]) * 0.5f;
        for (int i = 0; i < 8; i++) {
            OctreeNode& child = nodes[g + i];
            // Node numbers are stored as int, which holds them up to depth 10.
            parent.child[i] = static_cast<int>(g + i);
            child.parent = static_cast<int>(p);
            child.nchild = 0;
            for (int a = 0; a < 3; a++) {
                // Siblings take the same mid value for their common face, so no gap can open
                // between their boxes. find_leaf uses the same midpoint expression, which keeps
                // its descent in line with these boxes.
                child.min[a] = kUpper[i][a] ? mid[a] : parent.min[a];
                child.max[a] = kUpper[i][a] ? parent.max[a] : mid[a];
            }
        }
    }
    return 0;
}

// The tree must have been built with at least this depth, since the descent reads nodes by
// computed index and does not look at nchild.
int64_t find_leaf(const OctreeNode* tree, int64_t depth, float x, float y, float z)
{
    int64_t node = 0;
    for (int64_t l = 0; l < depth; l++) {
        const OctreeNode& t = tree[node];
        // A coordinate exactly on the midpoint goes to the lower half, so a point on a shared face
        // belongs to one leaf only.
        const int octant = (x > (t.max[0] + t.min[0]) * 0.5f ? 1 : 0) |
                           (y > (t.max[1] + t.min[1]) * 0.5f ? 2 : 0) |
                           (z > (t.max[2] + t.min[2]) * 0.5f ? 4 : 0);
        // In a box from 0 to 1, the point (0.75, 0.25, 0.75) has octant 1 + 4 = 5, which is child
        // 6, so the root leads to node 7. The child table and kUpper must describe the same order,
        // or points land in the wrong boxes.
        node = 8 * node + 1 + kChildOfOctant[octant];
    }
    return node;
}

int write_tree_struct(const FilterParam* param, int64_t node_no, const OctreeNode* tree,
                      int64_t extra)
{
    FILE* fp = std::fopen("./tree_struct.damp", "w");
    if (fp == nullptr) {
        filter_log(0, "can not open tree_struct.damp .\n");
        return 255;
    }
    bool ok = std::fprintf(fp, "%ld\n%ld\n%ld\n%ld\n", static_cast<long>(param->n_layer),
                           static_cast<long>(param->start_step), static_cast<long>(param->end_step),
                           static_cast<long>(extra)) > 0;
    for (int64_t i = 0; i < node_no && ok; i++) {
        const OctreeNode& t = tree[i];
        // The minimum corner is printed before the maximum, the reverse of their order in
        // OctreeNode.
        ok = std::fprintf(fp, "%d %e %e %e %e %e %e %d\n", t.parent, t.min[0], t.min[1], t.min[2],
                          t.max[0], t.max[1], t.max[2], t.dump) > 0;
    }
    // The file is closed even after a failed write, and the result counts because buffered data
    // may reach the disk only now.
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        filter_log(0, "can not write tree_struct.damp .\n");
        return 255;
    }
    return 0;
}

// Opens for appending, so the records follow what write_tree_struct wrote; that function has to
// run first, as it empties the file.
int write_tree_data(int, int count, int nrecords, const TreeDataRecord* records)
{
    FILE* fp = std::fopen("./tree_struct.damp", "a");
    if (fp == nullptr) {
        filter_log(0, "can not open tree_struct.damp .\n");
        return 255;
    }
    bool ok = true;
    for (int r = 0; r < nrecords && ok; r++)
        ok = std::fprintf(fp, "%s\n", records[r].text) > 0;
    for (int i = 0; i < count && ok; i++) {
        // Each line holds one pair per record, so entry i of all records stands side by side.
        for (int r = 0; r < nrecords && ok; r++)
            ok = std::fprintf(fp, "%e %e ", records[r].first[i], records[r].second[i]) > 0;
        ok = ok && std::fputc('\n', fp) != EOF;
    }
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        filter_log(0, "can not write tree_struct.damp .\n");
        return 255;
    }
    return 0;
}
