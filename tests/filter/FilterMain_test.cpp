// The filter programs' start-up: usage, --help and --version, parameter
// errors on standard error, the refused VTK input, the endian line; and the
// byte-order helpers.
#include "FilterTestSupport.h"

#include "dravo_version.h"
#include "filter/filter_byteorder.h"
#include "filter/filter_param.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class FilterMainTest : public filtertest::ScratchTest {
protected:
    std::set<std::string> filesHere() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.insert(entry.path().filename());
        return names;
    }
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
    struct Case {
        const char* args;
        const char* second;  // the line after the usage line, after "<name>: "
    };
    const Case cases[] = {
        {"", "takes one argument, the parameter file; NAME --help lists its keys.\n"},
        {"a.param b.param",
         "takes one argument, the parameter file; NAME --help lists its keys.\n"},
        {"--verbose", "unknown option --verbose; NAME --help lists the options.\n"},
        {"-h", "unknown option -h; NAME --help lists the options.\n"},
    };
    for (const char* program : {DRAVO_FILTER_EXE, DRAVO_FILTER_MPI_EXE}) {
        const std::string name = std::filesystem::path(program).filename();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.args);
            EXPECT_EQ(run(program, c.args), 255);
            std::string second = c.second;
            second.replace(second.find("NAME"), 4, name);
            EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
                      "usage:" + std::string(program) + " [paramfile].\n" + name + ": " + second);
            EXPECT_EQ(filtertest::readAll(path("stdout.txt")), "");
            EXPECT_FALSE(std::filesystem::exists(path("log.0000")));
            EXPECT_FALSE(std::filesystem::exists(path("err.0000")));
        }
    }
}

// --help and --version answer on standard output with status 0 and leave no
// file; the usage text names the command, the options and every parameter
// key with its default, which must be the default the reader gives it.
TEST_F(FilterMainTest, HelpAndVersion)
{
    for (const char* program : {DRAVO_FILTER_EXE, DRAVO_FILTER_MPI_EXE}) {
        const std::string name = std::filesystem::path(program).filename();
        SCOPED_TRACE(name);
        EXPECT_EQ(run(program, "--version"), 0);
        EXPECT_EQ(filtertest::readAll(path("stdout.txt")), name + " " DRAVO_VERSION "\n");
        EXPECT_EQ(filtertest::readAll(path("stderr.txt")), "");

        EXPECT_EQ(run(program, "--help"), 0);
        EXPECT_EQ(filtertest::readAll(path("stderr.txt")), "");
        const std::string help = filtertest::readAll(path("stdout.txt"));
        const std::string command = name == "dravo_filter_mpi"
                                        ? "usage: mpiexec -n N dravo_filter_mpi PARAMFILE\n"
                                        : "usage: dravo_filter PARAMFILE\n";
        EXPECT_EQ(help.rfind(command, 0), 0u) << help;
        for (const char* text : {"  --help ", "  --version ", "dravo_filter.err.", "Exit status"})
            EXPECT_NE(help.find(text), std::string::npos) << text;
        EXPECT_EQ(std::set<std::string>({"stdout.txt", "stderr.txt"}), filesHere());

        // Every "  key=default  meaning" line, each key once; a file of the
        // key set to its default reads as the empty file does.
        std::set<std::string> keys;
        size_t at = 0;
        for (size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = help.substr(at, end - at);
            const size_t equals = line.find('=');
            if (line.rfind("  ", 0) != 0 || line[2] == '-' || equals == std::string::npos ||
                line.find(' ', 2) < equals)
                continue;
            const std::string key = line.substr(2, equals - 2);
            const std::string setting = line.substr(2, line.find(' ', equals) - 2);
            EXPECT_TRUE(keys.insert(key).second) << key;
            // With the one key every run must give after it.
            filtertest::writeAll(path("default.param"), setting + "\nout_prefix=p\n");
            set_default_param();
            std::strcpy(Fparam.out_prefix, "p");
            std::vector<unsigned char> defaults(sizeof Fparam);
            std::memcpy(defaults.data(), &Fparam, sizeof Fparam);
            testing::internal::CaptureStderr();
            EXPECT_EQ(read_parameters(path("default.param").c_str(), true), 0) << setting;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << setting;
            // What a key marks beside its value, and the copy of out_dir.
            Fparam.input_format = 0;
            Fparam.struct_grid = 0;
            Fparam.n_layer_given = 0;
            std::memset(Fparam.tmp_dir, 0, sizeof Fparam.tmp_dir);
            std::strcpy(Fparam.tmp_dir, "..");
            EXPECT_EQ(std::memcmp(&Fparam, defaults.data(), sizeof Fparam), 0) << setting;
        }
        for (const char* key : {"in_dir", "in_prefix", "ucd_inp", "field_file", "stl_bin_file",
                                "plot3d_config_file", "vtk_file", "n_layer", "layer_number",
                                "mpi_div", "temp_delete", "blocksize"})
            EXPECT_EQ(keys.count(key), 1u) << key;
        for (const char* made : {"log.0000", "err.0000", "default.param"})
            std::filesystem::remove(path(made));
    }
}

