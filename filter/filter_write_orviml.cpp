// The ORVIML documents (file type 0): per sub-volume its coordinate and
// connection arrays, and per step its value array and the document that
// names them; PLOT3D blocks append to the arrays and are counted into the
// documents of the last block.
#include "filter/filter_write.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_progress.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

using namespace filter_write;

// Returns string literals, which the caller must not free. A code not listed gives "unknown"
// rather than an error, and the document is still written.
const char* orviml_cell_type(int code)
{
    switch (code) {
    case 2: return "triangle";
    case 3: return "quadratic";
    case 4: return "tetrahedra";
    case 5: return "pyramid";
    case 6: return "prism";
    case 7: return "hexahedra";
    case 9: return "triangle2";
    case 10: return "quadratic2";
    case 11: return "quadratic tetrahedra";
    case 14: return "quadratic hexahedra";
    default: return "unknown";
    }
}

namespace {

// Carries no step, so the documents of all steps share one set of geometry files. Sub-volume
// numbers count from 1: prefix "a", i = 3 and n = 8 give "a_0000003_0000008".
std::string geometry_base(int i, int n)
{
    return strprintf("%s_%07d_%07d", Fparam.out_prefix, i, n);
}

// Adds the step before the sub-volume: step 2 of the same example gives "a_00002_0000003_0000008".
std::string value_base(int s, int i, int n)
{
    return strprintf("%s_%05d_%07d_%07d", Fparam.out_prefix, s, i, n);
}

// Builds the text only and does not look at the arrays it names. values and geometry are base
// names to which the "_value.dat", "_coord.dat" and "_connect.dat" endings are added here, so
// these endings must agree with those the array writers use.
std::string document(const char* cell_type, int64_t nodes, int veclen, const std::string& values,
                     int64_t cells, const std::string& geometry)
{
    std::string d;
    d += "<?xml version=\"1.0\" ?>\n";
    d += "<ORVIML>\n";
    d += "    <Object type=\"UnstructuredVolumeObject\">\n";
    d += strprintf("        <UnstructuredVolumeObject cell_type=\"%s\">\n", cell_type);
    d += strprintf("            <Node nnodes=\"%ld\">\n", static_cast<long>(nodes));
    d += strprintf("                <Value veclen=\"%d\">\n", veclen);
    d += strprintf("                    <DataArray type=\"float\" file=\"%s_value.dat\" format=\"binary\" />\n",
                   values.c_str());
    d += "                </Value>\n";
    d += "                <Coord>\n";
    d += strprintf("                    <DataArray type=\"float\" file=\"%s_coord.dat\" format=\"binary\" />\n",
                   geometry.c_str());
    d += "                </Coord>\n";
    d += "            </Node>\n";
    d += strprintf("            <Cell ncells=\"%ld\">\n", static_cast<long>(cells));
    d += "                <Connection>\n";
    d += strprintf("                    <DataArray type=\"uint\"  file=\"%s_connect.dat\" format=\"binary\" />\n",
                   geometry.c_str());
    d += "                </Connection>\n";
    d += "            </Cell>\n";
    d += "        </UnstructuredVolumeObject>\n";
    d += "    </Object>\n";
    d += "</ORVIML>\n";
    return d;
}

int write_text(const std::string& path, const std::string& text)
{
    FILE* fp = open_file(path, "w");
    if (fp == nullptr)
        return 255;
    // put runs first, as an argument, and finish then takes its result together with the open
    // file.
    return finish(fp, path, put(fp, text.data(), text.size(), path)) ? 0 : 255;
}

int write_document(int s, int i, int n, int64_t elements, int64_t nodes)
{
    int first = 0, count = 0;
    // The number of selected kinds becomes veclen, so the value file has to be written with the
    // same selection.
    selected_kinds(&first, &count);
    const std::string path = out_path(strprintf("%s_%05d_%07d_%07d.orviml", Fparam.out_prefix, s, i, n));
    return write_text(path, document(orviml_cell_type(m_element_type), nodes, count,
                                     value_base(s, i, n), elements, geometry_base(i, n)));
}

}  // namespace

