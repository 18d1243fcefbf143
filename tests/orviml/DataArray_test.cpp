/*
 * Checks how numeric arrays pass between memory and a DataArray element, which holds the values as
 * its own text or names an external ascii or binary file. The reading tests save a small document,
 * load it again and hand its Value element to a fresh tag through readAny, which also captures
 * stderr so that reports can be compared. The writing tests look at the elements and files a tag
 * leaves behind, on success and on failure. The typed round trip joins both directions and has
 * Python with numpy read the data files independently. The three sources convert numbers by
 * different rules, so each has its own table of cases.
 */
#include "lib/core/File.h"
#include "lib/core/Tokenizer.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValue.h"
#include "lib/object/AnyValueArray.h"
#include "lib/orviml/DataArray.h"
#include "lib/orviml/DataArrayTag.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using orvi::AnyValueArray;
using orvi::ValueArray;
using orvi::orviml::DataArrayTag;
using orvi_test::holds;
using orvi_test::stderrOf;
namespace DataArray = orvi::orviml::DataArray;

// A document with <ORVIML><Value>body</Value></ORVIML>, saved into a scratch
// directory and read back, so that external files resolve against it.
class Document {
public:
    // The name may lead into a subdirectory, which must exist beforehand because the file is
    // really written there. The body is inserted as raw XML, so a test can pass malformed content,
    // nested elements or comments unchanged.
    Document(const orvi_test::ScratchDir& dir, const std::string& body,
             const std::string& name = "doc.orviml")
    {
        const std::string path = dir.file(name);
        orvi_test::writeFile(path, "<ORVIML><Value>" + body + "</Value></ORVIML>\n");
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(m_document.read(path)) << m_document.ErrorDesc();
    }
    const TiXmlNode* parent() const
    {
        // Neither lookup is checked, so this relies on a successful read in the constructor. The
        // node belongs to the document and is valid only while this object lives.
        return m_document.FirstChildElement("ORVIML")->FirstChildElement("Value");
    }

private:
    orvi::XMLDocument m_document;
};

// An array that holds no type has a null typeInfo and gives an empty string here, so comparing
// names needs no null check.
std::string typeName(const AnyValueArray& array)
{
    return array.typeInfo() ? array.typeInfo()->typeName() : "";
}

// Every value of the array as a double.
std::vector<double> valuesOf(const AnyValueArray& array)
{
    std::vector<double> values;
    // The visitor calls the lambda with a tag for the stored element type, which at() needs as its
    // template argument. A double represents the 8, 16 and 32 bit integers and float exactly, so
    // tests may compare the result with ==.
    orvi::visitValueType(array, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        for (size_t i = 0; i < array.size(); ++i)
            values.push_back(static_cast<double>(array.at<T>(i)));
    });
    return values;
}

// Reads the DataArray under the document's parent; the reports go to
// `report`, or must be absent when it is null.
bool readAny(const Document& document, size_t n, AnyValueArray* array,
             std::string* report = nullptr)
{
    // A new tag for each call keeps file, format and type of an earlier read from leaking into
    // this one.
    DataArrayTag tag;
    bool ok = false;
    // Only the read itself runs under the capture. Without a report argument any output fails the
    // test, so a successful read must also be a silent one.
    const std::string text = stderrOf([&] { ok = tag.read(document.parent(), n, array); });
    if (report)
        *report = text;
    else
        EXPECT_EQ(text, "");
    if (ok) {
        // The caller's n decides the size, not the source: longer data is cut and shorter element
        // text is filled up.
        EXPECT_EQ(array->size(), n);
    }
    return ok;
}

// Every stored type in the three forms.

using StoredTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                     unsigned int, float, double>;
template <typename T> class DataArrayRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(DataArrayRoundTrip, StoredTypes);

