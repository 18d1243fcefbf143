// Bad AVS UCD binary input: files cut inside every kind of record, lying
// counts, unknown codes, sparse numbers that name nothing and later steps
// that do not match the first. Each fails (or skips) with a message and
// never reads or writes outside the arrays.
#include "tests/filter/readers/UcdBinFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using ucdtest::Expect;
using ucdtest::Fixtures;
using ucdtest::Record;
using ucdtest::UcdBinTest;
using ucdtest::int32Bytes;
using ucdtest::patchedCopy;

using UcdBinErrors = UcdBinTest;

/// The words that name a fixture's record in the readers' messages, in the
/// geometry pass and in the step pass.
struct RecordWords {
    std::string geometry;
    std::string step;
};

RecordWords wordsFor(const std::string& name)
{
    const bool node = name.rfind("node", 0) == 0;
    const bool elem = name.rfind("elem", 0) == 0 && name != "elemtypes" && name != "elementids";
    if (node || elem) {
        const std::string section = node ? "node" : "element";
        const std::string rest = name.substr(4);
        std::string what;
        if (rest.empty() || rest == "s")
            return {"the node", "the node"};
        if (rest == "count")
            what = "count record";
        else if (rest == "datatype")
            what = "data type record";
        else if (rest.rfind("header", 0) == 0)
            what = "headers";
        else if (rest == "data")
            what = "value records";
        else if (rest.rfind("sparsecount", 0) == 0)
            what = "sparse count record";
        else if (rest.rfind("numbers", 0) == 0)
            what = "sparse number record";
        else
            what = "sparse";
        const std::string words = "the " + section + " component " + what;
        return {words, words};
    }
    if (name == "elementids")
        return {"the element id record", "the element id and material records"};
    if (name == "materials")
        return {"the element material record", "the element id and material records"};
    if (name == "elemtypes")
        return {"the element type record", "the element type record"};
    if (name == "connections")
        return {"the connection record", "the connection record"};
    return {"the " + name + " record", "the " + name + " record"};
}

// A file cut in the middle of every kind of record fails in both readers
// with a level-0 message naming the file and the record.
TEST_F(UcdBinErrors, FileCutInsideEveryRecord)
{
    const std::string cut = path("cut_00000.ucd");
    for (const char* prefix : {"hex_m1_d1_n1_e1_", "hex_m0_d2_n2_e2_", "hex_m1_d2_n3_e4_",
                               "hex_m0_d1_n4_e3_", "tet_m1_d1_n3_e3_"}) {
        const std::string name = std::string(prefix) + "00000.ucd";
        const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
        std::vector<std::string> seen;
        for (const Record& r : x.records) {
            if (r.end - r.start < 2)
                continue;
            const size_t length = r.start + (r.end - r.start) / 2;
            const RecordWords words = wordsFor(r.name);
            const std::string label = name + " cut in " + r.name + " at " + std::to_string(length);

            // Geometry.
            resetModel();
            std::remove(path("err.0000").c_str());
            patchedCopy(name, cut, 0, "", length);
            select(m_dir, "cut_");
            ASSERT_EQ(read_ucdbin_geom(), 255) << label;
            std::string err = errText();
            const std::string expected = length < 4 ? "the first record" : words.geometry;
            EXPECT_NE(err.find(" " + cut + " : file too short for " + expected), std::string::npos)
                << label << ": " << err;

            // The same cut file as the first step's values after a good geometry.
            resetModel();
            std::remove(path("err.0000").c_str());
            patchedCopy(name, cut, 0, "");
            select(m_dir, "cut_");
            ASSERT_EQ(read_ucdbin_geom(), 0) << label;
            prepareValues();
            patchedCopy(name, cut, 0, "", length);
            ASSERT_EQ(read_ucdbin_data(0), 255) << label;
            err = errText();
            const std::string in_step = length < 4 ? "the first record" : words.step;
            EXPECT_NE(err.find(" " + cut + " : file too short for " + in_step), std::string::npos)
                << label << ": " << err;
        }
    }
}

