/*
 * Tests AVSField against small files in a scratch directory: header parsing, coordinate loading,
 * reading time steps and writing a field out again. The AVSFieldFiles fixture owns the directory
 * and file() fills it, while bigEndian and hostFloat lay out the binary parts. Given a header, a
 * coordinate file and a data file, the constructor reads the first two; progress() then loads one
 * step per call, rewind() goes back to the first and close() ends the reading. AVSField prints to
 * stdout and reports failures on stderr, so many calls sit between a capture and its matching
 * GetCaptured call.
 */
#include "lib/importer/AVSField.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvi::AVSField;

// Returns the bytes of the values with each element reversed, which makes them big-endian on a
// little-endian host: the short 1 becomes the bytes 00 01.
template <typename T>
std::string bigEndian(const std::vector<T>& values)
{
    std::string out;
    for (T value : values) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        out.append(bytes, sizeof(T));
    }
    return out;
}

// Turns a Vector3 into a std::vector, which EXPECT_EQ can compare and print element by element.
template <typename T>
std::vector<T> elements(const orvi::Vector3<T>& v)
{
    return {v[0], v[1], v[2]};
}

// The bytes of a float as they lie in memory, for the time in front of each step. That time is in
// host order although the values after it are big-endian.
std::string hostFloat(float value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Makes the scratch directory before each test body and deletes it with its contents afterwards,
// also when a failed assertion ends the body early.
class AVSFieldFiles : public testing::Test {
protected:
    void SetUp() override { m_dir = testsupport::makeScratchDir("avsfield"); }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns the path, so a call can stand directly as a constructor argument. Tests reuse names
    // from case to case and rely on the new content replacing the old.
    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = m_dir + "/" + name;
        testsupport::writeFile(path, content);
        return path;
    }

    // Runs the header reading on `text`.
    bool readHeader(AVSField& field, const std::string& text)
    {
        // Binary mode passes carriage returns and form feeds through unchanged. The stream stays
        // open after read_header, so it is closed here whatever the result; a failed open skips
        // both the reading and the closing.
        std::FILE* stream = std::fopen(file("header.fld", text).c_str(), "rb");
        const bool ok = stream && field.read_header(stream);
        if (stream)
            std::fclose(stream);
        return ok;
    }

    std::string m_dir;
};