template <typename T>
std::vector<T> sampleValues()
{
    using L = std::numeric_limits<T>;
    // The extremes, the smallest denormal and negative zero show lost bits or a lost sign. For
    // unsigned types lowest() is 0, so lowest() + 1 merely repeats the 1; for signed ones it is
    // the neighbour of the minimum.
    if constexpr (std::is_floating_point_v<T>)
        return {L::lowest(), L::max(), L::denorm_min(), T(-0.0), T(0.1), T(3.14159265358979),
                T(1e-5), T(123456789)};
    else
        return {L::lowest(), L::max(), T(0), T(1), T(L::max() / 3), T(L::lowest() + 1)};
}

// The numpy names have fixed widths, so the mapping holds where short is 16 and int 32 bits wide
// and plain char is signed.
template <typename T>
const char* numpyType()
{
    if constexpr (std::is_same_v<T, char>) return "int8";
    else if constexpr (std::is_same_v<T, unsigned char>) return "uint8";
    else if constexpr (std::is_same_v<T, short>) return "int16";
    else if constexpr (std::is_same_v<T, unsigned short>) return "uint16";
    else if constexpr (std::is_same_v<T, int>) return "int32";
    else if constexpr (std::is_same_v<T, unsigned int>) return "uint32";
    else if constexpr (std::is_same_v<T, float>) return "float32";
    else return "float64";
}

// A Python list literal of the values, exact for every type.
template <typename T>
std::string pythonList(const std::vector<T>& values)
{
    std::string list = "[";
    char number[64];
    for (T v : values) {
        // 17 significant digits identify any double exactly, and a float widened to double as
        // well. The comma left after the last value is legal in a Python list.
        if constexpr (std::is_floating_point_v<T>)
            std::snprintf(number, sizeof(number), "%.17g,", static_cast<double>(v));
        else
            std::snprintf(number, sizeof(number), "%lld,", static_cast<long long>(v));
        list += number;
    }
    return list + "]";
}

