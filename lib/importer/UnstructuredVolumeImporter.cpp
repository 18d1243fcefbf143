/*
 * Turns each kind of source into one VolumeArrays record, checks it, and only then fills the
 * volume that the importer itself is. The constructors, exec and the import methods end in an
 * importFrom overload, which gathers the arrays, runs checkArrays, calls handOver and then sets
 * the box and value range. That order matters: the samplers trust the counts, and the box and
 * range are computed from the arrays already handed over. importFrom reports its own failures and
 * returns false; its callers clear the success flag, and the loading constructors also note the
 * failed file.
 */
#include "lib/importer/UnstructuredVolumeImporter.h"

#include "lib/core/FileFormatBase.h"
#include "lib/core/Message.h"
#include "lib/importer/AVSField.h"
#include "lib/importer/AVSUcd.h"
#include "lib/importer/BinaryFile.h"
#include "lib/importer/GSubvolumeObjectUnstructuredVolume.h"
#include "lib/importer/GTimestepObjectUnstructuredVolume.h"
#include "lib/importer/SubvolumeLoaderBase.h"
#include "lib/orviml/ORVIMLObjectUnstructuredVolume.h"

#include <cstdint>
#include <memory>
#include <new>

namespace orvi {

namespace {

// The sources give 64-bit counts and VolumeArrays keeps them in size_t; a narrower size_t could
// not hold every count that checkArrays has to judge.
static_assert(sizeof(size_t) >= sizeof(std::uint64_t), "counts are kept in size_t");

using CellType = VolumeObjectBase::CellType;

// The cell-type words of the ORVIML file and the sub-volume loaders.
CellType StringToCellType(const std::string& word)
{
    struct Entry {
        const char* word;
        CellType type;
    };
    // The words must match exactly, including case and spaces. Note that "quadratic" alone is the
    // word for Square, while "quadratic hexahedra" and "quadratic tetrahedra" are solid cells.
    static const Entry entries[] = {
        {"tetrahedra", VolumeObjectBase::Tetrahedra},
        {"quadratic tetrahedra", VolumeObjectBase::QuadraticTetrahedra},
        {"hexahedra", VolumeObjectBase::Hexahedra},
        {"quadratic hexahedra", VolumeObjectBase::QuadraticHexahedra},
        {"prism", VolumeObjectBase::Prism},
        {"pyramid", VolumeObjectBase::Pyramid},
        {"point", VolumeObjectBase::Point},
        {"triangle", VolumeObjectBase::Triangle},
        {"triangle2", VolumeObjectBase::QuadraticTriangle},
        {"quadratic", VolumeObjectBase::Square},
        {"quadratic2", VolumeObjectBase::QuadraticSquare},
    };
    for (const Entry& entry : entries)
        if (word == entry.word)
            return entry.type;
    // An empty word ends here too. The unknown type is reported but does not stop the import.
    ORVI_ERROR("Unknown cell type '%s'.", word.c_str());
    return VolumeObjectBase::UnknownCellType;
}

CellType ElementTypeToCellType(AVSUcd::ElementType type)
{
    switch (type) {
    case AVSUcd::Tetrahedra: return VolumeObjectBase::Tetrahedra;
    case AVSUcd::Tetrahedra2: return VolumeObjectBase::QuadraticTetrahedra;
    case AVSUcd::Hexahedra: return VolumeObjectBase::Hexahedra;
    case AVSUcd::Hexahedra2: return VolumeObjectBase::QuadraticHexahedra;
    // Any other element type falls through to the report and becomes the unknown type, for which
    // checkArrays does not compare the connection length.
    default: break;
    }
    ORVI_ERROR("Unknown element type.");
    return VolumeObjectBase::UnknownCellType;
}

// Nodes per cell of a cell type; 0 for the unknown type.
unsigned nodesPerCell(CellType type)
{
    // For the types not listed, the enumerator's own value is the node count. A new cell type
    // whose value differs from its node count needs a case here, or checkArrays would measure the
    // connections with the wrong size.
    switch (type) {
    case VolumeObjectBase::QuadraticTriangle: return 6;
    case VolumeObjectBase::Square: return 4;
    case VolumeObjectBase::QuadraticSquare: return 8;
    case VolumeObjectBase::UnknownCellType: return 0;
    default: return static_cast<unsigned>(type);
    }
}

// What every source hands to the volume; the arrays are shared.
struct VolumeArrays {
    CellType cell_type;
    size_t veclen;
    size_t nnodes;
    size_t ncells;
    ValueArray<float> coords;
    ValueArray<unsigned int> connections;
    // May still be interleaved by node when an AVS source fills it; it has to be one block per
    // component by the time handOver runs.
    AnyValueArray values;
};

// The arrays of a source that names its cell type with a word.
template <typename Source>
VolumeArrays namedTypeArrays(const Source& source)
{
    // The order must follow the members of VolumeArrays: veclen, nnodes and ncells have the same
    // type, so a swap would still compile.
    return {StringToCellType(source.cellType()),
            source.veclen(),
            source.nnodes(),
            source.ncells(),
            source.coords(),
            source.connections(),
            source.values()};
}

// The samplers index the arrays by the counts without checks: x, y, z of
// every node, veclen values of every node, the nodes of every cell of a
// known type, and node numbers below the node count. False after a report
// when the arrays do not hold that.
bool checkArrays(const VolumeArrays& a)
{
    std::uint64_t ncoords = 0;
    // The coordinate length must match exactly: 4 nodes need 12 floats, and 13 are refused. A
    // product that checkedProduct rejects counts as a failure as well.
    if (!checkedProduct({3, a.nnodes}, ncoords) || a.coords.size() != ncoords) {
        ORVI_ERROR("The coordinate data holds %zu values, not 3 x %zu nodes.", a.coords.size(),
                   a.nnodes);
        return false;
    }
    std::uint64_t nvalues = 0;
    // Surplus values are accepted: 4 nodes with 3 components need at least 12 values.
    if (!checkedProduct({a.veclen, a.nnodes}, nvalues) || a.values.size() < nvalues) {
        ORVI_ERROR("The value data holds %zu values, fewer than %zu components x %zu nodes.",
                   a.values.size(), a.veclen, a.nnodes);
        return false;
    }
    const unsigned per_cell = nodesPerCell(a.cell_type);
    std::uint64_t nentries = 0;
    // For the unknown type per_cell is 0 and the length is not compared. Otherwise 3 cells of type
    // QuadraticSquare need at least 24 entries; surplus entries are accepted.
    if (per_cell > 0 &&
        (!checkedProduct({a.ncells, per_cell}, nentries) || a.connections.size() < nentries)) {
        ORVI_ERROR("The connection data holds %zu entries, fewer than %zu cells x %u nodes.",
                   a.connections.size(), a.ncells, per_cell);
        return false;
    }
    // Goes through the whole array, so entries beyond the last cell and those of an unknown cell
    // type must be valid too. With 8 nodes the largest number allowed is 7; with no nodes a single
    // entry is enough to fail.
    for (unsigned int node : a.connections) {
        if (node >= a.nnodes) {
            ORVI_ERROR("Invalid node number %u in the connection data (%zu nodes).", node,
                       a.nnodes);
            return false;
        }
    }
    return true;
}

// Gives the checked arrays and counts to the volume, sharing the arrays.
void handOver(UnstructuredVolumeObject& volume, const VolumeArrays& a)
{
    // The setters run one after another with no way back, so this is called only when nothing
    // after it can make the import fail.
    volume.setVeclen(a.veclen);
    volume.setNNodes(a.nnodes);
    volume.setNCells(a.ncells);
    volume.setCellType(a.cell_type);
    volume.setCoords(a.coords);
    volume.setConnections(a.connections);
    volume.setValues(a.values);
}

// Node-interleaved values (veclen per node) as one block per component:
// component c of node i at c x nnodes + i. The source holds at least
// veclen x nnodes values.
template <typename T>
ValueArray<T> componentBlocks(const T* from, size_t veclen, size_t nnodes)
{
    // The product does not wrap here because the callers have passed the same two counts through
    // checkArrays.
    ValueArray<T> blocks(veclen * nnodes);
    T* to = blocks.pointer();
    // With 2 components a, b and 3 nodes, a0 b0 a1 b1 a2 b2 becomes a0 a1 a2 b0 b1 b2: b0 moves
    // from index 0 x 2 + 1 = 1 to 1 x 3 + 0 = 3.
    for (size_t i = 0; i < nnodes; ++i)
        for (size_t c = 0; c < veclen; ++c)
            to[c * nnodes + i] = from[i * veclen + c];
    return blocks;
}

// The same for values of any element type.
AnyValueArray componentBlocks(const AnyValueArray& interleaved, size_t veclen, size_t nnodes)
{
    AnyValueArray blocks;
    // The element type is known only at run time; the visitor supplies it as a tag, so that the
    // typed overload above can copy the values without converting them.
    visitValueType(interleaved, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        blocks = AnyValueArray(
            componentBlocks(static_cast<const T*>(interleaved.pointer()), veclen, nnodes));
    });
    return blocks;
}

// The eight corners of every cell of a structured grid of nx x ny x nz
// nodes, cells with i fastest: the lower face counter-clockwise from the
// base node, then the face one node layer above in the same order. The
// node count must fit in unsigned int.
ValueArray<unsigned int> gridHexahedra(unsigned nx, unsigned ny, unsigned nz, size_t ncells)
{
    // The loops below write 8 entries for each cell without checking the end, so ncells must be
    // (nx - 1)(ny - 1)(nz - 1), or 0 when a dimension is 0.
    ValueArray<unsigned int> connections(8 * ncells);
    unsigned int* entry = connections.pointer();
    const unsigned layer = nx * ny;
    // Written as k + 1 < nz because nz - 1 would wrap for an unsigned 0. A dimension of 0 or 1
    // gives no cell.
    for (unsigned k = 0; k + 1 < nz; ++k) {
        for (unsigned j = 0; j + 1 < ny; ++j) {
            for (unsigned i = 0; i + 1 < nx; ++i) {
                // In a 3 x 3 x 2 grid the layer is 9 nodes; the cell at i = 1, j = 0, k = 0 has
                // base 1, lower face 1, 2, 5, 4 and upper face 10, 11, 14, 13.
                const unsigned b = i + nx * j + layer * k;
                const unsigned face[4] = {b, b + 1, b + nx + 1, b + nx};
                for (unsigned q = 0; q < 4; ++q)
                    entry[q] = face[q];
                for (unsigned q = 0; q < 4; ++q)
                    entry[4 + q] = face[q] + layer;
                entry += 8;
            }
        }
    }
    return connections;
}

} // namespace

