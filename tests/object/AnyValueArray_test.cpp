/*
 * Checks a type-erased array that shares its block through a reference counter, and the
 * single-value holder that goes with it. Values enter by allocate, by deepCopy or by wrapping a
 * ValueArray; each way sets a type descriptor, which byte swapping, printing and visitValueType
 * then depend on. Copies share the block and counter but own their descriptors, and a holder that
 * allocates, deep-copies or calls unref leaves the block to the others. The typed tests run over
 * ten arithmetic types, while strings, untyped arrays and failed allocations have tests of their
 * own.
 */
#include "lib/object/AnyValueArray.h"

#include "lib/core/ValueArray.h"
#include "lib/object/AnyValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

using orvi::AnyValue;
using orvi::AnyValueArray;
using orvi::TypeTag;
using orvi::ValueArray;

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;

template <typename T> class AnyValueArrayTyped : public ::testing::Test {};
TYPED_TEST_SUITE(AnyValueArrayTyped, AllValueTypes);

// The name of the type visitValueType dispatched to, or "" when it did not.
std::string visitedName(const AnyValueArray& array)
{
    std::string name;
    // The visitor receives a tag whose Type member carries the element type. Comparing typeid
    // names with typeid names keeps the tests independent of how the compiler spells them.
    orvi::visitValueType(array, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        name = typeid(T).name();
    });
    return name;
}

TYPED_TEST(AnyValueArrayTyped, AllocateGivesATypedBlockThatDispatchFinds)
{
    using T = TypeParam;
    AnyValueArray array;
    T* values = static_cast<T*>(array.template allocate<T>(5));
    ASSERT_NE(values, nullptr);
    ASSERT_NE(array.typeInfo(), nullptr);
    EXPECT_TRUE(array.typeInfo()->type() == typeid(T));
    EXPECT_EQ(array.size(), 5u);
    EXPECT_EQ(array.byteSize(), 5 * sizeof(T));
    EXPECT_EQ(array.pointer(), values);
    EXPECT_EQ(array.counter()->value(), 1u);
    EXPECT_EQ(visitedName(array), typeid(T).name());

    // Writes through at must be visible through the const view and the raw pointer, since all
    // three reach one block. Element i holds i + 1, so index 4 reads 5 and index 2 reads 3.
    for (size_t i = 0; i < 5; ++i)
        array.template at<T>(i) = static_cast<T>(i + 1);
    const AnyValueArray& view = array;
    EXPECT_EQ(view.template at<T>(4), static_cast<T>(5));
    EXPECT_EQ(values[2], static_cast<T>(3));
}

TYPED_TEST(AnyValueArrayTyped, SwapByteReversesEveryElement)
{
    using T = TypeParam;
    // Every byte is distinct, so a byte landing in the wrong place or the wrong element is
    // noticed. For short, 1 2 3 4 must become 2 1 4 3; for one-byte types nothing changes.
    unsigned char bytes[2 * sizeof(T)];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    AnyValueArray array;
    array.template deepCopy<T>(reinterpret_cast<const T*>(bytes), 2);

    array.swapByte();
    const unsigned char* swapped = static_cast<const unsigned char*>(array.pointer());
    for (size_t e = 0; e < 2; ++e)
        for (size_t b = 0; b < sizeof(T); ++b)
            EXPECT_EQ(swapped[e * sizeof(T) + b], bytes[e * sizeof(T) + sizeof(T) - 1 - b])
                << "element " << e << " byte " << b;

    // Swapping is its own inverse, so a second call restores the original bytes.
    array.swapByte();
    EXPECT_EQ(std::memcmp(array.pointer(), bytes, sizeof(bytes)), 0);
}

TEST(AnyValueArray, SwapByteOfAFloatOneAndOfTypesWithoutOrder)
{
    AnyValueArray floats;
    // 1.0f has the bit pattern 0x3F800000, stored as 00 00 80 3F on a little-endian host, which
    // the expected bytes presuppose.
    static_cast<float*>(floats.allocate<float>(1))[0] = 1.0f;
    floats.swapByte();
    const unsigned char* bytes = static_cast<const unsigned char*>(floats.pointer());
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);

    // A string object has no byte order, and reversing its bytes would destroy its internal
    // pointer and length, so the call must leave strings alone.
    const std::string words[] = {"ab", "cd"};
    AnyValueArray strings;
    strings.deepCopy<std::string>(words, 2);
    strings.swapByte();
    EXPECT_EQ(strings.at<std::string>(0), "ab");
    EXPECT_EQ(strings.at<std::string>(1), "cd");

    // Without a descriptor there is no element size to swap by, and the call must simply return.
    AnyValueArray untyped;
    untyped.swapByte();
    EXPECT_EQ(untyped.size(), 0u);
}