// Writes the same values as element text, as an ascii file and as a binary file, reads each back,
// then lets Python judge the data files. The order of the forms matters: ascii and binary share
// one file name, and the numpy check after the loop needs the binary data written last.
TYPED_TEST(DataArrayRoundTrip, EveryForm)
{
    using T = TypeParam;
    const std::vector<T> values = sampleValues<T>();
    const AnyValueArray array{ValueArray<T>(values)};
    const std::string word = DataArray::GetDataType(array);

    orvi_test::ScratchDir dir;
    // The extra dot tests how the data file name is derived: with the suffix "value",
    // "vol.1.orviml" must give "vol_value.dat", so the name is cut at its first dot.
    const std::string path = dir.file("vol.1.orviml");
    for (const char* form : {"text", "ascii", "binary"}) {
        SCOPED_TRACE(form);
        {
            orvi::XMLDocument document;
            TiXmlNode* root = document.insert(orvi::XMLElement("ORVIML"));
            TiXmlNode* value = root->InsertEndChild(orvi::XMLElement("Value"));
            DataArrayTag tag;
            // Without a file name the values go into the element's text, so the text form leaves
            // both settings alone.
            if (std::string(form) != "text") {
                tag.setFile(DataArray::GetDataFilename(path, "value"));
                tag.setFormat(form);
            }
            ASSERT_TRUE(tag.write(value, array, orvi::File(path).pathName()));
            // The tag must not keep pointing at the element it inserted, which belongs to the
            // document.
            EXPECT_EQ(tag.node(), nullptr);
            ASSERT_TRUE(document.write(path));
        }
        EXPECT_TRUE(orvi_test::wellFormed(path));
        if (std::string(form) != "text") {
            EXPECT_TRUE(holds(orvi_test::readFile(path),
                              "type=\"" + word + "\" file=\"vol_value.dat\" format=\"" + form));
        }

        orvi::XMLDocument document;
        ASSERT_TRUE(document.read(path));
        AnyValueArray back;
        DataArrayTag tag;
        // Nothing in the element tells how many values there are, so the reader has to be given
        // the count.
        ASSERT_TRUE(tag.read(document.FirstChildElement("ORVIML")->FirstChildElement("Value"),
                             values.size(), &back));
        EXPECT_EQ(tag.type(), word);
        ASSERT_NE(back.typeInfo(), nullptr);
        EXPECT_TRUE(back.typeInfo()->type() == typeid(T));
        ASSERT_EQ(back.size(), values.size());
        const T* read = static_cast<const T*>(back.pointer());
        if (std::string(form) == "binary" || !std::is_floating_point_v<T>) {
            // Integers in every form, and floating values in binary, to the bit.
            EXPECT_EQ(std::memcmp(read, values.data(), values.size() * sizeof(T)), 0);
        } else {
            for (size_t i = 0; i < values.size(); ++i) {
                // Text keeps six significant digits, so the expected value is the original sent
                // through the same rounding: 3.14159265358979 becomes "3.14159" and must read back
                // as the T nearest to 3.14159.
                const T six = static_cast<T>(
                    std::strtod(orvi::orviml::RealText(values[i]).c_str(), nullptr));
                EXPECT_EQ(read[i], six) << i;
            }
        }
    }

    // numpy reads the binary file as the values written, and the ascii file
    // as the same numbers (to 6 significant digits for floating types).
    const std::string data = dir.file("vol_value.dat");
    const std::string program =
        "e = np.array(" + pythonList(values) + ", dtype=np." + numpyType<T>() + ")\n"
        "b = np.fromfile(\"" + data + "\", dtype=np." + numpyType<T>() + ")\n"
        "print(b.size == e.size and bool(np.array_equal(b, e)))\n";
    EXPECT_EQ(orvi_test::runPython(program), "True\n");
    {
        // A separate ascii file is needed because the loop has overwritten its own. The XML tree
        // only serves as a parent for the element and is never saved.
        orvi::XMLDocument document;
        document.insert(orvi::XMLElement("ORVIML"));
        DataArrayTag tag;
        tag.setFile("ascii.dat");
        tag.setFormat("ascii");
        ASSERT_TRUE(tag.write(document.FirstChild(), array, dir.path()));
    }
    // Splitting at ", " leaves an empty last piece, which "if w" drops. Rounding to six digits
    // changes a value by at most 5e-6 of its size, hence rtol. With numpy's default atol any tiny
    // number would pass for a denormal, so it is set to 0.
    const std::string ascii =
        "e = np.array(" + pythonList(values) + ", dtype=np.float64)\n"
        "t = open(\"" + dir.file("ascii.dat") + "\").read()\n"
        "a = np.array([float(w) for w in t.split(\", \") if w], dtype=np.float64)\n"
        "print(t.endswith(\", \") and \"\\n\" not in t and a.size == e.size and "
        "bool(np.allclose(a, e, rtol=5e-6, atol=0)))\n";
    EXPECT_EQ(orvi_test::runPython(ascii), "True\n");
}

// Conversions and separators of the stored-type road.

struct ConversionCase {
    const char* type;
    const char* content;
    // The count asked of the reader, which may be above or below the number of values in the
    // content.
    size_t n;
    std::vector<double> expected;
};

