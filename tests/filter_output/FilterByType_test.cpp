// Whole conversions by dravo_filter of the mixed model of gen_ucdbin.py
// (tetrahedra, prisms and a hexahedron) with multi_element_type 1: one
// audited data set per element type, loaded through the server's index
// reader and the library's importer; text input giving the same bytes; the
// temporaries kept or removed; and a failed separation converting nothing.
#include "tests/filter/FilterTestSupport.h"
#include "tests/filter_output/LoadSubVolume.h"

#include "lib/importer/AVSUcd.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "server/FilterInfo.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using filtertest::readAll;
using filtertest::writeAll;

// The model's element types: filter code, and the cell type the library gives.
struct TypeOfModel {
    int code;
    orvi::VolumeObjectBase::CellType cell;
};
const TypeOfModel kTypes[] = {{4, orvi::VolumeObjectBase::Tetrahedra},
                              {6, orvi::VolumeObjectBase::Prism},
                              {7, orvi::VolumeObjectBase::Hexahedra}};

// A temporary of the model: "NN-<prefix><step>" with NN 04, 06 or 07, a step
// 00001 to 00004 and the suffix ".bin" or none; every output name has a '_'
// or a '.' in its stem.
bool isTemporary(std::string name)
{
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
        name.resize(name.size() - 4);
    if (name.size() < 9 || name.find_first_of("_.") != std::string::npos)
        return false;
    const std::string type = name.substr(0, 3), step = name.substr(name.size() - 5);
    return (type == "04-" || type == "06-" || type == "07-") && step >= "00001" && step <= "00004";
}

class FilterByTypeTest : public filtertest::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        for (const char* script : {"gen_ucdbin.py", "gen_ucdinp.py"}) {
            ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                            "/tests/filter/readers/" + script + " . >/dev/null"),
                      0);
        }
    }
    // A parameter file converting steps 1-4 of the mixed model, binary
    // (solid_%05d.bin) unless `input` names the .inp file.
    void writeParams(const std::string& prefix, const std::string& extra,
                     const std::string& input = "in_prefix=solid_\nin_suffix=.bin\n") const
    {
        writeAll(path("p.txt"), "in_dir=.\n" + input + "format=%05d\nstart_step=1\nend_step=4\n"
                                "out_dir=out\nout_prefix=" + prefix + "\nn_layer=1\n"
                                "multi_element_type=1\n" + extra);
    }
    int convert() const { return shell("'" DRAVO_FILTER_EXE "' p.txt >stdout.txt 2>stderr.txt"); }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
    std::map<std::string, std::string> filesOf(const std::string& dir, bool temporaries) const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(path(dir))) {
            const std::string name = entry.path().filename();
            if (isTemporary(name) == temporaries)
                files[name] = readAll(entry.path());
        }
        return files;
    }
};

// Every sub-volume of every step of one type's data set through the index
// reader and the importer: the index's type and counts, the cell type, and
// every connection inside its sub-volume.
void expectLoads(const std::string& prefix, int fileType, const TypeOfModel& type)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(prefix + ".pfi"), 0);
    EXPECT_EQ(info.elementType, type.code);
    EXPECT_EQ(info.fileType, fileType);
    EXPECT_EQ(info.numberOfComponents, 5);
    EXPECT_EQ(info.numberOfSteps, 4);
    int64_t cells = 0;
    for (int s = 1; s <= 4; s++) {
        for (int v = 0; v < 8; v++) {
            SCOPED_TRACE("step " + std::to_string(s) + " sub-volume " + std::to_string(v));
            std::string messages;
            const orvi::UnstructuredVolumeImporter volume =
                filtertest::loadSubVolume(prefix, fileType, s, v, 8, messages);
            ASSERT_TRUE(volume.isSuccess()) << messages;
            if (s == 1)
                cells += int64_t(volume.ncells());
            if (volume.nnodes() == 0)
                continue;
            EXPECT_EQ(volume.cellType(), type.cell);
            EXPECT_EQ(volume.veclen(), 5u);
            const unsigned int* conns = volume.connections().pointer();
            for (size_t i = 0; i < volume.connections().size(); i++)
                ASSERT_LT(conns[i], volume.nnodes());
        }
    }
    EXPECT_EQ(cells, info.numberOfElements);
}

TEST_F(FilterByTypeTest, OneAuditedDataSetPerElementType)
{
    for (int fileType = 0; fileType <= 2; fileType++) {
        SCOPED_TRACE("file type " + std::to_string(fileType));
        const std::string prefix = "t" + std::to_string(fileType);
        writeParams(prefix, "file_type=" + std::to_string(fileType) + "\nfile_number=3\n");
        ASSERT_EQ(convert(), 0) << errors();
        EXPECT_EQ(errors(), "");
        for (const TypeOfModel& type : kTypes) {
            SCOPED_TRACE("type " + std::to_string(type.code));
            expectLoads(path("out/0" + std::to_string(type.code) + "-" + prefix), fileType, type);
        }
    }
    // temp_delete 1 (the default) leaves no temporary.
    EXPECT_TRUE(filesOf("out", true).empty());
    for (const TypeOfModel& type : kTypes) {
        const std::string name = "0" + std::to_string(type.code) + "-t";
        const std::string code = std::to_string(type.code);
        shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
              "/tests/filter_output/audit_output.py solid_.npz out 0:" + name + "0:" + code +
              " 1:" + name + "1:" + code + " 2:" + name + "2:" + code + " >audit.txt");
        EXPECT_EQ(readAll(path("audit.txt")), "audit ok\n") << "type " << type.code;
    }
}

