/*
 * Checks how a DataArray element is read into, and written from, arrays of float, unsigned int and
 * unsigned char. The values sit in the element's text or in a binary or ascii file it names, and
 * each of these ways has its own rules for separators, conversion and too few values. Document
 * stores an XML body in a scratch directory and reads it back, which gives the element a directory
 * to resolve its file attribute against; readAs() then runs the tag and captures its reports. The
 * later tests write arrays, compare the XML and the data files, and read them back.
 */
#include "lib/core/File.h"
#include "lib/core/Tokenizer.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/orviml/DataArray.h"
#include "lib/orviml/DataArrayTag.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using orvi::ValueArray;
using orvi::orviml::DataArrayTag;
using orvi_test::holds;
using orvi_test::stderrOf;
namespace DataArray = orvi::orviml::DataArray;

// An ORVIML-like document with one parent element, saved into a scratch
// directory and read back, so that external files resolve against it.
class Document {
public:
    // The body takes the way through a real file because reading from a path is what ties the
    // document to a directory. A second document in the same scratch directory needs another name,
    // or it replaces the file of the first. A name may include a subdirectory, which the test
    // creates beforehand.
    Document(const orvi_test::ScratchDir& dir, const std::string& body,
             const std::string& name = "doc.orviml")
    {
        const std::string path = dir.file(name);
        orvi_test::writeFile(path, "<ORVIML><Value>" + body + "</Value></ORVIML>\n");
        // EXPECT is used because the ASSERT macros return from the function, which GoogleTest does
        // not support in a constructor.
        EXPECT_TRUE(m_document.read(path)) << m_document.ErrorDesc();
    }
    const TiXmlNode* parent() const
    {
        // Neither lookup is checked for null: the constructor wraps each body in these two
        // elements, so they exist once the read has succeeded. The node belongs to the document
        // and must not outlive it.
        return m_document.FirstChildElement("ORVIML")->FirstChildElement("Value");
    }

private:
    orvi::XMLDocument m_document;
};

// A double holds every float, 32-bit unsigned and byte value exactly, so results of all three
// element types can be compared with one kind of list.
template <typename T>
std::vector<double> valuesOf(const ValueArray<T>& array)
{
    return std::vector<double>(array.begin(), array.end());
}

// Reads the DataArray under the document's parent as T; the reports go to
// `report`.
template <typename T>
bool readAs(const Document& document, size_t n, std::vector<double>* values,
            std::string* report = nullptr)
{
    // A new array and a new tag for each call keep values of an earlier read from passing as the
    // result of this one.
    ValueArray<T> array;
    DataArrayTag tag;
    bool ok = false;
    const std::string text = stderrOf([&] { ok = tag.read(document.parent(), n, &array); });
    // Without a place for the report, the read has to be silent. A caller that expects a failure
    // must therefore pass one.
    if (report)
        *report = text;
    else
        EXPECT_EQ(text, "");
    // The caller's list is replaced after a successful read alone; after a failure it still holds
    // what it held before.
    if (ok) {
        EXPECT_EQ(array.size(), n);
        *values = valuesOf(array);
    }
    return ok;
}

// The lists expected when the same stored values are read as each of the three element types.
struct PerType {
    std::vector<double> asFloat, asUInt, asUChar;
};

// A failing ASSERT leaves this helper but not the test that called it, so a broken case does not
// keep the following ones from running.
void expectEveryType(const Document& document, size_t n, const PerType& expected,
                     const std::string& name)
{
    std::vector<double> values;
    ASSERT_TRUE(readAs<float>(document, n, &values)) << name;
    EXPECT_EQ(values, expected.asFloat) << name << " as float";
    ASSERT_TRUE(readAs<unsigned int>(document, n, &values)) << name;
    EXPECT_EQ(values, expected.asUInt) << name << " as unsigned int";
    ASSERT_TRUE(readAs<unsigned char>(document, n, &values)) << name;
    EXPECT_EQ(values, expected.asUChar) << name << " as unsigned char";
}