TEST(DataArray, ElementText)
{
    orvi_test::ScratchDir dir;
    // The last value is repeated when the text is too short: "1 2 3" read as five gives 1 2 3 3 3.
    // The 8 bit types parse an integer and wrap, so 300 becomes 300 - 256 = 44, -1 becomes 255 and
    // "1e2" stops at 1. The wider integers parse a real, drop the fraction and turn what does not
    // fit into 0, so "1e2" is 100 and 40000 as a short is 0. Words that are no number count as 0.
    const ConversionCase cases[] = {
        {"float", "1 2 3", 5, {1, 2, 3, 3, 3}},
        {"float", "1 2 3", 2, {1, 2}},
        {"float", "1,2,,3", 3, {1, 2, 3}},
        {"float", "1,\t2\n\n 3", 3, {1, 2, 3}},
        {"float", ",", 2, {0, 0}},
        {"float", "0.1 x", 2, {0.1f, 0}},
        {"uchar", "255 256 1e2 -1 2.9", 5, {255, 0, 1, 255, 2}},
        {"unsigned char", "300", 1, {44}},
        {"char", "-1 127 128", 3, {-1, 127, -128}},
        {"short", "40000 -32768 -1.9", 3, {0, -32768, -1}},
        {"ushort", "-1 65535 65536 2.9", 4, {0, 65535, 0, 2}},
        {"unsigned short", "7", 1, {7}},
        {"int", "3e9 -2147483648 1e2", 3, {0, -2147483648.0, 100}},
        {"uint", "-1 4294967295 4294967296 nan", 4, {0, 4294967295.0, 0, 0}},
        {"unsigned int", "1e9", 1, {1e9}},
        {"double", "0.1 1e300 -2.5e-300", 3, {0.1, 1e300, -2.5e-300}},
        {"float", "", 0, {}},
    };
    for (const ConversionCase& c : cases) {
        const std::string body =
            std::string("<DataArray type=\"") + c.type + "\">" + c.content + "</DataArray>";
        // The case with empty content is replaced by an element holding a single blank, which the
        // parser does not keep as text.
        Document document(dir, *c.content ? body : "<DataArray type=\"float\"> </DataArray>");
        AnyValueArray array;
        if (!*c.content) {
            // No text child at all: even n = 0 needs one.
            std::string report;
            EXPECT_FALSE(readAny(document, 0, &array, &report));
            EXPECT_TRUE(holds(report, "No value in <DataArray>."));
            continue;
        }
        ASSERT_TRUE(readAny(document, c.n, &array)) << body;
        EXPECT_EQ(valuesOf(array), c.expected) << body;
    }

    // "unsigned char" and "uchar" both read as unsigned char and are written
    // back as "uchar".
    Document longName(dir, "<DataArray type=\"unsigned char\">1</DataArray>");
    AnyValueArray array;
    ASSERT_TRUE(readAny(longName, 1, &array));
    EXPECT_EQ(typeName(array), "unsigned char");
    EXPECT_EQ(DataArray::GetDataType(array), "uchar");

    // n = 0 gives an empty array of the named type.
    Document empty(dir, "<DataArray type=\"double\">1</DataArray>");
    // The array still holds the uchar value of the read before, so its type has to change even
    // though no value is read.
    ASSERT_TRUE(readAny(empty, 0, &array));
    EXPECT_EQ(typeName(array), "double");
    EXPECT_EQ(array.size(), 0u);
}

TEST(DataArray, AsciiFile)
{
    orvi_test::ScratchDir dir;
    // Unlike element text, the 8 bit types are parsed as reals here and do not wrap: "1e2" is 100,
    // while 256 and -1 as uchar are 0. A carriage return is no separator. In "1\r\n2" it clings to
    // the 1 and does no harm, but in "1,\r\n2" it stands alone and counts as a value of 0. An
    // empty file is fine for n = 0, where empty element text is an error.
    const ConversionCase cases[] = {
        {"float", "1, 2,\t3\n4", 4, {1, 2, 3, 4}},
        {"float", "1, 2,\t3\n4", 2, {1, 2}},
        {"float", "1, 2, 3, ", 3, {1, 2, 3}},
        {"float", "1\r\n2", 2, {1, 2}},
        {"float", "1,\r\n2", 3, {1, 0, 2}},
        {"uchar", "1e2 256 -1 255.9", 4, {100, 0, 0, 255}},
        {"char", "-1, 127, 128", 3, {-1, 127, 0}},
        {"uint", "-1 4294967295 1e10", 3, {0, 4294967295.0, 0}},
        {"int", "-2147483648, 2147483648", 2, {-2147483648.0, 0}},
        {"double", "1e300", 1, {1e300}},
        {"float", "", 0, {}},
    };
    for (const ConversionCase& c : cases) {
        orvi_test::writeFile(dir.file("a.dat"), c.content);
        // The nines in the element must not show up in any result, since a named file takes
        // precedence over the text. The relative name is resolved against the document's
        // directory.
        Document document(dir, std::string("<DataArray type=\"") + c.type +
                                   "\" file=\"a.dat\" format=\"ascii\">9 9 9 9</DataArray>");
        AnyValueArray array;
        ASSERT_TRUE(readAny(document, c.n, &array)) << c.content;
        EXPECT_EQ(valuesOf(array), c.expected) << c.content;
    }

    // Fewer numbers than asked for fail the read.
    const std::string path = dir.file("a.dat");
    // The last number is not repeated for files. The second content is 11 bytes long but holds one
    // number, so a check of the file size against n = 4 would not notice the shortage.
    for (const char* content : {"1, 2, 3, ", "1\n\n\n\n\n\n\n\n\n\n"}) {
        orvi_test::writeFile(path, content);
        Document document(dir, "<DataArray type=\"float\" file=\"a.dat\" format=\"ascii\"/>");
        AnyValueArray array;
        std::string report;
        EXPECT_FALSE(readAny(document, 4, &array, &report)) << content;
        EXPECT_TRUE(holds(report, "Cannot read '" + path + "'.")) << content;
        EXPECT_TRUE(holds(report, "Cannot read the data array in <DataArray>.")) << content;
    }
}