TEST(AnyValueArray, DescriptorsNameTheElevenTypes)
{
    // The byte sizes are written out rather than taken from sizeof, so the table presupposes a
    // platform where long has 8 bytes. The arrays start untyped and are filled one by one below,
    // because the element type is a template argument and cannot come from the table.
    struct Case { const char* name; AnyValueArray array; size_t bytes; };
    Case cases[] = {
        {"char", {}, 1}, {"unsigned char", {}, 1}, {"short", {}, 2},
        {"unsigned short", {}, 2}, {"int", {}, 4}, {"unsigned int", {}, 4},
        {"long", {}, 8}, {"unsigned long", {}, 8}, {"float", {}, 4},
        {"double", {}, 8}, {"string", {}, sizeof(std::string)},
    };
    cases[0].array.allocate<char>(2);
    cases[1].array.allocate<unsigned char>(2);
    cases[2].array.allocate<short>(2);
    cases[3].array.allocate<unsigned short>(2);
    cases[4].array.allocate<int>(2);
    cases[5].array.allocate<unsigned int>(2);
    cases[6].array.allocate<long>(2);
    cases[7].array.allocate<unsigned long>(2);
    cases[8].array.allocate<float>(2);
    cases[9].array.allocate<double>(2);
    cases[10].array.allocate<std::string>(2);
    for (const Case& c : cases) {
        ASSERT_NE(c.array.typeInfo(), nullptr) << c.name;
        EXPECT_STREQ(c.array.typeInfo()->typeName(), c.name);
        EXPECT_EQ(c.array.byteSize(), 2 * c.bytes) << c.name;
        // clone returns a new descriptor that the caller owns, hence the delete at the end of the
        // loop body.
        const AnyValue::TypeInfo* clone = c.array.typeInfo()->clone();
        EXPECT_TRUE(clone->type() == c.array.typeInfo()->type()) << c.name;
        EXPECT_STREQ(clone->typeName(), c.name);
        delete clone;
    }
    // Strings are not one of the ten value types.
    EXPECT_EQ(visitedName(cases[10].array), "");
    EXPECT_EQ(visitedName(AnyValueArray()), "");
    // allocate constructs the strings, so an element can be read before anything is assigned to
    // it.
    EXPECT_EQ(cases[10].array.at<std::string>(1), "");
}

TEST(AnyValueArray, CopiesShareUntilOneOfThemLeaves)
{
    AnyValueArray a;
    int* values = static_cast<int*>(a.allocate<int>(3));
    values[0] = 7;
    // Copying adds a holder to the same block: pointer and counter are equal and the count rises
    // to 2. There is no copy on write, so the 8 stored through b is read back through a.
    AnyValueArray b(a);
    EXPECT_EQ(b.pointer(), a.pointer());
    EXPECT_EQ(b.counter(), a.counter());
    EXPECT_EQ(a.counter()->value(), 2u);
    // Each copy holds its own descriptor.
    EXPECT_NE(b.typeInfo(), a.typeInfo());
    EXPECT_TRUE(b.typeInfo()->type() == typeid(int));
    b.at<int>(1) = 8;
    EXPECT_EQ(a.at<int>(1), 8);

    // Allocating through a sharing holder detaches it: b takes a new float block, while a keeps
    // its ints, its descriptor and a count of 1.
    b.allocate<float>(10);
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_TRUE(a.typeInfo()->type() == typeid(int));
    EXPECT_EQ(a.at<int>(0), 7);
    EXPECT_EQ(b.size(), 10u);
    EXPECT_TRUE(b.typeInfo()->type() == typeid(float));

    AnyValueArray c;
    c = a;
    EXPECT_EQ(a.counter()->value(), 2u);
    // Assigning an array to itself, or to one already sharing its block, must neither release the
    // block nor count a holder twice, so the count stays at 2 for a and c.
    c = c;
    c = a; // already shares a's block
    EXPECT_EQ(a.counter()->value(), 2u);
    EXPECT_EQ(c.at<int>(1), 8);
    b = c; // b's float block goes, it was the only holder
    // The three holders are now a, b and c.
    EXPECT_EQ(a.counter()->value(), 3u);
    EXPECT_TRUE(b.typeInfo()->type() == typeid(int));
}

