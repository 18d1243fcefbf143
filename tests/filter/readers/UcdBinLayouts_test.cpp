// The AVS UCD binary reader on every record layout the format allows, as
// written by numpy and by gfortran, checked against the script's arrays and
// meshio's mesh (the class library's reader of the format is checked
// against the same arrays in tests/importer).
#include "tests/filter/readers/UcdBinFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ucdtest::Expect;
using ucdtest::Fixtures;
using ucdtest::Model;
using ucdtest::UcdBinTest;

std::string layout(const char* model, int markers, int desc, int node_dt, int elem_dt)
{
    return std::string(model) + "_m" + std::to_string(markers) + "_d" + std::to_string(desc) +
           "_n" + std::to_string(node_dt) + "_e" + std::to_string(elem_dt) + "_";
}

using UcdBinLayouts = UcdBinTest;

// Both models in {markers, none} x {desc_type 1, four arrays} x data types
// 1 to 4 of either section read to the script's geometry, tables, node
// values (element values averaged onto the nodes) and ranges; the files
// with and without markers give one model.
TEST_F(UcdBinLayouts, EveryLayoutReadsToTheScriptsModel)
{
    for (const char* model : {"hex", "tet"}) {
        for (int desc : {1, 2}) {
            for (int node_dt = 1; node_dt <= 4; ++node_dt) {
                for (int elem_dt = 1; elem_dt <= 4; ++elem_dt) {
                    Model unmarked;
                    for (int markers : {0, 1}) {
                        const std::string prefix = layout(model, markers, desc, node_dt, elem_dt);
                        resetModel();
                        ASSERT_EQ(load(prefix), 0) << prefix << "\n" << errText();
                        expectModelIs(ucdtest::readExpect(Fixtures::file(prefix + "00000.ucd.expect")),
                                      prefix);
                        EXPECT_EQ(Fparam.nodesearch, model[0] == 't' ? 1 : 0) << prefix;
                        EXPECT_EQ(Fparam.mult_element_type, 0) << prefix;
                        EXPECT_EQ(m_datatype, elem_dt) << prefix;
                        if (markers == 0)
                            unmarked = ucdtest::snapshot();
                        else
                            ucdtest::expectSameModel(unmarked, ucdtest::snapshot(), prefix, false);
                    }
                }
            }
        }
    }
    EXPECT_EQ(errText(), "");
}

// gfortran's sequential records carry the compiler's own markers; the
// files read to the model of the numpy files of the same layout.
TEST_F(UcdBinLayouts, FortranRecordsReadToTheNumpyModel)
{
    for (int desc : {1, 2}) {
        for (int dt = 1; dt <= 4; ++dt) {
            const std::string numpy = layout("hex", 1, desc, dt, dt);
            const std::string fortran = layout("fortran", 1, desc, dt, dt);
            ASSERT_EQ(load(numpy), 0) << numpy << "\n" << errText();
            const Model expected = ucdtest::snapshot();
            resetModel();
            ASSERT_EQ(load(fortran), 0) << fortran << "\n" << errText();
            EXPECT_EQ(m_headfoot, 1) << fortran;
            ucdtest::expectSameModel(expected, ucdtest::snapshot(), fortran);
            resetModel();
        }
    }
}

// The tetrahedra are meshio's points and cells: coordinates in order, and
// the connections the ids of meshio's nodes in the UCD order 0, 1, 3, 2.
TEST_F(UcdBinLayouts, TetrahedraAreMeshiosMesh)
{
    ASSERT_EQ(load(layout("tet", 1, 2, 1, 1)), 0) << errText();
    std::istringstream in(filtertest::readAll(Fixtures::file("tet_meshio.txt")));
    std::string word;
    size_t npoints = 0;
    in >> word >> npoints;
    ASSERT_EQ(word, "points");
    ASSERT_EQ(int64_t(npoints), m_nnodes);
    for (size_t i = 0; i < 3 * npoints; ++i) {
        double v = 0;
        in >> v;
        EXPECT_EQ(m_coords[i], float(v)) << i;
    }
    size_t ncells = 0;
    in >> word >> ncells;
    ASSERT_EQ(word, "cells");
    ASSERT_EQ(int64_t(ncells), m_nelements);
    EXPECT_EQ(m_connectsize, int64_t(4 * ncells));
    const int order[4] = {0, 1, 3, 2};
    for (size_t e = 0; e < ncells; ++e) {
        int cell[4];
        for (int& n : cell)
            in >> n;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m_connections[4 * e + j], m_ids[cell[order[j]]]) << e << " " << j;
        EXPECT_EQ(m_elemtypes[e], 4);
    }
    EXPECT_EQ(m_element_type, 4);
    EXPECT_EQ(m_elemcoms, 4);
    EXPECT_EQ(m_types[4], int(ncells));
}

