/*
 * Tests an array whose copies share one buffer and one reference counter, while a deep copy gets
 * both anew. The typed tests run the same checks on ten number types, and further tests use
 * strings and a class that logs its destructions, where handling elements as raw bytes would do
 * damage. They follow the counter through copying, assignment, release and reallocation, and check
 * which holders still see the old buffer. Helpers fill an array with 1, 2, 3 and so on, and check
 * such a run.
 */
#include "lib/core/ValueArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orvi::ValueArray;

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;

// An empty fixture template, there so that the suite can be instantiated once for each type in the
// list.
template <typename T> class ValueArrayTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ValueArrayTyped, AllValueTypes);

// An array of n distinct small values 1, 2, ..., n.
template <typename T>
ValueArray<T> counting(size_t n)
{
    ValueArray<T> array(n);
    // The counts used in the tests stay small, so the values fit even a one-byte type and remain
    // distinct.
    for (size_t i = 0; i < n; ++i)
        array[i] = static_cast<T>(i + 1);
    return array;
}

template <typename T>
void expectCounting(const ValueArray<T>& array, size_t n, size_t first = 1)
{
    // A wrong size ends the helper here, before the loop can read past the buffer. It does not end
    // the calling test.
    ASSERT_EQ(array.size(), n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(array[i], static_cast<T>(i + first)) << "element " << i;
}

TYPED_TEST(ValueArrayTyped, CopiesShareOneBufferUntilTheLastHolderGoes)
{
    ValueArray<TypeParam> a = counting<TypeParam>(4);
    ASSERT_EQ(a.counter()->value(), 1u);
    {
        ValueArray<TypeParam> b(a);
        EXPECT_EQ(b.pointer(), a.pointer());
        EXPECT_EQ(b.counter(), a.counter());
        EXPECT_EQ(a.counter()->value(), 2u);
        // Writing through one holder changes the data for the others as well: sharing is visible,
        // and a write makes no private copy.
        b[0] = static_cast<TypeParam>(9);
        EXPECT_EQ(a[0], static_cast<TypeParam>(9));

        ValueArray<TypeParam> c;
        c = b;
        EXPECT_EQ(c.pointer(), a.pointer());
        EXPECT_EQ(a.counter()->value(), 3u);
        // Neither assignment changes who holds the buffer. Taking a share without giving one up,
        // or the reverse, would turn the count of 3 into 4 or 2.
        c = c;
        c = a; // already shares a's buffer
        EXPECT_EQ(a.counter()->value(), 3u);
    }
    // The copies are gone; the buffer lives on for a (read it to let ASan check).
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_EQ(a[0], static_cast<TypeParam>(9));
    EXPECT_EQ(a[3], static_cast<TypeParam>(4));
}

TYPED_TEST(ValueArrayTyped, ConstructorsFromDataMakePrivateCopies)
{
    std::vector<TypeParam> source = {1, 2, 3};
    ValueArray<TypeParam> fromVector(source);
    ValueArray<TypeParam> fromPointer(source.data(), source.size());
    // The source changes after both arrays are built, so an array that still pointed at it would
    // show 7 instead of 1.
    source[0] = 7;
    expectCounting(fromVector, 3);
    expectCounting(fromPointer, 3);
    EXPECT_NE(fromVector.pointer(), source.data());
    EXPECT_EQ(fromVector.counter()->value(), 1u);
    EXPECT_EQ(fromPointer.counter()->value(), 1u);
    EXPECT_EQ(fromPointer.byteSize(), 3 * sizeof(TypeParam));

    ValueArray<TypeParam> none(nullptr, 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(ValueArray<TypeParam>(std::vector<TypeParam>()).isEmpty());
}

TYPED_TEST(ValueArrayTyped, DeepCopyLeavesASharerItsBuffer)
{
    ValueArray<TypeParam> other = counting<TypeParam>(5);
    ValueArray<TypeParam> a(other);
    const TypeParam* shared = other.pointer();
    a.deepCopy(other);
    EXPECT_NE(a.pointer(), shared);
    // The array left the shared buffer for one of its own with a new counter, while the old
    // counter fell from 2 to 1.
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_EQ(other.pointer(), shared);
    EXPECT_EQ(other.counter()->value(), 1u);
    expectCounting(a, 5);
    expectCounting(other, 5);
    a[0] = 0;
    EXPECT_EQ(other[0], static_cast<TypeParam>(1));
}

// The source lies in the buffer the copy replaces: it must be read before
// that buffer is freed.
TYPED_TEST(ValueArrayTyped, DeepCopyFromItsOwnBuffer)
{
    ValueArray<TypeParam> a = counting<TypeParam>(5);
    a.deepCopy(a);
    expectCounting(a, 5);
    EXPECT_EQ(a.counter()->value(), 1u);

    // Copies the elements 2, 3, 4 out of 1 to 5, so the array shrinks to three and the check
    // starts counting at 2.
    a.deepCopy(a.pointer() + 1, 3);
    expectCounting(a, 3, 2);
    EXPECT_EQ(a.counter()->value(), 1u);

    ValueArray<TypeParam> sharer(a);
    // With a second holder the old buffer outlives the copy, so the sharer keeps its data and the
    // array moves to another address.
    a.deepCopy(a);
    expectCounting(a, 3, 2);
    expectCounting(sharer, 3, 2);
    EXPECT_NE(a.pointer(), sharer.pointer());
}

TYPED_TEST(ValueArrayTyped, AllocateLeavesOtherHoldersTheOldBuffer)
{
    ValueArray<TypeParam> a = counting<TypeParam>(3);
    ValueArray<TypeParam> b(a);
    ValueArray<TypeParam> c(a);
    // Three arrays hold the old buffer. The first one leaves it, so its new counter reads 1 and
    // the other two are left with a count of 2.
    TypeParam* fresh = a.allocate(6);
    EXPECT_EQ(fresh, a.pointer());
    EXPECT_NE(fresh, b.pointer());
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_EQ(b.counter()->value(), 2u);
    expectCounting(b, 3);
}

TYPED_TEST(ValueArrayTyped, FillSetsEveryByteToTheLowEightBits)
{
    struct Case { int value; unsigned char byte; };
    // The value is cut to its low byte, as memset does: 0x1ab becomes 0xab, and -1 becomes 0xff.
    const Case cases[] = {{0, 0x00}, {1, 0x01}, {0x1ab, 0xab}, {-1, 0xff}};
    ValueArray<TypeParam> a(7);
    for (const Case& c : cases) {
        a.fill(c.value);
        const std::vector<unsigned char> expected(a.byteSize(), c.byte);
        // Bytes are compared and not elements, because a float made of 0xff bytes is not a number
        // and would not equal itself.
        EXPECT_EQ(std::memcmp(a.pointer(), expected.data(), expected.size()), 0)
            << "fill(" << c.value << ")";
    }
    a.fill(0);
    for (TypeParam v : a)
        EXPECT_EQ(v, TypeParam(0));
}

TYPED_TEST(ValueArrayTyped, SwapByteReversesEachElement)
{
    constexpr size_t width = sizeof(TypeParam);
    ValueArray<TypeParam> a(2);
    unsigned char bytes[2 * width];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    // Numbering the bytes from 1 makes each one traceable. For a two-byte type 1 2 3 4 must become
    // 2 1 4 3, and for a one-byte type nothing changes.
    std::memcpy(a.pointer(), bytes, sizeof(bytes));

    a.swapByte();
    const unsigned char* swapped = reinterpret_cast<const unsigned char*>(a.pointer());
    for (size_t e = 0; e < 2; ++e)
        for (size_t i = 0; i < width; ++i)
            EXPECT_EQ(swapped[e * width + i], bytes[e * width + width - 1 - i])
                << "element " << e << " byte " << i;
}

TEST(ValueArray, EmptyStates)
{
    ValueArray<int> fresh;
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(fresh.pointer(), nullptr);
    // A new array has no buffer but already has a counter, so copies of it share that counter as
    // they would with data.
    ASSERT_NE(fresh.counter(), nullptr);
    EXPECT_EQ(fresh.counter()->value(), 1u);
    {
        ValueArray<int> copy(fresh);
        EXPECT_EQ(copy.counter(), fresh.counter());
        EXPECT_EQ(fresh.counter()->value(), 2u);
    }
    EXPECT_EQ(fresh.counter()->value(), 1u);

    ValueArray<int> zero(0);
    EXPECT_TRUE(zero.isEmpty());
    ASSERT_NE(zero.counter(), nullptr);
    EXPECT_EQ(zero.counter()->value(), 1u);

    ValueArray<int> a(4);
    ValueArray<int> keeper(a);
    // Gives up the counter along with the buffer, unlike a new array, which has one. The other
    // holder's count drops from 2 to 1.
    a.deallocate();
    EXPECT_EQ(a.counter(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.pointer(), nullptr);
    EXPECT_EQ(keeper.counter()->value(), 1u);
    // Copying and assigning such an array must not touch the missing counter; the target ends up
    // without one too.
    ValueArray<int> copyOfNothing(a);
    EXPECT_EQ(copyOfNothing.counter(), nullptr);
    ValueArray<int> assigned;
    assigned = a;
    EXPECT_EQ(assigned.counter(), nullptr);
    a.unref(); // harmless on an array holding nothing
}

TEST(ValueArray, ShallowCopyAddsAHolder)
{
    ValueArray<float> a(2);
    ValueArray<float> b;
    // Starts the target without a counter, so the shallow copy has nothing to release and just
    // joins the source.
    b.deallocate();
    b.shallowCopy(a);
    EXPECT_EQ(b.pointer(), a.pointer());
    EXPECT_EQ(a.counter()->value(), 2u);
}

TEST(ValueArray, ElementAccessAndIteration)
{
    const int values[] = {4, 5, 6};
    ValueArray<int> a(values, 3);
    // The const reference selects the const forms of the accessors, and the non-const ones are
    // used further down.
    const ValueArray<int>& ca = a;
    EXPECT_EQ(ca.front(), 4);
    EXPECT_EQ(ca.back(), 6);
    EXPECT_EQ(ca.at(1), 5);
    EXPECT_EQ(ca.end() - ca.begin(), 3);
    EXPECT_EQ(std::vector<int>(ca.rbegin(), ca.rend()), (std::vector<int>{6, 5, 4}));
    a.back() = 8;
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{4, 5, 8}));
    EXPECT_STREQ(a.className(), "orvi::ValueArray");
    EXPECT_STREQ(ValueArray<std::string>().className(), "orvi::ValueArray");
}

// Long enough to live outside the string object, so ASan sees every copy.
const std::string kLong[] = {std::string(40, 'a'), std::string(50, 'b'), std::string(60, 'c')};

TEST(ValueArray, StringElements)
{
    ValueArray<std::string> empty(3);
    // Counts the string objects themselves and not the text they hold.
    EXPECT_EQ(empty.byteSize(), 3 * sizeof(std::string));
    for (const std::string& s : empty)
        EXPECT_EQ(s, "");

    ValueArray<std::string> a(kLong, 3);
    ValueArray<std::string> fromVector(std::vector<std::string>(kLong, kLong + 3));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], kLong[i]);
        EXPECT_EQ(fromVector[i], kLong[i]);
    }

    // Reversing the bytes of a string object would wreck its internal pointers, so for strings the
    // call must change nothing.
    a.swapByte();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], kLong[i]) << "swapByte changed element " << i;

    {
        ValueArray<std::string> shared(a);
        a.deepCopy(a);
        // The array was detached by the line before, so it is now the sole holder of the buffer it
        // reads from. Elements 1 and 2 have to be copied before that buffer goes.
        a.deepCopy(a.pointer() + 1, 2);
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0], kLong[1]);
        EXPECT_EQ(a[1], kLong[2]);
        EXPECT_EQ(shared[0], kLong[0]);
    }
}