TEST(TypedDataArray, ElementText)
{
    orvi_test::ScratchDir dir;
    // 2.9 has no exact float, and the nearest one widened to double differs from the double 2.9.
    // Results read as float are compared with this value.
    const double f29 = 2.9f;
    struct Case {
        const char* name;
        const char* element;
        size_t n;
        PerType expected;
    };
    // Integers wrap and lose their fraction: -1 becomes 4294967295 or, as a byte, 255; 300 becomes
    // 300 - 256 = 44; 2.9 becomes 2. Read as a byte, "1e2" gives 1, because parsing stops at the
    // e, while the other two types give 100. A text with fewer values repeats its last one, so "1
    // 2 3" read as five ends in 3 3 3. "1,2,3" is one token worth 1, which is then repeated. A
    // text without a number gives zeros and no failure.
    const Case cases[] = {
        {"conversions", "<DataArray type=\"float\">-1 300 2.9</DataArray>", 3,
         {{-1, 300, f29}, {4294967295.0, 300, 2}, {255, 44, 2}}},
        {"no type needed", "<DataArray>1e2 256</DataArray>", 2, {{100, 256}, {100, 256}, {1, 0}}},
        {"short text repeats its last value", "<DataArray>1 2 3</DataArray>", 5,
         {{1, 2, 3, 3, 3}, {1, 2, 3, 3, 3}, {1, 2, 3, 3, 3}}},
        {"extra tokens ignored", "<DataArray>1 2 3</DataArray>", 2, {{1, 2}, {1, 2}, {1, 2}}},
        {"commas are no separators", "<DataArray>1,2,3</DataArray>", 3,
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"line ends and tabs condensed", "<DataArray>\n 1\t\t2\n\n3 </DataArray>", 3,
         {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"no number", "<DataArray>x</DataArray>", 2, {{0, 0}, {0, 0}, {0, 0}}},
        {"empty file attribute means text", "<DataArray file=\"\">7</DataArray>", 1,
         {{7}, {7}, {7}}},
        {"nothing asked", "<DataArray>7</DataArray>", 0, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        Document document(dir, c.element);
        expectEveryType(document, c.n, c.expected, c.name);
    }

    // Numbers beyond the element type convert without undefined casts.
    Document document(dir, "<DataArray>1e300 -1e300 nan 1e20</DataArray>");
    std::vector<double> values;
    // As float, the values beyond its range become infinities of the same sign.
    ASSERT_TRUE(readAs<float>(document, 4, &values));
    EXPECT_EQ(values[0], HUGE_VAL);
    EXPECT_EQ(values[1], -HUGE_VAL);
    // A nan is unequal even to itself, so it needs isnan().
    EXPECT_TRUE(std::isnan(values[2]));
    ASSERT_TRUE(readAs<unsigned int>(document, 4, &values));
    // Each of the four is either nan or too large for a 64-bit integer, and all give 0. A smaller
    // excess wraps instead, as 1e10 does in the binary test below.
    EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 0}));
}

TEST(TypedDataArray, BinaryFileOfEveryStoredType)
{
    orvi_test::ScratchDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values pick out one rule each: fractions above and below zero, a value past 32 bits,
    // nan, the first whole number a float cannot hold, and one beyond all integers.
    orvi_test::writeBinary(dir.file("d.dat"), std::vector<double>{255.9, 256.5, -0.5, -1.5, 1e10,
                                                                 nan, 16777217, 1e300});
    orvi_test::writeBinary(dir.file("f.dat"), std::vector<float>{255.9f, -1.5f, 3.14159265f});
    orvi_test::writeBinary(dir.file("i.dat"), std::vector<std::int32_t>{-1, 16777217, 300});
    orvi_test::writeBinary(dir.file("u.dat"), std::vector<std::uint32_t>{4294967295u, 256});
    orvi_test::writeBinary(dir.file("s.dat"), std::vector<std::int16_t>{-1, -32768});
    orvi_test::writeBinary(dir.file("us.dat"), std::vector<std::uint16_t>{65535, 511});
    orvi_test::writeBinary(dir.file("c.dat"), std::vector<std::int8_t>{-1, 127});
    orvi_test::writeBinary(dir.file("uc.dat"), std::vector<std::uint8_t>{255, 1});

    const double pi = 3.14159265f, f2559 = 255.9f;
    struct Case {
        const char* type;
        const char* file;
        PerType expected;
    };
    // Stored values are cut toward zero and then reduced to the width of the target. 256.5 becomes
    // 256 and, as a byte, 0; -1.5 becomes -1 and then 4294967295 or 255; 1e10 less twice
    // 4294967296 leaves 1410065408. As float, 16777217 rounds to 16777216 and 4294967295 to
    // 4294967296. Both spellings of an unsigned type are run on the same file and must agree.
    const Case cases[] = {
        {"double", "d.dat",
         {{f2559, 256.5, -0.5, -1.5, 1e10, 0 /* checked below */, 16777216, HUGE_VAL},
          {255, 256, 0, 4294967295.0, 1410065408, 0, 16777217, 0},
          {255, 0, 0, 255, 0, 0, 1, 0}}},
        {"float", "f.dat", {{f2559, -1.5, pi}, {255, 4294967295.0, 3}, {255, 255, 3}}},
        {"int", "i.dat", {{-1, 16777216, 300}, {4294967295.0, 16777217, 300}, {255, 1, 44}}},
        {"uint", "u.dat", {{4294967296.0, 256}, {4294967295.0, 256}, {255, 0}}},
        {"unsigned int", "u.dat", {{4294967296.0, 256}, {4294967295.0, 256}, {255, 0}}},
        {"short", "s.dat", {{-1, -32768}, {4294967295.0, 4294934528.0}, {255, 0}}},
        {"ushort", "us.dat", {{65535, 511}, {65535, 511}, {255, 255}}},
        {"unsigned short", "us.dat", {{65535, 511}, {65535, 511}, {255, 255}}},
        {"char", "c.dat", {{-1, 127}, {4294967295.0, 127}, {255, 127}}},
        {"uchar", "uc.dat", {{255, 1}, {255, 1}, {255, 1}}},
        {"unsigned char", "uc.dat", {{255, 1}, {255, 1}, {255, 1}}},
    };
    for (const Case& c : cases) {
        Document document(dir, std::string("<DataArray type=\"") + c.type + "\" file=\"" + c.file +
                                   "\" format=\"binary\"/>");
        // The three lists of a case are equally long and cover the whole file, so each of them
        // could supply the count.
        const size_t n = c.expected.asUInt.size();
        std::vector<double> values;
        ASSERT_TRUE(readAs<float>(document, n, &values)) << c.type;
        // The sixth double is nan and would make the list comparison fail even when right. It is
        // checked alone and then overwritten with the 0 that holds its place in the table.
        if (std::string(c.type) == "double") {
            EXPECT_TRUE(std::isnan(values[5]));
            values[5] = 0;
        }
        EXPECT_EQ(values, c.expected.asFloat) << c.type << " as float";
        ASSERT_TRUE(readAs<unsigned int>(document, n, &values)) << c.type;
        EXPECT_EQ(values, c.expected.asUInt) << c.type << " as unsigned int";
        ASSERT_TRUE(readAs<unsigned char>(document, n, &values)) << c.type;
        EXPECT_EQ(values, c.expected.asUChar) << c.type << " as unsigned char";
    }
}