// Element values reach the nodes as means over every use of the node; the
// named cases of the hexahedra (kinds 5 and 6: stress, null flag 1 and null
// value 0; kind 7: count, null value 3 without the flag).
TEST_F(UcdBinLayouts, ElementValuesAveragedOntoNodes)
{
    ASSERT_EQ(load(layout("hex", 0, 1, 1, 1)), 0) << errText();
    const auto value = [](int node, int kind) { return m_values[node * m_nkinds + kind]; };
    // Node 2 (0-based 1) lies in both elements, whose counts are 1 and 3:
    // the value 3 equals the null value but the kind is not flagged.
    EXPECT_EQ(value(1, 7), 2.0f);
    // Stress of element 2 is 0, the flagged null value: left out.
    EXPECT_EQ(value(1, 5), 1.0f);
    EXPECT_EQ(value(0, 5), 1.0f);
    // Node 3 lies in element 2 only: no stress value is left.
    EXPECT_EQ(value(2, 5), 0.0f);
    EXPECT_EQ(value(2, 6), -7.0f);
    EXPECT_EQ(value(1, 6), -6.0f);

    // An element that lists node 2 twice counts twice; node 3, in no
    // element, gets every element kind's null value.
    resetModel();
    ASSERT_EQ(load("twice_"), 0) << errText();
    expectModelIs(ucdtest::readExpect(Fixtures::file("twice_00000.ucd.expect")), "twice");
    EXPECT_EQ(value(1, 7), float((1.0 + 3.0 + 3.0) / 3.0));
    EXPECT_EQ(value(2, 5), 0.0f);
    EXPECT_EQ(value(2, 6), 0.0f);
    EXPECT_EQ(value(2, 7), 3.0f);
}

// Ranges: a flagged kind leaves its null value out (velocity holds -999
// at one node), an all-null kind gets the inverted range, an all-negative
// flagged kind a negative maximum; sparse layouts null every unlisted node.
TEST_F(UcdBinLayouts, RangesLeaveFlaggedNullValuesOut)
{
    ASSERT_EQ(load(layout("hex", 1, 1, 1, 1)), 0) << errText();
    EXPECT_EQ(m_values[5 * m_nkinds + 2], -999.0f);
    EXPECT_EQ(m_value_min[2], 12.25f);
    EXPECT_EQ(m_value_min[4], 3.4028235e38f);
    EXPECT_EQ(m_value_max[4], 1.1754944e-38f);
    EXPECT_EQ(m_value_min[4], FLT_MAX);
    EXPECT_EQ(m_value_max[4], FLT_MIN);
    EXPECT_EQ(m_value_max[6], -5.0f);
    EXPECT_EQ(m_value_min[6], -7.0f);

    resetModel();
    ASSERT_EQ(load(layout("hex", 0, 2, 3, 4)), 0) << errText();
    for (int k = 0; k < m_nkinds; ++k) {
        EXPECT_EQ(m_nullflags[k], 1) << k;
        EXPECT_EQ(m_nulldatas[k], -1.0e8f) << k;
    }
    // Pressure lists the nodes whose position is not 2 mod 3.
    EXPECT_EQ(m_values[2 * m_nkinds], -1.0e8f);
    EXPECT_EQ(m_values[3 * m_nkinds], 40.25f);
    EXPECT_EQ(m_value_max[0], 110.25f);
}

