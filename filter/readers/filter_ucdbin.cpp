// The geometry pass of the AVS UCD binary reader: the first step's file,
// section by section (header, nodes, elements, connections, component
// headers), into the model globals.
#include "filter/readers/filter_ucdbin.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"
#include "filter/readers/filter_ucdbin_file.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>

using namespace ucdbin;

namespace {

/// The ten element type codes an AVS UCD binary file may hold.
bool accepted_element_code(int code)
{
    switch (code) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 14:
        return true;
    default:
        return false;
    }
}

/// Reverses the bytes of every connection on a big-endian host; each
/// thread reverses its own slice of the list.
void read_ucdbin_geom_omp_swap_connections()
{
    if (ENDIAN != 1)
        return;
    int* connections = m_connections;
    const int64_t count = m_connectsize;
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i)
        connections[i] = byte_swapped(connections[i]);
}

/// The component tables of the whole model, node components first.
bool allocate_component_tables()
{
    pm_names = allocate<char*>(m_ncomponents);
    pm_units = allocate<char*>(m_ncomponents);
    m_veclens = allocate<int>(m_ncomponents);
    m_nullflags = allocate<int>(m_nkinds);
    m_nulldatas = allocate<float>(m_nkinds);
    if (!pm_names || !pm_units) {
        filter_log(0, "can not allocate memory(pm_names).\n");
        return false;
    }
    for (int c = 0; c < m_ncomponents; ++c) {
        // 16 bytes of field and a terminating zero for writers that print it.
        pm_names[c] = allocate<char>(17);
        pm_units[c] = allocate<char>(17);
        if (!pm_names[c] || !pm_units[c]) {
            filter_log(0, "can not allocate memory(pm_names).\n");
            return false;
        }
    }
    if (!m_veclens || !m_nullflags || !m_nulldatas) {
        filter_log(0, "can not allocate memory(veclens).\n");
        return false;
    }
    return true;
}

/// The first records of the first step's file: the marker convention (from
/// the first word), the step header, the node count and the node layout.
bool read_geom_header(UcdFile& file)
{
    int first = 0;
    if (!file.first_word(first))
        return false;
    filter_log(1, "|||| headder           : %10d\n", first);
    m_headfoot = first == 7 ? 1 : 0;
    file.set_markers(m_headfoot == 1);
    filter_log(1, "|||| filename          : %s\n", filename);
    filter_log(1, "|||| m_headfoot        : %10d\n", m_headfoot);

    StepHeader h;
    int nnodes = 0;
    if (!read_step_header(file, h) ||
        !read_count(file, nnodes, "the nnodes record", "node count") ||
        !file.int_record(m_desctype, "the desc_type record"))
        return false;
    std::memcpy(m_title, h.title, sizeof m_title);
    m_stepn = h.step_no;
    m_stept = h.step_time;
    m_nnodes = nnodes;
    filter_log(1, "|||| keyword           : %s\n", h.keyword);
    filter_log(1, "|||| version           : %10.3f\n", double(h.version));
    filter_log(1, "|||| step_no           : %10d\n", m_stepn);
    filter_log(1, "|||| step_time         : %10.3f\n", double(m_stept));
    filter_log(1, "|||| m_nnodes          : %10d\n", nnodes);
    filter_log(1, "|||| m_desctype        : %10d\n", m_desctype);
    if (nnodes == 0) {
        filter_log(0, "%s : the model has no nodes.\n", filename);
        return false;
    }
    return true;
}

/// The nodes into `m_ids` and `m_coords`, checked against the file before
/// the arrays are allocated; then the numbering and the box.
bool read_geom_nodes(UcdFile& file)
{
    if (!file.fits(m_desctype == 1 ? m_nnodes : 4, m_desctype == 1 ? 16 : 4 * m_nnodes,
                   "the node records"))
        return false;
    m_coords = allocate<float>(3 * m_nnodes);
    if (!m_coords) {
        filter_log(0, "can not allocate memory(coords).\n");
        return false;
    }
    m_ids = allocate<int>(m_nnodes);
    if (!m_ids) {
        filter_log(0, "can not allocate memory(ids).\n");
        return false;
    }
    if (!read_nodes(file, m_desctype, m_nnodes, m_ids, m_coords))
        return false;
    const int64_t renumbered = first_renumbered_node();
    if (renumbered >= 0) {
        Fparam.nodesearch = 1;
        filter_log(1, "     mids[%10d]        : %d\n", int(renumbered), m_ids[renumbered]);
        filter_log(1, "     Fparam.nodesearch : %d\n", Fparam.nodesearch);
    }
    return compute_box(filename, "|||| ");
}

/// One int32 per element into a new array `*to`, named `name` in the
/// allocation message and read from `record`.
bool read_element_ints(UcdFile& file, int** to, const char* name, const char* record)
{
    if (!file.fits(1, 4 * m_nelements, record))
        return false;
    *to = allocate<int>(m_nelements);
    if (!*to) {
        filter_log(0, "can not allocate memory(%s).\n", name);
        return false;
    }
    if (!file.chunked_record(*to, m_nelements, 4, record))
        return false;
    to_host_order(*to, m_nelements);
    return true;
}