// Counts that are negative or promise more than the file holds, and codes
// outside their range, are refused before anything is allocated for them.
TEST_F(UcdBinErrors, LyingCountsAndUnknownCodes)
{
    struct Case {
        const char* file;
        const char* record;
        size_t offset;  // into the record's payload
        int32_t value;
        const char* message;
    };
    const Case cases[] = {
        {"hex_m0_d1_n3_e4_", "nnodes", 0, 0x7fffffff, "file too short for the node records"},
        {"hex_m1_d2_n1_e2_", "nnodes", 0, 0x40000000, "file too short for the node records"},
        {"hex_m0_d1_n3_e4_", "nnodes", 0, -1, "invalid node count -1."},
        {"hex_m0_d1_n3_e4_", "nnodes", 0, 0, "the model has no nodes."},
        {"hex_m0_d1_n3_e4_", "nelements", 0, 0x40000000, "file too short for the element id record"},
        {"hex_m1_d2_n1_e2_", "nelements", 0, -3, "invalid element count -3."},
        {"hex_m0_d1_n3_e4_", "nelements", 0, 0, "the model has no elements."},
        {"hex_m0_d1_n3_e4_", "nodecount", 0, 0x7fffffff, "file too short for the node component headers"},
        {"hex_m1_d2_n1_e2_", "nodecount", 0, -2, "invalid node component count -2."},
        {"hex_m0_d1_n3_e4_", "nodedatatype", 0, 5, "unknown data type 5 in the node component section."},
        {"hex_m1_d2_n1_e2_", "nodedatatype", 0, 0, "unknown data type 0 in the node component section."},
        {"hex_m0_d1_n3_e4_", "elemcount", 0, -1, "invalid element component count -1."},
        {"hex_m1_d2_n1_e2_", "elemcount", 0, 1000000, "file too short for the element component headers"},
        {"hex_m1_d2_n1_e2_", "elemdatatype", 0, 7, "unknown data type 7 in the element component section."},
        {"hex_m1_d2_n1_e2_", "nodeheader0", 32, 100, "file too short for the node component value records"},
        {"hex_m0_d1_n3_e4_", "nodeheader0", 32, 100, "file too short for the node component sparse records"},
        {"hex_m0_d1_n3_e4_", "nodeheader1", 32, -4, "invalid veclen -4 of node component 1."},
        // The third component lists no node: nothing but the file size
        // bounds its veclen.
        {"hex_m0_d1_n3_e4_", "nodeheader2", 32, 0x10000000, "invalid kind count 268435460 of the node components."},
        {"hex_m0_d2_n4_e4_", "elemheader0", 32, 300, "invalid kind count 300 of the element components."},
        {"hex_m0_d1_n3_e4_", "nodesparsecount0", 0, 0x7fffffff, "file too short for the node component sparse records"},
        {"hex_m0_d1_n3_e4_", "nodesparsecount1", 0, -1, "invalid sparse count -1."},
        {"hex_m0_d1_n3_e4_", "elemsparsecount0", 0, 0x10000000, "file too short for the element component sparse number record"},
        {"hex_m1_d2_n4_e4_", "elemsparsecount1", 0, 0x7fffffff, "file too short for the element component sparse number record"},
    };
    const std::string bad = path("bad_00000.ucd");
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + "00000.ucd";
        const Record r = ucdtest::readExpect(Fixtures::file(name + ".expect")).record(c.record);
        const std::string label = name + " " + c.record + " = " + std::to_string(c.value);
        resetModel();
        std::remove(path("err.0000").c_str());
        patchedCopy(name, bad, r.payload + c.offset, int32Bytes(c.value));
        select(m_dir, "bad_");
        EXPECT_EQ(read_ucdbin_geom(), 255) << label;
        const std::string err = errText();
        EXPECT_NE(err.find(" " + bad + " : " + c.message), std::string::npos) << label << ": " << err;

        // As the values of the first step of a good geometry.
        resetModel();
        patchedCopy(name, bad, 0, "");
        select(m_dir, "bad_");
        ASSERT_EQ(read_ucdbin_geom(), 0) << label;
        prepareValues();
        patchedCopy(name, bad, r.payload + c.offset, int32Bytes(c.value));
        std::remove(path("err.0000").c_str());
        EXPECT_EQ(read_ucdbin_data(0), 255) << label;
        EXPECT_NE(errText().find(" " + bad + " : "), std::string::npos) << label << ": " << errText();
    }

    // Element codes outside the ten: the first element's, then any other's.
    const std::string name = "hex_m0_d1_n1_e1_00000.ucd";
    const Record types = ucdtest::readExpect(Fixtures::file(name + ".expect")).record("elemtypes");
    for (const auto& [position, code] : std::vector<std::pair<int, int>>{
             {0, 1}, {0, 15}, {1, 0}, {1, 1}, {1, 8}, {1, 12}, {1, 13}, {1, 255}}) {
        resetModel();
        std::remove(path("err.0000").c_str());
        patchedCopy(name, bad, types.payload + size_t(position), std::string(1, char(code)));
        select(m_dir, "bad_");
        EXPECT_EQ(read_ucdbin_geom(), 255) << position << " " << code;
        EXPECT_EQ(errText(), " Unkown element type : " + std::to_string(code) + "\n")
            << position << " " << code;
    }
}