// Geometry details: a mixed model, renumbered ids, the element-type
// temporaries' layout, and the multi-element flag the reader overwrites.
TEST_F(UcdBinLayouts, GeometryFlagsAndCounts)
{
    Fparam.mult_element_type = 1;
    select(Fixtures::dir(), layout("hex", 0, 1, 1, 1));
    Fparam.mult_element_type = 1;
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    EXPECT_EQ(Fparam.mult_element_type, 0);
    EXPECT_EQ(Fparam.nodesearch, 0);
    EXPECT_EQ(m_types[7], 2);
    EXPECT_EQ(max[0], -1.0f);

    resetModel();
    select(Fixtures::dir(), "mixed_");
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    EXPECT_EQ(Fparam.mult_element_type, 1);
    EXPECT_EQ(m_element_type, 7);
    EXPECT_EQ(m_elemcoms, 8);
    EXPECT_EQ(m_connectsize, 14);
    EXPECT_EQ(m_types[7], 1);
    EXPECT_EQ(m_types[6], 1);
    prepareValues();
    ASSERT_EQ(read_ucdbin_data(0), 0) << errText();
    expectModelIs(ucdtest::readExpect(Fixtures::file("mixed_00000.ucd.expect")), "mixed");

    resetModel();
    select(Fixtures::dir(), "skipid_");
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    EXPECT_EQ(Fparam.nodesearch, 1);
    const std::string log = logText();
    EXPECT_NE(log.find("      mids[         2]        : 4\n      Fparam.nodesearch : 1\n"),
              std::string::npos)
        << log;

    // The layout of the filter's per-element-type temporaries.
    resetModel();
    ASSERT_EQ(load("temporary_"), 0) << errText();
    EXPECT_EQ(m_headfoot, 0);
    EXPECT_EQ(m_desctype, 1);
    EXPECT_EQ(m_datatype, 1);
    EXPECT_EQ(Fparam.nodesearch, 0);
    EXPECT_EQ(Fparam.mult_element_type, 0);
    EXPECT_EQ(m_nelemcomponents, 0);
    EXPECT_EQ(m_nkinds, 5);
    expectModelIs(ucdtest::readExpect(Fixtures::file("temporary_00000.ucd.expect")), "temporary");
}

// Chunks of a few items (whole chunks, then the remainder) read the same
// model as one chunk per record.
TEST_F(UcdBinLayouts, SmallChunksReadTheSameModel)
{
    for (const char* prefix : {"tet_m1_d2_n2_e4_", "tet_m0_d2_n4_e2_", "hex_m1_d1_n3_e1_"}) {
        resetModel();
        Fparam.blocksize = 7;
        ASSERT_EQ(load(prefix), 0) << prefix << "\n" << errText();
        expectModelIs(ucdtest::readExpect(Fixtures::file(std::string(prefix) + "00000.ucd.expect")),
                      prefix);
    }
}

// Components of veclen 0 give no kinds and take no values (the element
// section is the last, so its values left in the file are not read).
TEST_F(UcdBinLayouts, ComponentsWithoutKinds)
{
    for (const char* prefix : {"hex_m0_d1_n1_e1_", "hex_m0_d2_n2_e2_"}) {
        resetModel();
        const std::string name = std::string(prefix) + "00000.ucd";
        const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
        std::string data = filtertest::readAll(Fixtures::file(name));
        for (const char* header : {"elemheader0", "elemheader1"})
            data.replace(x.record(header).payload + 32, 4, ucdtest::int32Bytes(0));
        filtertest::writeAll(path("zero_00000.ucd"), data);
        ASSERT_EQ(load(m_dir, "zero_"), 0) << prefix << "\n" << errText();
        EXPECT_EQ(m_nelemcomponents, 2) << prefix;
        EXPECT_EQ(m_nelemkinds, 0) << prefix;
        EXPECT_EQ(m_nkinds, 5) << prefix;
        EXPECT_EQ(m_values[3 * m_nkinds + 1], x["values"][3 * 8 + 1]) << prefix;
    }
}

// A host that reverses every 4-byte item reads the byte-reversed twin of a
// file to the same model.
TEST_F(UcdBinLayouts, BigEndianHostReadsTheReversedTwin)
{
    ASSERT_EQ(load(layout("hex", 1, 2, 4, 3)), 0) << errText();
    const Model little = ucdtest::snapshot();
    resetModel();
    ENDIAN = 1;
    ASSERT_EQ(load("big_m1_d2_n4_e3_"), 0) << errText();
    ENDIAN = 0;
    ucdtest::expectSameModel(little, ucdtest::snapshot(), "big-endian");
}

} // namespace
