// The filter programs' start-up: usage, parameter errors on standard
// error, the refused VTK input, the endian line; and the byte-order helpers.
#include "FilterTestSupport.h"

#include "filter/filter_model.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

class FilterMainTest : public filtertest::ScratchTest {
protected:
    // Runs a program in the scratch directory; its exit status.
    int run(const char* program, const std::string& args)
    {
        const std::string command = "cd '" + m_dir + "' && '" + program + "' " + args +
                                    " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(FilterMainTest, UsageLine)
{
    for (const char* program : {DRAVO_FILTER_EXE, DRAVO_FILTER_MPI_EXE}) {
        for (const char* args : {"", "a.param b.param"}) {
            SCOPED_TRACE(std::string(program) + " " + args);
            EXPECT_EQ(run(program, args), 255);
            EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
                      "usage:" + std::string(program) + " [paramfile].\n");
            EXPECT_FALSE(std::filesystem::exists(path("log.0000")));
            EXPECT_FALSE(std::filesystem::exists(path("err.0000")));
        }
    }
}

TEST_F(FilterMainTest, ParameterErrors)
{
    filtertest::writeAll(path("reversed.param"), "start_step=5\nend_step=3\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "reversed.param"), 255);
    EXPECT_EQ(errText(), " The laege and small relation is wrong.\n read_filter_param error.\n");
    EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
              "dravo_filter: The laege and small relation is wrong; details in " +
                  path("err.0000") + "\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "missing.param"), 255);
    EXPECT_EQ(filtertest::readAll(path("stdout.txt")), "can not open missing.param .\n");
    EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
              "dravo_filter: can not open the parameter file missing.param: No such file or "
              "directory; details in " + path("err.0000") + "\n");
}

TEST_F(FilterMainTest, VtkInputIsRefusedWithStatusOne)
{
    filtertest::writeAll(path("vtk.param"), "vtk_file=a.vtk\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "vtk.param"), 1);
    EXPECT_EQ(errText(), "  ##!! Error: VTK Not enabled in this build\n"
                         ". !!## | Aborting at line 76 in filter_main.\n");
    const std::string log = logText();
    EXPECT_NE(log.find(" #### Little endian\n"), std::string::npos);
    EXPECT_EQ(log.size() - log.rfind(" #### Little endian\n"), std::strlen(" #### Little endian\n"));
}

TEST(FilterEndian, Swaps)
{
    EXPECT_EQ(check_endian(), 0);
    EXPECT_EQ(ConvertEndianI(1), 16777216);
    EXPECT_EQ(ConvertEndianI(0x01020304), 0x04030201);
    for (uint32_t bits : {0x3f800000u, 0x7fc00001u, 0xff800000u, 0x00000001u, 0x12345678u}) {
        float f;
        std::memcpy(&f, &bits, 4);
        const float swapped = ConvertEndianF(f);
        uint32_t swappedBits;
        std::memcpy(&swappedBits, &swapped, 4);
        EXPECT_EQ(swappedBits, __builtin_bswap32(bits));
        const float back = ConvertEndianF(swapped);
        uint32_t backBits;
        std::memcpy(&backBits, &back, 4);
        EXPECT_EQ(backBits, bits);
        EXPECT_EQ(ConvertEndianI(ConvertEndianI(static_cast<int>(bits))), static_cast<int>(bits));
    }
}

}  // namespace