TEST_F(AVSFieldFiles, HeaderKeysAndComments)
{
    AVSField field;
    // A header with no keys at all is valid and leaves the defaults: a uniform 1 x 1 x 1 grid with
    // one component and an unknown data type.
    ASSERT_TRUE(readHeader(field, "# AVS\n\f\f"));
    EXPECT_EQ(field.fieldType(), AVSField::UniformField);
    EXPECT_EQ(field.dataType(), AVSField::UnknownDataType);
    EXPECT_EQ(elements(field.dim()), (std::vector<unsigned int>{1, 1, 1}));
    EXPECT_EQ(field.veclen(), 1);
    // A first line that differs in one letter is refused, and so is an empty file.
    EXPECT_FALSE(readHeader(field, "# AVX\n"));
    EXPECT_FALSE(readHeader(field, ""));

    struct Case {
        const char* name;
        std::string text;
        unsigned dim1;
        AVSField::FieldType field;
        AVSField::DataType data;
        int bits;
        bool is_signed;
        std::vector<std::string> labels;
    };
    // Some rules here are easy to overlook. A bits comment ahead of the data line wins over the
    // type's own width, so short gets 12 and not 16. The word yes does not count as signed. A
    // second label line replaces the first. A carriage return stays part of a word, which makes
    // uniform an unknown type, while the number 7 still parses. Text behind the form feeds is
    // ignored, and a header may also simply end with the file.
    const Case cases[] = {
        {"equals", "# AVS\ndim1=10\n", 10, AVSField::UniformField, AVSField::UnknownDataType, 0,
         true, {}},
        {"blanks", "# AVS\ndim1 = 10\n", 10, AVSField::UniformField, AVSField::UnknownDataType,
         0, true, {}},
        {"comma", "# AVS\ndim1,10\n", 10, AVSField::UniformField, AVSField::UnknownDataType, 0,
         true, {}},
        {"keys are case-sensitive", "# AVS\nDim1 = 10\nnstep = 3\n", 1, AVSField::UniformField,
         AVSField::UnknownDataType, 0, true, {}},
        {"curvilinear", "# AVS\nfield = curvilinear\n", 1, AVSField::UnknownFieldType,
         AVSField::UnknownDataType, 0, true, {}},
        {"short", "# AVS\ndata = short\n", 1, AVSField::UniformField, AVSField::Short, 16, true,
         {}},
        {"short with comments", "# AVS\n# bits = 12\n# signed = unsigned\ndata = short\n", 1,
         AVSField::UniformField, AVSField::Short, 12, false, {}},
        {"signed = yes", "# AVS\ndata=integer\n# signed = yes\n", 1, AVSField::UniformField,
         AVSField::Integer, 32, false, {}},
        {"byte", "# AVS\ndata = byte\n", 1, AVSField::UniformField, AVSField::Byte, 8, false, {}},
        {"labels", "# AVS\nlabel = pressure, temperature u\n", 1, AVSField::UniformField,
         AVSField::UnknownDataType, 0, true, {"pressure", "temperature", "u"}},
        {"second label line", "# AVS\nlabel = a b\nlabel = c\n", 1, AVSField::UniformField,
         AVSField::UnknownDataType, 0, true, {"c"}},
        {"after the form feed", "# AVS\ndim1 = 4\n\f\fdim1 = 9\n# bits = 3\n", 4,
         AVSField::UniformField, AVSField::UnknownDataType, 0, true, {}},
        {"carriage returns", "# AVS\r\nfield = uniform\r\ndim1 = 7\r\n", 7,
         AVSField::UnknownFieldType, AVSField::UnknownDataType, 0, true, {}},
        {"lines without values", "# AVS\n\n = \ndim1\nmin_ext = 1\n#=\n", 1,
         AVSField::UniformField, AVSField::UnknownDataType, 0, true, {}},
    };
    for (const Case& c : cases) {
        // A new field for each case, so that no setting carries over from the one before.
        AVSField f;
        ASSERT_TRUE(readHeader(f, c.text)) << c.name;
        EXPECT_EQ(f.dim()[0], c.dim1) << c.name;
        EXPECT_EQ(f.fieldType(), c.field) << c.name;
        EXPECT_EQ(f.dataType(), c.data) << c.name;
        EXPECT_EQ(f.bits(), c.bits) << c.name;
        EXPECT_EQ(f.isSigned(), c.is_signed) << c.name;
        EXPECT_EQ(f.labels(), c.labels) << c.name;
    }

    AVSField ext;
    // Extents are three numbers separated by blanks, with exponents allowed: 6e1 is read as 60.
    ASSERT_TRUE(readHeader(ext, "# AVS\nmin_ext = -1 2.5 3\nmax_ext = 4 5 6e1\n"));
    EXPECT_TRUE(ext.hasMinMaxExt());
    EXPECT_EQ(elements(ext.minExt()), (std::vector<float>{-1, 2.5f, 3}));
    EXPECT_EQ(elements(ext.maxExt()), (std::vector<float>{4, 5, 60}));
}