// The names --help lists "in the order tried" are the order a line is
// matched in: of two names on one line without "=", the earlier is the key
// the error names. The reference's table of keys has the same order.
TEST_F(FilterMainTest, HelpListsTheKeysInTheOrderTheyAreMatched)
{
    ASSERT_EQ(run(DRAVO_FILTER_EXE, "--help"), 0);
    const std::string help = filtertest::readAll(path("stdout.txt"));
    const std::string lead = "by input format:\n";
    const size_t begin = help.find(lead);
    ASSERT_NE(begin, std::string::npos) << help;
    const size_t end = help.find("\n\n", begin);
    std::vector<std::string> names;
    std::istringstream words(help.substr(begin + lead.size(), end - begin - lead.size()));
    for (std::string name; words >> name;)
        names.push_back(name);
    ASSERT_EQ(names.size(), 36u) << help;
    for (size_t i = 0; i < names.size(); i++) {
        for (size_t j = i + 1; j < names.size(); j++) {
            std::filesystem::remove(path("err.0000"));
            filtertest::writeAll(path("two.param"), names[j] + " " + names[i] + "\n");
            EXPECT_EQ(read_parameters(path("two.param").c_str(), true), 255);
            EXPECT_NE(errText().find(" names " + names[i] + " but has no"), std::string::npos)
                << names[j] << " " << names[i] << ": " << errText();
        }
    }

    const std::string reference = filtertest::readAll(ORVI_TEST_SOURCE_DIR "/docs/reference.md");
    const size_t table = reference.find("\n| key (alias) |");
    ASSERT_NE(table, std::string::npos);
    std::vector<std::string> listed;
    std::istringstream rows(reference.substr(table + 1));
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    while (std::getline(rows, row) && row.rfind("| ", 0) == 0) {
        const std::string first = row.substr(2, row.find(" |", 2) - 2);
        for (size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at)) {
            const size_t close = first.find('`', at + 1);
            listed.push_back(first.substr(at + 1, close - at - 1));
            at = close + 1;
        }
    }
    EXPECT_EQ(listed, names);
}

