// Small models built in memory and divided into sub-volumes the way the
// conversion driver does it: octree, distribution, then the node lists of
// every sub-volume concatenated in sub-volume order.
#pragma once

#include "filter/filter_distribute.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace filtertest {

template <typename T>
T* allocate(int64_t n)
{
    return static_cast<T*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

/// Releases the model as the driver does after a conversion.
inline void releaseModel()
{
    initialize_memory();
    initialize_value();
}

/// Sets the bounding box `min`/`max` of the model's nodes.
inline void setBox()
{
    for (int a = 0; a < 3; a++) {
        min[a] = 3.4028235e38f;
        max[a] = -3.4028235e38f;
    }
    for (int64_t n = 0; n < m_nnodes; n++) {
        for (int a = 0; a < 3; a++) {
            min[a] = std::min(min[a], m_coords[3 * n + a]);
            max[a] = std::max(max[a], m_coords[3 * n + a]);
        }
    }
}

/// An unstructured model of random nodes in [0, 10)^3 and random elements;
/// `types` empty gives one type `type`, else each element takes a type
/// from the list (a mixed model). Elements may reach anywhere.
inline void makeUnstructured(int64_t nodes, int64_t elements, int type, uint32_t seed,
                             const std::vector<int>& types = {})
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(0.0f, 10.0f);
    std::uniform_int_distribution<int> node(1, static_cast<int>(nodes));
    m_nnodes = nodes;
    m_nelements = elements;
    m_coords = allocate<float>(3 * nodes);
    m_ids = allocate<int>(nodes);
    for (int64_t n = 0; n < nodes; n++) {
        m_ids[n] = static_cast<int>(n + 1);
        for (int a = 0; a < 3; a++)
            m_coords[3 * n + a] = coord(rng);
    }
    m_elemtypes = allocate<unsigned char>(elements);
    std::vector<int> conns;
    for (int64_t e = 0; e < elements; e++) {
        const int t = types.empty() ? type : types[rng() % types.size()];
        m_elemtypes[e] = static_cast<unsigned char>(t);
        for (int q = 0; q < ucd_elementsize[t]; q++)
            conns.push_back(node(rng));
    }
    m_connectsize = static_cast<int64_t>(conns.size());
    m_connections = allocate<int>(m_connectsize);
    std::memcpy(m_connections, conns.data(), conns.size() * sizeof(int));
    m_elemcoms = ucd_elementsize[types.empty() ? type : types[0]];
    m_element_type = m_elemtypes[0];
    Fparam.mult_element_type = types.empty() ? 0 : 1;
    Fparam.struct_grid = 0;
    m_elementsize = ucd_elementsize;
    setBox();
}

/// A structured grid of d1 x d2 (x d3) nodes on a jittered lattice.
inline void makeGrid(int d1, int d2, int d3, int ndim, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    Fparam.struct_grid = 1;
    Fparam.ndim = ndim;
    Fparam.dim1 = d1;
    Fparam.dim2 = d2;
    Fparam.dim3 = ndim == 2 ? 1 : d3;
    Fparam.mult_element_type = 0;
    const int64_t k3 = ndim == 2 ? 1 : d3;
    m_nnodes = int64_t(d1) * d2 * k3;
    m_nelements = int64_t(d1 - 1) * (d2 - 1) * (ndim == 2 ? 1 : d3 - 1);
    m_elemcoms = ndim == 2 ? 4 : 8;
    m_element_type = ndim == 2 ? 3 : 7;
    m_connectsize = m_elemcoms * m_nelements;
    m_coords = allocate<float>(3 * m_nnodes);
    int64_t n = 0;
    for (int64_t k = 0; k < k3; k++)
        for (int64_t j = 0; j < d2; j++)
            for (int64_t i = 0; i < d1; i++, n++) {
                m_coords[3 * n] = float(i) + jitter(rng);
                m_coords[3 * n + 1] = float(j) + jitter(rng);
                m_coords[3 * n + 2] = float(k) + jitter(rng);
            }
    m_conn_top_node = allocate<int>(m_nelements);
    setBox();
}

/// Where each sub-volume's segments start in the concatenated lists.
struct Division {
    std::vector<int64_t> nodeOffset;
    std::vector<int64_t> elementOffset;
};

/// Builds the octree of depth `layers` over `min`/`max`, distributes the
/// elements and collects every sub-volume; fails the test on an error.
inline Division divideModel(int layers)
{
    Fparam.n_layer = layers;
    m_nvolumes = 1;
    for (int l = 0; l < layers; l++)
        m_nvolumes *= 8;
    Division d;
    EXPECT_EQ(create_tree_struct(layers, &m_tree_node_no, &m_tree, min, max), 0);
    m_octree = allocate<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate<unsigned int>(m_nvolumes);
    m_nodes_per_subvolume = allocate<unsigned int>(m_nvolumes);
    m_conns_per_subvolume = allocate<unsigned int>(m_nvolumes);
    int rc;
    if (!Fparam.struct_grid)
        rc = distribution_unstructure();
    else if (Fparam.ndim == 2)
        rc = distribution_structure_2d();
    else
        rc = distribution_structure();
    EXPECT_EQ(rc, 0);
    if (rc != 0)
        return d;
    m_nodeflag = allocate<unsigned char>(m_nnodes);
    m_nodes_trans = allocate<int>(m_nnodes);
    prov_len = m_nnodes / 16 * 2;
    m_subvolume_nodes = allocate<int>(prov_len);
    m_subvolume_trans = allocate<int>(prov_len);
    prov_len_e = m_nelements;
    m_subvolume_elems = allocate<int>(m_nelements);
    int64_t nodeOffset = 0, elementOffset = 0;
    const int64_t firstLeaf = m_tree_node_no - m_nvolumes;
    for (int v = 0; v < m_nvolumes; v++) {
        int64_t elems = 0, nodes = 0, conns = 0;
        EXPECT_EQ(count_in_subvolume(static_cast<int>(firstLeaf + v), &elems, &nodes, &conns,
                                     &prov_len, nodeOffset, elementOffset), 0);
        m_elems_per_subvolume[v] = static_cast<unsigned int>(elems);
        m_nodes_per_subvolume[v] = static_cast<unsigned int>(nodes);
        m_conns_per_subvolume[v] = static_cast<unsigned int>(conns);
        d.nodeOffset.push_back(nodeOffset);
        d.elementOffset.push_back(elementOffset);
        nodeOffset += nodes;
        elementOffset += elems;
    }
    return d;
}

}  // namespace filtertest