TEST_F(AVSFieldFiles, ReadsTimeStepsOneAtATime)
{
    // Without a field line the type is uniform, so no coordinates are read and the coordinate file
    // may be empty.
    const std::string header =
        file("two.fld", "# AVS field\nndim = 2\ndim1 = 2\ndim2 = 2\nveclen = 1\ndata = float\n");
    const std::string coords = file("two.coord", "");
    // Two steps: time in host order, then four big-endian floats.
    const std::string data =
        file("two.dat", hostFloat(0.5f) + bigEndian<float>({1, 2, 3, 4}) + hostFloat(1.5f) +
                            bigEndian<float>({-5, 6, 7, 8}));
    testing::internal::CaptureStdout();
    AVSField field(header, coords, data);
    // The header gives neither dim3 nor nspace; they show up as 1 and 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "veclen=1\nnspace=0\nndim=2\ndim=2 2 1\n");
    ASSERT_TRUE(field.isSuccess());
    // This counts the steps read so far and is no index of the loaded one: 0 after opening, 2 once
    // the second step is in.
    EXPECT_EQ(field.currentTimeStep(), 0u);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(field.progress());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "time :0.5\n");
    // Held across the next progress() to check that reading a step does not write into an array
    // handed out earlier.
    const orvi::AnyValueArray first = field.values(0);
    field.updateMinMax();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(field.progress());
    testing::internal::GetCapturedStdout();
    field.updateMinMax();
    EXPECT_EQ(field.currentTimeStep(), 2u);
    // The earlier step's array is untouched by the next step.
    EXPECT_EQ(first.at<float>(0), 1.0f);
    EXPECT_EQ(first.at<float>(3), 4.0f);
    EXPECT_EQ(field.values(0).at<float>(0), -5.0f);
    // Both bounds come from the second step, whose -5 to 8 encloses the 1 to 4 of the first.
    EXPECT_EQ(field.globalMinValue(), -5.0f);
    EXPECT_EQ(field.globalMaxValue(), 8.0f);

    // The end of the file is reported and not counted.
    testing::internal::CaptureStderr();
    // The file has two steps, so this third read fails. The message numbers steps from zero, hence
    // step 2.
    EXPECT_FALSE(field.progress());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot read time step 2."),
              std::string::npos);
    EXPECT_EQ(field.currentTimeStep(), 2u);
    // A failed read leaves the values of the last good step in place.
    EXPECT_EQ(field.values(0).at<float>(0), -5.0f);

    ASSERT_TRUE(field.rewind());
    EXPECT_EQ(field.currentTimeStep(), 0u);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(field.progress());
    testing::internal::GetCapturedStdout();
    // Element 2 is 3 in the first step and 7 in the second, so reading did start over.
    EXPECT_EQ(field.values(0).at<float>(2), 3.0f);
    field.close();
    testing::internal::CaptureStderr();
    // Once the field is closed, both reading on and going back return false.
    EXPECT_FALSE(field.progress());
    EXPECT_FALSE(field.rewind());
    testing::internal::GetCapturedStderr();
}

TEST_F(AVSFieldFiles, ShortStepIsReportedAndNotCounted)
{
    const std::string header = file("short.fld", "# AVS\nndim = 1\ndim1 = 4\ndata = double\n");
    const std::string coords = file("short.coord", "");
    // The first step is whole; the second has its time but only 2 of its 4 doubles.
    const std::string data = file("short.dat", hostFloat(0) + bigEndian<double>({1, 2, 3, 4}) +
                                                   hostFloat(1) + bigEndian<double>({5, 6}));
    testing::internal::CaptureStdout();
    AVSField field(header, coords, data);
    ASSERT_TRUE(field.progress());
    // GoogleTest captures stdout and stderr independently, so this one can start and end inside
    // the stdout capture.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.progress());
    const std::string report = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("File read error: value data."), std::string::npos) << report;
    EXPECT_EQ(field.currentTimeStep(), 1u);
    // The 5 and 6 of the partial step must not reach the field, which still ends in the 4 of the
    // first step.
    EXPECT_EQ(field.values(0).at<double>(3), 4.0);
}

TEST_F(AVSFieldFiles, ValuesKeepTheirDataType)
{
    // Here last is the fourth value as stored, and max the global maximum, which is kept as a
    // float.
    struct Case {
        const char* data;
        std::string bytes;
        const char* type_name;
        double last;
        float max;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The fourth value is the one that a wrong type would spoil: the byte ff is 255 only if read
    // as unsigned, -300 needs a sign and two bytes, and -70000 does not fit in a short.
    const Case cases[] = {
        {"byte", std::string("\x01\x02\x03\xff", 4), "unsigned char", 255, 255},
        {"short", bigEndian<short>({1, -2, 3, -300}), "short", -300, 3},
        {"integer", bigEndian<int>({1, 2, 3, -70000}), "int", -70000, 3},
        {"float", bigEndian<float>({1, 2, 3, 0.25f}), "float", 0.25, 3},
        // Beyond the float range the range becomes infinite.
        {"double", bigEndian<double>({1, 2, 3, 1e300}), "double", 1e300, infinity},
    };
    for (const Case& c : cases) {
        const std::string header =
            file("t.fld", std::string("# AVS\nndim = 1\ndim1 = 4\ndata = ") + c.data + "\n");
        testing::internal::CaptureStdout();
        AVSField field(header, file("t.coord", ""), file("t.dat", hostFloat(0) + c.bytes));
        ASSERT_TRUE(field.progress()) << c.data;
        testing::internal::GetCapturedStdout();
        const orvi::AnyValueArray& values = field.values(0);
        ASSERT_EQ(values.size(), 4u) << c.data;
        EXPECT_STREQ(values.typeInfo()->typeName(), c.type_name) << c.data;
        double last = 0;
        // The element type is known only at run time. The tag passed to the lambda carries it, so
        // at<T> is called with the type the array really holds. A double represents each of these
        // values exactly.
        orvi::visitValueType(values, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            last = static_cast<double>(values.at<T>(3));
        });
        EXPECT_EQ(last, c.last) << c.data;
        field.calculate_global_min_max();
        EXPECT_EQ(field.globalMaxValue(), c.max) << c.data;
    }
}

