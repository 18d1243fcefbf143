// The STL reader: the facets of an ASCII or a binary STL surface into
// `m_coords` (three vertices of their own per facet), and the triangle
// model built from them.
#ifndef DRAVO_FILTER_IO_STL_H
#define DRAVO_FILTER_IO_STL_H

#include <cstdio>

/// One facet as the binary form stores it.
struct StlFacet {
    float normal[3];
    float vertices[3][3];
};

/// One row of the ASCII reader's command table.
struct StlCommand {
    const char* keyword;
    int code;
};

/// The ASCII commands in the order they are tested: vertex 1, facet normal
/// 2, endloop 3, endfacet 4, outer loop 5, solid 6, endsolid 7.
extern const StlCommand stl_cmd_map[7];

/// Facets read by the last reader call.
extern int number_of_facets;

/// Reads `geom_file` in `in_dir` as ASCII STL, in two passes. 0, or 255
/// after a level-0 message: the file cannot be opened, ends inside a facet,
/// holds "endsolid", a fourth or a missing vertex or a second "facet normal"
/// inside a facet, or a line that is no command.
int stl_ascii_read_geom();
/// Reads the same path as binary STL. 0, or 255 after a level-0 message:
/// the file cannot be opened, is shorter than its facet count says, or
/// counts more facets than the model can hold.
int stl_bin_read_geom();
/// Builds the triangle model from `number_of_facets` and `m_coords`. 0, or
/// 255 when an array cannot be allocated.
int setup_stl_geom();

/// The code of an ASCII line: the command its first word (after blanks
/// and tabs) begins with; 8 for a line of white space or a '#' line; 0
/// for any other line.
int stl_ascii_scan_command(const char* line);
/// 1 when `text` begins with `prefix`, else 0.
int stringBeginsWith(const char* text, const char* prefix);
/// The three numbers after the first n + 1 pieces of `line` split at
/// `delimiters`, read as doubles; false when fewer follow.
bool stringToVertex(const char* line, const char* delimiters, int n, float vertex[3]);
/// The same numbers, read as floats, into target[0..2]; false when fewer
/// follow.
bool stringToArrayPosition(const char* line, const char* delimiters, int n, float* target);
/// 0 when the file named in `filename` can be opened for reading, else 255
/// after "Can't open  STL file : %s".
int stl_bin_read_data();
/// Prints a vertex line, or a facet's normal and vertices, on standard output.
void printVertex(const float v[3]);
void printFacet(const StlFacet* f);

#endif