TEST(DataArray, BinaryFile)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("s.dat");
    // Three values of two bytes make a file of 6 bytes. Reading two of them takes the first 4
    // bytes and ignores the rest.
    orvi_test::writeBinary(path, std::vector<std::int16_t>{-1, 300, 7});
    Document document(dir, "<DataArray type=\"short\" file=\"s.dat\" format=\"binary\"/>");
    AnyValueArray array;
    ASSERT_TRUE(readAny(document, 3, &array));
    EXPECT_EQ(typeName(array), "short");
    EXPECT_EQ(valuesOf(array), (std::vector<double>{-1, 300, 7}));
    ASSERT_TRUE(readAny(document, 2, &array)); // longer than needed
    EXPECT_EQ(valuesOf(array), (std::vector<double>{-1, 300}));

    // One value too many, and a count whose 2^62 bytes no file could supply; both must end in the
    // same reports.
    for (size_t n : {size_t(4), size_t(1) << 61}) {
        std::string report;
        EXPECT_FALSE(readAny(document, n, &array, &report));
        const size_t first = report.find("Cannot read '" + path + "'.");
        EXPECT_NE(first, std::string::npos) << report;
        // Searching from the first report onwards also checks the order: the file's report comes
        // before the element's.
        EXPECT_TRUE(holds(report.substr(first), "Cannot read the data array in <DataArray>."));
    }
}