TEST(TypedDataArray, BinaryLengthIsCheckedBeforeAllocating)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("f.dat");
    // Four floats take 16 bytes, which is also the size of two doubles. That lets one file serve
    // both documents.
    orvi_test::writeBinary(path, std::vector<float>{1, 2, 3, 4});
    Document document(dir, "<DataArray type=\"float\" file=\"f.dat\" format=\"binary\"/>");
    Document asDouble(dir, "<DataArray type=\"double\" file=\"f.dat\" format=\"binary\"/>",
                      "d.orviml");

    std::vector<double> values;
    EXPECT_TRUE(readAs<float>(document, 4, &values));
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(readAs<float>(document, 3, &values)); // longer than needed
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
    // Two doubles need exactly the 16 bytes there are. The bytes were written as floats, so the
    // result is checked and the values are not.
    EXPECT_TRUE(readAs<unsigned char>(asDouble, 2, &values));

    // Short by a byte, short as a wider stored type, and a count no file can
    // hold (allocating it would fail or exhaust memory).
    std::filesystem::resize_file(path, 15);
    // At 4 or 8 bytes each, 2 to the power of 60 values need 2 to the power of 62 or 63 bytes,
    // which a 64-bit size_t still holds. The count is thus refused for exceeding the file, not
    // because the product overflows.
    const size_t huge = size_t(1) << 60;
    struct Case {
        const Document* document;
        size_t n;
    };
    // With 15 bytes left, four floats and two doubles are both one byte short of the 16 they need.
    const Case cases[] = {{&document, 4}, {&asDouble, 2}, {&document, huge}, {&asDouble, huge}};
    for (const Case& c : cases) {
        std::string report;
        EXPECT_FALSE(readAs<float>(*c.document, c.n, &values, &report)) << c.n;
        // The second report is searched from the place of the first, so the cause has to come
        // before the line naming the element.
        const size_t first = report.find("Cannot read '" + path + "'.");
        EXPECT_NE(first, std::string::npos) << report;
        EXPECT_NE(report.find("Cannot read the data array in <DataArray>.", first),
                  std::string::npos)
            << report;
    }
}

