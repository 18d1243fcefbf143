// Shared set-up of the AVS UCD binary reader tests: the fixtures of
// gen_ucdbin.py (numpy) and gen_ucd.f90 (gfortran) written once per suite,
// their ".expect" files, the driver's steps around the readers, and a copy
// of the model globals for comparisons.
#pragma once

#include "tests/filter/FilterTestSupport.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_distribute.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_renumber.h"
#include "filter/readers/filter_ucdbin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ucdtest {

/// One record of a fixture: its first byte, its payload's first byte and
/// the byte after it, as the script wrote them.
struct Record {
    std::string name;
    size_t start = 0;
    size_t payload = 0;
    size_t end = 0;
};

/// What gen_ucdbin.py says the reader must make of one fixture.
struct Expect {
    std::map<std::string, std::vector<double>> arrays;
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::vector<Record> records;

    // A missing key adds a non-fatal failure and yields an empty vector, so the calling test runs
    // on and reports its other mismatches too.
    const std::vector<double>& operator[](const std::string& key) const
    {
        // Static because the function returns a reference, which must stay valid after the call.
        static const std::vector<double> none;
        const auto it = arrays.find(key);
        if (it == arrays.end()) {
            ADD_FAILURE() << "no " << key << " in the expectations";
            return none;
        }
        return it->second;
    }
    // First value of the key, for entries that hold a single number. The result is -1 when there
    // is no value; a missing key has by then also been reported by operator[].
    double scalar(const std::string& key) const
    {
        const std::vector<double>& v = (*this)[key];
        return v.empty() ? -1 : v[0];
    }
    /// The first (or last) record of that name.
    Record record(const std::string& name, bool last = false) const
    {
        Record found;
        bool any = false;
        for (const Record& r : records) {
            // Without `last`, `any` blocks every match after the first; with it, each later match
            // overwrites the one before. For records a, b, a the call for "a" gives the first
            // entry, or the third with `last`.
            if (r.name == name && (!any || last)) {
                found = r;
                any = true;
            }
        }
        // The caller still gets a Record, with an empty name and all offsets 0.
        if (!any)
            ADD_FAILURE() << "no record " << name;
        return found;
    }
};

// Decodes two hex digits per byte, so "4142" becomes "AB". Hex lets the expectation files carry
// blanks and NUL bytes, which word-wise reading would lose. A single digit left over at the end is
// ignored.
inline std::string unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Parses one entry per line, chosen by its first word: "record" takes a name and three offsets,
// "name" and "unit" take an index and a hex string, and any other word is an array key followed by
// a count and that many values. "ids 3 10 20 30" thus becomes arrays["ids"] = {10, 20, 30}.
inline Expect readExpect(const std::string& path)
{
    Expect x;
    std::istringstream in(filtertest::readAll(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "record") {
            Record r;
            words >> r.name >> r.start >> r.payload >> r.end;
            x.records.push_back(r);
        } else if (key == "name" || key == "unit") {
            // The index is read only to get past it; names and units are stored in the order of
            // their lines.
            size_t index = 0;
            std::string hex;
            words >> index >> hex;
            (key == "name" ? x.names : x.units).push_back(unhex(hex));
        } else {
            size_t n = 0;
            words >> n;
            std::vector<double>& values = x.arrays[key];
            for (size_t i = 0; i < n; ++i) {
                // Read as text and converted by strtod, which also accepts forms such as "inf" or
                // "0x1p-3" that stream extraction into a double does not reliably take.
                std::string text;
                words >> text;
                values.push_back(std::strtod(text.c_str(), nullptr));
            }
        }
    }
    // Record, name and unit lines alone do not count as expectations: at least one array line must
    // have been read.
    if (x.arrays.empty())
        ADD_FAILURE() << "no expectations in " << path;
    return x;
}

/// The model globals a reader fills, copied for comparison.
struct Model {
    // The snapshot owns its data, so it stays usable after the globals are reset and another
    // fixture is loaded, which is what lets two readings be compared.
    int headfoot, desctype, datatype, stepn, elemcoms, element_type;
    int nnodecomponents, nelemcomponents, ncomponents, nnodekinds, nelemkinds, nkinds;
    int64_t nnodes, nelements, connectsize, filesize;
    float stept;
    std::string title;
    std::vector<int> ids, elementids, materials, elemtypes, connections, veclens, nullflags;
    std::vector<int> types;
    // `box` holds the three minima followed by the three maxima.
    std::vector<float> coords, nulldatas, values, box;
    std::vector<std::string> names, units;
};

