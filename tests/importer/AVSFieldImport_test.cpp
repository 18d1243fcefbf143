/*
 * Checks how an irregular AVSField becomes a hexahedral volume in UnstructuredVolumeImporter:
 * connectivity, coordinates, values, ranges and refusals. makeIrregular builds most of the fields
 * in memory, with coordinates and values computed from the node index, so that expected results
 * can be stated as formulas; one test reads its field from scratch files and steps it with
 * progress() instead. The fields then go through import(), and the tests look at the success
 * state, the volume's arrays and the text captured by stderrOf. Coordinates are shared between
 * field and volume, as are single-component values, while vector values are rearranged into a
 * separate array.
 */
#include "lib/importer/AVSField.h"
#include "lib/importer/UnstructuredVolumeImporter.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using orvi::AnyValueArray;
using orvi::AVSField;
using orvi::UnstructuredVolumeImporter;
using orvi::ValueArray;
using orvi::Vector3;
using orvi::VolumeObjectBase;

// Runs the action and returns what it wrote to stderr. GoogleTest allows one stderr capture at a
// time, so the action must not start another.
template <typename Action>
std::string stderrOf(Action&& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

std::vector<float> corner(const Vector3<float>& v)
{
    return {v[0], v[1], v[2]};
}

// An irregular field of nx x ny x nz nodes, node (i, j, k) at
// (i + j/8, 10 j, 100 k + i), veclen values per node, each value its index.
void makeIrregular(AVSField& field, unsigned nx, unsigned ny, unsigned nz, int veclen = 1)
{
    field.setFieldType(AVSField::IrregularField);
    field.setDataType(AVSField::Float);
    field.setNDim(3);
    field.setNSpace(3);
    field.setVeclen(veclen);
    field.setDim(Vector3<unsigned int>(nx, ny, nz));
    // The x index varies fastest, so node (i, j, k) has index i + nx (j + ny k). In a 3 x 2 x 2
    // grid node 7 is (1, 0, 1) and lies at (1, 0, 101). Steps of 1/8 are exact in float, which
    // lets the tests compare coordinates with ==.
    std::vector<float> coords;
    for (unsigned k = 0; k < nz; ++k)
        for (unsigned j = 0; j < ny; ++j)
            for (unsigned i = 0; i < nx; ++i)
                coords.insert(coords.end(), {i + 0.125f * j, 10.0f * j, 100.0f * k + i});
    field.setCoords(ValueArray<float>(coords));
    // The cast on the first factor makes the whole product a size_t. A 2 x 2 x 2 field with veclen
    // 3 gets 24 values, 0 to 23.
    std::vector<float> values(size_t(nx) * ny * nz * veclen);
    for (size_t n = 0; n < values.size(); ++n)
        values[n] = float(n);
    // All components go into a single array. It gets its own copy, since the local vector is gone
    // when the function returns.
    std::vector<AnyValueArray> arrays(1);
    arrays[0].deepCopy<float>(values.data(), values.size());
    field.setValues(arrays);
}

std::vector<unsigned> connectionsOf(const UnstructuredVolumeImporter& volume)
{
    return std::vector<unsigned>(volume.connections().begin(), volume.connections().end());
}

TEST(AVSFieldImport, SmallGridsGiveTheirHexahedra)
{
    struct Case {
        unsigned nx, ny, nz;
        std::vector<unsigned> connections;
    };
    // In the 3 x 2 x 2 grid a row has 3 nodes and a layer 6, so the second cell starts at node 1:
    // 1, 2, 5, 4 below and 7, 8, 11, 10 above.
    const Case cases[] = {
        {2, 2, 2, {0, 1, 3, 2, 4, 5, 7, 6}},
        {3, 2, 2, {0, 1, 4, 3, 6, 7, 10, 9, 1, 2, 5, 4, 7, 8, 11, 10}},
        {2, 3, 2, {0, 1, 3, 2, 6, 7, 9, 8, 2, 3, 5, 4, 8, 9, 11, 10}},
        // A single layer of nodes has no cells.
        {3, 3, 1, {}},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz);
        AVSField field;
        // Two components per node must not leak into the node or cell counts; only veclen() and
        // the value array depend on them.
        makeIrregular(field, c.nx, c.ny, c.nz, 2);
        UnstructuredVolumeImporter volume;
        EXPECT_EQ(stderrOf([&] { volume.import(&field); }), "") << what;
        ASSERT_TRUE(volume.isSuccess()) << what;
        EXPECT_EQ(volume.cellType(), VolumeObjectBase::Hexahedra) << what;
        EXPECT_EQ(volume.nnodes(), c.nx * c.ny * c.nz) << what;
        // Eight node numbers make one hexahedron: 16 connections give 2 cells, an empty list gives
        // 0.
        EXPECT_EQ(volume.ncells(), c.connections.size() / 8) << what;
        EXPECT_EQ(volume.veclen(), 2u) << what;
        EXPECT_EQ(connectionsOf(volume), c.connections) << what;
    }
}