// Measures the document by building it in full, since its length depends on the digits of the
// counts: 100 nodes take one byte more than 99. The arguments passed to document must stay the
// same as in write_document, or the size no longer matches the file.
size_t filter_write::document_bytes(int s, int i, int n, int64_t elements, int64_t nodes)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    return document(orviml_cell_type(m_element_type), nodes, count, value_base(s, i, n), elements,
                    geometry_base(i, n))
        .size();
}

namespace {

// Per sub-volume node and element totals of the PLOT3D blocks so far.
struct DocumentTotals {
    // The sub-volume count the arrays below are sized for; a later call with another count is
    // refused.
    int volumes = 0;
    std::vector<int64_t> nodes;
    std::vector<int64_t> elements;
    std::vector<int> counted_block;  // last block counted, -1 none
};
// Kept from one block's calls to the next and emptied after the last document of the last block.
DocumentTotals g_document_totals;

}  // namespace

int write_orviml_geom(int i, int n, int leaf, int64_t elements, int64_t nodes, int64_t node_offset,
                      int64_t element_offset)
{
    // A document has a single cell_type for all its cells. Structured grids pass whatever the
    // mixed flag says.
    if (!Fparam.struct_grid && Fparam.mult_element_type) {
        filter_log(0, "file type 0 holds one element type per document; the model mixes them.\n");
        return 255;
    }
    // Block 0 starts the files anew and later blocks add to them, so the blocks have to be written
    // in order.
    const bool append = plot3d() && current_block > 0;
    const char* mode = append ? "ab" : "wb";
    // Sub-volumes are numbered from 1 in names but from 0 in the arrays.
    const int64_t v = i - 1;
    // Node numbers must count through the whole coordinate file, not just this block's part. If
    // earlier blocks put 100 nodes in this sub-volume, the offset is 100. For block 0 it is 0
    // whatever the array holds.
    const int offset = append && three_d_grid() && offset_values != nullptr
                           ? static_cast<int>(offset_values[v])
                           : 0;

    const std::string coord_path = out_path(geometry_base(i, n) + "_coord.dat");
    FILE* fp = open_file(coord_path, mode);
    if (fp == nullptr)
        return 255;
    bool ok = true;
    // A sub-volume without nodes still gets its file, empty or left as it was when appending, so
    // the document names a file that exists.
    if (nodes > 0) {
        std::vector<float> coords(3 * static_cast<size_t>(nodes));
        gather_coords(coords.data(), nodes, node_offset);
        ok = put(fp, coords.data(), 4 * coords.size(), coord_path);
    }
    if (!finish(fp, coord_path, ok))
        return 255;

    const std::string connect_path = out_path(geometry_base(i, n) + "_connect.dat");
    fp = open_file(connect_path, mode);
    if (fp == nullptr)
        return 255;
    if (nodes > 0) {
        std::vector<int> conns;
        // Only a reserve: 8 nodes an element on structured grids, m_elemcoms otherwise.
        conns.reserve(static_cast<size_t>(elements) * (Fparam.struct_grid ? 8 : m_elemcoms));
        for_each_element(leaf, elements, element_offset, [&](int64_t e) {
            for_each_connection(e, [&](int node) {
                // m_nodes_trans counts from 1 and the file from 0. With an offset of 100, a node
                // numbered 1 is written as 1 - 1 + 100 = 100.
                conns.push_back(swapped(m_nodes_trans[node] - 1 + offset));
            });
        });
        ok = put(fp, conns.data(), 4 * conns.size(), connect_path);
        // Comes after the connections, which need the offset as it was before this block's nodes.
        // Block 0 adds here too without reading the array, so the entry must be zero when block 0
        // begins.
        if (plot3d() && three_d_grid() && offset_values != nullptr)
            offset_values[v] += nodes;
    }
    return finish(fp, connect_path, ok) ? 0 : 255;
}