// A null pointer gives an empty vector, whatever `n` says. Otherwise `p` must have at least `n`
// entries.
template <typename T>
std::vector<T> copyOf(const T* p, int64_t n)
{
    return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

// The array lengths come from the count globals, so the counts must match what is allocated at the
// time of the call.
inline Model snapshot()
{
    Model m;
    m.headfoot = m_headfoot;
    m.desctype = m_desctype;
    m.datatype = m_datatype;
    m.stepn = m_stepn;
    m.elemcoms = m_elemcoms;
    m.element_type = m_element_type;
    m.nnodecomponents = m_nnodecomponents;
    m.nelemcomponents = m_nelemcomponents;
    m.ncomponents = m_ncomponents;
    m.nnodekinds = m_nnodekinds;
    m.nelemkinds = m_nelemkinds;
    m.nkinds = m_nkinds;
    m.nnodes = m_nnodes;
    m.nelements = m_nelements;
    m.connectsize = m_connectsize;
    m.filesize = m_filesize;
    m.stept = m_stept;
    // Copies the whole buffer rather than stopping at the first NUL, so comparisons cover the
    // padding behind the title as well.
    m.title.assign(m_title, sizeof m_title);
    m.ids = copyOf(m_ids, m_nnodes);
    m.elementids = copyOf(m_elementids, m_nelements);
    m.materials = copyOf(m_materials, m_nelements);
    // Copied entry by entry so that each one is converted to int; a null array leaves the vector
    // empty.
    for (int64_t e = 0; m_elemtypes && e < m_nelements; ++e)
        m.elemtypes.push_back(m_elemtypes[e]);
    m.connections = copyOf(m_connections, m_connectsize);
    m.veclens = copyOf(m_veclens, m_ncomponents);
    m.nullflags = copyOf(m_nullflags, m_nkinds);
    m.types.assign(m_types, m_types + 16);
    m.coords = copyOf(m_coords, 3 * m_nnodes);
    m.nulldatas = copyOf(m_nulldatas, m_nkinds);
    // One value per node and kind: 4 nodes with 3 kinds give 12 entries.
    m.values = copyOf(m_values, m_nnodes * m_nkinds);
    m.box = {min[0], min[1], min[2], max[0], max[1], max[2]};
    for (int c = 0; pm_names && c < m_ncomponents; ++c) {
        // Exactly 16 bytes are taken, NULs and blanks included, so no terminator is needed.
        // `pm_units` is read under the check of `pm_names` and must be set whenever that is.
        m.names.emplace_back(pm_names[c], 16);
        m.units.emplace_back(pm_units[c], 16);
    }
    return m;
}

/// Field-by-field equality, the marker convention and the file size aside
/// when `layout` is false.
inline void expectSameModel(const Model& a, const Model& b, const std::string& label,
                            bool layout = true)
{
// EXPECT rather than ASSERT, so one run lists every differing field; `#field` puts the field's
// name into the message.
#define UCD_SAME(field) EXPECT_EQ(a.field, b.field) << label << ": " #field
    if (layout) {
        UCD_SAME(headfoot);
        UCD_SAME(filesize);
    }
    UCD_SAME(desctype);
    UCD_SAME(datatype);
    UCD_SAME(stepn);
    UCD_SAME(stept);
    UCD_SAME(title);
    UCD_SAME(elemcoms);
    UCD_SAME(element_type);
    UCD_SAME(nnodecomponents);
    UCD_SAME(nelemcomponents);
    UCD_SAME(ncomponents);
    UCD_SAME(nnodekinds);
    UCD_SAME(nelemkinds);
    UCD_SAME(nkinds);
    UCD_SAME(nnodes);
    UCD_SAME(nelements);
    UCD_SAME(connectsize);
    UCD_SAME(ids);
    UCD_SAME(elementids);
    UCD_SAME(materials);
    UCD_SAME(elemtypes);
    UCD_SAME(connections);
    UCD_SAME(veclens);
    UCD_SAME(nullflags);
    UCD_SAME(types);
    UCD_SAME(coords);
    UCD_SAME(nulldatas);
    UCD_SAME(values);
    UCD_SAME(box);
    UCD_SAME(names);
    UCD_SAME(units);
#undef UCD_SAME
}

// Brings int and float arrays to the type of the expectations. Both convert to double exactly, so
// the comparisons need no tolerance, but an expected value must be the one the float really holds:
// 0.1f becomes 0.10000000149..., which is not equal to the double 0.1.
template <typename T>
std::vector<double> asDoubles(const std::vector<T>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

/// The fixtures, once per test program, in a directory of their own.
class Fixtures {
public:
    static const std::string& dir()
    {
        // A function-local static: the generators run on the first call and later calls reuse the
        // directory. An empty path stands for failure, which SetUp checks.
        static const std::string path = make();
        return path;
    }
    static std::string file(const std::string& name) { return dir() + "/" + name; }

private:
    static std::string make()
    {
        return filtertest::generatedFixtures("ucdbin", [](const std::string& path) {
            const std::string script = filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                       "/tests/filter/readers/gen_ucdbin.py " + path;
            // `-J` sends the compiler's module files to the fixture directory instead of the
            // current one. The built program then gets that directory as its argument.
            const std::string fortran = "gfortran -o " + path + "/gen_ucd " ORVI_TEST_SOURCE_DIR
                                        "/tests/importer/gen_ucd.f90 -J " + path + " && " +
                                        path + "/gen_ucd " + path;
            // Joined by `&&`, so a failing step stops the chain and its status becomes that of the
            // whole command.
            return script + " && " + fortran;
        });
    }
};

/// A reader test: a fresh model and log per test, and the driver's steps.
class UcdBinTest : public filtertest::ScratchTest {
protected:
    void SetUp() override
    {
        filtertest::ScratchTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // fixtures; TearDown is still called.
        ASSERT_FALSE(Fixtures::dir().empty()) << "the fixture generators failed";
        resetModel();
    }
    void TearDown() override
    {
        // The model is reset before the base class ends its part, so the globals do not carry over
        // into the next test.
        resetModel();
        filtertest::ScratchTest::TearDown();
    }

    static void resetModel()
    {
        initialize_memory();
        initialize_value();
        std::memset(m_types, 0, sizeof m_types);
        set_default_param();
        // Set after the initialising calls, so whatever those leave in these two globals does not
        // matter.
        ENDIAN = 0;
        m_elementsize = ucd_elementsize;
    }

    /// The readers read `dir`/`prefix`NNNNN.ucd for steps start to end.
    static void select(const std::string& dir, const std::string& prefix, int64_t start = 0,
                       int64_t end = 0)
    {
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
        std::snprintf(Fparam.in_prefix, sizeof Fparam.in_prefix, "%s", prefix.c_str());
        std::snprintf(Fparam.in_suffix, sizeof Fparam.in_suffix, ".ucd");
        // Both ends are inclusive: 0 to 2 means three steps.
        Fparam.start_step = start;
        Fparam.end_step = end;
    }

    /// The driver's part between the geometry and the values: the value
    /// array, the per-step tables and the node-to-element lists (built from
    /// the connections renumbered to node positions; the model keeps the
    /// file's node ids for the comparisons).
    static void prepareValues()
    {
        m_nsteps = int(Fparam.end_step - Fparam.start_step + 1);
        // Needs the node and kind counts, so the geometry must have been read. The extra entry
        // keeps the request above zero bytes, for which calloc may return null; 4 is the size of a
        // float or int entry.
        m_values = static_cast<float*>(std::calloc(size_t(m_nnodes * m_nkinds) + 1, 4));
        // Each table has one row per step and one column per kind, plus the spare entry: 3 steps
        // with 2 kinds ask for 7 entries.
        const size_t table = size_t(m_nsteps) * size_t(m_nkinds) + 1;
        m_value_min = static_cast<float*>(std::calloc(table, 4));
        m_value_max = static_cast<float*>(std::calloc(table, 4));
        mt_nullflag = static_cast<int*>(std::calloc(table, 4));
        mt_nulldata = static_cast<float*>(std::calloc(table, 4));
        // The node-to-element lists are built only when there are element components.
        if (m_nelemcomponents == 0)
            return;
        // Saved before the renumbering below, which changes `m_connections` in place.
        const std::vector<int> ids(m_connections, m_connections + m_connectsize);
        if (Fparam.nodesearch) {
            ASSERT_EQ(connect_sort(), 0);
        }
        m_elem_in_node = static_cast<int*>(std::calloc(size_t(m_nnodes), 4));
        m_elem_in_node_addr = static_cast<int*>(std::calloc(size_t(m_nnodes), 4));
        // Must come after connect_sort, since the lists are indexed by node position, and before
        // the file's ids are put back.
        ASSERT_EQ(set_element_in_node(), 0);
        std::copy(ids.begin(), ids.end(), m_connections);
    }

    /// Geometry of the first step, then the values of `step`; the first
    /// failing reader's result.
    static int load(const std::string& dir, const std::string& prefix, int step = 0,
                    int64_t end = 0)
    {
        // The range starts at 0, so a test reading step 2 passes an `end` of at least 2 to give
        // the per-step tables a row for it.
        select(dir, prefix, 0, end);
        const int geometry = read_ucdbin_geom();
        if (geometry != 0)
            return geometry;
        prepareValues();
        return read_ucdbin_data(step);
    }
    static int load(const std::string& prefix, int step = 0, int64_t end = 0)
    {
        return load(Fixtures::dir(), prefix, step, end);
    }

    /// Row `row` of the per-step tables.
    static std::vector<float> rowOf(const float* table, int64_t row)
    {
        // Row 1 of a table with 3 kinds is entries 3 to 5.
        return std::vector<float>(table + row * m_nkinds, table + (row + 1) * m_nkinds);
    }

    /// The model against the script's expectations after reading the
    /// fixture as step `row` of the per-step tables.
    static void expectModelIs(const Expect& x, const std::string& label, int64_t row = 0,
                              bool geometry = true)
    {
        const Model m = snapshot();
        // Tests pass false to check only what belongs to a step: its number, time, null data,
        // values and ranges.
        if (geometry) {
            EXPECT_EQ(m.headfoot, x.scalar("headfoot")) << label;
            EXPECT_EQ(m.filesize, x.scalar("filesize")) << label;
            EXPECT_EQ(m.nnodes, x.scalar("nnodes")) << label;
            EXPECT_EQ(m.nelements, x.scalar("nelements")) << label;
            EXPECT_EQ(m.desctype, x.scalar("desctype")) << label;
            EXPECT_EQ(asDoubles(m.ids), x["ids"]) << label;
            EXPECT_EQ(asDoubles(m.coords), x["coords"]) << label;
            EXPECT_EQ(asDoubles(m.box), x["box"]) << label;
            EXPECT_EQ(asDoubles(m.elementids), x["elementids"]) << label;
            EXPECT_EQ(asDoubles(m.materials), x["materials"]) << label;
            EXPECT_EQ(asDoubles(m.elemtypes), x["elemtypes"]) << label;
            EXPECT_EQ(asDoubles(m.connections), x["connections"]) << label;
            EXPECT_EQ(m.nnodecomponents, x.scalar("nnodecomponents")) << label;
            EXPECT_EQ(m.nelemcomponents, x.scalar("nelemcomponents")) << label;
            EXPECT_EQ(m.nnodekinds, x.scalar("nnodekinds")) << label;
            EXPECT_EQ(m.nelemkinds, x.scalar("nelemkinds")) << label;
            // Compared as raw bytes: the snapshot's strings are 16 bytes long, so the decoded
            // expectations must be padded to the same length.
            EXPECT_EQ(m.names, x.names) << label;
            EXPECT_EQ(m.units, x.units) << label;
        }
        EXPECT_EQ(m.stepn, x.scalar("stepn")) << label;
        EXPECT_EQ(m.stept, x.scalar("stept")) << label;
        EXPECT_EQ(asDoubles(m.veclens), x["veclens"]) << label;
        EXPECT_EQ(asDoubles(m.nullflags), x["nullflags"]) << label;
        EXPECT_EQ(asDoubles(m.nulldatas), x["nulldatas"]) << label;
        EXPECT_EQ(asDoubles(m.values), x["values"]) << label;
        EXPECT_EQ(asDoubles(rowOf(m_value_min, row)), x["min"]) << label;
        EXPECT_EQ(asDoubles(rowOf(m_value_max, row)), x["max"]) << label;
        // The same expectations are checked twice, against the model's current null data above and
        // against this step's row here.
        EXPECT_EQ(asDoubles(rowOf(mt_nulldata, row)), x["nulldatas"]) << label;
        const std::vector<int> flags(mt_nullflag + row * m_nkinds,
                                     mt_nullflag + (row + 1) * m_nkinds);
        EXPECT_EQ(asDoubles(flags), x["nullflags"]) << label;
    }
};

/// A copy of `name` in `dir` under `copy`, with `bytes` written at `offset`
/// (when given) and cut to `length` bytes (when not npos).
inline void patchedCopy(const std::string& name, const std::string& copy, size_t offset,
                        const std::string& bytes, size_t length = std::string::npos)
{
    // The patch is made in memory and written to `copy`, a path used as given, so the shared
    // fixture stays intact for other tests.
    std::string data = filtertest::readAll(Fixtures::file(name));
    // Replaces as many bytes as it writes, so a patch inside the file keeps its size: 4 bytes at
    // offset 8 change bytes 8 to 11. `offset` is ignored when `bytes` is empty.
    if (!bytes.empty())
        data.replace(offset, bytes.size(), bytes);
    // Applied after the patch; a length beyond the current size extends the copy with NUL bytes.
    if (length != std::string::npos)
        data.resize(length);
    filtertest::writeAll(copy, data);
}

// The four bytes are in the host's order, so 1 gives 01 00 00 00 on a little-endian machine.
inline std::string int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

} // namespace ucdtest