TEST(AVSFieldImport, ConnectivityFollowsTheStructuredGridCellOrder)
{
    // Every cell's corners, looked up through the coordinates, are the
    // corners of grid cell (i, j, k), cells with i fastest: the lower face
    // (0,0) (1,0) (1,1) (0,1), then the same four one layer up.
    const unsigned nx = 5, ny = 3, nz = 4;
    AVSField field;
    makeIrregular(field, nx, ny, nz);
    UnstructuredVolumeImporter volume;
    volume.import(&field);
    ASSERT_TRUE(volume.isSuccess());
    // 4 x 2 x 3 = 24 cells, hence 192 connections. The sizes are asserted, not just expected,
    // because the loop below indexes the array on the strength of them.
    ASSERT_EQ(volume.ncells(), (nx - 1) * (ny - 1) * (nz - 1));
    ASSERT_EQ(volume.connections().size(), 8 * volume.ncells());

    // Offsets of corners q = 0 to 7 from the cell's lowest node. Taking (1,1) before (0,1) goes
    // round the face instead of crossing it.
    const unsigned offsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    size_t cell = 0;
    for (unsigned k = 0; k + 1 < nz; ++k)
        for (unsigned j = 0; j + 1 < ny; ++j)
            for (unsigned i = 0; i + 1 < nx; ++i, ++cell)
                for (unsigned q = 0; q < 8; ++q) {
                    const unsigned node = volume.connections()[8 * cell + q];
                    // Guards the coordinate lookup below, which reads three floats from 3 * node
                    // on.
                    ASSERT_LT(node, volume.nnodes());
                    const unsigned ci = i + offsets[q][0];
                    const unsigned cj = j + offsets[q][1];
                    const unsigned ck = k + offsets[q][2];
                    // A corner is checked by its position, not its number. Corner 6 of cell 0 has
                    // offsets (1, 1, 1), so its node must lie at (1.125, 10, 101).
                    const std::vector<float> at(volume.coords().pointer() + 3 * node,
                                                volume.coords().pointer() + 3 * node + 3);
                    EXPECT_EQ(at, (std::vector<float>{ci + 0.125f * cj, 10.0f * cj,
                                                      100.0f * ck + ci}))
                        << "cell " << cell << " corner " << q;
                }

    // Coordinates and values are the field's, shared; box and range follow.
    EXPECT_EQ(volume.coords().pointer(), field.coords().pointer());
    // With one component per node the file order is already the block order, so no rearranged copy
    // is needed.
    EXPECT_EQ(volume.values().pointer(), field.values(0).pointer());
    EXPECT_EQ(corner(volume.minObjectCoord()), (std::vector<float>{0, 0, 0}));
    // The far node is (4, 2, 3): x = 4 + 2/8, y = 20 and z = 300 + 4.
    EXPECT_EQ(corner(volume.maxObjectCoord()), (std::vector<float>{4.25f, 20, 304}));
    EXPECT_EQ(corner(volume.maxExternalCoord()), (std::vector<float>{4.25f, 20, 304}));
    EXPECT_EQ(volume.minValue(), 0.0);
    EXPECT_EQ(volume.maxValue(), double(nx * ny * nz - 1));
}