UnstructuredVolumeImporter::UnstructuredVolumeImporter() = default;

UnstructuredVolumeImporter::UnstructuredVolumeImporter(const std::string& filename)
{
    // A constructor cannot return a result: a caller learns of a failure from the success flag and
    // failedFile().
    importFile(filename);
}

UnstructuredVolumeImporter::UnstructuredVolumeImporter(const FileFormatBase* file_format)
{
    // The returned pointer is dropped because the success flag carries the same answer. During
    // construction this virtual call runs this class's exec, not an override in a derived class.
    exec(file_format);
}

UnstructuredVolumeImporter::UnstructuredVolumeImporter(const std::string& prefix, int file_type,
                                                       int step, int subvolume)
{
    switch (file_type) {
    case 1: importSubvolume<GSubvolumeObjectUnstructuredVolume>(prefix, step, subvolume); break;
    case 2: importSubvolume<GTimestepObjectUnstructuredVolume>(prefix, step, subvolume); break;
    default:
        m_is_success = false;
        // Nothing has been opened for an unsupported file type; the index name is given so that
        // failedFile() is not empty.
        m_failed_file = prefix + ".pfi";
        ORVI_ERROR("Unsupported fileType '%d'.", file_type);
        break;
    }
}

const char* UnstructuredVolumeImporter::className() const
{
    return "orvi::UnstructuredVolumeImporter";
}