TEST(AnyValueArray, UntypedCopySharesTheCounter)
{
    // Even an array that was never given a type has a counter, and its copy joins it, although
    // there is no block or descriptor to share.
    AnyValueArray a;
    AnyValueArray b(a);
    EXPECT_EQ(b.counter(), a.counter());
    EXPECT_EQ(a.counter()->value(), 2u);
    EXPECT_EQ(b.typeInfo(), nullptr);
    EXPECT_EQ(b.pointer(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

TEST(AnyValueArray, UnrefLeavesTheOtherHolderUsable)
{
    AnyValueArray a;
    static_cast<double*>(a.allocate<double>(2))[1] = 2.5;
    AnyValueArray b(a);
    // unref gives up the counter, descriptor and pointer together and resets the sizes. The block
    // survives because b still counts as a holder.
    a.unref();
    EXPECT_EQ(a.counter(), nullptr);
    EXPECT_EQ(a.typeInfo(), nullptr);
    EXPECT_EQ(a.pointer(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.byteSize(), 0u);
    EXPECT_EQ(b.counter()->value(), 1u);
    EXPECT_EQ(b.at<double>(1), 2.5);
    // The first call drops the last holder; the second finds no counter and must do nothing, so
    // the block is not released twice.
    b.unref();
    b.unref();
    EXPECT_EQ(b.counter(), nullptr);
    // An array after unref gets a fresh counter from allocate.
    ASSERT_NE(a.allocate<short>(1), nullptr);
    EXPECT_EQ(a.counter()->value(), 1u);
}

TEST(AnyValueArray, DeepCopyFromItsOwnBlockCopiesBeforeReleasing)
{
    const int source[] = {1, 2, 3, 4};
    AnyValueArray array;
    array.deepCopy<int>(source, 4);
    EXPECT_NE(array.pointer(), static_cast<const void*>(source));

    // The source pointer lies inside the block about to be replaced, so the new block must be
    // filled before the old one is let go. Copying 3 values from index 1 of 1 2 3 4 gives 2 3 4.
    array.deepCopy<int>(&array.at<int>(0), 4);
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array.at<int>(3), 4);
    array.deepCopy<int>(&array.at<int>(1), 3);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array.at<int>(0), 2);
    EXPECT_EQ(array.at<int>(2), 4);

    // A shared block stays with the other holder.
    AnyValueArray other(array);
    // Here the old block has a second holder, so it must outlive the copy: other keeps all 3
    // values and each array ends with its own counter at 1.
    array.deepCopy<int>(&array.at<int>(0), 2);
    EXPECT_EQ(other.size(), 3u);
    EXPECT_EQ(other.counter()->value(), 1u);
    EXPECT_EQ(array.counter()->value(), 1u);
    EXPECT_NE(other.pointer(), array.pointer());

    AnyValueArray strings;
    const std::string words[] = {"one", "two", "three"};
    strings.deepCopy<std::string>(words, 3);
    // The same overlap with strings matters more, because releasing the block first would also
    // destroy the string objects being copied.
    strings.deepCopy<std::string>(&strings.at<std::string>(1), 2);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings.at<std::string>(0), "two");
    EXPECT_EQ(strings.at<std::string>(1), "three");
}

TEST(AnyValueArray, DeepCopyOfStringsGivesIndependentStrings)
{
    // The third string is long enough to keep its characters on the heap. A bytewise copy would
    // leave two objects owning that memory, so each element has to be copied as a string.
    std::string words[] = {"alpha", "", "a longer string than the short-string buffer"};
    AnyValueArray array;
    array.deepCopy<std::string>(words, 3);
    words[0] = "changed";
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array.at<std::string>(0), "alpha");
    EXPECT_EQ(array.at<std::string>(1), "");
    EXPECT_EQ(array.at<std::string>(2), "a longer string than the short-string buffer");
    EXPECT_STREQ(array.typeInfo()->typeName(), "string");
    // The byte size counts the string objects themselves, not the characters they hold.
    EXPECT_EQ(array.byteSize() / array.size(), sizeof(std::string));
}