TEST_F(AVSFieldFiles, ReadsCoordinatesByFieldType)
{
    // More floats than any successful case needs. Each is half its index, so the last element
    // loaded tells whether the right stretch of the file was read.
    std::vector<float> floats(400);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = 0.5f * i;
    const std::string coords = file("c.coord", bigEndian(floats));
    const std::string data = file("c.dat", "");
    struct Case {
        const char* field;
        size_t count;
    };
    // For 4 x 5 x 6 nodes a rectilinear field reads 3 x (4 + 5 + 6) = 45 floats and an irregular
    // one 3 x 4 x 5 x 6 = 360, while a uniform field reads none.
    const Case cases[] = {{"uniform", 0}, {"rectilinear", 45}, {"irregular", 360}};
    for (const Case& c : cases) {
        const std::string header = file("c.fld", std::string("# AVS\nndim = 3\nnspace = 3\n"
                                                             "dim1 = 4\ndim2 = 5\ndim3 = 6\n"
                                                             "data = float\nfield = ") +
                                                     c.field + "\n");
        testing::internal::CaptureStdout();
        AVSField field(header, coords, data);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(field.isSuccess()) << c.field;
        ASSERT_EQ(field.coords().size(), c.count) << c.field;
        // Keeps count - 1 from wrapping for the uniform case. For the irregular one, element 359
        // must be 179.5.
        if (c.count) {
            EXPECT_EQ(field.coords()[c.count - 1], 0.5f * (c.count - 1)) << c.field;
        }
        // The vertex count is printed only if coordinates were read.
        EXPECT_EQ(out.find("nvertices=") != std::string::npos, c.count > 0) << c.field;
    }

    struct FailCase {
        const char* name;
        std::string header;
        const char* report;
    };
    // The 8 x 8 x 8 grid needs 1536 floats and the file holds 400. With 4000000000 in each
    // dimension the count does not even fit in 64 bits, and it has to end in the same error, not
    // in a small wrapped size that could be read.
    const FailCase failures[] = {
        {"short coordinate file",
         "# AVS\nndim = 3\nnspace = 3\ndim1 = 8\ndim2 = 8\ndim3 = 8\ndata = float\n"
         "field = irregular\n",
         "File read error: coordinate data."},
        {"huge dimensions",
         "# AVS\nndim = 3\nnspace = 3\ndim1 = 4000000000\ndim2 = 4000000000\n"
         "dim3 = 4000000000\ndata = float\nfield = irregular\n",
         "File read error: coordinate data."},
        {"unknown field type", "# AVS\nfield = curvilinear\ndata = float\n", "Unknown field type"},
        {"missing header", "", "Cannot open "},
    };
    for (const FailCase& c : failures) {
        // An empty header text stands for a header file that is never created.
        const std::string header = c.header.empty() ? m_dir + "/none.fld" : file("f.fld", c.header);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        AVSField field(header, coords, data);
        const std::string report = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(field.isFailure()) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
    }
}

