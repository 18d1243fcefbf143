// STL surfaces. The ASCII form is read in two passes (one to count the
// facets, one to store their vertices); keywords may be indented by blanks
// and tabs. The binary form's facet count is checked against the file size
// before anything is allocated.
#include "filter/readers/filter_io_stl.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keywords are matched as prefixes, and none begins another ("endsolid" does not begin with
// "solid"), so the row order decides no result. stl_ascii_read_geom switches on the codes as bare
// numbers, so changing a code here means changing its case labels there.
const StlCommand stl_cmd_map[7] = {{"vertex", 1},   {"facet normal", 2}, {"endloop", 3},
                                   {"endfacet", 4}, {"outer loop", 5},   {"solid", 6},
                                   {"endsolid", 7}};

// Each reader zeroes this on entry and leaves the number of stored facets in it when it returns 0.
// setup_stl_geom sizes the model by it, so a reader has to succeed first.
int number_of_facets = 0;

namespace {

const int Failed = 255;

const char* skip_blanks(const char* p)
{
    // The terminating zero is no blank, so the scan stops at the end of an all-blank line.
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

/// The pieces of `line` between delimiters.
std::vector<std::string> pieces(const char* line, const char* delimiters)
{
    std::vector<std::string> out;
    // The line end counts as a delimiter whatever the caller passes, so a "\r\n" never sticks to
    // the last number.
    std::string all = std::string(delimiters) + "\r\n";
    const char* p = line;
    while (*p) {
        // A run of delimiters is skipped as one, so no piece is ever empty: "vertex  1 2 3\r\n"
        // gives four pieces despite the double blank.
        p += std::strspn(p, all.c_str());
        if (!*p)
            break;
        const size_t n = std::strcspn(p, all.c_str());
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

// Piece n is the last keyword word and the numbers are pieces n + 1 to n + 3. "facet normal 0 0 1"
// takes n = 1 and reads pieces 2, 3 and 4; "vertex 1 2 3" takes n = 0. Further pieces are ignored,
// and `out` may be partly written when the result is false.
bool three_numbers(const char* line, const char* delimiters, int n, double out[3])
{
    const std::vector<std::string> parts = pieces(line, delimiters);
    if (parts.size() < size_t(n) + 4)
        return false;
    for (int i = 0; i < 3; ++i) {
        const std::string& text = parts[size_t(n) + 1 + size_t(i)];
        char* end = nullptr;
        out[i] = std::strtod(text.c_str(), &end);
        // strtod leaves `end` at the start when the piece begins with no number; text after a
        // leading number is accepted.
        if (end == text.c_str())
            return false;
    }
    return true;
}

/// The text of a line for a message, without its line end.
std::string shown(const std::string& line)
{
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

/// Vertex v of an STL model, facet after facet, for a message.
void vertex_name(int64_t vertex, char* text, int size)
{
    // Vertices are numbered from 0 across the model but shown from 1: vertex 7 is 7 / 3 + 1 =
    // facet 3 and 7 % 3 + 1 = vertex 2.
    std::snprintf(text, size_t(size), "facet %" PRId64 ", vertex %d", vertex / 3 + 1,
                  int(vertex % 3) + 1);
}

/// A surface without facets converts to nothing: refused as a model
/// without nodes is.
bool has_facets(int64_t facets)
{
    // The parameter is 64 bits wide so that a binary count above INT_MAX stays positive here and
    // is refused later as too large, not as empty.
    if (facets > 0)
        return true;
    filter_log(0, "%s : the model has no facets.\n", filename);
    return false;
}

// Reads the globals `min`, `max` and `m_types`, so it has to run after the box and the type count
// are set.
void log_box_and_counts()
{
    filter_log(1, "|||| max -> %8.2f, %8.2f, %8.2f\n", double(max[0]), double(max[1]),
               double(max[2]));
    filter_log(1, "|||| min -> %8.2f, %8.2f, %8.2f\n", double(min[0]), double(min[1]),
               double(min[2]));
    log_element_counts();
}


} // namespace

int stringBeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

// Matching is case-sensitive and wants a single blank inside "facet normal" and "outer loop".
// "\tendloop" gives 3, and a lone "\r\n" gives 8.
int stl_ascii_scan_command(const char* line)
{
    const char* p = skip_blanks(line);
    for (const StlCommand& c : stl_cmd_map)
        if (stringBeginsWith(p, c.keyword))
            return c.code;
    // A line of white space (a lone carriage return too) is an empty line.
    if (*p == '#' || p[std::strspn(p, " \t\r\n")] == '\0')
        return 8;
    return 0;
}

bool stringToVertex(const char* line, const char* delimiters, int n, float vertex[3])
{
    // The numbers go through a local array so that `vertex` is left untouched when the line is
    // refused.
    double v[3];
    if (!three_numbers(line, delimiters, n, v))
        return false;
    for (int i = 0; i < 3; ++i)
        vertex[i] = float(v[i]);
    return true;
}

bool stringToArrayPosition(const char* line, const char* delimiters, int n, float* target)
{
    // As in stringToVertex, `target` changes only when all three numbers were read; it needs room
    // for three floats.
    double v[3];
    if (!three_numbers(line, delimiters, n, v))
        return false;
    for (int i = 0; i < 3; ++i)
        target[i] = float(v[i]);
    return true;
}

int stl_bin_read_data()
{
    // Opens `filename` as it stands and builds no path, so the caller must have set it. The file
    // is closed again at once; no data is read.
    std::FILE* fp = std::fopen(filename, "rb");
    if (!fp) {
        filter_log(0, "Can't open  STL file : %s\n", filename);
        return Failed;
    }
    std::fclose(fp);
    return 0;
}

void printVertex(const float v[3])
{
    std::printf("\t x:%f\t y:%f\t z:%f\t \n", double(v[0]), double(v[1]), double(v[2]));
}

void printFacet(const StlFacet* f)
{
    std::printf("----------------------------\n");
    std::printf("f->normal:");
    printVertex(f->normal);
    for (int v = 0; v < 3; ++v) {
        std::printf("f->vertices[%d]:", v);
        printVertex(f->vertices[v]);
    }
}

int stl_ascii_read_geom()
{
    number_of_facets = 0;
    if (!build_input_path(Fparam.geom_file))
        return Failed;
    std::FILE* fp = std::fopen(filename, "r");
    if (!fp) {
        filter_log(0, "ERROR: Can't open the STL ASCII input file: %s\n", filename);
        filter_log(0, "ERROR: The stl_ascii_read function did not execute correctly:%i   .\n", 0);
        return Failed;
    }
    std::string line;
    int64_t counted = 0;
    // Uses the same blank skipping and prefix test as stl_ascii_scan_command, so both passes agree
    // on which lines open a facet.
    while (read_whole_line(fp, line))
        if (stringBeginsWith(skip_blanks(line.c_str()), "facet normal"))
            ++counted;
    int64_t c = 0;
    // Every failure after the file is open leaves through here, which closes the file. `c` is
    // captured by reference, so the message shows the floats stored by closed facets up to that
    // moment.
    const auto fail = [&]() {
        filter_log(0, "ERROR: The stl_ascii_read function did not execute correctly:%i   .\n",
                   int(c));
        std::fclose(fp);
        return Failed;
    };
    // Each facet brings three nodes, and node numbers are ints, so 3 * counted must not exceed
    // INT_MAX. The limit is 715827882 facets.
    if (counted > INT_MAX / 3) {
        filter_log(0, "%s : %lld facets are more than the model can hold.\n", filename,
                   static_cast<long long>(counted));
        return fail();
    }
    number_of_facets = int(counted);
    // One facet is 9 floats of 4 bytes, 36 in all. At least one is requested because calloc may
    // return null for a size of zero, which would look like a lack of memory; an empty model is
    // refused at the end instead.
    m_coords = static_cast<float*>(std::calloc(size_t(counted > 0 ? counted : 1), 36));
    if (!m_coords) {
        filter_log(0, "ERROR: Allocating memory for the coordinates array size in function "
                      "stl_ascii_read_geom %i\n", int(36 * counted));
        return fail();
    }
    std::rewind(fp);
    filter_log(1, "Preliminary facet Count :%i   .\n", number_of_facets);

    bool ended = false;
    // Between facets only "facet normal", "endsolid" and unknown lines matter; other commands,
    // blank lines and '#' lines are passed over. The end of the file here ends the solid as
    // "endsolid" does.
    while (!ended && read_whole_line(fp, line)) {
        switch (stl_ascii_scan_command(line.c_str())) {
        case 2: {
            float normal[3];
            // The normal is parsed only to check the line and is then dropped. The comparison with
            // `counted` keeps the writes below inside the array sized by the first pass.
            if (c / 9 >= counted || !stringToVertex(skip_blanks(line.c_str()), " \t", 1, normal)) {
                filter_log(1, " Bad STL command in facet  %s.\n", shown(line).c_str());
                return fail();
            }
            int vertices = 0;
            bool closed = false;
            while (!closed) {
                if (!read_whole_line(fp, line)) {
                    filter_log(0, "Unexpected end of file\n");
                    return fail();
                }
                switch (stl_ascii_scan_command(line.c_str())) {
                case 1: {
                    double xyz[3];
                    // A fourth vertex would write into the next facet's nine floats, past the
                    // array's end for the last one.
                    if (vertices == 3 ||
                        !three_numbers(skip_blanks(line.c_str()), " \t", 0, xyz)) {
                        filter_log(1, " Bad STL command in facet  %s.\n", shown(line).c_str());
                        return fail();
                    }
                    for (int a = 0; a < 3; ++a) {
                        // The test is made on the double, before narrowing: 1e39 is a finite
                        // double but lies beyond the range of float.
                        if (!finite_float(xyz[a])) {
                            char where[64];
                            vertex_name(c / 3 + vertices, where, int(sizeof where));
                            refuse_coordinate(filename, where, a, xyz[a]);
                            return fail();
                        }
                        // `c` is the index of the facet's first float. With c = 9, vertices = 2
                        // and a = 1 the index is 16, the y of the second facet's third vertex.
                        m_coords[c + 3 * vertices + a] = float(xyz[a]);
                    }
                    ++vertices;
                    break;
                }
                case 4:
                    if (vertices != 3) {
                        filter_log(1, " Bad STL command in facet  %s.\n", shown(line).c_str());
                        return fail();
                    }
                    // The index moves on only when a facet closes with three vertices, so c / 9 is
                    // always the number of complete facets.
                    c += 9;
                    closed = true;
                    break;
                case 7:
                    filter_log(0, "Unexpected 'endsolid'\n");
                    return fail();
                case 2:
                case 0:
                    filter_log(1, " Bad STL command in facet  %s.\n", shown(line).c_str());
                    return fail();
                // "outer loop", "endloop", "solid", blank and '#' lines inside a facet are passed
                // over without a check of their order.
                default:
                    break;
                }
            }
            break;
        }
        case 7:
            ended = true;
            break;
        case 0:
            filter_log(1, " Bad STL command in facet  %s.\n", shown(line).c_str());
            return fail();
        default:
            break;
        }
    }
    std::fclose(fp);
    filter_log(1, "Extracted %i facets %i .\n", int(c / 9), number_of_facets);
    // Facets counted after the end of the solid hold no vertices.
    number_of_facets = int(c / 9);
    return has_facets(number_of_facets) ? 0 : Failed;
}

int stl_bin_read_geom()
{
    number_of_facets = 0;
    if (!build_input_path(Fparam.geom_file))
        return Failed;
    std::FILE* fp = std::fopen(filename, "rb");
    if (!fp) {
        filter_log(0, "Can't STL Binary input: %s\n", filename);
        return Failed;
    }
    struct stat info;
    // When fstat fails the size is taken as 0, and the size check below then refuses the file.
    const int64_t size = fstat(fileno(fp), &info) == 0 ? int64_t(info.st_size) : 0;
    char header[81] = {};
    uint32_t count = 0;
    if (std::fread(header, 1, 80, fp) != 80 || std::fread(&count, 4, 1, fp) != 1) {
        filter_log(0, "%s : the file ends inside the 84-byte header.\n", filename);
        std::fclose(fp);
        return Failed;
    }
    // The count is stored little-endian, so it is swapped on a big-endian host before anything
    // uses it.
    if (ENDIAN == 1)
        count = byte_swapped(count);
    filter_log(1, "Header : %s\n", header);
    filter_log(1, "Number of facets : %i \n", int(count));
    if (!has_facets(count)) {
        std::fclose(fp);
        return Failed;
    }
    if (count > uint32_t(INT_MAX / 3)) {
        filter_log(0, "%s : %u facets are more than the model can hold.\n", filename, count);
        std::fclose(fp);
        return Failed;
    }
    // 84 bytes are the 80-byte header and the count; 50 are 12 of normal, 36 of vertices and 2 of
    // attributes. Two facets need 184 bytes. The sum is made in 64 bits because it can exceed 32,
    // and extra bytes at the end are accepted.
    if (84 + 50 * int64_t(count) > size) {
        filter_log(0, "%s : %u facets need %lld bytes, the file has %lld.\n", filename, count,
                   static_cast<long long>(84 + 50 * int64_t(count)),
                   static_cast<long long>(size));
        std::fclose(fp);
        return Failed;
    }
    m_coords = static_cast<float*>(std::calloc(size_t(count > 0 ? count : 1), 36));
    if (!m_coords) {
        filter_log(0, "Error, allocating memory for the coordinates array size %i\n",
                   int(36 * count));
        std::fclose(fp);
        return Failed;
    }
    // Facets in chunks: normal (skipped), nine vertex floats, attribute bytes (skipped).
    // Many facets a read, so that their copy runs on the threads.
    const uint32_t per_read = uint32_t(1) << 19;
    // A full chunk is 524288 facets, or 26214400 bytes; a smaller model gets a buffer of its own
    // size.
    std::vector<unsigned char> buffer(size_t(std::min(count, per_read)) * 50 + 1);
    for (uint32_t first = 0; first < count; first += per_read) {
        const uint32_t n = std::min(per_read, count - first);
        if (std::fread(buffer.data(), 50, n, fp) != n) {
            filter_log(0, "%s : read error in the facets.\n", filename);
            std::fclose(fp);
            return Failed;
        }
        const unsigned char* facets = buffer.data();
        for_each_index(0, n, [&](int64_t f) {
            // The target depends only on the facet's index, so threads never write the same
            // floats.
            float* to = m_coords + 9 * (int64_t(first) + f);
            // The floats are copied bytewise because 50-byte records leave them unaligned: in
            // facet 1 they start at byte 62.
            std::memcpy(to, facets + 50 * f + 12, 36);
            if (ENDIAN == 1)
                for (int k = 0; k < 9; ++k)
                    to[k] = byte_swapped(to[k]);
        });
    }
    std::fclose(fp);
    // A vertex that is no finite float would put the model's box there.
    float lo[3], hi[3];
    // This box is thrown away; the call is made for its check, and setup_stl_geom computes the
    // model's own. number_of_facets is still 0 if it fails.
    if (!coordinate_box(m_coords, 3 * int64_t(count), filename, lo, hi, vertex_name))
        return Failed;
    number_of_facets = int(count);
    return 0;
}

int setup_stl_geom()
{
    const int64_t n = number_of_facets;
    m_nelements = n;
    // Vertices shared by neighbouring facets are not merged, so nodes and connections both number
    // three per facet.
    m_nnodes = 3 * n;
    m_connectsize = 3 * n;
    m_elemcoms = 3;
    m_element_type = 2;
    m_nkinds = 1;
    filter_log(1, "Try to allocate %i (m_ids).\n", int(3 * n));
    m_ids = static_cast<int*>(std::malloc(sizeof(int) * size_t(n > 0 ? 3 * n : 1)));
    if (!m_ids) {
        filter_log(0, "can not allocate memory for m_ids in function setup_stl_geom .\n");
        return Failed;
    }
    if (!coordinate_box(m_coords, 3 * n, filename, min, max, vertex_name))
        return Failed;
    int* ids = m_ids;
#pragma omp parallel for schedule(static)
    // Node ids run from 1, so node i of `m_coords` has id i + 1. The readers' facet limit keeps
    // the cast in range.
    for (int64_t i = 0; i < 3 * n; ++i)
        ids[i] = int(i + 1);
    const size_t elements = size_t(n > 0 ? n : 1);
    m_elementids = static_cast<int*>(std::malloc(sizeof(int) * elements));
    m_materials = static_cast<int*>(std::calloc(elements, sizeof(int)));
    m_elemtypes = static_cast<unsigned char*>(std::malloc(elements));
    m_connections = static_cast<int*>(std::malloc(sizeof(int) * 3 * elements));
    if (!m_elementids || !m_materials || !m_elemtypes || !m_connections) {
        filter_log(0, "Can not allocate memory for m_connections in function setup_stl_geom.\n");
        return Failed;
    }
    int* element_ids = m_elementids;
    unsigned char* types = m_elemtypes;
    int* connections = m_connections;
#pragma omp parallel for schedule(static)
    for (int64_t f = 0; f < n; ++f) {
        // Element ids start at 0 while connections hold node ids, which start at 1: facet 2 gets
        // id 2 and nodes 7, 8 and 9.
        element_ids[f] = int(f);
        types[f] = 2;
        connections[3 * f] = int(3 * f + 1);
        connections[3 * f + 1] = int(3 * f + 2);
        connections[3 * f + 2] = int(3 * f + 3);
    }
    // Must precede log_box_and_counts, which prints this entry as the triangle count.
    m_types[2] = int(n);
    filter_log(1, "NUMBER OF FACETS: %i\n", int(n));
    // Node ids are consecutive from 1, so a connection gives its node's position directly and no
    // search is needed.
    Fparam.nodesearch = 0;
    Fparam.mult_element_type = 0;
    log_box_and_counts();
    return 0;
}