TEST_F(FilterMainTest, ParameterErrors)
{
    filtertest::writeAll(path("reversed.param"), "start_step=5\nend_step=3\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "reversed.param"), 255);
    EXPECT_EQ(errText(), " The laege and small relation is wrong.\n start_step 5 is above end_step "
                         "3.\n read_filter_param error.\n");
    EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
              "dravo_filter: The laege and small relation is wrong; details in " +
                  path("err.0000") + "\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "missing.param"), 255);
    EXPECT_EQ(filtertest::readAll(path("stdout.txt")), "can not open missing.param .\n");
    EXPECT_EQ(filtertest::readAll(path("stderr.txt")),
              "dravo_filter: can not open the parameter file missing.param: No such file or "
              "directory; details in " + path("err.0000") + "\n");

    // A line without a key and a refused number, by the MPI build under its
    // launcher: one process speaks.
    filtertest::writeAll(path("typo.param"), "out_prefx=mine\nn_layer=1x\n");
    EXPECT_NE(shell(testsupport::mpiLaunch(DRAVO_MPIEXEC, 2) + "'" DRAVO_FILTER_MPI_EXE
                    "' typo.param >stdout.txt 2>stderr.txt"),
              0);
    const std::string reports = filtertest::readAll(path("stderr.txt"));
    const std::vector<std::string> lines = {
        "dravo_filter_mpi: warning: line 1 of typo.param names no key and is ignored: "
        "out_prefx=mine\n",
        "dravo_filter_mpi: line 2 of typo.param: the value \"1x\" of n_layer is not a whole "
        "number; details in " + path("err.0000") + "\n"};
    for (const std::string& line : lines) {
        EXPECT_NE(reports.find(line), std::string::npos) << reports;
        EXPECT_EQ(reports.find(line), reports.rfind(line)) << reports;
    }
}

TEST_F(FilterMainTest, VtkInputIsRefusedWithStatusOne)
{
    filtertest::writeAll(path("vtk.param"), "vtk_file=a.vtk\nout_prefix=v\n");
    EXPECT_EQ(run(DRAVO_FILTER_EXE, "vtk.param"), 1);
    EXPECT_EQ(errText(), "  ##!! Error: VTK Not enabled in this build\n"
                         ". !!## | Aborting at line 76 in filter_main.\n");
    const std::string log = logText();
    EXPECT_NE(log.find(" #### Little endian\n"), std::string::npos);
    EXPECT_EQ(log.size() - log.rfind(" #### Little endian\n"), std::strlen(" #### Little endian\n"));
}

// The bytes of `value` from the lowest address up.
template <typename T>
std::vector<unsigned char> bytesOf(T value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(FilterEndian, Swaps)
{
    EXPECT_EQ(check_endian(), 0);
    EXPECT_EQ(byte_swapped(1), 16777216);
    EXPECT_EQ(byte_swapped(0x01020304), 0x04030201);
    EXPECT_EQ(byte_swapped(uint16_t(0x0102)), uint16_t(0x0201));
    EXPECT_EQ(byte_swapped(uint64_t(0x0102030405060708ull)), uint64_t(0x0807060504030201ull));
    EXPECT_EQ(byte_swapped(static_cast<unsigned char>(0x12)), 0x12);
    // Float bit patterns, a signalling and a quiet NaN and a denormal
    // included, come back exact: the bytes never pass through arithmetic.
    for (uint32_t bits : {0x3f800000u, 0x7fa00001u, 0x7fc00001u, 0xff800000u, 0x00000001u, 0x12345678u}) {
        float f;
        std::memcpy(&f, &bits, 4);
        std::vector<unsigned char> reversed = bytesOf(f);
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(bytesOf(byte_swapped(f)), reversed);
        EXPECT_EQ(bytesOf(byte_swapped(byte_swapped(f))), bytesOf(f));
    }
    const double d = -1.5e300;
    std::vector<unsigned char> reversed = bytesOf(d);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(bytesOf(byte_swapped(d)), reversed);
}

TEST(FilterEndian, SwapsEachValueOfAnUnalignedArrayInPlace)
{
    // Two 4-byte values after one byte, then a byte that stays.
    unsigned char buffer[10] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    byte_swap_each<uint32_t>(buffer + 1, 2);
    const unsigned char four[10] = {9, 4, 3, 2, 1, 8, 7, 6, 5, 10};
    EXPECT_EQ(std::memcmp(buffer, four, 10), 0);
    unsigned char eight[10] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    byte_swap_each<double>(eight + 1, 1);
    const unsigned char swapped8[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 10};
    EXPECT_EQ(std::memcmp(eight, swapped8, 10), 0);
}

}  // namespace
