// The image base: geometry of the three image types, pixel sharing and its
// end at re-creation, vertical flips, and resampling by the two
// interpolators.
#include "lib/image/BitImage.h"
#include "lib/image/ColorImage.h"
#include "lib/image/GrayImage.h"
#include "lib/image/ImageBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvi::ImageBase;

// Builds small images, applies one operation and compares the raw bytes with values worked out by
// hand. pixelsOf copies the whole pixel array, row padding included, into a vector that gtest can
// compare and print. Sharing is shown by writing through one image and reading through another, or
// by comparing array pointers. The tests keep no common state, so their order does not matter.
std::vector<unsigned char> pixelsOf(const ImageBase& image)
{
    return std::vector<unsigned char>(image.data().begin(), image.data().end());
}

TEST(ImageBase, Geometry)
{
    struct Case {
        const char* name;
        size_t width, height;
        ImageBase::ImageType type;
        size_t bpp, bpl, padding, size;
    };
    // A row is width times bits per pixel, rounded up to whole bytes; padding is the rest in bits.
    // Nine one-bit pixels need 2 bytes, which leaves 16 - 9 = 7.
    const Case cases[] = {
        {"gray 5 x 3", 5, 3, ImageBase::Gray, 8, 5, 0, 15},
        {"colour 5 x 3", 5, 3, ImageBase::Color, 24, 15, 0, 45},
        {"bit 5 x 3", 5, 3, ImageBase::Bit, 1, 1, 3, 3},
        {"bit 16 x 2", 16, 2, ImageBase::Bit, 1, 2, 0, 4},
        {"bit 9 x 1", 9, 1, ImageBase::Bit, 1, 2, 7, 2},
        {"empty gray", 0, 4, ImageBase::Gray, 8, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ImageBase image(c.width, c.height, c.type);
        EXPECT_EQ(image.bitsPerPixel(), c.bpp) << c.name;
        EXPECT_EQ(image.bytesPerLine(), c.bpl) << c.name;
        EXPECT_EQ(image.padding(), c.padding) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
        EXPECT_EQ(image.npixels(), c.width * c.height) << c.name;
        EXPECT_EQ(pixelsOf(image), std::vector<unsigned char>(c.size, 0)) << c.name;
    }
    EXPECT_STREQ(ImageBase().className(), "orvi::ImageBase");
    EXPECT_EQ(ImageBase().data().size(), 0u);
}

TEST(ImageBase, SharingAndRecreation)
{
    ImageBase image(4, 4, ImageBase::Gray);
    // The array is one byte short of 4 x 4, so create must refuse before it changes the image.
    EXPECT_FALSE(image.create(4, 4, ImageBase::Gray, orvi::ValueArray<unsigned char>(15)));
    EXPECT_EQ(image.data().size(), 16u) << "the old pixels stay";
    const orvi::ValueArray<unsigned char> own = image.data();
    EXPECT_TRUE(image.create(4, 4, ImageBase::Gray, own));
    EXPECT_EQ(image.data().pointer(), own.pointer());

    // A constructor cannot return false: the dimensions are kept and the array stays empty, so
    // only data().size() reveals the mismatch.
    const ImageBase wrong(4, 4, ImageBase::Gray, orvi::ValueArray<unsigned char>(15));
    EXPECT_EQ(wrong.width(), 4u);
    EXPECT_EQ(wrong.data().size(), 0u);
    const orvi::ValueArray<unsigned char> right(16);
    EXPECT_EQ(ImageBase(4, 4, ImageBase::Gray, right).data().pointer(), right.pointer());

    // Copies see each other's pixels until one of them is re-created.
    orvi::GrayImage a(3, 2);
    orvi::GrayImage copied(a);
    orvi::GrayImage assigned;
    assigned = a;
    orvi::GrayImage base_copy;
    base_copy.copy(a);
    for (orvi::GrayImage* b : {&copied, &assigned, &base_copy}) {
        b->set(0, 7);
        EXPECT_EQ(a.pixel(0), 7);
        // Resets the shared byte; a 7 left from this round would let the next one pass without
        // sharing.
        a.set(0, 0);
    }
    // Even with the same size and type, create must allocate anew, which cuts the tie to a.
    copied.create(3, 2, ImageBase::Gray);
    copied.set(0, 9);
    EXPECT_EQ(a.pixel(0), 0);
    EXPECT_EQ(assigned.pixel(0), 0);

    const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    orvi::GrayImage from_bytes(3, 2, bytes);
    EXPECT_EQ(pixelsOf(from_bytes), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    from_bytes.clear();
    EXPECT_EQ(from_bytes.width(), 0u);
    EXPECT_EQ(from_bytes.height(), 0u);
    EXPECT_EQ(from_bytes.size(), 0u);
    EXPECT_EQ(from_bytes.data().size(), 0u);
}

TEST(ImageBase, Flip)
{
    // The temporary vector dies with this statement, so the later comparisons hold only if the
    // constructor copied the bytes.
    orvi::GrayImage gray(2, 3, std::vector<unsigned char>{1, 2, 3, 4, 5, 6}.data());
    gray.flip();
    EXPECT_EQ(pixelsOf(gray), (std::vector<unsigned char>{5, 6, 3, 4, 1, 2}));
    std::vector<unsigned char> rgb(4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i);
    orvi::ColorImage colour(1, 4, rgb.data());
    const orvi::ColorImage sharer(colour);
    colour.flip();
    // Rows change places within the shared array, so the sharer sees the flip, while the three
    // bytes of a pixel keep their order.
    EXPECT_EQ(pixelsOf(sharer), (std::vector<unsigned char>{9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2}));
    orvi::GrayImage one(3, 1, std::vector<unsigned char>{1, 2, 3}.data());
    one.flip();
    EXPECT_EQ(pixelsOf(one), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(ImageBase, Resampling)
{
    std::vector<unsigned char> values(16);
    for (size_t i = 0; i < 16; ++i)
        values[i] = static_cast<unsigned char>(10 * i);
    const orvi::GrayImage source(4, 4, values.data());
    const ImageBase::NearestNeighborInterpolator<orvi::GrayImage> nearest;

    orvi::GrayImage small(source);
    small.resize(2, 2, nearest);
    // Halving steps by 2 in both directions: source indices 0, 2, 8 and 10 hold 0, 20, 80 and 100.
    EXPECT_EQ(pixelsOf(small), (std::vector<unsigned char>{0, 20, 80, 100}));
    EXPECT_EQ(pixelsOf(source), values) << "former sharers keep the old pixels";

    orvi::GrayImage large(source);
    large.resize(8, 8, nearest);
    ASSERT_EQ(large.size(), 64u);
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x)
            EXPECT_EQ(large.pixel(x, y), source.pixel(x / 2, y / 2)) << x << "," << y;

    // (0, 255) to four pixels: u = 0, 0.5, 1, 1.5; 127.5 rounds up.
    orvi::GrayImage row(2, 1, std::vector<unsigned char>{0, 255}.data());
    // The default interpolator blends neighbours. The last position, 1.5, has no right neighbour,
    // so the edge value 255 is repeated.
    row.resize(4, 1);
    EXPECT_EQ(pixelsOf(row), (std::vector<unsigned char>{0, 128, 255, 255}));
    orvi::ColorImage colours(2, 1, std::vector<unsigned char>{0, 255, 10, 255, 0, 11}.data());
    colours.resize(4, 1);
    // Channels are blended separately: 10 and 11 give 10.5, rounded to 11.
    EXPECT_EQ(pixelsOf(colours),
              (std::vector<unsigned char>{0, 255, 10, 128, 128, 11, 255, 0, 11, 255, 0, 11}));

    orvi::GrayImage scaled(5, 3);
    // Scaled sizes are cut, not rounded: 5 x 3 becomes 2.5 x 1.5 and then 2 x 1.
    scaled.scale(0.5);
    EXPECT_EQ(scaled.width(), 2u);
    EXPECT_EQ(scaled.height(), 1u);
    scaled = orvi::GrayImage(5, 3);
    scaled.scale(2.0, nearest);
    EXPECT_EQ(scaled.width(), 10u);
    EXPECT_EQ(scaled.height(), 6u);

    // No pixel of the (empty) source is read for an empty target.
    orvi::GrayImage empty;
    empty.resize(0, 5);
    EXPECT_EQ(empty.width(), 0u);
    EXPECT_EQ(empty.height(), 5u);
    EXPECT_EQ(empty.size(), 0u);
    orvi::ColorImage none;
    none.resize(7, 0);
    EXPECT_EQ(none.size(), 0u);
}

} // namespace