TEST(AVSFieldImport, FieldReadFromFilesImportsItsCurrentStep)
{
    // A 2 x 2 x 2 irregular field of shorts: header, big-endian coordinates
    // and two steps, each a host-order time and big-endian values.
    const std::string dir = testsupport::makeScratchDir("fieldimport");
    ASSERT_FALSE(dir.empty());
    // Reverses the bytes of each element, which gives big-endian output on a little-endian host.
    const auto bigEndian = [](const void* data, size_t count, size_t size) {
        std::string out;
        const char* bytes = static_cast<const char*>(data);
        for (size_t n = 0; n < count; ++n) {
            std::string value(bytes + n * size, size);
            std::reverse(value.begin(), value.end());
            out += value;
        }
        return out;
    };
    testsupport::writeFile(dir + "/f.fld", "# AVS field\nndim = 3\ndim1 = 2\ndim2 = 2\ndim3 = 2\n"
                                        "nspace = 3\nveclen = 1\ndata = short\n"
                                        "field = irregular\n");
    // The bits of n are the node's x, y and z, lowest bit first: node 6, binary 110, lies at (0,
    // 1, 1).
    std::vector<float> coords;
    for (unsigned n = 0; n < 8; ++n)
        coords.insert(coords.end(), {float(n & 1), float((n >> 1) & 1), float(n >> 2)});
    testsupport::writeFile(dir + "/f.coord", bigEndian(coords.data(), coords.size(), 4));
    // The first step spans 1 to 8, so the range -9 to 40 checked below can come only from the
    // second.
    const short step0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const short step1[8] = {-9, 2, 3, 4, 5, 6, 7, 40};
    const float time = 0.5f;
    const std::string stamp(reinterpret_cast<const char*>(&time), 4);
    testsupport::writeFile(dir + "/f.dat", stamp + bigEndian(step0, 8, 2) + stamp +
                                            bigEndian(step1, 8, 2));

    testing::internal::CaptureStdout();
    AVSField field(dir + "/f.fld", dir + "/f.coord", dir + "/f.dat");
    ASSERT_TRUE(field.isSuccess());
    // The constructor loads no step. The first call reads step0, the second replaces it with
    // step1, which is then the current one.
    ASSERT_TRUE(field.progress());
    ASSERT_TRUE(field.progress());
    testing::internal::GetCapturedStdout();
    UnstructuredVolumeImporter volume;
    volume.import(&field);
    // Closing before the checks shows that the volume needs nothing more from the open data file.
    field.close();
    ASSERT_TRUE(volume.isSuccess());
    EXPECT_EQ(connectionsOf(volume), (std::vector<unsigned>{0, 1, 3, 2, 4, 5, 7, 6}));
    EXPECT_STREQ(volume.values().typeInfo()->typeName(), "short");
    EXPECT_EQ(volume.minValue(), -9.0);
    EXPECT_EQ(volume.maxValue(), 40.0);
    EXPECT_EQ(corner(volume.maxObjectCoord()), (std::vector<float>{1, 1, 1}));
    std::filesystem::remove_all(dir);
}

TEST(AVSFieldImport, RefusesFieldsItCannotImportAndKeepsTheVolume)
{
    // A non-null change spoils one property of an otherwise valid 2 x 2 x 2 field, and report is a
    // part of the message expected for it. The lambdas capture nothing, which is what lets them
    // convert to a plain function pointer.
    struct Case {
        const char* name;
        AVSField::FieldType type;
        void (*change)(AVSField&);
        const char* report;
    };
    // The last case has 2^33 nodes. In 32 bits that product would wrap to 0 and look like an empty
    // grid, which is a legal import, so it has to be refused explicitly.
    const Case cases[] = {
        {"uniform", AVSField::UniformField, nullptr,
         "Cannot import uniform/rectilinear type AVS field data."},
        {"rectilinear", AVSField::RectilinearField, nullptr,
         "Cannot import uniform/rectilinear type AVS field data."},
        {"unknown field type", AVSField::UnknownFieldType, nullptr,
         "Cannot import uniform/rectilinear type AVS field data."},
        // Two coordinates per node, as a 2-D irregular grid would hold.
        {"nspace 2", AVSField::IrregularField,
         [](AVSField& f) { f.setCoords(ValueArray<float>(std::vector<float>(16, 1.0f))); },
         "The coordinate data holds 16 values, not 3 x 8 nodes."},
        {"more components than values", AVSField::IrregularField,
         [](AVSField& f) { f.setVeclen(3); },
         "The value data holds 8 values, fewer than 3 components x 8 nodes."},
        {"no value arrays", AVSField::IrregularField,
         [](AVSField& f) { f.setValues(std::vector<AnyValueArray>()); },
         "The value data holds 0 values"},
        {"negative veclen", AVSField::IrregularField, [](AVSField& f) { f.setVeclen(-1); },
         "Invalid veclen -1 of the AVS field."},
        {"node count beyond unsigned int", AVSField::IrregularField,
         [](AVSField& f) { f.setDim(Vector3<unsigned int>(65536, 65536, 2)); },
         "The AVS field has too many nodes (65536 x 65536 x 2)."},
    };
    for (const Case& c : cases) {
        // A volume filled by an earlier import.
        AVSField earlier;
        makeIrregular(earlier, 3, 2, 2);
        UnstructuredVolumeImporter volume;
        volume.import(&earlier);
        ASSERT_TRUE(volume.isSuccess());

        AVSField field;
        makeIrregular(field, 2, 2, 2);
        // Set after makeIrregular, which itself sets the type to irregular.
        field.setFieldType(c.type);
        if (c.change)
            c.change(field);
        const std::string report = stderrOf([&] { volume.import(&field); });
        EXPECT_TRUE(volume.isFailure()) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        // The refused field has 8 nodes and 1 cell, so 12 and 2 can only be left from the earlier
        // import. Connection 8 is the first node of the second cell, which the smaller grid does
        // not have.
        EXPECT_EQ(volume.nnodes(), 12u) << c.name;
        EXPECT_EQ(volume.ncells(), 2u) << c.name;
        EXPECT_EQ(volume.coords().pointer(), earlier.coords().pointer()) << c.name;
        EXPECT_EQ(volume.connections()[8], 1u) << c.name;
    }

    // A null field is reported and leaves even a fresh volume in the failure state.
    const AVSField* none = nullptr;
    UnstructuredVolumeImporter volume;
    EXPECT_NE(stderrOf([&] { volume.import(none); }).find("Input file format is NULL."),
              std::string::npos);
    EXPECT_TRUE(volume.isFailure());
}