// Does the work of write_orviml_geom for many sub-volumes: the batches fill a buffer with
// coordinates and connections, then write that buffer out to two files a sub-volume.
int write_orviml_geoms(const std::vector<int>& volumes)
{
    if (!Fparam.struct_grid && Fparam.mult_element_type) {
        filter_log(0, "file type 0 holds one element type per document; the model mixes them.\n");
        return 255;
    }
    const bool append = plot3d() && current_block > 0;
    const std::vector<Unit> units = volume_units(volumes);
    // Connection bytes, 4 an entry. A sub-volume without nodes counts as 0, to agree with the fill
    // step, which writes nothing for it.
    const auto conns_of = [](const Unit& u) { return nodes_of(u) > 0 ? 4 * int64_t(m_conns_per_subvolume[u.volume]) : 0; };
    Batches batches;
    return batches.run(
               static_cast<int64_t>(units.size()),
               [&](int64_t i) { return 12 * nodes_of(units[i]) + conns_of(units[i]); },
               [&](int64_t i, char* out) {
                   const Unit& u = units[i];
                   const int64_t nodes = nodes_of(u);
                   if (nodes == 0)
                       return true;
                   gather_coords(reinterpret_cast<float*>(out), nodes, u.node_offset);
                   if (!local_connections(u.volume, u.node_offset, u.element_offset, block_offset(u.volume),
                                          reinterpret_cast<int*>(out + 12 * nodes)))
                       return false;
                   // The advance has to follow local_connections, whose block_offset argument
                   // stands for the nodes of earlier blocks only.
                   if (plot3d() && three_d_grid() && offset_values != nullptr)
                       offset_values[u.volume] += nodes;
                   return true;
               },
               [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
                   // Each sub-volume's two files, a chunk of sub-volumes at a
                   // time: this thread alone opens the chunk's files (new
                   // names in one directory go in one at a time, and threads
                   // contending for the directory take several times as
                   // long as one), then the threads write and close them.
                   // The first failure in order is reported.
                   const int64_t n = last - first;
                   // Item 2 * i is the coordinate file and 2 * i + 1 the connection file of the
                   // batch's sub-volume i.
                   Failures failures(2 * static_cast<size_t>(n));
                   // Two files a sub-volume.
                   const int64_t chunk = std::max<int64_t>(1, files_at_once(free_descriptors(2 * kOpenChunk)) / 2);
                   // These arrays are reused from chunk to chunk, so a slot counts from the
                   // chunk's start and an item from the batch's. In chunks of 50, sub-volume 52
                   // has slot 4 and item 104.
                   std::vector<int> fds(2 * static_cast<size_t>(std::min(n, chunk)), -1);
                   std::vector<off_t> ends(fds.size(), 0);
                   std::vector<std::string> paths(fds.size());
                   for (int64_t c0 = 0; c0 < n; c0 += chunk) {
                       const int64_t c1 = std::min(n, c0 + chunk);
                       for (int64_t i = c0; i < c1; i++) {
                           const std::string base = geometry_base(units[first + i].volume + 1, m_nvolumes);
                           const size_t slot = 2 * static_cast<size_t>(i - c0);
                           paths[slot] = out_path(base + "_coord.dat");
                           paths[slot + 1] = out_path(base + "_connect.dat");
                       }
                       // A last, shorter chunk fills only the front of paths. The rest still names
                       // files of the chunk before, already written, and must not be removed.
                       if (!append)
                           remove_earlier_files(std::vector<std::string>(
                               paths.begin(), paths.begin() + 2 * static_cast<ptrdiff_t>(c1 - c0)));
                       for (int64_t i = c0; i < c1; i++) {
                           for (int part = 0; part < 2; part++) {
                               const size_t item = 2 * static_cast<size_t>(i) + static_cast<size_t>(part);
                               const size_t slot = item - 2 * static_cast<size_t>(c0);
                               // Appending opens without truncating, and the write position is
                               // found by lseek below rather than by an append flag.
                               fds[slot] = append ? ::open(paths[slot].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)
                                                  : open_anew(paths[slot], 0, true);
                               if (fds[slot] < 0) {
                                   failures.open_failed(item, paths[slot]);
                                   // The loop is left before the second file is opened, so its
                                   // slot is cleared by hand. It could otherwise hold a descriptor
                                   // number of the previous chunk, already closed. The other
                                   // sub-volumes are still written.
                                   if (part == 0)
                                       fds[slot + 1] = -1;
                                   break;
                               }
                               // Appending: this block's bytes go after the earlier blocks'.
                               ends[slot] = append ? ::lseek(fds[slot], 0, SEEK_END) : 0;
                           }
                       }
                       const int64_t slots = 2 * (c1 - c0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(start[c1] / 4 - start[c0] / 4))
                       for (int64_t q = 0; q < slots; q++) {
                           if (fds[q] < 0)
                               continue;
                           const int64_t i = c0 + q / 2;
                           const Unit& u = units[first + i];
                           const char* at = data + start[i];
                           const int64_t coord_bytes = 12 * nodes_of(u);
                           // Even slots write the coordinates from the front of the sub-volume's
                           // bytes, odd slots the connections that follow them.
                           const bool ok = ends[q] >= 0 && (q % 2 == 0 ? pwrite_all(fds[q], at, coord_bytes, ends[q])
                                                                     : pwrite_all(fds[q], at + coord_bytes, conns_of(u), ends[q]));
                           // close stands first in the test so that the descriptor is released
                           // even when the write failed, and an error that shows up only at
                           // closing is still reported.
                           if (::close(fds[q]) != 0 || !ok)
                               failures.write_failed(2 * static_cast<size_t>(c0) + static_cast<size_t>(q), paths[q]);
                       }
                   }
                   return failures.report();
               })
               ? 0
               : 255;
}