/// The element count, ids, materials and types; sets the element type, the
/// connection count and `mult_element_type`, and counts the types.
bool read_geom_elements(UcdFile& file)
{
    int nelements = 0;
    if (!read_count(file, nelements, "the nelements record", "element count"))
        return false;
    m_nelements = nelements;
    filter_log(1, "|||| m_nelements       : %10d\n", nelements);
    if (nelements == 0) {
        filter_log(0, "%s : the model has no elements.\n", filename);
        return false;
    }
    if (!read_element_ints(file, &m_elementids, "elementids", "the element id record"))
        return false;
    filter_log(1, "|||| element id read         \n");
    if (!read_element_ints(file, &m_materials, "materials", "the element material record"))
        return false;
    filter_log(1, "|||| element material read   \n");
    if (!file.fits(1, m_nelements, "the element type record"))
        return false;
    m_elemtypes = allocate<unsigned char>(m_nelements);
    if (!m_elemtypes) {
        filter_log(0, "can not allocate memory(elemtypes).\n");
        return false;
    }
    if (!file.record(m_elemtypes, m_nelements, "the element type record"))
        return false;

    const int first_code = m_elemtypes[0];
    if (!accepted_element_code(first_code)) {
        filter_log(0, "Unkown element type : %d\n", first_code);
        return false;
    }
    m_elemcoms = ucd_elementsize[first_code];
    m_element_type = static_cast<unsigned char>(first_code);
    filter_log(1, "|||| element_type      : %10d\n", first_code);
    filter_log(1, "|||| m_element_type    : %10d\n", m_element_type);
    filter_log(1, "|||| m_elemcoms        : %10d\n", m_elemcoms);
    Fparam.mult_element_type = 0;
    m_connectsize = 0;
    for (int64_t e = 0; e < m_nelements; ++e) {
        const int code = m_elemtypes[e];
        if (!accepted_element_code(code)) {
            filter_log(0, "Unkown element type : %d\n", code);
            return false;
        }
        if (code != first_code)
            Fparam.mult_element_type = 1;
        m_connectsize += ucd_elementsize[code];
        m_types[code] += 1;
    }
    log_element_counts();
    return true;
}

/// The connection record into `m_connections`.
bool read_geom_connections(UcdFile& file)
{
    if (!file.fits(1, 4 * m_connectsize, "the connection record"))
        return false;
    m_connections = allocate<int>(m_connectsize);
    if (!m_connections) {
        filter_log(0, "can not allocate memory(connections).\n");
        return false;
    }
    if (!file.chunked_record(m_connections, m_connectsize, 4, "the connection record"))
        return false;
    read_ucdbin_geom_omp_swap_connections();
    return true;
}

/// The headers of a component section of `count` components over `rows`
/// nodes or elements into `h`; its data is passed over.
bool read_geom_section(UcdFile& file, const char* section, const char* table, int count,
                       int64_t rows, SectionHeaders& h)
{
    if (count == 0)
        return true;
    if (!read_section_headers(file, section, table, count, h))
        return false;
    m_datatype = h.datatype;
    filter_log(1, "||||  m_datatype        : %10d\n", m_datatype);
    if (h.datatype == 1)
        log_headers(h);
    return skip_section_data(file, section, rows, h);
}

/// The node and element component sections: their counts and headers into
/// the component tables, their data passed over.
bool read_geom_components(UcdFile& file)
{
    SectionHeaders node, elem;
    int count = 0;
    if (!read_count(file, count, "the node component count record", "node component count"))
        return false;
    m_nnodecomponents = count;
    filter_log(1, "|||| m_nnodecomponents : %10d\n", count);
    if (!read_geom_section(file, "node", "mn", count, m_nnodes, node))
        return false;
    m_nnodekinds = int(node.kinds);
    filter_log(1, "|||| m_nnodekinds      : %10d\n", m_nnodekinds);

    if (!read_count(file, count, "the element component count record",
                    "element component count"))
        return false;
    m_nelemcomponents = count;
    filter_log(1, "|||| m_nelemcomponents : %10d\n", count);
    if (!read_geom_section(file, "element", "me", count, m_nelements, elem))
        return false;
    m_nelemkinds = int(elem.kinds);
    if (node.kinds + elem.kinds > INT_MAX) {
        filter_log(0, "%s : invalid kind count %" PRId64 ".\n", filename, node.kinds + elem.kinds);
        return false;
    }
    m_nkinds = m_nnodekinds + m_nelemkinds;
    m_ncomponents = m_nnodecomponents + m_nelemcomponents;
    filter_log(1, "|||| m_nelemkinds      : %10d\n", m_nelemkinds);
    filter_log(1, "|||| m_ncomponents     : %10d\n", m_ncomponents);
    filter_log(1, "|||| m_nkinds          : %10d\n", m_nkinds);

    if (m_ncomponents > 0) {
        if (!allocate_component_tables())
            return false;
        store_headers(node, 0, 0);
        store_headers(elem, m_nnodecomponents, m_nnodekinds);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Geometry

int read_ucdbin_geom()
{
    if (!build_step_path(Fparam.start_step))
        return Failed;
    UcdFile file(filename);
    if (!file.open()) {
        filter_log(0, "can not open %s .\n", filename);
        return Failed;
    }
    if (!read_geom_header(file) || !read_geom_nodes(file) || !read_geom_elements(file) ||
        !read_geom_connections(file) || !read_geom_components(file))
        return Failed;
    m_filesize = file.size();
    filter_log(1, "|||| m_filesize        : %10ld\n", long(m_filesize));
    // No step of this model is read yet.
    pre_step = -1;
    return 0;
}