TEST(TypedDataArray, AsciiFile)
{
    orvi_test::ScratchDir dir;
    struct Case {
        const char* name;
        const char* content;
        size_t n;
        PerType expected;
    };
    // In a file commas do separate, unlike in element text, as do blanks, tabs and newlines, and a
    // run of them counts as one. A carriage return is not among them: in "1\r\n2" it sticks to the
    // 1 and merely ends its number, but in "1,\r\n2" it stands alone between two separators and is
    // read as 0. The numbers go through floating-point parsing for every element type, so "1e2" is
    // 100 even as a byte.
    const Case cases[] = {
        {"all four separators", "1, 2,\t3\n4", 4, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
        {"fewer asked", "1, 2,\t3\n4", 2, {{1, 2}, {1, 2}, {1, 2}}},
        {"as written", "1, 2, 3, ", 3, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"runs of separators", ",,1 ,, 2\n\n", 2, {{1, 2}, {1, 2}, {1, 2}}},
        {"carriage return ends a number", "1\r\n2", 2, {{1, 2}, {1, 2}, {1, 2}}},
        {"a lone carriage return is a token", "1,\r\n2", 3, {{1, 0, 2}, {1, 0, 2}, {1, 0, 2}}},
        {"strtod for every type", "1e2 -1 256 2.9 1e10", 5,
         {{100, -1, 256, 2.9f, 1e10}, {100, 4294967295.0, 256, 2, 1410065408},
          {100, 255, 0, 2, 0}}},
    };
    for (const Case& c : cases) {
        orvi_test::writeFile(dir.file("a.dat"), c.content);
        Document document(dir, "<DataArray type=\"float\" file=\"a.dat\" format=\"ascii\"/>");
        expectEveryType(document, c.n, c.expected, c.name);
    }

    // Fewer numbers than asked for is a failed read, never a good one with
    // unset values; so is a count the file's length cannot hold.
    const std::string path = dir.file("a.dat");
    // Four one-digit numbers need at least seven characters, and the first two texts are longer
    // than that. The length alone cannot refuse them; the shortage shows when the fourth number is
    // not found.
    for (const char* content : {"1, 2, 3, ", "1 2 3 \n\n\n\n\n\n\n\n\n\n\n\n", ""}) {
        orvi_test::writeFile(path, content);
        Document document(dir, "<DataArray type=\"float\" file=\"a.dat\" format=\"ascii\"/>");
        // With 4 bytes per float, the larger count stands for 2 to the power of 64 bytes, which
        // wraps to 0 in a 64-bit size_t. A length check that relied on this product would let it
        // through.
        for (size_t n : {size_t(4), size_t(1) << 62}) {
            std::vector<double> values;
            std::string report;
            EXPECT_FALSE(readAs<float>(document, n, &values, &report)) << content;
            EXPECT_TRUE(holds(report, "Cannot read '" + path + "'.")) << content;
            EXPECT_TRUE(holds(report, "Cannot read the data array in <DataArray>.")) << content;
        }
    }
}

TEST(TypedDataArray, ReadFailures)
{
    orvi_test::ScratchDir dir;
    orvi_test::writeBinary(dir.file("f.dat"), std::vector<float>{1, 2});
    const std::string missing = dir.file("missing.dat");
    struct Case {
        const char* element;
        // The texts have to appear in this order; other output around them is allowed.
        std::vector<std::string> reports;
    };
    // Names are matched with their exact case, so 'Binary' and 'Float' are as unknown as 'long'. A
    // comment in front of the text hides the values, because the text is then not the first child.
    // An empty format counts as missing. An incomplete element gives one report, while a failure
    // in the data step names its cause first and the element after it.
    const Case cases[] = {
        {"<Other><DataArray>1</DataArray></Other>", {"Cannot find <DataArray>."}},
        {"<DataArray type=\"float\"/>", {"No value in <DataArray>."}},
        {"<DataArray type=\"float\"></DataArray>", {"No value in <DataArray>."}},
        {"<DataArray><!-- values -->1 2</DataArray>", {"No value in <DataArray>."}},
        {"<DataArray type=\"float\" file=\"f.dat\"/>", {"'format' is not specified in <DataArray>."}},
        {"<DataArray type=\"float\" file=\"f.dat\" format=\"\"/>",
         {"'format' is not specified in <DataArray>."}},
        {"<DataArray type=\"float\" file=\"f.dat\" format=\"Binary\"/>",
         {"Unknown format 'Binary'.", "Cannot read the data array in <DataArray>."}},
        {"<DataArray file=\"f.dat\" format=\"binary\"/>",
         {"'type' is not specified or unknown data type in <DataArray>."}},
        {"<DataArray type=\"long\" file=\"f.dat\" format=\"binary\"/>",
         {"'type' is not specified or unknown data type in <DataArray>."}},
        {"<DataArray type=\"Float\" file=\"f.dat\" format=\"binary\"/>",
         {"'type' is not specified or unknown data type in <DataArray>."}},
        {"<DataArray type=\"float\" file=\"missing.dat\" format=\"binary\"/>",
         {"Cannot open '" + missing + "'.", "Cannot read the data array in <DataArray>."}},
    };
    for (const Case& c : cases) {
        Document document(dir, c.element);
        std::vector<double> values;
        std::string report;
        EXPECT_FALSE(readAs<float>(document, 2, &values, &report)) << c.element;
        // Each search starts where the one before it matched, which checks the order as well as
        // the presence of the reports.
        size_t at = 0;
        for (const std::string& expected : c.reports) {
            at = report.find(expected, at);
            EXPECT_NE(at, std::string::npos) << c.element << ": " << expected << "\n" << report;
        }
    }

    // Failures before the data step leave the caller's array as it was.
    Document document(dir, "<DataArray type=\"float\" file=\"f.dat\"/>");
    ValueArray<float> array(std::vector<float>{9, 9, 9});
    DataArrayTag tag;
    // The returned report is not needed here; the capture just keeps it out of the test's output.
    stderrOf([&] { EXPECT_FALSE(tag.read(document.parent(), 2, &array)); });
    EXPECT_EQ(valuesOf(array), (std::vector<double>{9, 9, 9}));
}

TEST(TypedDataArray, FileIsFoundBelowTheDocumentsDirectory)
{
    orvi_test::ScratchDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    orvi_test::writeFile(dir.file("top.dat"), "1 2");
    orvi_test::writeFile(dir.file("sub/below.dat"), "3 4");

    struct Case {
        const char* file;
        std::vector<double> values;
    };
    // A leading slash does not make the name absolute: "/top.dat" is still looked up below the
    // document's directory and gives the same two values as "top.dat".
    const Case cases[] = {{"top.dat", {1, 2}}, {"/top.dat", {1, 2}}, {"sub/below.dat", {3, 4}}};
    for (const Case& c : cases) {
        Document document(dir, std::string("<DataArray type=\"float\" file=\"") + c.file +
                                   "\" format=\"ascii\"/>");
        std::vector<double> values;
        ASSERT_TRUE(readAs<float>(document, 2, &values)) << c.file;
        EXPECT_EQ(values, c.values) << c.file;
    }
}

TEST(TypedDataArray, UnresolvedDirectoryOpensNothing)
{
    orvi_test::ScratchDir dir;
    const std::string data = dir.file("data.dat");
    orvi_test::writeFile(data, "1 2");
    std::filesystem::create_directory(dir.file("gone"));
    // The file attribute names the data file relative to "/": a fallback to
    // the root directory would find it.
    Document document(dir,
                      "<DataArray type=\"float\" file=\"" + data.substr(1) + "\" format=\"ascii\"/>",
                      "gone/doc.orviml");
    // The file has to go first, since remove() does not delete a directory that still has entries.
    // The document is already in memory, so what fails later is the lookup of its directory at the
    // time the array is read.
    std::filesystem::remove(dir.file("gone/doc.orviml"));
    std::filesystem::remove(dir.file("gone"));

    std::vector<double> values;
    std::string report;
    EXPECT_FALSE(readAs<float>(document, 2, &values, &report));
    EXPECT_TRUE(holds(report, "Cannot resolve the directory of '" + dir.file("gone/doc.orviml")));
    EXPECT_TRUE(holds(report, "Cannot read the data array in <DataArray>."));
    // No attempt to open a file may follow once the directory could not be resolved.
    EXPECT_FALSE(holds(report, "Cannot open"));

    // An element outside any XMLDocument has no directory either.
    TiXmlDocument plain;
    // The fragment is held by a plain TiXmlDocument, which is not an orvi::XMLDocument. The array
    // tag reaches its owner from the element, so it gets as far as looking for that document and
    // then fails.
    plain.Parse("<Value><DataArray type=\"float\" file=\"x.dat\" format=\"ascii\"/></Value>\n");
    ValueArray<float> array;
    DataArrayTag tag;
    report = stderrOf([&] { EXPECT_FALSE(tag.read(plain.FirstChildElement(), 2, &array)); });
    EXPECT_TRUE(holds(report, "Cannot find the document of <DataArray>."));
}

// A text of fewer values repeats its last one up to the repeat bound; a
// larger count must be held by the text, and is refused before anything is
// allocated when it is not.
TEST(TypedDataArray, ShortTextStandsForAtMostTheRepeatBound)
{
    orvi_test::ScratchDir dir;
    constexpr size_t bound = orvi::orviml::kMaxRepeatedValues;
    Document one(dir, "<DataArray>7</DataArray>");
    ValueArray<unsigned char> bytes;
    // Bytes keep the array at 16777216 bytes, a quarter of what floats would take. Exactly the
    // bound is still allowed and must pass without a report.
    ASSERT_EQ(stderrOf([&] { EXPECT_TRUE(DataArrayTag().read(one.parent(), bound, &bytes)); }),
              "");
    ASSERT_EQ(bytes.size(), bound);
    EXPECT_EQ(bytes[0], 7);
    // The first and last elements stand for the whole run, which spares a comparison of more than
    // 16 million values.
    EXPECT_EQ(bytes[bound - 1], 7);

    struct Case {
        const char* name;
        const char* element;
        size_t n;
        const char* report;
    };
    // The reports spell out the bound, so a change to kMaxRepeatedValues has to be carried over to
    // these texts. The number of values held is counted in tokens as the reader splits them, which
    // is why "1,2,3,4" counts as 1.
    const Case cases[] = {
        {"one past the bound", "<DataArray>7</DataArray>", bound + 1,
         "<DataArray> expects 16777217 values, but its text holds 1; a shorter text stands for "
         "at most 16777216."},
        {"a short document with a huge count", "<DataArray>1 2 3</DataArray>", 999999999,
         "<DataArray> expects 999999999 values, but its text holds 3; a shorter text stands for "
         "at most 16777216."},
        {"commas are no separators", "<DataArray>1,2,3,4</DataArray>", bound + 2,
         "but its text holds 1;"},
    };
    for (const Case& c : cases) {
        Document document(dir, c.element);
        // The single 5 is a marker: finding it afterwards shows that the refusal came before the
        // array was resized or filled.
        ValueArray<float> floats(std::vector<float>{5});
        const std::string report =
            stderrOf([&] { EXPECT_FALSE(DataArrayTag().read(document.parent(), c.n, &floats)); });
        EXPECT_TRUE(holds(report, c.report)) << c.name << ": " << report;
        EXPECT_TRUE(holds(report, "Cannot read the data array in <DataArray>.")) << c.name;
        EXPECT_EQ(valuesOf(floats), (std::vector<double>{5})) << c.name << ": array untouched";
    }
}

TEST(TypedDataArray, AllocationFailureIsReported)
{
    // Too many floats for the address space: the allocation fails at once.
    orvi::Tokenizer tokenizer("1", " \n");
    ValueArray<float> array;
    // ReadInternalData is called directly because a read through the tag would refuse this count
    // at the repeat bound and would not reach the allocation. Half of the largest size_t, times 4
    // bytes per float, is more than can be addressed.
    const std::string report = stderrOf([&] {
        EXPECT_FALSE(DataArray::ReadInternalData(&array, std::numeric_limits<size_t>::max() / 2,
                                                 tokenizer));
    });
    EXPECT_TRUE(holds(report, "Cannot allocate memory for the internal data."));
}

TEST(TypedDataArray, WritesElementText)
{
    orvi::XMLElement parent("Value");
    DataArrayTag tag;
    // Writing an empty array succeeds without adding an element, so a missing DataArray is the
    // written form of no values.
    EXPECT_TRUE(tag.write(&parent, ValueArray<float>(), "."));
    EXPECT_EQ(parent.FirstChild(), nullptr);

    // A format without a file changes nothing: the values stay in the text.
    tag.setFormat("binary");
    // One tag serves three arrays in a row. Each call appends another sibling, and its type
    // attribute follows the element type of the array that was passed.
    ASSERT_TRUE(tag.write(&parent, ValueArray<unsigned char>(std::vector<unsigned char>{0, 127, 255}),
                          "."));
    ASSERT_TRUE(tag.write(&parent, ValueArray<unsigned int>(std::vector<unsigned int>{0, 4294967295u}),
                          "."));
    ASSERT_TRUE(tag.write(&parent, ValueArray<float>(std::vector<float>{0.1f, 1e6f, 3.14159265f,
                                                                        -2.5f, 1e-5f}),
                          "."));
    // Writing an array does not leave the new element in the tag, so the elements have to be
    // reached through the parent.
    EXPECT_EQ(tag.node(), nullptr);
    // Every number is followed by a blank, the last one included. Floats carry six significant
    // digits, which turns 3.14159265 into 3.14159.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"uchar", "0 127 255 "},
        {"uint", "0 4294967295 "},
        {"float", "0.1 1e+06 3.14159 -2.5 1e-05 "},
    };
    const TiXmlElement* element = parent.FirstChildElement();
    for (const auto& [type, text] : expected) {
        ASSERT_NE(element, nullptr) << type;
        // The type is the sole attribute: the format set above is left out because no file was
        // named.
        EXPECT_EQ(orvi_test::attributes(element), std::vector<std::string>{"type=" + type});
        ASSERT_NE(element->FirstChild(), nullptr) << type;
        EXPECT_EQ(element->FirstChild()->ValueStr(), text);
        element = element->NextSiblingElement();
    }
    // No element is left over, so the empty array did not add one either.
    EXPECT_EQ(element, nullptr);
}