int write_orviml_xmls(int s, int i, int n, int64_t elements, int64_t nodes)
{
    return plot3d() ? write_orviml_xmls_multi(s, i, n, elements, nodes)
                    : write_orviml_xmls_single(s, i, n, elements, nodes);
}

int write_orviml_xmls_single(int s, int i, int n, int64_t elements, int64_t nodes)
{
    return write_document(s, i, n, elements, nodes);
}

namespace {

int accumulate_orviml_xmls_multi(int s, int i, int n, int64_t elements, int64_t nodes)
{
    DocumentTotals& t = g_document_totals;
    // Empty arrays mean that no block has been counted yet, so the first call sizes them from its
    // n.
    if (t.nodes.empty()) {
        t.volumes = n;
        t.nodes.assign(static_cast<size_t>(n), 0);
        t.elements.assign(static_cast<size_t>(n), 0);
        t.counted_block.assign(static_cast<size_t>(n), -1);
    } else if (t.volumes != n) {
        filter_log(0, "write_orviml_xmls_multi: block %d has %d sub-volumes, the first block %d.\n",
                   current_block, n, t.volumes);
        return 255;
    }
    const size_t v = static_cast<size_t>(i - 1);
    // The function is called again for each step, but a block's nodes may be added only once.
    // Without this test, 3 steps would count a block of 50 nodes as 150.
    if (t.counted_block[v] != current_block) {
        t.counted_block[v] = current_block;
        t.nodes[v] += nodes;
        t.elements[v] += elements;
    }
    if (!last_block())
        return 0;
    // Uses the sums over the blocks, not the arguments, because the array files hold all the
    // blocks by now.
    const int result = write_document(s, i, n, t.elements[v], t.nodes[v]);
    // The totals are needed until the last sub-volume of the last step, so that call has to come
    // last: one after it would start from empty totals.
    if (s == Fparam.end_step && i == n) {
        filter_log_note("write_orviml_xmls_multi ONE TIME FREE\n");
        t = DocumentTotals();
    }
    return result;
}

}  // namespace

int write_orviml_xmls_multi(int s, int i, int n, int64_t elements, int64_t nodes)
{
    try {
        return accumulate_orviml_xmls_multi(s, i, n, elements, nodes);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(write_orviml_xmls_multi).\n");
        return 255;
    }
}

int write_orviml_value(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    // A single block needs no parts to be joined, so it takes the direct writer even for PLOT3D.
    if (plot3d() && number_of_blocks > 1)
        return write_orviml_value_multi(s, i, n, nodes, node_offset);
    return write_orviml_value_single(s, i, n, nodes, node_offset);
}