// Sparse node numbers outside 1..N and element ids that no element has are
// skipped with one warning per section, never stored out of bounds or at
// the first element; of two elements with one id the first takes the values.
TEST_F(UcdBinErrors, SparseNumbersThatNameNothingAreSkipped)
{
    const std::string file = path("sparse_00000.ucd");
    {
        // Sparse records: node numbers 0, 13 and -7, element id 999.
        const std::string name = "hex_m0_d1_n3_e3_00000.ucd";
        const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
        std::string data = filtertest::readAll(Fixtures::file(name));
        data.replace(x.record("nodesparse0").payload, 4, int32Bytes(0));
        data.replace(x.record("nodesparse0", true).payload, 4, int32Bytes(13));
        data.replace(x.record("nodesparse1").payload, 4, int32Bytes(-7));
        data.replace(x.record("elemsparse0").payload, 4, int32Bytes(999));
        filtertest::writeAll(file, data);
        ASSERT_EQ(load(m_dir, "sparse_"), 0) << errText();
        // Pressure of nodes 1 and 11, velocity of node 1 stay null.
        EXPECT_EQ(m_values[0], -1.0e8f);
        EXPECT_EQ(m_values[10 * m_nkinds], -1.0e8f);
        EXPECT_EQ(m_values[1], -1.0e8f);
        EXPECT_EQ(m_values[3 * m_nkinds], 40.25f);
        // No element has stress values left; node 1 lies in element 1 only.
        for (int64_t i = 0; i < m_nnodes; ++i)
            EXPECT_EQ(m_values[i * m_nkinds + 5], -1.0e8f) << i;
        EXPECT_EQ(m_values[7], 1.0f);
        const std::string log = logText();
        EXPECT_NE(log.find(" " + file + " : 3 sparse node numbers name no node and were skipped.\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" " + file +
                           " : 1 sparse element numbers name no element and were skipped.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(errText(), "");
    }
    {
        // Sparse arrays: node number 99, element id 5.
        resetModel();
        const std::string name = "hex_m1_d2_n4_e4_00000.ucd";
        const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
        std::string data = filtertest::readAll(Fixtures::file(name));
        data.replace(x.record("nodenumbers0").payload + 4, 4, int32Bytes(99));
        data.replace(x.record("elemnumbers1").payload, 4, int32Bytes(5));
        filtertest::writeAll(file, data);
        ASSERT_EQ(load(m_dir, "sparse_"), 0) << errText();
        // The second listed pressure node (node 2) and the count of element
        // 2 (listed first) are skipped.
        EXPECT_EQ(m_values[1 * m_nkinds], -1.0e8f);
        EXPECT_EQ(m_values[2 * m_nkinds + 7], -1.0e8f);
        EXPECT_EQ(m_values[7], 1.0f);
        const std::string log = logText();
        EXPECT_NE(log.find(" : 1 sparse node numbers name no node"), std::string::npos) << log;
        EXPECT_NE(log.find(" : 1 sparse element numbers name no element"), std::string::npos) << log;
    }
    {
        // Element ids 101 and 101: the count listed for id 101 goes to the
        // first element, the one listed for 102 nowhere.
        resetModel();
        const std::string name = "hex_m0_d1_n1_e3_00000.ucd";
        const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
        std::string data = filtertest::readAll(Fixtures::file(name));
        data.replace(x.record("elementids").payload + 4, 4, int32Bytes(101));
        filtertest::writeAll(file, data);
        ASSERT_EQ(load(m_dir, "sparse_"), 0) << errText();
        EXPECT_EQ(m_values[0 * m_nkinds + 7], 1.0f);
        EXPECT_EQ(m_values[2 * m_nkinds + 7], -1.0e8f);
    }
}

// A later step whose counts or veclens differ from the first step's is
// refused; so are a missing file, a step outside the range and a path too
// long for the path buffer.
TEST_F(UcdBinErrors, LaterStepsMustMatchTheFirst)
{
    const std::string first = path("steps_00000.ucd");
    patchedCopy("steps_m0_00000.ucd", first, 0, "");
    struct Case {
        int step;
        const char* record;
        size_t offset;
        int32_t value;
        const char* message;
    };
    const Case cases[] = {
        {1, "nodecount", 0, 2, "node component count 2 differs from 3 of the first step."},
        {1, "nodeheader1", 32, 2, "veclen of node component 1 2 differs from 3 of the first step."},
        {1, "elemcount", 0, 3, "element component count 3 differs from 2 of the first step."},
        {1, "elemheader0", 32, 1, "veclen of element component 0 1 differs from 2 of the first step."},
        {1, "nodedatatype", 0, 9, "unknown data type 9 in the node component section."},
        {2, "nnodes", 0, 11, "node count 11 differs from 12 of the first step."},
        {2, "desc_type", 0, 2, "desc_type 2 differs from 1 of the first step."},
        {2, "nelements", 0, 3, "element count 3 differs from 2 of the first step."},
    };
    for (const Case& c : cases) {
        char name[64];
        std::snprintf(name, sizeof name, "steps_m0_%05d.ucd", c.step);
        const Record r = ucdtest::readExpect(Fixtures::file(std::string(name) + ".expect"))
                             .record(c.record);
        char copy[64];
        std::snprintf(copy, sizeof copy, "steps_%05d.ucd", c.step);
        patchedCopy(name, path(copy), r.payload + c.offset, int32Bytes(c.value));
        resetModel();
        select(m_dir, "steps_", 0, 4);
        ASSERT_EQ(read_ucdbin_geom(), 0);
        prepareValues();
        std::remove(path("err.0000").c_str());
        EXPECT_EQ(read_ucdbin_data(c.step), 255) << c.record;
        EXPECT_EQ(errText(), " " + path(copy) + " : " + c.message + "\n") << c.record;
        std::remove(path(copy).c_str());
    }

    resetModel();
    select(m_dir, "steps_", 0, 4);
    ASSERT_EQ(read_ucdbin_geom(), 0);
    prepareValues();
    std::remove(path("err.0000").c_str());
    EXPECT_EQ(read_ucdbin_data(3), 255);
    EXPECT_EQ(errText(), " can not open " + path("steps_00003.ucd") + ".\n");
    std::remove(path("err.0000").c_str());
    EXPECT_EQ(read_ucdbin_data(5), 255);
    EXPECT_EQ(errText(), " step 5 is outside the converted steps 0 to 4.\n");

    resetModel();
    std::remove(path("err.0000").c_str());
    select(m_dir, "none_");
    EXPECT_EQ(read_ucdbin_geom(), 255);
    EXPECT_EQ(errText(), " can not open " + path("none_00000.ucd") + " .\n");

    resetModel();
    std::remove(path("err.0000").c_str());
    select(std::string(500, 'd'), "long_prefix_");
    EXPECT_EQ(read_ucdbin_geom(), 255);
    EXPECT_EQ(errText(), " the input path of step 0 is longer than 511 characters.\n");
}

std::string floatBytes(float value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A coordinate that is no finite float is refused with the file, the node
// and the value, by the geometry reader and by a step that carries the
// nodes again.
TEST_F(UcdBinErrors, NonFiniteCoordinatesAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* file;
        bool last;      // the last "nodes" record: the z array of desc_type 2
        size_t offset;  // into its payload
        float value;
        const char* message;
    };
    const Case cases[] = {
        {"hex_m0_d1_n1_e1_", false, 4, nan, "node 1 (id 1) has the x coordinate nan"},
        {"hex_m1_d1_n1_e1_", true, 4 + 4, inf, "node 12 (id 12) has the y coordinate inf"},
        {"hex_m1_d2_n1_e1_", true, 8, -inf, "node 3 (id 3) has the z coordinate -inf"},
    };
    const std::string bad = path("bad_00000.ucd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string name = std::string(c.file) + "00000.ucd";
        const Record r = ucdtest::readExpect(Fixtures::file(name + ".expect")).record("nodes", c.last);
        const std::string message = " " + bad + " : " + c.message + ", which is not a finite float.\n";
        resetModel();
        std::remove(path("err.0000").c_str());
        patchedCopy(name, bad, r.payload + c.offset, floatBytes(c.value));
        select(m_dir, "bad_");
        EXPECT_EQ(read_ucdbin_geom(), 255);
        EXPECT_EQ(errText(), message);

        resetModel();
        patchedCopy(name, bad, 0, "");
        select(m_dir, "bad_");
        ASSERT_EQ(read_ucdbin_geom(), 0);
        prepareValues();
        patchedCopy(name, bad, r.payload + c.offset, floatBytes(c.value));
        std::remove(path("err.0000").c_str());
        EXPECT_EQ(read_ucdbin_data(0), 255);
        EXPECT_EQ(errText(), message);
    }
}

// Non-finite values stay as read and are left out of the step's range,
// first, inside or last; a kind with nothing finite left gets the empty
// range.
TEST_F(UcdBinErrors, NonFiniteValuesAreLeftOutOfTheRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Per-node records of the node kinds: pressure, velocity x, y, z, empty.
    const std::string name = "hex_m0_d1_n1_e1_00000.ucd";
    const Expect x = ucdtest::readExpect(Fixtures::file(name + ".expect"));
    std::vector<Record> rows;
    for (const Record& r : x.records)
        if (r.name == "nodedata")
            rows.push_back(r);
    ASSERT_EQ(rows.size(), 12u);
    struct Patch {
        size_t node, kind;
        float value;
    };
    const Patch patches[] = {{0, 0, nan}, {11, 0, inf}, {5, 1, -inf}, {0, 2, nan}, {11, 3, nan}};
    std::string data = filtertest::readAll(Fixtures::file(name));
    for (const Patch& p : patches)
        data.replace(rows[p.node].payload + 4 * p.kind, 4, floatBytes(p.value));
    filtertest::writeAll(path("vals_00000.ucd"), data);
    ASSERT_EQ(load(m_dir, "vals_"), 0) << errText();

    const std::vector<double>& values = x["values"];
    const std::vector<double>& flags = x["nullflags"];
    const std::vector<double>& nulls = x["nulldatas"];
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        double lo = 0, hi = 0;
        bool any = false;
        for (int64_t i = 0; i < m_nnodes; ++i) {
            bool patched = false;
            for (const Patch& p : patches)
                patched = patched || (int64_t(p.node) == i && int(p.kind) == k);
            const double v = values[size_t(i * m_nkinds + k)];
            if (patched) {
                EXPECT_FALSE(std::isfinite(m_values[i * m_nkinds + k])) << "as read, node " << i;
                continue;
            }
            if (flags[size_t(k)] != 0 && v == nulls[size_t(k)])
                continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
        ASSERT_TRUE(any);
        EXPECT_EQ(m_value_min[k], float(lo));
        EXPECT_EQ(m_value_max[k], float(hi));
    }
    for (int k = 0; k < m_nkinds; ++k) {
        EXPECT_TRUE(std::isfinite(m_value_min[k])) << k;
        EXPECT_TRUE(std::isfinite(m_value_max[k])) << k;
    }
}

} // namespace