TEST(TypedDataArray, ExternalFilesRoundTrip)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("vol.step1.orviml");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These values are hard on a text form: a negative zero, one below the smallest normal float,
    // a nan, and 16777217, which the float literal itself already rounds to 16777216.
    const std::vector<float> floats = {3.14159265f, -0.0f, 1e-40f, nan, 1e30f, 16777217.0f};
    const std::vector<unsigned int> uints = {0, 1, 4294967295u, 123456789};
    const std::vector<unsigned char> uchars = {0, 127, 255};

    // Both rounds use the same file names, so the ascii round writes over the files of the binary
    // one.
    for (const char* format : {"binary", "ascii"}) {
        {
            orvi::XMLDocument document;
            TiXmlNode* root = document.insert(orvi::XMLElement("ORVIML"));
            TiXmlNode* coord = root->InsertEndChild(orvi::XMLElement("Coord"));
            TiXmlNode* connection = root->InsertEndChild(orvi::XMLElement("Connection"));
            TiXmlNode* pixel = root->InsertEndChild(orvi::XMLElement("Pixel"));
            const std::string pathname = orvi::File(path).pathName();
            DataArrayTag coordTag, connectionTag, pixelTag;
            for (DataArrayTag* tag : {&coordTag, &connectionTag, &pixelTag})
                tag->setFormat(format);
            // The tag stores the bare file name, and the directory is passed to write()
            // separately. The XML therefore holds no path, and the document can be moved together
            // with its data files.
            coordTag.setFile(DataArray::GetDataFilename(path, "coord"));
            connectionTag.setFile(DataArray::GetDataFilename(path, "connect"));
            pixelTag.setFile(DataArray::GetDataFilename(path, "pixel"));
            // This call already writes the data file; the document itself follows only at the end
            // of the block.
            ASSERT_TRUE(coordTag.write(coord, ValueArray<float>(floats), pathname));
            ASSERT_TRUE(connectionTag.write(connection, ValueArray<unsigned int>(uints), pathname));
            ASSERT_TRUE(pixelTag.write(pixel, ValueArray<unsigned char>(uchars), pathname));
            EXPECT_EQ(orvi_test::attributes(coord->FirstChild()),
                      (std::vector<std::string>{"type=float", "file=vol_coord.dat",
                                                std::string("format=") + format}));
            ASSERT_TRUE(document.write(path));
        }
        EXPECT_TRUE(orvi_test::wellFormed(path));

        orvi::XMLDocument document;
        ASSERT_TRUE(document.read(path));
        const TiXmlNode* root = document.FirstChildElement("ORVIML");
        ValueArray<float> f;
        ValueArray<unsigned int> u;
        ValueArray<unsigned char> c;
        DataArrayTag tag;
        ASSERT_TRUE(tag.read(root->FirstChildElement("Coord"), floats.size(), &f)) << format;
        ASSERT_TRUE(tag.read(root->FirstChildElement("Connection"), uints.size(), &u)) << format;
        ASSERT_TRUE(tag.read(root->FirstChildElement("Pixel"), uchars.size(), &c)) << format;
        // Integers lose nothing as text, so these two arrays must match exactly in both formats.
        // The floats are checked for each format apart.
        EXPECT_EQ(std::vector<unsigned int>(u.begin(), u.end()), uints) << format;
        EXPECT_EQ(std::vector<unsigned char>(c.begin(), c.end()), uchars) << format;
        if (std::string(format) == "binary") {
            // Six floats of 4 bytes make 24, so the file holds the raw values with no header.
            EXPECT_EQ(std::filesystem::file_size(dir.file("vol_coord.dat")), 4 * floats.size());
            // Bytes are compared instead of values because nan is unequal to itself, and -0 equals
            // 0 and would hide a lost sign.
            EXPECT_EQ(std::memcmp(f.pointer(), floats.data(), 4 * floats.size()), 0)
                << "floats are kept to the bit";
            // numpy reads the same values from the raw files.
            const std::string printed = orvi_test::runPython(
                "print(np.fromfile(\"" + dir.file("vol_connect.dat") + "\", dtype=np.uint32)"
                ".tolist(), np.fromfile(\"" + dir.file("vol_pixel.dat") + "\", dtype=np.uint8)"
                ".tolist(), np.fromfile(\"" + dir.file("vol_coord.dat") + "\", dtype=np.float32)"
                "[[0, 5]].tolist())");
            // The long decimal is the float nearest to 3.14159265 printed as a double, so it
            // proves the stored bits and not just some digits.
            EXPECT_EQ(printed, "[0, 1, 4294967295, 123456789] [0, 127, 255] "
                               "[3.1415927410125732, 16777216.0]\n");
        } else {
            EXPECT_EQ(orvi_test::readFile(dir.file("vol_pixel.dat")), "0, 127, 255, ");
            // Each value is followed by a comma and a blank, even the last. With six digits, 1e-40
            // appears as 9.99995e-41, since a float that small has few bits left to hold it.
            EXPECT_EQ(orvi_test::readFile(dir.file("vol_coord.dat")),
                      "3.14159, -0, 9.99995e-41, nan, 1e+30, 1.67772e+07, ");
            EXPECT_EQ(f[0], 3.14159f); // six significant digits
            // 1.67772e+07 is 16777200, so the text form loses 16 from the stored 16777216.
            EXPECT_EQ(f[5], 16777200.0f);
            EXPECT_TRUE(std::isnan(f[3]));
            // The comma after the last value makes numpy see an empty fifth column, which is no
            // number. Limiting the read to four columns leaves it out.
            const std::string printed = orvi_test::runPython(
                "print(np.loadtxt(\"" + dir.file("vol_connect.dat") +
                "\", delimiter=\",\", usecols=range(4), dtype=np.uint32).tolist())");
            EXPECT_EQ(printed, "[0, 1, 4294967295, 123456789]\n");
        }
    }
}