UnstructuredVolumeImporter::~UnstructuredVolumeImporter() = default;

UnstructuredVolumeObject* UnstructuredVolumeImporter::exec(const FileFormatBase* file_format)
{
    if (!file_format) {
        m_is_success = false;
        ORVI_ERROR("Input file format is NULL.");
        return nullptr;
    }
    const std::string name = file_format->className();
    bool imported = false;
    // Kept apart from imported so that an accepted class whose data is refused does not also get
    // the "not supported" report.
    bool supported = false;
    // Both the class name and the cast must agree, so an object of a derived class that reports
    // another name is refused. Fields and sub-volume loaders are not accepted here; they go
    // through their import overloads.
    if (name == "orvi::ORVIMLObjectUnstructuredVolume") {
        if (const auto* volume = dynamic_cast<const ORVIMLObjectUnstructuredVolume*>(file_format)) {
            supported = true;
            imported = importFrom(*volume);
        }
    } else if (name == "orvi::AVSUcd") {
        if (const auto* ucd = dynamic_cast<const AVSUcd*>(file_format)) {
            supported = true;
            imported = importFrom(*ucd);
        }
    }
    if (!supported) {
        m_is_success = false;
        ORVI_ERROR("Input file format is not supported.");
        return nullptr;
    }
    // No report here: importFrom has already given the reason.
    if (!imported) {
        m_is_success = false;
        return nullptr;
    }
    // The result is this importer itself, not a new volume, so it must not be deleted separately.
    return this;
}

void UnstructuredVolumeImporter::import(const ORVIMLObjectUnstructuredVolume* volume)
{
    importChecked(volume);
}

