// The PLOT3D reader's block reads: each block's shape and box for the
// conversion, the component count of every block, and the cells of all
// blocks that the one depth for all blocks divides.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d.h"

#include "filter/filter_convert.h"
#include "tests/filter_io_plot3d/Plot3dFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Plot3dDriverTest : public plot3dtest::Plot3dTest {
protected:
    void TearDown() override
    {
        std::free(offset_values);
        offset_values = nullptr;
        Plot3dTest::TearDown();
    }
};

// e2e: blocks of 6x5x4 and 5x4x3 points in the box x 0..5.125, y -1..1, z 0..2.25.
TEST_F(Plot3dDriverTest, BlockParametersAndBoxes)
{
    useSteps(0, 0);
    load("e2e.cfg");
    ASSERT_EQ(data_set->blocks, 2);
    const Range* box = data_set->box;
    struct Case {
        const char* field_type;
        bool index_space;
    };
    for (const Case c : {Case{"irregular", true}, Case{"rectilinear", false}}) {
        SCOPED_TRACE(c.field_type);
        std::snprintf(sParams.field_type, sizeof sParams.field_type, "%s", c.field_type);
        std::strcpy(Fparam.field, "kept");
        ASSERT_EQ(plot3d_setBlockParameters(1), 0);
        EXPECT_EQ(m_element_type, 7);
        EXPECT_EQ(Fparam.dim1, 5);
        EXPECT_EQ(Fparam.dim2, 4);
        EXPECT_EQ(Fparam.dim3, 3);
        EXPECT_EQ(m_nnodes, 60);
        EXPECT_EQ(m_nelements, 24);
        EXPECT_EQ(m_connectsize, 192);
        EXPECT_EQ(m_nkinds, 7);
        EXPECT_EQ(m_ncomponents, 7);
        EXPECT_EQ(Fparam.veclen, 7);
        EXPECT_STREQ(Fparam.field, c.index_space ? "irregular" : "kept");
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(Fparam.min_ext[a], box[a].min) << a;
            EXPECT_EQ(Fparam.max_ext[a], box[a].max) << a;
        }
        if (c.index_space) {
            // The block's own box in index space.
            EXPECT_EQ(min[0], 0.0F);
            EXPECT_EQ(min[2], 0.0F);
            EXPECT_EQ(max[0], 4.0F);
            EXPECT_EQ(max[1], 3.0F);
            EXPECT_EQ(max[2], 2.0F);
        } else {
            for (int a = 0; a < 3; a++) {
                EXPECT_EQ(min[a], box[a].min) << a;
                EXPECT_EQ(max[a], box[a].max) << a;
            }
        }
    }
    // Box of all blocks.
    EXPECT_EQ(box[0].min, 0.0F);
    EXPECT_EQ(box[0].max, 5.125F);
    EXPECT_EQ(box[1].min, -1.0F);
    EXPECT_EQ(box[1].max, 1.0F);
    EXPECT_EQ(box[2].max, 2.25F);

    // The coordinate callback hands block 1 over and puts the model box
    // back, printing nothing: where the run is shows on a terminal only.
    m_coords = static_cast<float*>(std::calloc(3 * 60, sizeof(float)));
    testing::internal::CaptureStdout();
    ASSERT_EQ(plot3d_getBlockCoordinates(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const plot3dtest::Point last = plot3dtest::pointOf(plot3dtest::kE2e, 1, 59);
    EXPECT_EQ(m_coords[3 * 59], float(last.x));
    EXPECT_EQ(m_coords[3 * 59 + 2], float(last.z));
    EXPECT_EQ(max[0], box[0].max);
    std::free(m_coords);
    m_coords = nullptr;
}

// Solution only: 5 kinds in every block; function only: each block's nvars.
TEST_F(Plot3dDriverTest, ComponentsPerBlock)
{
    useSteps(0, 0);
    load("nvars.cfg");
    const int both[] = {7, 6};
    for (int b = 0; b < 2; b++) {
        plot3d_setBlockParameters(b);
        EXPECT_EQ(m_nkinds, both[b]) << b;
    }
    sParams.function.file_given = 0;
    for (int b = 0; b < 2; b++) {
        plot3d_setBlockParameters(b);
        EXPECT_EQ(m_nkinds, 5) << b;
    }
    sParams.function.file_given = 1;
    sParams.solution.file_given = 0;
    const int functions[] = {2, 1};
    for (int b = 0; b < 2; b++) {
        plot3d_setBlockParameters(b);
        EXPECT_EQ(m_nkinds, functions[b]) << b;
    }
}

TEST_F(Plot3dDriverTest, OneDepthForAllBlocks)
{
    useSteps(0, 0);
    load("e2e.cfg");
    // 84 cells over both blocks: an average of 8 needs depth 2, though
    // each block alone would take depth 1.
    ASSERT_EQ(plot3d_cells(), 84);
    struct Case {
        int64_t elem_ave, layers;
    };
    for (const Case c : {Case{8, 2}, Case{30, 1}, Case{100, 0}})
        EXPECT_EQ(layers_for_average(plot3d_cells(), c.elem_ave, 0), c.layers) << c.elem_ave;
}

}  // namespace