TEST_F(FilterByTypeTest, TextInputGivesTheSameDataSets)
{
    for (const char* dir : {"out/bin", "out/inp"})
        std::filesystem::create_directories(path(dir));
    writeParams("m", "file_type=1\nfile_number=3\nout_dir=out/bin\n");
    ASSERT_EQ(convert(), 0) << errors();
    writeParams("m", "file_type=1\nfile_number=3\nout_dir=out/inp\n", "ucd_inp=solid_.inp\n");
    ASSERT_EQ(convert(), 0) << errors();
    const auto bin = filesOf("out/bin", false);
    EXPECT_EQ(bin.size(), 3u * 4u);  // per type: the index and three grouped files
    EXPECT_TRUE(bin == filesOf("out/inp", false));
}

TEST_F(FilterByTypeTest, TempDeleteZeroKeepsTheTemporaries)
{
    writeParams("m", "file_type=2\ntemp_delete=0\n");
    ASSERT_EQ(convert(), 0) << errors();
    EXPECT_EQ(filesOf("out", true).size(), 3u * 4u);
    EXPECT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                    "/tests/filter/check_temporaries.py solid_.npz out m .bin 1 2 3 4 "
                    ">check.txt"),
              0);
    EXPECT_EQ(readAll(path("check.txt")), "temporaries ok\n");

    // The library's UCD reader (tetrahedra and hexahedra only) reads them
    // too: the counts of the type's data set, its element type, the
    // components, and the nodes in model order (nid, the model index, rises).
    const std::pair<int, orvi::AVSUcd::ElementType> readable[] = {
        {4, orvi::AVSUcd::Tetrahedra}, {7, orvi::AVSUcd::Hexahedra}};
    for (const auto& [code, element] : readable) {
        FilterInfo info;
        ASSERT_EQ(info.LoadPFI(path("out/0" + std::to_string(code) + "-m.pfi")), 0);
        for (int step = 1; step <= 4; step++) {
            SCOPED_TRACE("type " + std::to_string(code) + " step " + std::to_string(step));
            char name[32];
            std::snprintf(name, sizeof name, "out/%02d-m%05d.bin", code, step);
            testing::internal::CaptureStderr();
            orvi::AVSUcd ucd(path(name), uint64_t(step), 0);
            const std::string messages = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(ucd.isSuccess()) << messages;
            EXPECT_EQ(ucd.elementType(), element);
            EXPECT_EQ(ucd.nnodes(), uint64_t(info.numberOfNodes));
            EXPECT_EQ(ucd.nelements(), uint64_t(info.numberOfElements));
            std::vector<std::string> names = ucd.componentNames();
            for (std::string& n : names)
                n.erase(n.find_last_not_of(' ') + 1);  // the 16-byte fields are blank-padded
            EXPECT_EQ(names, (std::vector<std::string>{"nid", "vel", "rho"}));
            EXPECT_EQ(ucd.veclens(), (std::vector<uint64_t>{1, 3, 1}));
            ASSERT_EQ(ucd.values().size(), ucd.nnodes());
            for (size_t k = 1; k < ucd.values().size(); k++)
                ASSERT_LT(ucd.values()[k - 1], ucd.values()[k]) << "node " << k;
            for (size_t i = 0; i < ucd.connections().size(); i++)
                ASSERT_LT(ucd.connections()[i], ucd.nnodes());
        }
    }
}

// The temporaries of an earlier run are still there when this run's
// separation fails: the run ends before any of them is read.
TEST_F(FilterByTypeTest, AFailedSeparationConvertsNoStaleTemporary)
{
    writeParams("m", "file_type=2\ntemp_delete=0\n");
    ASSERT_EQ(convert(), 0) << errors();
    for (const auto& [name, bytes] : filesOf("out", false))
        std::filesystem::remove(path("out/" + name));
    ASSERT_EQ(filesOf("out", true).size(), 3u * 4u);
    // Step 3 opens, so the checks before the separation pass, but cannot be read.
    ASSERT_EQ(shell("head -c 50 solid_00003.bin >cut && mv cut solid_00003.bin"), 0);
    EXPECT_EQ(convert(), 1);
    EXPECT_NE(errors().find("read_ucdbin_data error.\n"), std::string::npos) << errors();
    EXPECT_NE(errors().find("separate_files error.\n"), std::string::npos) << errors();
    EXPECT_TRUE(filesOf("out", false).empty());
}

}  // namespace
