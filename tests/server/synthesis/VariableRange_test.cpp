#include "server/synthesis/VariableRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string bytes(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

std::string u64(uint64_t v)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

std::string f32(float value)
{
    std::string out(4, '\0');
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(bits >> (8 * i));
    return out;
}

float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::string packed(const VariableRange& range)
{
    std::vector<char> buffer(range.byteSize());
    EXPECT_EQ(range.pack(buffer.data()), buffer.size());
    return std::string(buffer.data(), buffer.size());
}

VariableRange unpacked(const std::string& form)
{
    VariableRange range;
    EXPECT_EQ(range.unpack(form.data(), form.size()), form.size());
    return range;
}

VariableRange rangeOf(std::initializer_list<std::pair<const char*, std::vector<float>>> values)
{
    VariableRange range;
    for (const auto& [name, list] : values)
        for (float v : list)
            range.setValue(name, v);
    return range;
}

// Golden forms from tests/server/gen_wire_bytes.py.
const std::string emptyForm = bytes("00000000000000000000000000000000");
const std::string oneNameForm = bytes(
    "010000000000000009000000000000006162636465666768000000c0bf0100000000000000090000000000"
    "000061626364656667680000001040");
const std::string threeNamesForm = bytes(
    "030000000000000002000000000000006100caf2497103000000000000006162002301c07f020000000000"
    "0000620000000080030000000000000002000000000000006100caf2497103000000000000006162002301"
    "c07f0200000000000000620000000080");
const std::string maximaOnlyForm = bytes(
    "0100000000000000020000000000000076000000803f02000000000000000200000000000000760000008040"
    "0200000000000000770000001041");
const std::string earlyNulForm = bytes(
    "0100000000000000050000000000000076007879000000803f010000000000000005000000000000007600"
    "78790000000040");

TEST(VariableRange, SetValueWidens)
{
    VariableRange range;
    for (float v : {3.0f, 1.0f, 2.0f})
        range.setValue("v", v);
    range.setValue("w", 5.0f);
    EXPECT_EQ(range.min("v"), 1.0f);
    EXPECT_EQ(range.max("v"), 3.0f);
    EXPECT_EQ(range.min("w"), 5.0f);
    EXPECT_EQ(range.max("w"), 5.0f);
    EXPECT_EQ(range.min("none"), 0.0f);
    EXPECT_EQ(range.max("none"), 1.0f);

    // A NaN is kept only for a new name, and once kept it stays.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    range.setValue("v", nan);
    EXPECT_EQ(range.min("v"), 1.0f);
    EXPECT_EQ(range.max("v"), 3.0f);
    range.setValue("n", nan);
    range.setValue("n", -7.0f);
    EXPECT_TRUE(std::isnan(range.min("n")));
    EXPECT_TRUE(std::isnan(range.max("n")));

    range.clear();
    EXPECT_EQ(packed(range), emptyForm);
}

TEST(VariableRange, PackMatchesGoldenForms)
{
    struct Case {
        const char* name;
        VariableRange range;
        const std::string& form;
    };
    const Case cases[] = {
        {"empty", VariableRange(), emptyForm},
        {"one name of 8", rangeOf({{"abcdefgh", {2.25f, -1.5f}}}), oneNameForm},
        // Set out of order; packed ascending with the prefix "a" before "ab".
        {"three names",
         rangeOf({{"b", {-0.0f}}, {"a", {1e30f}}, {"ab", {fromBits(0x7FC00123)}}}),
         threeNamesForm},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.byteSize(), c.form.size()) << c.name;
        EXPECT_EQ(packed(c.range), c.form) << c.name;
    }
    EXPECT_EQ(oneNameForm.size(), 58u);
}

TEST(VariableRange, UnpackReadsGoldenForms)
{
    // Unpacked into an empty range, every canonical form packs back to itself,
    // floats bit for bit (-0.0 and the NaN payload included).
    for (const std::string* form : {&emptyForm, &oneNameForm, &threeNamesForm, &maximaOnlyForm})
        EXPECT_EQ(packed(unpacked(*form)), *form);

    const VariableRange three = unpacked(threeNamesForm);
    EXPECT_TRUE(std::signbit(three.min("b")));
    EXPECT_EQ(three.max("a"), 1e30f);

    // A name ends at its first NUL; the count still says how far to read.
    const VariableRange early = unpacked(earlyNulForm);
    EXPECT_EQ(early.min("v"), 1.0f);
    EXPECT_EQ(early.max("v"), 2.0f);
    EXPECT_EQ(early.byteSize(), 16u + 2 * 14);
}

TEST(VariableRange, UnpackOverwritesCarriedNamesOnly)
{
    VariableRange range = rangeOf({{"v", {5, 6}}, {"w", {7, 8}}});
    const std::string form = packed(rangeOf({{"v", {1, 2}}}));
    EXPECT_EQ(range.unpack(form.data(), form.size()), form.size());
    EXPECT_EQ(packed(range), packed(rangeOf({{"v", {1, 2}}, {"w", {7, 8}}})));
}

