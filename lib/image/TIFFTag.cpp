/*
 * Defines the table that gives TIFF tag ids a short description, together with the plain value
 * members of its row type. TagDictionary loads the rows in one loop, so a tag gets its description
 * simply by being listed here. The rows hold std::string, so the table is built while the program
 * starts; a static object in another source file that reads it may run before that, because C++
 * leaves the order between source files open.
 */
#include "lib/image/TIFFTag.h"

namespace orvi {
namespace tiff {

Tag::Tag() : m_id(0), m_name() {}

Tag::Tag(unsigned short id, const std::string& name) : m_id(id), m_name(name) {}

Tag::Tag(const Tag& other) = default;

Tag& Tag::operator=(const Tag& other) = default;

// The array size is fixed in the header: one row too many fails to compile, while one too few
// leaves a default Tag with id 0 and an empty name at the end, so TagTableSize has to change with
// the rows. The ids have gaps, for example 260 and 261 between 259 and 262, so an id is not an
// index into the table and has to be searched for.
const Tag TagTable[TagTableSize] = {
    Tag(254, "subfile data descriptor"),
    Tag(255, "kind of data in subfile"),
    Tag(256, "image width in pixels"),
    Tag(257, "image height in pixels"),
    Tag(258, "bits per channel (sample)"),
    Tag(259, "data compression technique"),
    Tag(262, "photometric interpretation"),
    Tag(263, "thresholding used on data"),
    Tag(264, "dithering matrix width"),
    Tag(265, "dithering matrix height"),
    Tag(266, "data order within a byte"),
    Tag(269, "name of doc. image is from"),
    Tag(270, "info about image"),
    Tag(271, "scanner manufacturer name"),
    Tag(272, "scanner model name/number"),
    Tag(273, "offsets to data strips"),
    Tag(274, "image orientation"),
    Tag(277, "samples per pixel"),
    Tag(278, "rows per strip of data"),
    Tag(279, "bytes counts for strips"),
    Tag(280, "minimum sample value"),
    Tag(281, "maximum sample value"),
    Tag(282, "pixels/resolution in x"),
    Tag(283, "pixels/resolution in y"),
    Tag(284, "storage organization"),
    Tag(285, "page name image is from"),
    Tag(286, "x page offset of image lhs"),
    Tag(287, "y page offset of image lhs"),
    Tag(288, "byte offset to free block"),
    Tag(289, "sizes of free blocks"),
    Tag(290, "gray scale curve accuracy"),
    Tag(291, "gray scale response curve"),
    Tag(292, "32 flag bits"),
    Tag(293, "32 flag bits"),
    Tag(296, "units of resolutions"),
    Tag(297, "page numbers of multi-page"),
    Tag(300, "color curve accuracy"),
    Tag(301, "colorimetry info"),
    Tag(305, "name & release"),
    Tag(306, "creation date and time"),
    Tag(315, "creator of image"),
    Tag(316, "machine where created"),
    Tag(317, "prediction scheme w/ LZW"),
    Tag(318, "image white point"),
    Tag(319, "primary chromaticities"),
    Tag(320, "RGB map for pallette image"),
    Tag(321, "highlight+shadow info"),
    Tag(322, "rows/data tile"),
    Tag(323, "cols/data tile"),
    Tag(324, "offsets to data tiles"),
    Tag(325, "byte counts for tiles"),
    Tag(326, "lines w/ wrong pixel count"),
    Tag(327, "regenerated line info"),
    Tag(328, "max consecutive bad lines"),
    Tag(330, "subimage descriptors"),
    Tag(332, "inks in separated image"),
    Tag(333, "ascii names of inks"),
    Tag(334, "number of inks"),
    Tag(336, "dot range"),
    Tag(337, "separation target"),
    Tag(338, "info about extra samples"),
    Tag(339, "data sample format"),
    Tag(340, "variable MinSampleValue"),
    Tag(341, "variable MaxSampleValue"),
    Tag(347, "JPEG table stream"),
};

} // namespace tiff
} // namespace orvi