TEST(TypedDataArray, WriteFailures)
{
    orvi_test::ScratchDir dir;
    const ValueArray<float> values(std::vector<float>{1, 2, 3});

    // A file without a format: nothing is appended.
    orvi::XMLElement parent("Coord");
    DataArrayTag noFormat;
    noFormat.setFile("x.dat");
    EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(noFormat.write(&parent, values, dir.path())); }),
                      "'format' is not spcified in <DataArray>."));
    // The missing format is noticed before the element is appended, whereas the failures below
    // come after that step.
    EXPECT_EQ(parent.FirstChild(), nullptr);

    // A data file that cannot be written fails, but the element naming it
    // stays; an unknown format creates no file.
    struct Case {
        const char* name;
        std::string pathname;
        const char* file;
        const char* format;
        std::string report;
    };
    // On Linux, /dev/full can be opened but refuses written data for lack of space. Three values
    // fit into a stream's buffer, so the error may surface only when the buffer is flushed, and a
    // writer that checked nothing beyond the opening would report success.
    const Case cases[] = {
        {"missing directory", dir.file("none"), "x.dat", "binary",
         "Cannot open file '" + dir.file("none") + "/x.dat'."},
        {"full device, binary", "/dev", "full", "binary", "Cannot write '/dev/full'."},
        {"full device, ascii", "/dev", "full", "ascii", "Cannot write '/dev/full'."},
        {"unknown format", dir.path(), "x.dat", "text", "Unknown format 'text'."},
    };
    for (const Case& c : cases) {
        // Each case has its own parent, so its first child can only be the element of that case.
        orvi::XMLElement holder("Coord");
        DataArrayTag tag;
        tag.setFile(c.file);
        tag.setFormat(c.format);
        EXPECT_TRUE(holds(stderrOf([&] { EXPECT_FALSE(tag.write(&holder, values, c.pathname)); }),
                          c.report))
            << c.name;
        EXPECT_EQ(orvi_test::attributes(holder.FirstChild()),
                  (std::vector<std::string>{"type=float", std::string("file=") + c.file,
                                            std::string("format=") + c.format}))
            << c.name;
    }
    // Two attempts were aimed at this directory, the tag without a format and the one with an
    // unknown format, and neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat")));
}

TEST(TypedDataArray, DataFileNames)
{
    struct Case {
        const char* xml;
        const char* kind;
        const char* name;
    };
    // The directory is dropped and the remaining name is cut at its first dot, not its last:
    // "run.step1.orviml" gives "run". Documents whose names differ only after that dot therefore
    // share their data file names, as "run.1.orviml" and "run.2.orviml" do. A dot in the directory
    // part does not count, so "a.b/vol" gives "vol".
    const Case cases[] = {
        {"dir/run.step1.orviml", "value", "run_value.dat"},
        {"run.1.orviml", "value", "run_value.dat"},
        {"run.2.orviml", "value", "run_value.dat"},
        {"/data/tf.orviml", "omap", "tf_omap.dat"},
        {"a.b/vol", "coord", "vol_coord.dat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataArray::GetDataFilename(c.xml, c.kind), c.name) << c.xml;
}

} // namespace