TEST(DataArray, ReadFailures)
{
    orvi_test::ScratchDir dir;
    orvi_test::writeBinary(dir.file("f.dat"), std::vector<float>{1, 2});
    const std::string missing = dir.file("missing.dat");
    struct Case {
        const char* element;
        std::vector<std::string> reports;
        bool arrayKept;
    };
    // Only a direct child counts as the DataArray, and only its first child is taken as text, so a
    // leading comment hides the values. Type and format words are case sensitive: "Float" and
    // "ASCII" are refused.
    const Case cases[] = {
        {"<Other><DataArray type=\"float\">1</DataArray></Other>", {"Cannot find <DataArray>."},
         true},
        {"<DataArray type=\"float\"/>", {"No value in <DataArray>."}, true},
        {"<DataArray type=\"float\"><!-- c -->1 2</DataArray>", {"No value in <DataArray>."},
         true},
        {"<DataArray>1 2</DataArray>",
         {"'type' is not specified or unknown data type in <DataArray>."}, true},
        {"<DataArray type=\"long\">1 2</DataArray>",
         {"'type' is not specified or unknown data type in <DataArray>."}, true},
        {"<DataArray type=\"Float\" file=\"f.dat\" format=\"binary\"/>",
         {"'type' is not specified or unknown data type in <DataArray>."}, true},
        {"<DataArray type=\"float\" file=\"f.dat\"/>",
         {"'format' is not specified in <DataArray>."}, true},
        {"<DataArray type=\"float\" file=\"f.dat\" format=\"ASCII\"/>",
         {"Unknown format 'ASCII'.", "Cannot read the data array in <DataArray>."}, true},
        {"<DataArray type=\"float\" file=\"missing.dat\" format=\"binary\"/>",
         {"Cannot open '" + missing + "'.", "Cannot read the data array in <DataArray>."}, true},
    };
    for (const Case& c : cases) {
        Document document(dir, c.element);
        // Three doubles differ in type, size and value from the two floats requested, so any
        // change made by a failed read would show.
        AnyValueArray array{ValueArray<double>(std::vector<double>{9, 9, 9})};
        std::string report;
        EXPECT_FALSE(readAny(document, 2, &array, &report)) << c.element;
        size_t at = 0;
        for (const std::string& expected : c.reports) {
            // Each search starts where the previous report was found, so the reports must appear
            // in the listed order.
            at = report.find(expected, at);
            EXPECT_NE(at, std::string::npos) << c.element << ": " << expected << "\n" << report;
        }
        if (c.arrayKept) {
            EXPECT_EQ(typeName(array), "double") << c.element;
            EXPECT_EQ(valuesOf(array), (std::vector<double>{9, 9, 9})) << c.element;
        }
    }

    // Text beside a file attribute is ignored: the file is read.
    Document both(dir, "<DataArray type=\"float\" file=\"f.dat\" format=\"binary\">7 7</DataArray>");
    AnyValueArray array;
    ASSERT_TRUE(readAny(both, 2, &array));
    EXPECT_EQ(valuesOf(array), (std::vector<double>{1, 2}));

    // No path at the file system's root when the directory is gone.
    const std::string data = dir.file("f.dat");
    // The directory has to exist while the document is saved and loaded. Afterwards the parsed
    // tree is in memory, and removing the directory affects only the lookup of the data file.
    std::filesystem::create_directory(dir.file("gone"));
    // Dropping the leading slash turns the absolute path of an existing file into a relative one.
    // If the missing directory were treated as empty and a slash put in front, the read would find
    // f.dat and succeed.
    Document orphan(dir,
                    "<DataArray type=\"float\" file=\"" + data.substr(1) + "\" format=\"binary\"/>",
                    "gone/doc.orviml");
    std::filesystem::remove_all(dir.file("gone"));
    std::string report;
    EXPECT_FALSE(readAny(orphan, 2, &array, &report));
    EXPECT_TRUE(holds(report, "Cannot resolve the directory of '" + dir.file("gone/doc.orviml")));
    EXPECT_FALSE(holds(report, "Cannot open"));
}

// The repeat bound as for the typed road; this road also splits at commas.
TEST(DataArray, ShortTextStandsForAtMostTheRepeatBound)
{
    orvi_test::ScratchDir dir;
    constexpr size_t bound = orvi::orviml::kMaxRepeatedValues;
    // With char the largest allowed fill of 2^24 values takes only 16 MiB. Checking the last
    // element shows that the repetition reaches the end.
    Document one(dir, "<DataArray type=\"char\">-3</DataArray>");
    AnyValueArray array;
    ASSERT_TRUE(readAny(one, bound, &array));
    ASSERT_EQ(array.size(), bound);
    EXPECT_EQ(array.at<char>(bound - 1), -3);

    // The 3 in the expected report proves that the commas were split; otherwise the whole text
    // would count as one value.
    Document commas(dir, "<DataArray type=\"char\">1,2,3</DataArray>");
    std::string report;
    EXPECT_FALSE(readAny(commas, bound + 1, &array, &report));
    EXPECT_TRUE(holds(report, "<DataArray> expects 16777217 values, but its text holds 3; a "
                              "shorter text stands for at most 16777216."))
        << report;
    EXPECT_TRUE(holds(report, "Cannot read the data array in <DataArray>."));
    EXPECT_EQ(array.size(), bound) << "the array is untouched";

    // An unknown type is still reported as such.
    Document untyped(dir, "<DataArray type=\"long\">1</DataArray>");
    // The count is over the bound here too, yet the type must be what is reported. readAny
    // replaces the old report, so the earlier text cannot satisfy the check.
    EXPECT_FALSE(readAny(untyped, bound + 1, &array, &report));
    EXPECT_TRUE(holds(report, "'type' is not specified or unknown data type in <DataArray>."));
}

