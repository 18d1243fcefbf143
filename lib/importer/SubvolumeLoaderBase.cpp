/*
 * Holds what a sub-volume loader has read and hands it out through accessors. openIndex is the
 * shared first step of a load, before there is any data, and assign the shared last one, taking
 * all counts and arrays together. Neither assign nor the setters compare an array's length with
 * the counts, so a user that indexes by the counts has to check them first, as the volume importer
 * does.
 */
#include "lib/importer/SubvolumeLoaderBase.h"

#include "lib/importer/SubvolumeIndex.h"

namespace orvi {

SubvolumeLoaderBase::SubvolumeLoaderBase() : m_veclen(0), m_nnodes(0), m_ncells(0) {}

SubvolumeLoaderBase::~SubvolumeLoaderBase() = default;

bool SubvolumeLoaderBase::read(const std::string&)
{
    return false;
}

bool SubvolumeLoaderBase::write(const std::string&)
{
    return false;
}

bool SubvolumeLoaderBase::openIndex(SubvolumeIndex& index, const std::string& prefix, int step,
                                    int subvolume, std::string& word, unsigned& nodes_per_cell)
{
    // When the index does not open, the word and nodes_per_cell keep the caller's values.
    if (!index.open(prefix))
        return false;
    // An unknown element type does not make the result false; only the sub-volume and step checks
    // decide it.
    SubvolumeIndex::cellTypeOf(index.elementType(), word, nodes_per_cell);
    return index.checkSubvolume(subvolume) && index.checkStep(step);
}

void SubvolumeLoaderBase::assign(const std::string& word, std::uint64_t veclen,
                                 std::uint64_t nnodes, std::uint64_t ncells,
                                 const ValueArray<unsigned int>& connections,
                                 const ValueArray<float>& coords, const AnyValueArray& values)
{
    m_cell_type = word;
    m_veclen = veclen;
    m_nnodes = nnodes;
    m_ncells = ncells;
    m_connections = connections;
    m_coords = coords;
    m_values = values;
}

void SubvolumeLoaderBase::setValues(const AnyValueArray& values)
{
    // The same counter and data pointer mean that this array is already held.
    if (values.counter() != m_values.counter() || values.pointer() != m_values.pointer())
        m_values = values;
}

void SubvolumeLoaderBase::setCoords(const ValueArray<float>& coords)
{
    if (coords.counter() != m_coords.counter() || coords.pointer() != m_coords.pointer())
        m_coords = coords;
}

void SubvolumeLoaderBase::setConnections(const ValueArray<unsigned int>& connections)
{
    if (connections.counter() != m_connections.counter() ||
        connections.pointer() != m_connections.pointer())
        m_connections = connections;
}

} // namespace orvi