TEST(AVSFieldImport, VectorValuesBecomeComponentBlocksAsForUcd)
{
    // 2 x 2 x 2 nodes, veclen 3 shorts in file order: node n holds
    // 10 n, 10 n + 1, 10 n + 2.
    AVSField field;
    makeIrregular(field, 2, 2, 2, 3);
    std::vector<short> interleaved;
    for (short n = 0; n < 8; ++n)
        interleaved.insert(interleaved.end(), {short(10 * n), short(10 * n + 1), short(10 * n + 2)});
    std::vector<AnyValueArray> arrays(1);
    arrays[0].deepCopy<short>(interleaved.data(), interleaved.size());
    field.setValues(arrays);

    UnstructuredVolumeImporter volume;
    volume.import(&field);
    ASSERT_TRUE(volume.isSuccess());
    ASSERT_EQ(volume.veclen(), 3u);
    // makeIrregular declared the data type as Float, so the type reported here follows the value
    // array and not the declaration.
    ASSERT_STREQ(volume.values().typeInfo()->typeName(), "short");
    ASSERT_EQ(volume.values().size(), 24u);
    // Values are grouped by component: component 1 of node 2 is at 8 + 2 = 10 and equals 21, while
    // the file order has it at 2 * 3 + 1 = 7.
    for (size_t c = 0; c < 3; ++c)
        for (size_t n = 0; n < 8; ++n)
            EXPECT_EQ(volume.values().at<short>(c * 8 + n), short(10 * n + c))
                << "component " << c << " node " << n;
    // The field's own array keeps its order.
    EXPECT_EQ(field.values(0).at<short>(1), 1);
}

TEST(AVSFieldImport, ZeroDimensionGivesAnEmptyVolume)
{
    // One zero extent is enough to leave no nodes, in the first dimension as in the last. No
    // coordinates or values are set, as an empty grid needs none.
    for (const Vector3<unsigned int>& dim :
         {Vector3<unsigned int>(0, 4, 4), Vector3<unsigned int>(4, 4, 0)}) {
        AVSField field;
        field.setFieldType(AVSField::IrregularField);
        field.setDim(dim);
        UnstructuredVolumeImporter volume;
        // The returned text is dropped: the test makes no demand on what is reported for an empty
        // grid.
        stderrOf([&] { volume.import(&field); });
        EXPECT_TRUE(volume.isSuccess());
        EXPECT_EQ(volume.cellType(), VolumeObjectBase::Hexahedra);
        EXPECT_EQ(volume.nnodes(), 0u);
        EXPECT_EQ(volume.ncells(), 0u);
        EXPECT_TRUE(volume.connections().isEmpty());
        // Without nodes there is no box and no value range, and the volume must not claim to have
        // them.
        EXPECT_FALSE(volume.hasMinMaxObjectCoords());
        EXPECT_FALSE(volume.hasMinMaxValues());
    }
}

} // namespace