void UnstructuredVolumeImporter::import(const AVSUcd* ucd)
{
    importChecked(ucd);
}

void UnstructuredVolumeImporter::import(const AVSField* field)
{
    importChecked(field);
}

void UnstructuredVolumeImporter::import(const GSubvolumeObjectUnstructuredVolume* loader)
{
    importChecked(loader);
}

void UnstructuredVolumeImporter::import(const GTimestepObjectUnstructuredVolume* loader)
{
    importChecked(loader);
}

// The type of the source picks the importFrom overload; both sub-volume loaders convert to their
// common base and share one.
template <typename Source>
void UnstructuredVolumeImporter::importChecked(const Source* source)
{
    if (!source) {
        m_is_success = false;
        ORVI_ERROR("Input file format is NULL.");
        return;
    }
    // Only a failure touches the flag; a successful import leaves it as it was.
    if (!importFrom(*source))
        m_is_success = false;
}

template <typename Loader>
void UnstructuredVolumeImporter::importSubvolume(const std::string& prefix, int step,
                                                 int subvolume)
{
    // The loader reads its files in its constructor. It is destroyed on return, while the volume
    // goes on sharing the arrays. With nothrow, a loader that cannot be allocated gives null,
    // which the next test must catch before it uses the pointer.
    std::unique_ptr<Loader> loader(new (std::nothrow) Loader(prefix, step, subvolume));
    if (!loader || loader->isFailure() || !importFrom(*loader)) {
        m_is_success = false;
        // If the loader noted no file, the index is named: prefix "run" gives "run.pfi". When the
        // files were read but checkArrays refused the arrays, this is the last file read.
        m_failed_file = loader && !loader->fileName().empty() ? loader->fileName()
                                                               : prefix + ".pfi";
        ORVI_ERROR("Cannot read '%s*'.", prefix.c_str());
    }
}

void UnstructuredVolumeImporter::importFile(const std::string& filename)
{
    bool imported = false;
    // The extensions are tried in this order and the first match decides; a file that then fails
    // to read is not tried as the other format.
    if (ORVIMLObjectUnstructuredVolume::CheckFileExtension(filename)) {
        std::unique_ptr<ORVIMLObjectUnstructuredVolume> reader(
            new (std::nothrow) ORVIMLObjectUnstructuredVolume(filename));
        imported = reader && reader->isSuccess() && importFrom(*reader);
    } else if (AVSUcd::CheckFileExtension(filename)) {
        std::unique_ptr<AVSUcd> reader(new (std::nothrow) AVSUcd(filename, 0, 0));
        imported = reader && reader->isSuccess() && importFrom(*reader);
    } else {
        // Returns early so that an unknown extension gets this report alone and not "Cannot read"
        // as well.
        m_is_success = false;
        m_failed_file = filename;
        ORVI_ERROR("Cannot import '%s'.", filename.c_str());
        return;
    }
    if (!imported) {
        m_is_success = false;
        m_failed_file = filename;
        ORVI_ERROR("Cannot read '%s'.", filename.c_str());
    }
}

bool UnstructuredVolumeImporter::importFrom(const SubvolumeLoaderBase& loader)
{
    // The loader's values are already stored component by component, so they are shared without
    // reordering.
    const VolumeArrays arrays = namedTypeArrays(loader);
    if (!checkArrays(arrays))
        return false;
    handOver(*this, arrays);
    updateBoxAndRange();
    return true;
}

bool UnstructuredVolumeImporter::importFrom(const ORVIMLObjectUnstructuredVolume& volume)
{
    const VolumeArrays arrays = namedTypeArrays(volume);
    if (!checkArrays(arrays))
        return false;

    // Nothing below can fail, so the volume may be changed from here on. A box that the file does
    // not give is not set from the tag.
    const orviml::ObjectTag& tag = volume.objectTag();
    if (tag.hasExternalCoord())
        setMinMaxExternalCoords(tag.minExternalCoord(), tag.maxExternalCoord());
    if (tag.hasObjectCoord())
        setMinMaxObjectCoords(tag.minObjectCoord(), tag.maxObjectCoord());
    handOver(*this, arrays);

    // The coordinates give the object box; the file's external box stays.
    if (arrays.nnodes > 0)
        updateMinMaxCoords();
    // With both limits in the file the values are not scanned.
    if (volume.hasMinValue() && volume.hasMaxValue()) {
        setMinMaxValues(volume.minValue(), volume.maxValue());
    } else if (computeRange()) {
        // A limit from the file wins over the computed one: a file minimum of -1 with data from 0
        // to 5 gives the range -1 to 5.
        setMinMaxValues(volume.hasMinValue() ? volume.minValue() : minValue(),
                        volume.hasMaxValue() ? volume.maxValue() : maxValue());
    }
    return true;
}