TEST(AnyValueArray, FailedAllocationReportsAndHoldsNoValues)
{
    AnyValueArray array;
    array.allocate<int>(4);
    AnyValueArray other(array);

    testing::internal::CaptureStderr();
    // SIZE_MAX / 4 is 2^62 - 1 on a 64-bit platform, and 8 times that does not fit in size_t. The
    // request must be refused rather than wrapped round to a different size.
    void* values = array.allocate<double>(SIZE_MAX / 4); // n x 8 bytes overflows
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(array.pointer(), nullptr);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.byteSize(), 0u);
    // The descriptor already names the requested type although no values are held, so a caller has
    // to test the pointer or the size, not typeInfo, to learn whether allocate succeeded.
    ASSERT_NE(array.typeInfo(), nullptr);
    EXPECT_TRUE(array.typeInfo()->type() == typeid(double));
    EXPECT_NE(report.find("Cannot allocate memory"), std::string::npos) << report;
    // The old block stays with its other holder.
    EXPECT_EQ(other.size(), 4u);
    EXPECT_EQ(other.counter()->value(), 1u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(array.allocate<std::string>(SIZE_MAX / 2), nullptr);
    // Ends the capture and discards the text, which keeps the expected error message out of the
    // test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(array.size(), 0u);

    // No values is not a failure: the pointer is not null.
    EXPECT_NE(array.allocate<float>(0), nullptr);
    // An empty block and a failed one both report size 0, so only the returned pointer tells them
    // apart.
    EXPECT_EQ(array.size(), 0u);
}

TEST(AnyValueArray, ToStringUsesTheStreamsDefaultFormatting)
{
    // Character types print as characters, so 65 gives "A" and 66 gives "B". The double shows the
    // stream's default of six significant digits, turning 1234567 into 1.23457e+06, and the two
    // long values exceed 32 bits, so a narrowing conversion would change the text.
    const char c = 65;
    const unsigned char uc = 66;
    const short s = -7;
    const float f = 0.1f;
    const double d = 1234567;
    const unsigned long ul = 4294967296ul;
    const long l = -9000000000l;
    const std::string text = "as it is";

    struct Case { const char* name; AnyValueArray array; const char* expected; };
    Case cases[] = {{"char", {}, "A"}, {"unsigned char", {}, "B"}, {"short", {}, "-7"},
                    {"float", {}, "0.1"}, {"double", {}, "1.23457e+06"},
                    {"unsigned long", {}, "4294967296"}, {"long", {}, "-9000000000"},
                    {"string", {}, "as it is"}};
    cases[0].array.deepCopy<char>(&c, 1);
    cases[1].array.deepCopy<unsigned char>(&uc, 1);
    cases[2].array.deepCopy<short>(&s, 1);
    cases[3].array.deepCopy<float>(&f, 1);
    cases[4].array.deepCopy<double>(&d, 1);
    cases[5].array.deepCopy<unsigned long>(&ul, 1);
    cases[6].array.deepCopy<long>(&l, 1);
    cases[7].array.deepCopy<std::string>(&text, 1);
    for (const Case& k : cases)
        EXPECT_EQ(k.array.to<std::string>(0), k.expected) << k.name;

    testing::internal::CaptureStderr();
    // With no descriptor there is nothing to format by: the result is an empty string and the
    // problem is reported on stderr instead of thrown.
    EXPECT_EQ(AnyValueArray().to<std::string>(0), "");
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Unsupported data type."), std::string::npos) << report;
}