int write_orviml_value_single(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    const std::string path = out_path(value_base(s, i, n) + "_value.dat");
    FILE* fp = open_file(path, "wb");
    if (fp == nullptr)
        return 255;
    // write_value_records reports success as 0, hence the comparison before finish, which takes a
    // bool.
    const bool ok = write_value_records(fp, path.c_str(), nodes, node_offset) == 0;
    return finish(fp, path, ok) ? 0 : 255;
}

// The value file holds one kind for all nodes, then the next kind, while the blocks arrive one at
// a time. Each kind therefore grows in its own ".tmp" file until the last block. Kinds 0 and 1 of
// blocks A and B end up as A0, B0, A1, B1.
int write_orviml_value_multi(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const std::string base = out_path(value_base(s, i, n));
    std::vector<float> block(static_cast<size_t>(nodes > 0 ? nodes : 0));
    for (int k = first; k < first + count; k++) {
        const std::string tmp = base + strprintf("_value.%03d.tmp", k);
        // Block 0 truncates, so parts left by an unfinished run are not added to.
        FILE* fp = open_file(tmp, current_block == 0 ? "wb" : "ab");
        if (fp == nullptr)
            return 255;
        bool ok = true;
        // A block without nodes still opens the part, so the joining below finds a file for each
        // kind.
        if (nodes > 0) {
            gather_kind(block.data(), k, nodes, node_offset);
            ok = put(fp, block.data(), 4 * block.size(), tmp);
        }
        if (!finish(fp, tmp, ok))
            return 255;
    }
    if (!last_block())
        return 0;

    filter_progress_print(stdout, "\nConcatenating multi grid components...\n");
    const std::string path = base + "_value.dat";
    FILE* out = open_file(path, "wb");
    if (out == nullptr)
        return 255;
    bool ok = true;
    std::vector<char> chunk(1 << 16);
    // Has to follow the order of kinds the parts were made for; the first failure ends the
    // joining.
    for (int k = first; k < first + count && ok; k++) {
        const std::string tmp = base + strprintf("_value.%03d.tmp", k);
        FILE* in = open_file(tmp, "rb");
        if (in == nullptr) {
            ok = false;
            break;
        }
        size_t got;
        while (ok && (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            ok = put(out, chunk.data(), got, path);
        // fread gives 0 both at the end and on an error, so the stream is asked which it was;
        // otherwise a cut-off part would pass as complete.
        if (std::ferror(in)) {
            filter_log(0, "can not read %s.\n", tmp.c_str());
            ok = false;
        }
        std::fclose(in);
        // A part is removed only once it has been copied in full. Failing to remove it leaves the
        // value file good, so that is only a warning.
        if (ok && std::remove(tmp.c_str()) != 0)
            filter_log(0, "warning: can not remove %s.\n", tmp.c_str());
    }
    return finish(out, path, ok) ? 0 : 255;
}

// Writes a document named without a step, next to those of write_orviml_xmls, whose names carry
// one.
int write_orviml_xml(int i, int n, int64_t cells)
{
    const char* word = orviml_cell_type(m_element_type);
    // Some codes take another word here than in orviml_cell_type. The rest keep it: code 4 stays
    // "tetrahedra", while 11 becomes "tetrahedra2".
    switch (m_element_type) {
    case 2: word = "Triangle"; break;
    case 3: word = "Quadratic"; break;
    case 5: word = "Pyramid"; break;
    case 6: word = "Prism"; break;
    case 9: word = "Triangle2"; break;
    case 10: word = "Quadratic2"; break;
    case 11: word = "tetrahedra2"; break;
    case 14: word = "hexahedra2"; break;
    default: break;
    }
    // A negative component selects all of them; otherwise one is written and the vector length is
    // 1.
    const int veclen = Fparam.component < 0 ? m_ncomponents : 1;
    // The document names the values of the first step, in the same form as value_base.
    const std::string values = strprintf("%s_%05ld_%07d_%07d", Fparam.out_prefix,
                                         static_cast<long>(Fparam.start_step), i, n);
    const std::string path = out_path(geometry_base(i, n) + ".orviml");
    return write_text(path, document(word, m_nnodes, veclen, values, cells, geometry_base(i, n)));
}