TEST_F(AVSFieldFiles, RefusesValueCountsTheFileCannotHold)
{
    const std::string coords = file("v.coord", "");
    const std::string data = file("v.dat", hostFloat(0) + bigEndian<float>({1, 2, 3, 4}));
    // The first count, 2^48 nodes x 8 = 2^51 floats, fits in 64 bits but not in a file with four.
    // The second, about 2.6e32, overflows 64 bits. A negative veclen gives no usable count, and
    // without a data line the element type is unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"# AVS\nndim = 3\ndim1 = 65536\ndim2 = 65536\ndim3 = 65536\nveclen = 8\ndata = float\n",
         "File read error: value data."},
        {"# AVS\nndim = 3\ndim1 = 4000000000\ndim2 = 4000000000\ndim3 = 4000000000\n"
         "veclen = 4000\ndata = float\n",
         "Invalid number of values"},
        {"# AVS\nndim = 1\ndim1 = 4\nveclen = -1\ndata = float\n", "Invalid number of values"},
        {"# AVS\nndim = 1\ndim1 = 4\n", "Unknown data type"},
    };
    for (const auto& [header, report] : cases) {
        testing::internal::CaptureStdout();
        AVSField field(file("v.fld", header), coords, data);
        // Opening succeeds because uniform fields need no coordinates; the refusal comes only when
        // a step is read.
        ASSERT_TRUE(field.isSuccess()) << header;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.progress()) << header;
        const std::string text = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(text.find(report), std::string::npos) << header << ": " << text;
        EXPECT_EQ(field.currentTimeStep(), 0u) << header;
    }
}

// Makes `field` a uniform 3 x 2 x 2 field of short pairs.
void shortPairs(AVSField& field)
{
    // The field type is left alone, since a new field is uniform.
    field.setNDim(3);
    field.setDim(orvi::Vector3<unsigned int>(3, 2, 2));
    field.setVeclen(2);
    field.setDataType(AVSField::Short);
    field.setBits(16);
    field.setLabels({"u", "v"});
    field.setMinExt(orvi::Vector3<float>(0, 0, 0));
    field.setMaxExt(orvi::Vector3<float>(2, 1.5f, 1));
    // 3 x 2 x 2 nodes with 2 components make 24 values. They run from -3000 to 3900, so a lost
    // sign or swapped bytes would show.
    std::vector<short> values;
    for (int i = 0; i < 24; ++i)
        values.push_back(short(300 * i - 3000));
    orvi::AnyValueArray array;
    array.deepCopy(values.data(), values.size());
    field.setValues({array});
}

TEST_F(AVSFieldFiles, WrittenFileReadsBack)
{
    AVSField field;
    shortPairs(field);
    const std::string path = m_dir + "/pairs.fld";
    ASSERT_TRUE(field.write(path));
    EXPECT_TRUE(AVSField::CheckFileFormat(path));

    // The written file holds header and values together, so read() needs neither a data file nor a
    // progress() call.
    AVSField back;
    ASSERT_TRUE(back.read(path));
    EXPECT_EQ(back.veclen(), 2);
    EXPECT_EQ(elements(back.dim()), (std::vector<unsigned int>{3, 2, 2}));
    EXPECT_EQ(back.dataType(), AVSField::Short);
    EXPECT_EQ(back.labels(), (std::vector<std::string>{"u", "v"}));
    EXPECT_EQ(elements(back.maxExt()), (std::vector<float>{2, 1.5f, 1}));
    const orvi::AnyValueArray& values = back.values(0);
    ASSERT_EQ(values.size(), 24u);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(values.at<short>(i), short(300 * i - 3000)) << i;

    // The header lines, apart from author and date.
    const std::string text = testsupport::readFile(path);
    // A form feed ends the header text; what follows is binary and must not be split into lines.
    const std::vector<std::string> lines = testfiles::lines(text.substr(0, text.find('\f')));
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], "# AVS field generated by ORVI (1.1.1)");
    // Searching backwards from position 0 tests for a prefix. The rest of the author and date
    // lines varies between runs.
    EXPECT_EQ(lines[2].rfind("# Author: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("# Date:   ", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"#", "# bits = 16", "# signed = signed", "#",
                                        "nspace = 0", "veclen = 2", "ndim   = 3", "dim1   = 3",
                                        "dim2   = 2", "dim3   = 2", "data   = short",
                                        "field  = uniform", "min_ext = 0 0 0",
                                        "max_ext = 2 1.5 1", "label  = u v "}));

    // Two dimensions, no labels, no extents: those lines are left out.
    AVSField flat;
    // The dimensions and veclen stay at 1, so a single value fills the grid. With ndim 2, dim2 is
    // written even though it is 1, and dim3 is not.
    flat.setNDim(2);
    flat.setDataType(AVSField::Float);
    orvi::AnyValueArray one;
    const float value = 1;
    one.deepCopy(&value, 1);
    flat.setValues({one});
    ASSERT_TRUE(flat.write(path));
    const std::string flat_text = testsupport::readFile(path);
    EXPECT_NE(flat_text.find("dim2   = 1\n"), std::string::npos);
    EXPECT_EQ(flat_text.find("dim3"), std::string::npos);
    EXPECT_EQ(flat_text.find("label"), std::string::npos);
    EXPECT_EQ(flat_text.find("_ext"), std::string::npos);

    // A field without values is refused, not written as a bare header.
    AVSField empty;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(empty.write(path));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The field holds no values."),
              std::string::npos);
}