TEST(VariableRange, Merge)
{
    // Into an empty range the other is copied whole, its maxima-only name too.
    VariableRange empty;
    empty.merge(unpacked(maximaOnlyForm));
    EXPECT_EQ(packed(empty), maximaOnlyForm);

    VariableRange range = rangeOf({{"v", {2, 3}}, {"w", {0}}});
    range.merge(rangeOf({{"v", {1, 4}}}));
    EXPECT_EQ(packed(range), packed(rangeOf({{"v", {1, 4}}, {"w", {0}}})));

    // Both ends of the other widen either end: [5, 6] by [0, 10] and [-2, -1].
    VariableRange wide = rangeOf({{"v", {5, 6}}});
    wide.merge(rangeOf({{"v", {0, 10}}}));
    wide.merge(rangeOf({{"v", {-2, -1}}}));
    EXPECT_EQ(wide.min("v"), -2.0f);
    EXPECT_EQ(wide.max("v"), 10.0f);

    const std::string before = packed(range);
    range.merge(VariableRange());
    EXPECT_EQ(packed(range), before);

    // A name only among the other's maxima is not merged into a non-empty range;
    // a name only among its minima is widened by the minimum alone.
    range.merge(unpacked(maximaOnlyForm));
    EXPECT_EQ(range.min("v"), 1.0f);
    EXPECT_EQ(range.max("v"), 4.0f);
    EXPECT_EQ(range.max("w"), 0.0f) << "w widened by a maximum without its minimum";
    const std::string minimaOnly = u64(1) + u64(2) + "m" + '\0' + f32(-3) + u64(0);
    range.merge(unpacked(minimaOnly));
    EXPECT_EQ(range.min("m"), -3.0f);
    EXPECT_EQ(range.max("m"), -3.0f);
}

TEST(VariableRange, UnpackRefusesFormsRunningPastTheBytes)
{
    const std::string entry = u64(2) + "v" + '\0' + f32(1);
    struct Case {
        const char* name;
        std::string form;
    };
    const Case cases[] = {
        {"no bytes", ""},
        {"minima count cut short", u64(0).substr(0, 5)},
        {"no maxima count", u64(0)},
        {"maxima count cut short", u64(0) + u64(0).substr(0, 7)},
        {"count 2^64-1", u64(UINT64_MAX) + entry + u64(0)},
        {"count one too many", u64(2) + entry + u64(0)},
        {"name length 2^64-1", u64(1) + u64(UINT64_MAX) + "v" + '\0' + f32(1) + u64(0)},
        {"name length wrapping", u64(1) + u64(UINT64_MAX - 7) + "v" + '\0' + f32(1) + u64(0)},
        {"name past the bytes", u64(1) + u64(20) + "v" + '\0' + f32(1) + u64(0)},
        {"value cut short", u64(1) + entry.substr(0, entry.size() - 1)},
        {"maxima name past the bytes", u64(0) + u64(1) + u64(9) + "v" + '\0' + f32(1)},
        {"maxima value missing", u64(1) + entry + u64(1) + u64(2) + "v" + '\0'},
    };
    for (const Case& c : cases) {
        VariableRange range = rangeOf({{"v", {5, 6}}});
        const std::string before = packed(range);
        testing::internal::CaptureStderr();
        EXPECT_EQ(range.unpack(c.form.data(), c.form.size()), 0u) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name << ": no report";
        EXPECT_EQ(packed(range), before) << c.name << ": changed by a refused form";
    }
}

TEST(VariableRange, CopyAndAssign)
{
    const VariableRange source = unpacked(threeNamesForm);
    VariableRange copy(source);
    VariableRange assigned = rangeOf({{"z", {1}}});
    assigned = source;
    const VariableRange& alias = assigned;
    assigned = alias;
    EXPECT_EQ(packed(copy), threeNamesForm);
    EXPECT_EQ(packed(assigned), threeNamesForm);
}

// Values through an entry widen the range as the same values by name do,
// also after the range lost or replaced the values the entry had found, and
// in another range than the one it found them in.
TEST(VariableRange, EntryWidensAsTheName)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VariableRange byName;
    VariableRange byEntry;
    VariableRange::Entry v("v");
    VariableRange::Entry w("w");
    auto both = [&](VariableRange::Entry& entry, float value) {
        byName.setValue(entry.name(), value);
        byEntry.setValue(entry, value);
    };
    auto same = [&](const char* step) { EXPECT_EQ(packed(byEntry), packed(byName)) << step; };

    // A NaN first value is kept and stays.
    for (float value : {nan, 2.0f, -1.0f})
        both(w, value);
    for (float value : {3.0f, 1.0f, nan, 5.0f, 2.0f})
        both(v, value);
    same("first values");
    EXPECT_EQ(byEntry.min("v"), 1.0f);
    EXPECT_EQ(byEntry.max("v"), 5.0f);
    EXPECT_TRUE(std::isnan(byEntry.min("w")));

    byName.clear();
    byEntry.clear();
    both(v, 4.0f);
    same("after clear");

    // An unpack overwrites the stored values in place.
    const std::string form = packed(rangeOf({{"v", {7, 9}}}));
    byName.unpack(form.data(), form.size());
    byEntry.unpack(form.data(), form.size());
    both(v, 8.0f);
    both(v, 10.0f);
    same("after unpack");

    // Assignment replaces the maps, also from a range whose name is among
    // the maxima only.
    byName = unpacked(maximaOnlyForm);
    byEntry = unpacked(maximaOnlyForm);
    both(w, 12.0f);
    both(w, 0.5f);
    same("after assignment");

    byName.clear();
    byEntry.clear();
    byName.merge(rangeOf({{"v", {-4, 4}}}));
    byEntry.merge(rangeOf({{"v", {-4, 4}}}));
    both(v, 6.0f);
    same("after a merge into an empty range");

    // An entry found in one range leaves it alone when used with a copy.
    VariableRange copy(byEntry);
    const std::string before = packed(byEntry);
    copy.setValue(v, -10.0f);
    EXPECT_EQ(packed(byEntry), before);
    EXPECT_EQ(copy.min("v"), -10.0f);
    byEntry.setValue(v, 20.0f);
    EXPECT_EQ(byEntry.max("v"), 20.0f);
    EXPECT_EQ(copy.max("v"), 6.0f);
}

} // namespace
