// The reader table: which row the parameters pick, and what a row tells the
// driver and the writers beside its reads.
#include "FilterTestSupport.h"

#include "filter/filter_input.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <string>

namespace {

class FilterInputTest : public filtertest::ScratchTest {
protected:
    const InputReader& choose(const std::string& text)
    {
        filtertest::writeAll(path("run.param"), text + "out_prefix=p\n");
        EXPECT_EQ(read_parameters(path("run.param").c_str(), true), 0) << text;
        return filter_input_choose();
    }
};

TEST_F(FilterInputTest, TheParametersPickOneRow)
{
    struct Case {
        const char* name;
        const char* text;
        InputFormat format;
    };
    const Case cases[] = {
        {"UCD binary by default", "in_prefix=m_\n", InputFormat::UcdBinary},
        {"UCD text by its index file", "ucd_inp=m.inp\n", InputFormat::UcdText},
        {"field file", "field_file=g.fld\n", InputFormat::Field},
        {"geometry file", "geom_file=g.dat\n", InputFormat::Field},
        {"STL text", "stl_ascii_file=s.stl\n", InputFormat::StlAscii},
        {"STL binary", "stl_bin_file=s.stl\n", InputFormat::StlBinary},
        {"PLOT3D", "plot3d_config_file=p.cfg\n", InputFormat::Plot3d},
        {"VTK", "vtk_file=v.vtk\n", InputFormat::Vtk},
        // A structured grid's files outrank the STL key and the UCD index.
        {"field file and STL", "stl_ascii_file=s.stl\nfield_file=g.fld\n", InputFormat::Field},
        {"field file and UCD index", "ucd_inp=m.inp\nfield_file=g.fld\n", InputFormat::Field},
        {"PLOT3D and field file", "field_file=g.fld\nplot3d_config_file=p.cfg\n", InputFormat::Plot3d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputReader& reader = choose(c.text);
        EXPECT_EQ(reader.format, c.format);
        EXPECT_EQ(&filter_input(), &reader);
        EXPECT_EQ(&input_reader(c.format), &reader);
        // Only PLOT3D gathers blocks in its output.
        EXPECT_EQ(reader.block_wise, c.format == InputFormat::Plot3d);
    }
}

// The AVS readers count element nodes by the UCD table; a separated UCD text
// model reads the binary temporaries of the separation.
TEST_F(FilterInputTest, WhatARowTellsBesideItsReads)
{
    EXPECT_EQ(choose("ucd_inp=m.inp\n").separated, InputFormat::UcdBinary);
    EXPECT_EQ(m_elementsize, ucd_elementsize);
    m_elementsize = nullptr;
    EXPECT_EQ(choose("in_prefix=m_\n").separated, InputFormat::UcdBinary);
    m_elementsize = nullptr;
    EXPECT_EQ(choose("stl_ascii_file=s.stl\n").separated, InputFormat::StlAscii);
    EXPECT_EQ(m_elementsize, nullptr);
    EXPECT_EQ(choose("plot3d_config_file=p.cfg\n").separated, InputFormat::Plot3d);
    EXPECT_EQ(m_elementsize, nullptr);
}

}  // namespace