TEST_F(AVSFieldFiles, RefusesToDropTheCoordinatesOfAField)
{
    const std::string path = m_dir + "/kept.fld";
    // Content from before the call shows whether write() touches the file before it refuses.
    testsupport::writeFile(path, "earlier content");
    for (AVSField::FieldType type : {AVSField::RectilinearField, AVSField::IrregularField}) {
        AVSField field;
        shortPairs(field);
        field.setFieldType(type);
        // Three floats for each of the 12 nodes, a full set for the irregular type.
        field.setCoords(orvi::ValueArray<float>(std::vector<float>(36, 1.0f)));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.write(path));
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("the coordinates of a " + field.field() + " field are not written"),
                  std::string::npos)
            << report;
        // A refused write also takes the field itself out of the success state.
        EXPECT_FALSE(field.isSuccess());
        EXPECT_EQ(testsupport::readFile(path), "earlier content");
    }
}

TEST_F(AVSFieldFiles, DestructorClosesTheDataFile)
{
    // Counts the open descriptors of this process through /proc, which ties the test to Linux. The
    // iterator's own descriptor is part of every count and cancels out when two are compared.
    const auto openFiles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const std::string header = file("d.fld", "# AVS\ndata = float\n");
    const auto before = openFiles();
    {
        // The capture has to end before descriptors are counted, because GoogleTest keeps files
        // open while it lasts.
        testing::internal::CaptureStdout();
        AVSField field(header, file("d.coord", ""), file("d.dat", ""));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(field.isSuccess());
        // One more than before: the data file stays open for progress(), while the header and
        // coordinate files are closed again.
        EXPECT_EQ(openFiles(), before + 1);
    }
    EXPECT_EQ(openFiles(), before);
}

TEST(AVSField, ChecksTheFileExtension)
{
    // What follows the last dot decides, and only in all lower or all upper case. A name without a
    // dot has no extension.
    const std::pair<const char*, bool> cases[] = {
        {"a.fld", true}, {"a.b.FLD", true}, {"a.fld.gz", false}, {"fld", false}, {"a.Fld", false},
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ(AVSField::CheckFileExtension(name), accepted) << name;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AVSField::CheckFileFormat("/nonexistent/a.fld"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open /nonexistent/a.fld."),
              std::string::npos);
}

TEST(AVSField, PrintsItsHeaderAndCopiesOnlyTheHeader)
{
    AVSField field;
    shortPairs(field);
    std::ostringstream os;
    os << field;
    // Each label is followed by a blank, the last one included.
    EXPECT_EQ(os.str(), "bits    : 16\nsigned  : signed\nveclen  : 2\nnspace  : 0\nndim    : 3\n"
                        "dim     : 3 2 2\nmin ext : 0 0 0\nmax ext : 2 1.5 1\ndata    : short\n"
                        "field   : uniform\nlabel   : u v \n");
    // Declared first and assigned afterwards, because initializing it from field would call the
    // copy constructor and not the assignment under test.
    AVSField copy;
    copy = field;
    EXPECT_EQ(copy.labels(), field.labels());
    EXPECT_EQ(elements(copy.dim()), elements(field.dim()));
    testing::internal::CaptureStderr();
    // The arrays are not carried over, so asking for the first one gives an empty array. The
    // capture keeps any report about it out of the test output.
    EXPECT_EQ(copy.values(0).size(), 0u);
    testing::internal::GetCapturedStderr();
}

} // namespace