TEST(DataArray, AllocationFailureIsReported)
{
    orvi::Tokenizer tokenizer("1", " ,\t\n");
    AnyValueArray array;
    // Calls the reading function directly, since the tag would refuse such a count by its repeat
    // bound. Half of the size_t range times four bytes per float exceeds any address space, so the
    // allocation fails at once without using up memory.
    const std::string report = stderrOf([&] {
        EXPECT_FALSE(orvi::orviml::DataArray::ReadInternalData<float>(
            &array, std::numeric_limits<size_t>::max() / 2, tokenizer));
    });
    EXPECT_TRUE(holds(report, "Cannot allocate memory for the internal data."));
}

// Writing.

TEST(DataArray, TypeWords)
{
    struct Case {
        AnyValueArray array;
        const char* word;
    };
    const Case cases[] = {
        {AnyValueArray(ValueArray<char>(1)), "char"},
        {AnyValueArray(ValueArray<unsigned char>(1)), "uchar"},
        {AnyValueArray(ValueArray<short>(1)), "short"},
        {AnyValueArray(ValueArray<unsigned short>(1)), "ushort"},
        {AnyValueArray(ValueArray<int>(1)), "int"},
        {AnyValueArray(ValueArray<unsigned int>(1)), "uint"},
        {AnyValueArray(ValueArray<long>(1)), "long"},
        {AnyValueArray(ValueArray<unsigned long>(1)), "ulong"},
        {AnyValueArray(ValueArray<float>(1)), "float"},
        {AnyValueArray(ValueArray<double>(1)), "double"},
        {AnyValueArray(), "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataArray::GetDataType(c.array), c.word);
    // A stored type without a word of its own gives the same "unknown" as an array without any
    // type.
    AnyValueArray strings;
    strings.allocate<std::string>(2);
    EXPECT_EQ(DataArray::GetDataType(strings), "unknown");
}

TEST(DataArray, WritesElementText)
{
    orvi::XMLElement parent("Value");
    DataArrayTag tag;
    // An array without values is no error: the write succeeds and adds no element.
    EXPECT_TRUE(tag.write(&parent, AnyValueArray(), "."));
    EXPECT_EQ(parent.FirstChild(), nullptr);

    tag.setFormat("ascii"); // a format without a file keeps the values in the text
    struct Case {
        AnyValueArray array;
        const char* type;
        const char* text;
    };
    // Characters are written as numbers, so 65 does not become a letter, and a blank follows every
    // value, the last included. Doubles get six significant digits. The read back below picks the
    // long case by its index 4, so the order of the entries matters.
    const Case cases[] = {
        {AnyValueArray(ValueArray<char>(std::vector<char>{-1, 65, 127})), "char", "-1 65 127 "},
        {AnyValueArray(ValueArray<unsigned char>(std::vector<unsigned char>{0, 127, 255})),
         "uchar", "0 127 255 "},
        {AnyValueArray(ValueArray<int>(std::vector<int>{-2147483647 - 1, 5})), "int",
         "-2147483648 5 "},
        {AnyValueArray(ValueArray<double>(std::vector<double>{0.1, 1e6, 3.14159265, 1e-7})),
         "double", "0.1 1e+06 3.14159 1e-07 "},
        // Written for completeness; no reader takes these type words.
        {AnyValueArray(ValueArray<long>(std::vector<long>{-5000000000})), "long", "-5000000000 "},
        {AnyValueArray(ValueArray<unsigned long>(std::vector<unsigned long>{1})), "ulong", "1 "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tag.write(&parent, c.array, "."));
        // The cases share one parent and every write appends an element, so the newest is the last
        // child. Comparing the whole attribute list shows that the format set above is not
        // written.
        const TiXmlElement* element = parent.LastChild()->ToElement();
        EXPECT_EQ(orvi_test::attributes(element), std::vector<std::string>{std::string("type=") +
                                                                           c.type});
        ASSERT_NE(element->FirstChild(), nullptr) << c.type;
        EXPECT_EQ(element->FirstChild()->ValueStr(), c.text);
    }

    // A long array written out does not read back.
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("long.orviml");
    {
        orvi::XMLDocument document;
        TiXmlNode* value = document.insert(orvi::XMLElement("ORVIML"))
                               ->InsertEndChild(orvi::XMLElement("Value"));
        DataArrayTag writer;
        ASSERT_TRUE(writer.write(value, cases[4].array, "."));
        ASSERT_TRUE(document.write(path));
    }
    orvi::XMLDocument document;
    ASSERT_TRUE(document.read(path));
    AnyValueArray back;
    DataArrayTag reader;
    EXPECT_TRUE(holds(stderrOf([&] {
                          EXPECT_FALSE(reader.read(
                              document.FirstChildElement("ORVIML")->FirstChildElement("Value"), 1,
                              &back));
                      }),
                      "'type' is not specified or unknown data type in <DataArray>."));
}

TEST(DataArray, WriteFailures)
{
    orvi_test::ScratchDir dir;
    const AnyValueArray values{ValueArray<float>(std::vector<float>{1, 2, 3})};
    AnyValueArray strings;
    strings.allocate<std::string>(2);

    orvi::XMLElement parent("Value");
    DataArrayTag noFormat;
    noFormat.setFile("x.dat");
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(noFormat.write(&parent, values, dir.path())); }),
                      "'format' is not spcified in <DataArray>."));
    DataArrayTag text;
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(text.write(&parent, strings, dir.path())); }),
                      "Unsupported data type 'unknown'."));
    // Both failures are found before an element is inserted, so the parent stays empty.
    EXPECT_EQ(parent.FirstChild(), nullptr);

    struct Case {
        const char* name;
        const AnyValueArray* array;
        std::string pathname;
        const char* file;
        const char* format;
        std::string report;
    };
    // On Linux /dev/full can be opened but refuses data for lack of space. Three values normally
    // fit into a stream's buffer, so the error may not surface before the flush or close, and the
    // writer has to notice it there.
    const Case cases[] = {
        {"missing directory", &values, dir.file("none"), "x.dat", "ascii",
         "Cannot open file '" + dir.file("none") + "/x.dat'."},
        {"full device, binary", &values, "/dev", "full", "binary", "Cannot write '/dev/full'."},
        {"full device, ascii", &values, "/dev", "full", "ascii", "Cannot write '/dev/full'."},
        {"unknown format", &values, dir.path(), "x.dat", "raw", "Unknown format 'raw'."},
        {"strings", &strings, dir.path(), "x.dat", "binary", "Unsupported data type 'unknown'."},
    };
    for (const Case& c : cases) {
        orvi::XMLElement holder("Value");
        DataArrayTag tag;
        tag.setFile(c.file);
        tag.setFormat(c.format);
        EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(tag.write(&holder, *c.array, c.pathname)); }),
                          c.report))
            << c.name;
        // With a file name and a format set, the element is inserted before the data is written,
        // so it remains after a failure. A caller must not take its presence as a sign of success.
        EXPECT_NE(holder.FirstChild(), nullptr) << c.name;
    }
    // An unknown format and an unsupported type must be refused before the file is created, so
    // that no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat")));
}

} // namespace
