// A divided model with values, written in the scratch directory with the
// prefix "p", and what its sub-volumes should read back as.
#pragma once

#include "FilterTestSupport.h"
#include "ModelFixture.h"
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include "filter/filter_write.h"

#include <cstdio>
#include <string>
#include <vector>

namespace filtertest {

/// The value of kind k of node n (0-based) at step s.
inline float valueOf(int s, int k, int64_t n)
{
    // Step, kind and node can be read off a value: step 2, kind 1, node 5 gives 21005.25. This
    // holds for fewer than 1000 nodes and 10 kinds; beyond that, two different places could share
    // a value.
    return float(10000 * s + 1000 * k) + float(n) + 0.25f;
}

// A test first builds a model, then calls setComponents, which sizes its tables by m_nnodes, and
// stores the result of divideModel in m_division. Only then can it call one write function and
// compare the files with nodesOf, localConnections, coordsOf and valuesOf.
class WriterTest : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // Fparam is a global shared by the tests of the process, so it is cleared before the
        // directory and prefix go in.
        std::memset(&Fparam, 0, sizeof Fparam);
        std::snprintf(Fparam.out_dir, sizeof Fparam.out_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.out_prefix, sizeof Fparam.out_prefix, "p");
        Fparam.component = -1;
        ENDIAN = 0;
    }
    void TearDown() override
    {
        // Reset here as well, so that a test that switches the byte order does not pass it on.
        ENDIAN = 0;
        // The group ranges are filled only by writeGroups; for the other file types these are null
        // and free does nothing. Clearing the pointers keeps the next TearDown from freeing them
        // again.
        std::free(m_vol_sta);
        std::free(m_vol_end);
        m_vol_sta = m_vol_end = nullptr;
        releaseModel();
        ScratchTest::TearDown();
    }

    /// Gives the model `veclens` components over steps start..end and
    /// allocates the value tables.
    void setComponents(const std::vector<int>& veclens, int start, int end)
    {
        Fparam.start_step = start;
        Fparam.end_step = end;
        // Both end steps are included: steps 2 to 4 make three.
        m_nsteps = end - start + 1;
        m_ncomponents = static_cast<int>(veclens.size());
        m_veclens = allocate<int>(m_ncomponents);
        // A kind is one scalar column, so a vector counts once per component: veclens {1, 3} give
        // four kinds.
        m_nkinds = 0;
        for (int c = 0; c < m_ncomponents; c++) {
            m_veclens[c] = veclens[c];
            m_nkinds += veclens[c];
        }
        // m_values holds a single step, overwritten by each readStep, while the two range tables
        // keep a row for every step.
        m_values = allocate<float>(m_nnodes * m_nkinds);
        m_value_min = allocate<float>(int64_t(m_nsteps) * m_nkinds);
        m_value_max = allocate<float>(int64_t(m_nsteps) * m_nkinds);
    }
    /// What a reader leaves after reading step s.
    void readStep(int s)
    {
        // Rows count from the first converted step. With start_step 2 and four kinds, the ranges
        // of step 3 begin at index 4.
        const int64_t row = (s - Fparam.start_step) * int64_t(m_nkinds);
        for (int k = 0; k < m_nkinds; k++) {
            for (int64_t n = 0; n < m_nnodes; n++)
                m_values[n * m_nkinds + k] = valueOf(s, k, n);
            // valueOf grows with the node number, so node 0 holds the minimum and the last node
            // the maximum.
            m_value_min[row + k] = valueOf(s, k, 0);
            m_value_max[row + k] = valueOf(s, k, m_nnodes - 1);
        }
    }

    /// The sub-volume's nodes (model numbers) in local order.
    std::vector<int> nodesOf(int v) const
    {
        // All sub-volumes share one concatenated list, and this one's part starts at its node
        // offset. The numbers in it are 0-based.
        const int64_t o = m_division.nodeOffset[v];
        return std::vector<int>(m_subvolume_nodes + o, m_subvolume_nodes + o + m_nodes_per_subvolume[v]);
    }
    /// The sub-volume's connections as 0-based local numbers.
    std::vector<unsigned int> localConnections(int v) const
    {
        const std::vector<int> nodes = nodesOf(v);
        // The inverse of nodesOf, from model number to local number. A node outside the sub-volume
        // stays -1 and would come out as the largest unsigned value.
        std::vector<int> local(static_cast<size_t>(m_nnodes), -1);
        for (size_t i = 0; i < nodes.size(); i++)
            local[nodes[i]] = static_cast<int>(i);
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < m_elems_per_subvolume[v]; i++) {
            // Elements are read at a fixed stride of m_elemcoms, which suits unstructured models
            // of one element type. The model's connections are 1-based, hence the -1 before the
            // lookup.
            const int e = m_subvolume_elems[m_division.elementOffset[v] + i];
            for (int q = 0; q < m_elemcoms; q++)
                out.push_back(static_cast<unsigned int>(local[m_connections[int64_t(e) * m_elemcoms + q] - 1]));
        }
        return out;
    }
    std::vector<float> coordsOf(int v) const
    {
        std::vector<float> out;
        for (int n : nodesOf(v))
            out.insert(out.end(), m_coords + 3 * int64_t(n), m_coords + 3 * int64_t(n) + 3);
        return out;
    }
    /// The blocks of kinds first..first+count-1 at step s.
    std::vector<float> valuesOf(int v, int s, int first, int count) const
    {
        // The values are grouped by kind, whereas m_values interleaves the kinds node by node.
        // They come from valueOf, so the answer does not depend on which step was read last.
        std::vector<float> out;
        for (int k = first; k < first + count; k++)
            for (int n : nodesOf(v))
                out.push_back(valueOf(s, k, n));
        return out;
    }

    /// File type 0: every sub-volume's arrays and documents, the index.
    void writeDocuments()
    {
        ASSERT_EQ(write_pfi(min, max), 0) << errText();
        for (int v = 0; v < m_nvolumes; v++) {
            // Repeated for each sub-volume right before its geometry, with the same node count and
            // offset that the geometry call receives.
            set_nodes_in_subvolume(m_nodes_per_subvolume[v], m_division.nodeOffset[v]);
            ASSERT_EQ(write_orviml_geom(v + 1, m_nvolumes, static_cast<int>(m_tree_node_no - m_nvolumes + v),
                                        m_elems_per_subvolume[v], m_nodes_per_subvolume[v],
                                        m_division.nodeOffset[v], m_division.elementOffset[v]),
                      0) << errText();
        }
        for (int s = int(Fparam.start_step); s <= Fparam.end_step; s++) {
            // Must precede the value files of the step, which are written from the one-step table
            // m_values.
            readStep(s);
            for (int v = 0; v < m_nvolumes; v++) {
                ASSERT_EQ(write_orviml_xmls(s, v + 1, m_nvolumes, m_elems_per_subvolume[v],
                                            m_nodes_per_subvolume[v]), 0);
                ASSERT_EQ(write_orviml_value(s, v + 1, m_nvolumes, m_nodes_per_subvolume[v],
                                             m_division.nodeOffset[v]), 0);
            }
        }
        // Comes after the step loop, because only then does every row of the range tables hold its
        // step.
        ASSERT_EQ(write_pfi_value(), 0) << errText();
    }

    /// File type 1: the groups' geometry, the index, then every step.
    void writeGroups()
    {
        Fparam.file_type = 1;
        // Without a group count from the test, each sub-volume gets a group of its own.
        if (Fparam.out_num == 0)
            Fparam.out_num = m_nvolumes;
        ASSERT_EQ(set_group_ranges(), 0);
        for (int g = 0; g < Fparam.out_num; g++) {
            // A group may start past the last sub-volume when there are more groups than
            // sub-volumes. The index is clamped so the offset vectors are not read out of range,
            // and such a group passes offsets of 0.
            const int first = std::min(m_vol_sta[g], m_nvolumes - 1);
            const int64_t no = m_vol_sta[g] < m_nvolumes ? m_division.nodeOffset[first] : 0;
            const int64_t eo = m_vol_sta[g] < m_nvolumes ? m_division.elementOffset[first] : 0;
            ASSERT_EQ(write_group_geom(g, no, eo), 0) << errText();
        }
        ASSERT_EQ(write_pfi(min, max), 0);
        for (int s = int(Fparam.start_step); s <= Fparam.end_step; s++) {
            readStep(s);
            for (int g = 0; g < Fparam.out_num; g++) {
                // The range includes m_vol_end, and a group whose end lies before its start writes
                // no values. Sub-volumes without nodes are passed over.
                for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++) {
                    if (m_nodes_per_subvolume[v] > 0) {
                        ASSERT_EQ(write_value_per_vol(g, m_nodes_per_subvolume[v], m_division.nodeOffset[v]), 0);
                    }
                }
            }
        }
        ASSERT_EQ(write_pfi_value(), 0);
    }

    /// File type 2: the geometry files, the index, a value file per step.
    void writeTimesteps()
    {
        Fparam.file_type = 2;
        // One call covers all sub-volumes, so no offsets are passed, unlike in the other two file
        // types.
        ASSERT_EQ(write_timestep_geom(), 0) << errText();
        ASSERT_EQ(write_pfi(min, max), 0);
        for (int s = int(Fparam.start_step); s <= Fparam.end_step; s++) {
            readStep(s);
            ASSERT_EQ(write_timestep_value(s), 0) << errText();
        }
        ASSERT_EQ(write_pfi_value(), 0);
    }

    // Set by the test from divideModel; the helpers above index its offset vectors by sub-volume.
    Division m_division;
};

}  // namespace filtertest
