// The PLOT3D fixtures of gen_plot3d.py, written once per test program, the
// values the generator gives every point, and a test base that reads one
// fixture set into the data set the way the block-wise driver does.
#pragma once

#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d.h"
#include "filter_io_plot3d/filter_io_plot3d_config.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"
#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace plot3dtest {

/// The generated fixtures, once per test program.
class Fixtures {
public:
    static const std::string& dir()
    {
        static const std::string path = make();
        return path;
    }

private:
    static std::string make()
    {
        std::string pattern = testing::TempDir() + "/plot3dXXXXXX";
        if (!::mkdtemp(pattern.data()))
            return std::string();
        const std::string script = filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                   "/tests/filter_io_plot3d/gen_plot3d.py " + pattern;
        if (std::system(script.c_str()) != 0)
            return std::string();
        // Death tests end forked children through exit(): only the process
        // that made the fixtures removes them.
        static const std::string removal = pattern;
        static const pid_t owner = ::getpid();
        std::atexit([] {
            if (::getpid() == owner)
                std::filesystem::remove_all(removal);
        });
        return pattern;
    }
};

using Dims = std::array<int, 3>;
const std::vector<Dims> kSmall = {{3, 2, 2}, {2, 3, 2}};
const std::vector<Dims> kE2e = {{6, 5, 4}, {5, 4, 3}};

inline int64_t pointsOf(const Dims& d) { return int64_t(d[0]) * d[1] * d[2]; }

/// What gen_plot3d.py writes for point p of block b.
struct Point {
    double x, y, z;
    double solution[5];
    double function[2];
};

inline Point pointOf(const std::vector<Dims>& dims, int b, int64_t p, int step = 0, bool e2e = false)
{
    int64_t first = 0;
    for (int i = 0; i < b; i++)
        first += pointsOf(dims[i]);
    const double g = double(first + p);
    const int i = int(p % dims[b][0]);
    const int j = int(p / dims[b][0] % dims[b][1]);
    const int k = int(p / (int64_t(dims[b][0]) * dims[b][1]));
    const double ox = b % 2 ? 3.0 : 0.0, oy = b % 2 ? -1.0 : 0.0;
    Point out;
    out.x = ox + 0.5 * i + 0.125 * (j % 2);
    out.y = oy + 0.25 * j;
    out.z = 0.75 * k + 0.0625 * b;
    const double s = step;
    const double sol[5] = {1 + g / 16 + s, g + s, -g - s, g / 2 + s, 100 + g / 4 + s};
    std::memcpy(out.solution, sol, sizeof sol);
    out.function[0] = e2e ? g : g + s;
    out.function[1] = e2e ? s + g / 2 : g / 2 - 3 + s;
    return out;
}

/// A test that reads fixture sets: the filter's globals reset, the log in
/// the scratch directory, the input directory the fixtures'.
class Plot3dTest : public filtertest::ScratchTest {
protected:
    void SetUp() override
    {
        filtertest::ScratchTest::SetUp();
        ASSERT_FALSE(Fixtures::dir().empty()) << "gen_plot3d.py failed";
        useInput(Fixtures::dir());
        Fparam.file_type = 0;
        Fparam.blocksize = 1024000;
        data_set = nullptr;
    }
    void TearDown() override
    {
        if (data_set != nullptr)
            plot3d_dataSet_deallocate(data_set);
        data_set = nullptr;
        std::free(m_value_min);
        std::free(m_value_max);
        m_value_min = m_value_max = nullptr;
        filtertest::ScratchTest::TearDown();
    }

    static void useInput(const std::string& dir)
    {
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
    }
    static void useSteps(int64_t start, int64_t end)
    {
        Fparam.start_step = start;
        Fparam.end_step = end;
    }

    /// Reads the configuration `config` and the grid, and indexes the step
    /// files, as the driver does before its first block.
    void load(const std::string& config)
    {
        std::snprintf(Fparam.plot3d_config_file, sizeof Fparam.plot3d_config_file, "%s",
                      config.c_str());
        read_plot3d_config();
        plot3d_readGridCoordinateFile();
    }

    /// Reads block b of the absolute step into a fresh value array of
    /// `kinds` per point, with the range rows of every step.
    std::vector<float> stepValues(int b, int64_t step, int kinds)
    {
        const int64_t steps = Fparam.end_step - Fparam.start_step + 1;
        std::free(m_value_min);
        std::free(m_value_max);
        m_value_min = static_cast<float*>(std::calloc(size_t(steps * kinds), sizeof(float)));
        m_value_max = static_cast<float*>(std::calloc(size_t(steps * kinds), sizeof(float)));
        m_nkinds = kinds;
        // A sentinel in every slot shows slots no read wrote.
        std::vector<float> values(size_t(data_set->grid_blocks[b].points * kinds), -12345.0F);
        EXPECT_EQ(plot3d_dataSet_readStepData(data_set, values.data(), step, b), 0);
        return values;
    }
};

}  // namespace plot3dtest
