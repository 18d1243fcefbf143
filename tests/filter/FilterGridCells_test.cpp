// The explicit cell lists of a structured grid: the node order of each
// hexahedron and tetrahedron, the ids, types and materials with avsucd, and
// the component defaults.
#include "FilterTestSupport.h"
#include "ModelFixture.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include "filter/filter_grid_cells.h"

#include <string>

namespace {

using FilterGridCellsTest = filtertest::ScratchTest;

// Drives create_hexahedron() and then create_tetrahedron() over one 3 x 2 x 2 node grid, both
// writing into the same global arrays. Those are sized for the larger result: 2 cells of 5
// tetrahedra with 4 nodes each give 40 connections, of which the hexahedra use 16.
TEST_F(FilterGridCellsTest, HexahedraThenTetrahedra)
{
    Fparam.dim1 = 3;
    Fparam.dim2 = 2;
    Fparam.dim3 = 2;
    Fparam.veclen = 1;
    Fparam.avsucd = 1;
    m_nelements = 2;
    m_connections = filtertest::allocate<int>(40);
    m_elementids = filtertest::allocate<int>(10);
    m_elemtypes = filtertest::allocate<unsigned char>(10);
    m_materials = filtertest::allocate<int>(10);
    m_veclens = filtertest::allocate<int>(1);
    m_nullflags = filtertest::allocate<int>(1);
    m_nulldatas = filtertest::allocate<float>(1);
    pm_names = filtertest::allocate<char*>(1);
    pm_units = filtertest::allocate<char*>(1);
    pm_names[0] = filtertest::allocate<char>(16);
    pm_units[0] = filtertest::allocate<char>(16);
    m_ncomponents = 1;
    ASSERT_EQ(create_hexahedron(), 0);
    // Node ids start at 1 and run fastest along dim1: 1 + i + 3j + 6k. Each cell lists its lower
    // face in a ring, then the upper; the second cell is the first plus 1.
    const int hex[16] = {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m_connections[i], hex[i]) << i;
    EXPECT_EQ(m_elementids[1], 2);
    EXPECT_EQ(m_elemtypes[1], 7);
    EXPECT_EQ(std::string(pm_names[0], 16), "VARIABLES       ");
    EXPECT_EQ(std::string(pm_units[0], 16), "variables       ");
    ASSERT_EQ(create_tetrahedron(), 0);
    const int tet0[4] = {2, 4, 1, 7};
    // Connection 36 is 9 * 4, the start of the last tetrahedron, which joins four alternate
    // corners of the second cell.
    const int tet9[4] = {3, 5, 8, 12};
    for (int q = 0; q < 4; q++) {
        EXPECT_EQ(m_connections[q], tet0[q]);
        EXPECT_EQ(m_connections[36 + q], tet9[q]);
    }
    EXPECT_EQ(m_elementids[9], 10);
    EXPECT_EQ(m_elemtypes[0], 4);
    EXPECT_EQ(m_elemtypes[9], 4);
    m_nelements = 10;
    filtertest::releaseModel();
}

}  // namespace