bool UnstructuredVolumeImporter::importFrom(const AVSUcd& ucd)
{
    const std::uint64_t component = ucd.componentID();
    // Must come before veclens() is indexed; with a single component only ID 0 passes.
    if (component >= ucd.veclens().size()) {
        ORVI_ERROR("Component ID %zu is out of range (%zu components).", size_t(component),
                   ucd.veclens().size());
        return false;
    }
    VolumeArrays arrays = {ElementTypeToCellType(ucd.elementType()),
                           ucd.veclens()[component],
                           ucd.nnodes(),
                           ucd.nelements(),
                           ucd.coords(),
                           ucd.connections(),
                           AnyValueArray(ucd.values())};
    // Interleaved and block values have the same length, so the check holds before the reordering.
    // It has to come first, because componentBlocks reads veclen x nnodes values without a check
    // of its own.
    if (!checkArrays(arrays))
        return false;
    // The reader keeps the veclen values of a node together; the volume
    // keeps one block of nnodes values per component.
    if (arrays.veclen > 1)
        arrays.values =
            AnyValueArray(componentBlocks(ucd.values().pointer(), arrays.veclen, arrays.nnodes));

    handOver(*this, arrays);
    updateBoxAndRange();
    return true;
}

bool UnstructuredVolumeImporter::importFrom(const AVSField& field)
{
    // The cells built below need coordinates for every node, so only the irregular type goes on.
    if (field.fieldType() != AVSField::IrregularField) {
        ORVI_ERROR("Cannot import uniform/rectilinear type AVS field data.");
        return false;
    }
    // Has to precede the cast to size_t, which would turn a negative number into a huge count.
    if (field.veclen() < 0) {
        ORVI_ERROR("Invalid veclen %d of the AVS field.", field.veclen());
        return false;
    }
    const unsigned nx = field.dim()[0];
    const unsigned ny = field.dim()[1];
    const unsigned nz = field.dim()[2];
    // Node numbers are unsigned int: at most 2^32 nodes.
    std::uint64_t nnodes = 0;
    // Exactly 2^32 nodes still work because the last number is 2^32 - 1. A cube of 1625 nodes a
    // side (4,291,015,625) passes; one of 1626 (4,298,942,376) is refused.
    if (!checkedProduct({nx, ny, nz}, nnodes) || nnodes > (std::uint64_t(1) << 32)) {
        ORVI_ERROR("The AVS field has too many nodes (%u x %u x %u).", nx, ny, nz);
        return false;
    }
    // A zero dimension leaves no node and no cell.
    const std::uint64_t ncells =
        nnodes > 0 ? std::uint64_t(nx - 1) * (ny - 1) * (nz - 1) : 0;

    // The coordinates and values are checked before the cells are built.
    VolumeArrays arrays = {VolumeObjectBase::Hexahedra, size_t(field.veclen()), nnodes, 0,
                           field.coords(), ValueArray<unsigned int>(), field.values(0)};
    // With the cell count still 0 and no connections, this tests only the coordinates and values,
    // so bad data is refused before the large connection array is allocated.
    if (!checkArrays(arrays))
        return false;
    // The count and the array must change together: 3 x 3 x 2 nodes give 2 x 2 x 1 = 4 cells and
    // 32 entries.
    arrays.ncells = ncells;
    arrays.connections = gridHexahedra(nx, ny, nz, ncells);
    if (!checkArrays(arrays))
        return false;
    // The field keeps the veclen values of a node together; the volume keeps
    // one block of nnodes values per component, as for a UCD import.
    if (arrays.veclen > 1)
        arrays.values = componentBlocks(arrays.values, arrays.veclen, arrays.nnodes);

    handOver(*this, arrays);
    updateBoxAndRange();
    return true;
}

void UnstructuredVolumeImporter::updateBoxAndRange()
{
    // Without nodes there is nothing to measure, and the volume's box and range are left alone.
    if (nnodes() == 0)
        return;
    updateMinMaxCoords();
    computeRange();
}

bool UnstructuredVolumeImporter::computeRange()
{
    // Reads the volume's own counts and values, so handOver must have run. The empty visitor does
    // no work; its call only asks whether the element type is one that can be visited, before
    // updateMinMaxValues relies on it.
    if (nnodes() == 0 || veclen() == 0 || !visitValueType(values(), [](auto) {}))
        return false;
    updateMinMaxValues();
    return true;
}

} // namespace orvi