TEST(AnyValueArray, WrapsATypedArrayAndReleasesItAsTheTypedArrayWould)
{
    // The typed buffer comes from array new; whichever holder goes last
    // must release it that way (ASan reports a mismatch otherwise).
    AnyValueArray* wrapper = nullptr;
    {
        // The typed array dies at the end of this scope while the heap-allocated wrapper lives on,
        // so ownership passes down a chain. The count is 2 with floats and wrapper, 1 after the
        // scope, 2 again with copy, and 1 once the wrapper is deleted.
        ValueArray<float> floats(3);
        floats[0] = 1.5f;
        wrapper = new AnyValueArray(floats);
        EXPECT_EQ(wrapper->counter(), floats.counter());
        EXPECT_EQ(floats.counter()->value(), 2u);
        EXPECT_EQ(wrapper->pointer(), floats.pointer());
        EXPECT_EQ(wrapper->size(), 3u);
        EXPECT_EQ(wrapper->byteSize(), 12u);
        EXPECT_TRUE(wrapper->typeInfo()->type() == typeid(float));
    }
    AnyValueArray copy(*wrapper);
    EXPECT_EQ(copy.at<float>(0), 1.5f);
    delete wrapper;
    EXPECT_EQ(copy.counter()->value(), 1u);
    copy.unref(); // the last holder frees the typed buffer

    ValueArray<double> doubles(2);
    {
        // The opposite order: the wrapper goes first and must only lower the count, leaving the
        // typed array its buffer together with the 4.0 written through the wrapper.
        AnyValueArray view(doubles);
        view.at<double>(1) = 4.0;
    }
    EXPECT_EQ(doubles.counter()->value(), 1u);
    EXPECT_EQ(doubles[1], 4.0);

    // A released typed array has nothing to share.
    ValueArray<int> released(2);
    released.deallocate();
    // Wrapping a deallocated array yields an empty one with a counter of its own at 1, so it can
    // be copied and released like any other.
    AnyValueArray empty(released);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.pointer(), nullptr);
    EXPECT_EQ(empty.counter()->value(), 1u);
}

TEST(AnyValue, EmptyAndTypedValues)
{
    AnyValue empty;
    EXPECT_EQ(empty.typeInfo(), nullptr);
    // Copying an empty value has no descriptor to clone and must leave the copy empty too;
    // streaming it then writes nothing.
    AnyValue copy(empty);
    EXPECT_EQ(copy.typeInfo(), nullptr);
    std::ostringstream none;
    none << copy;
    EXPECT_EQ(none.str(), "");

    // Several values sit at or near a type's limit, such as 65535 for unsigned short and 2^64 - 1
    // for unsigned long, so printing through a narrower or signed type would show.
    struct Case { const char* name; AnyValue value; const char* printed; };
    const Case cases[] = {
        {"char", AnyValue('A'), "A"},
        {"unsigned char", AnyValue(static_cast<unsigned char>('b')), "b"},
        {"short", AnyValue(static_cast<short>(-3)), "-3"},
        {"unsigned short", AnyValue(static_cast<unsigned short>(65535)), "65535"},
        {"int", AnyValue(-70000), "-70000"},
        {"unsigned int", AnyValue(4000000000u), "4000000000"},
        {"long", AnyValue(-5000000000l), "-5000000000"},
        {"unsigned long", AnyValue(18446744073709551615ul), "18446744073709551615"},
        {"float", AnyValue(0.25f), "0.25"},
        {"double", AnyValue(1234567.0), "1.23457e+06"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.value.typeInfo(), nullptr) << c.name;
        EXPECT_STREQ(c.value.typeInfo()->typeName(), c.name);
        std::ostringstream out;
        out << c.value;
        EXPECT_EQ(out.str(), c.printed) << c.name;
    }

    // The stream's current formatting applies.
    std::ostringstream fixed;
    // Precision 2 with fixed notation turns 1/3 into 0.33, which shows that the value is written
    // to the caller's stream directly rather than formatted elsewhere first.
    fixed.precision(2);
    fixed << std::fixed << AnyValue(1.0 / 3);
    EXPECT_EQ(fixed.str(), "0.33");

    AnyValue value(2.5);
    AnyValue assigned;
    assigned = value;
    // Self-assignment must keep the value, so the old content cannot be dropped before the source
    // is read.
    assigned = assigned;
    // As with the arrays, each value owns its descriptor: the addresses differ while the type is
    // the same.
    EXPECT_NE(assigned.typeInfo(), value.typeInfo());
    EXPECT_TRUE(assigned.typeInfo()->type() == typeid(double));
    EXPECT_EQ(assigned.value<double>(), 2.5);
    // Assigning an empty value clears the target's type, and value itself stays intact, as the
    // last check confirms.
    assigned = empty;
    EXPECT_EQ(assigned.typeInfo(), nullptr);
    EXPECT_EQ(AnyValue(value).value<double>(), 2.5);
}

} // namespace