// Strings are objects, not bytes: fill assigns each an empty string.
TEST(ValueArray, FillOnStringsEmptiesThem)
{
    ValueArray<std::string> a(kLong, 3);
    ValueArray<std::string> sharer(a);
    // The argument plays no part for strings. The other holder sees the emptied elements because
    // both share the buffer.
    a.fill(1);
    for (const std::string& s : sharer)
        EXPECT_EQ(s, "");
    a[0] = "kept";
    EXPECT_EQ(sharer[0], "kept");
}

// A class element type beyond the instantiated ones, used the way the
// frequency table is: sized construction, assignment, unref, destruction.
struct Tracked {
    static std::vector<int> destroyed;
    static int next;
    // Ids follow the order of construction, so an array of three holds 0, 1 and 2 once the counter
    // has been reset.
    int id = next++;
    ~Tracked() { destroyed.push_back(id); }
};
std::vector<int> Tracked::destroyed;
int Tracked::next = 0;

TEST(ValueArray, ClassElementsAreDestroyedByTheLastHolderLastFirst)
{
    Tracked::destroyed.clear();
    Tracked::next = 0;
    {
        ValueArray<Tracked> a(3);
        ValueArray<Tracked> b;
        // The target drops its own empty state and becomes the second holder, so the release that
        // follows leaves one holder and destroys nothing.
        b = a;
        a.unref();
        EXPECT_TRUE(Tracked::destroyed.empty());
        EXPECT_EQ(b[2].id, 2);
    }
    // The second array is declared last and so destroyed first, and as the last holder it takes
    // the elements from back to front. The first array has already let go and must not release
    // them again.
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{2, 1, 0}));
}

} // namespace
