// AVS UCD (unstructured cell data) files: reads one step of a binary file
// (node coordinates, the connections of a mesh of one element type, the
// values of one node component), with or without Fortran record markers, and
// writes what the setters hold as a single-step text file.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace orvi {

class AVSUcd : public FileFormatBase {
public:
    enum CycleType { UnknownCycleType = 0, Data = 1, Geometry = 2, DataGeometry = 3 };

    enum ElementType {
        UnknownElementType = 0,
        Point = 1,
        Line = 2,
        Triangle = 3,
        Quadrangle = 4,
        Tetrahedra = 5,
        Tetrahedra2 = 6,
        Pyramid = 7,
        Prism = 8,
        Hexahedra = 9,
        Hexahedra2 = 10
    };

    /// Empty: counts, ids and offset 0, both types unknown, no arrays; not successful.
    AVSUcd();
    /// Stores the step and component ids, then reads `filename` fully (see read).
    AVSUcd(const std::string& filename, std::uint64_t step_id, std::uint64_t component_id);
    ~AVSUcd() override;

    const char* className() const override;

    /// Full read of the binary file; true on success. A file that cannot be
    /// opened, ends before what it announces, has an element type other than
    /// tetrahedra, tetrahedra2, hexahedra and hexahedra2, elements of several
    /// types, a negative veclen or fewer components than the component id
    /// fails with a report and changes nothing but the stored file name.
    bool read(const std::string& filename) override;
    /// Full read when `values_only` is 0; otherwise reads only the values of
    /// the component into the values buffer already held, which needs a
    /// successful full read of a file of the same layout before it.
    bool read(const std::string& filename, int values_only);
    /// The reading itself, on a stream the caller opened (read from its
    /// start); sets and returns the success flag.
    bool read_binary(std::FILE* stream, int values_only);
    bool read_binary(std::FILE* stream);

    /// Writes the single-step text file; false with a report when the file
    /// cannot be opened, the element type has no cell word, or the component
    /// lists are shorter than the components per node.
    bool write(const std::string& filename) override;
    /// The whole text file onto an open stream; throws the text
    /// "Unknown element type." (a const char*) for an element type without
    /// a cell word.
    void write_single_step_format(std::FILE* stream) const;
    void write_coords(std::FILE* stream) const;
    /// Throws like write_single_step_format, before writing anything.
    void write_connections(std::FILE* stream) const;
    void write_components(std::FILE* stream) const;
    void write_values(std::FILE* stream) const;

    std::uint64_t nsteps() const { return m_nsteps; }
    CycleType cycleType() const { return m_cycle_type; }
    ElementType elementType() const { return m_element_type; }
    std::uint64_t stepID() const { return m_step_id; }
    const std::string& stepComment() const { return m_step_comment; }
    std::uint64_t nnodes() const { return m_nnodes; }
    std::uint64_t nelements() const { return m_nelements; }
    std::uint64_t nvaluesPerNode() const { return m_nvalues_per_node; }
    std::uint64_t ncomponentsPerNode() const { return m_ncomponents_per_node; }
    const std::vector<std::uint64_t>& veclens() const { return m_veclens; }
    const std::vector<std::string>& componentNames() const { return m_component_names; }
    const std::vector<std::string>& componentUnits() const { return m_component_units; }
    std::uint64_t componentID() const { return m_component_id; }
    /// Name and unit of the component at componentID(); empty when the
    /// lists do not reach it.
    const std::string& componentName() const;
    const std::string& componentUnit() const;
    const ValueArray<float>& coords() const { return m_coords; }
    const ValueArray<unsigned int>& connections() const { return m_connections; }
    const ValueArray<float>& values() const { return m_values; }

    void setNSteps(std::uint64_t nsteps) { m_nsteps = nsteps; }
    void setCycleType(CycleType type) { m_cycle_type = type; }
    void setElementType(ElementType type) { m_element_type = type; }
    void setStepID(std::uint64_t id) { m_step_id = id; }
    void setStepComment(const std::string& comment) { m_step_comment = comment; }
    void setNNodes(std::uint64_t nnodes) { m_nnodes = nnodes; }
    void setNElements(std::uint64_t nelements) { m_nelements = nelements; }
    void setNValuesPerNode(std::uint64_t n) { m_nvalues_per_node = n; }
    void setNComponentsPerNode(std::uint64_t n) { m_ncomponents_per_node = n; }
    void setVeclens(const std::vector<std::uint64_t>& veclens) { m_veclens = veclens; }
    void setComponentNames(const std::vector<std::string>& names) { m_component_names = names; }
    void setComponentUnits(const std::vector<std::string>& units) { m_component_units = units; }
    void setComponentID(std::uint64_t id) { m_component_id = id; }
    /// The array setters share the given array (nothing when already held).
    void setCoords(const ValueArray<float>& coords);
    void setConnections(const ValueArray<unsigned int>& connections);
    void setValues(const ValueArray<float>& values);

    /// True when the last extension is "ucd", "UCD", "inp" or "INP".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file starts like a text UCD file, single-step or
    /// multi-step; false (with a report when it cannot be opened) otherwise.
    static bool CheckFileFormat(const std::string& filename);

private:
    bool readFull(std::FILE* stream);
    bool readValuesOnly(std::FILE* stream);

    std::uint64_t m_nsteps;
    CycleType m_cycle_type;
    ElementType m_element_type;
    std::uint64_t m_step_id;
    std::string m_step_comment;
    std::uint64_t m_nnodes;
    std::uint64_t m_nelements;
    std::uint64_t m_nvalues_per_node;
    std::uint64_t m_ncomponents_per_node;
    std::vector<std::uint64_t> m_veclens;
    std::vector<std::string> m_component_names;
    std::vector<std::string> m_component_units;
    std::uint64_t m_file_ncomponents;
    std::uint64_t m_component_id;
    ValueArray<float> m_coords;
    ValueArray<unsigned int> m_connections;
    ValueArray<float> m_values;
    /// Byte position of the first node-value record of the last full read;
    /// 0 until a full read succeeds.
    std::uint64_t m_data_offset;
};

/// Fourteen lines of labelled fields.
std::ostream& operator<<(std::ostream& os, const AVSUcd& ucd);

} // namespace orvi
