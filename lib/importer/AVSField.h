// AVS field data: a structured grid of dim1 x dim2 x dim3 nodes (uniform,
// rectilinear or irregular) with veclen values per node of one data type,
// described by a text header that begins "# AVS". Read from a header, a
// coordinate and a data file whose time steps are read one at a time, or
// from a single file; written as a header, two form feeds and the values.
// Coordinates and values are big-endian in the files.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/object/AnyValueArray.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace orvi {

class AVSField : public FileFormatBase {
public:
    enum FieldType { UnknownFieldType = 0, UniformField = 1, RectilinearField = 2, IrregularField = 3 };
    enum DataType { UnknownDataType = 0, Byte = 1, Short = 2, Integer = 3, Float = 4, Double = 5 };

    /// Default header properties, no values, no coordinates, no data file.
    AVSField();
    /// Reads the header and coordinate files and opens the data file at
    /// step 0 (read_data); the success flag is its result.
    AVSField(const std::string& header_file, const std::string& coord_file,
             const std::string& data_file);
    AVSField(const AVSField&) = delete;
    /// Copies the header properties and labels only.
    AVSField& operator=(const AVSField& other);
    /// Releases the arrays and closes a data file still open.
    ~AVSField() override;

    const char* className() const override;
    /// Reads a header, one block of values right after its two form feeds
    /// and the coordinates after them from one file; true on success.
    bool read(const std::string& filename) override;
    /// Writes the header, two form feeds and value array 0 in big-endian
    /// order, as the readers expect; true on success. A rectilinear or
    /// irregular field is refused (false, after a report, the file untouched):
    /// its coordinates would be lost.
    bool write(const std::string& filename) override;

    /// The three-file read; false after a report.
    bool read_data(const std::string& header_file, const std::string& coord_file,
                   const std::string& data_file);
    /// Resets every header property to its default and empties the labels.
    void initialize();

    /// Reads the next time step of the data file into a fresh value array 0
    /// and counts it; false (after a report, the step not counted and array
    /// 0 unchanged) at the end of the file, on a short step or without an
    /// open data file.
    bool progress();
    /// Back to the first step; false without an open data file.
    bool rewind();
    void close();
    std::uint64_t currentTimeStep() const { return m_current_time_step; }

    /// The header from an open file: false when it does not begin "# AVS".
    bool read_header(std::FILE* file);
    /// The comment pass of the header reading (bits and signedness).
    bool read_comment(std::FILE* file);
    /// Coordinates from the current position; false after a report on an
    /// unknown field type, an invalid count or a short file.
    bool read_coord(std::FILE* file);
    /// One step's values into value array `index` (which must exist) from
    /// the current position; false after a report on an unknown data type,
    /// an invalid count or a short block, leaving the array unchanged.
    bool read_variable(std::FILE* file, int index);
    /// Reads and prints a 4-byte time; false when the file has none.
    bool read_time(std::FILE* file);
    /// Seeks over one step's values; true when the seek succeeded.
    bool skip_variable(std::FILE* file);
    bool write_header(std::ofstream& file) const;
    /// Two form feeds and value array 0 in big-endian order; false without values.
    bool write_node(std::ofstream& file) const;

    /// Widens the running range with every element of value array 0.
    void updateMinMax();
    void update_min_max() { updateMinMax(); }
    /// The range over every element of every value array held.
    void calculate_global_min_max();
    float globalMinValue() const { return m_global_min_value; }
    float globalMaxValue() const { return m_global_max_value; }

    /// Prints veclen, nspace, ndim and dim as the three-file read does.
    void showheader() const;

    int bits() const { return m_bits; }
    bool isSigned() const { return m_signed; }
    int veclen() const { return m_veclen; }
    int nspace() const { return m_nspace; }
    int ndim() const { return m_ndim; }
    const Vector3<unsigned int>& dim() const { return m_dim; }
    const Vector3<float>& minExt() const { return m_min_ext; }
    const Vector3<float>& maxExt() const { return m_max_ext; }
    bool hasMinMaxExt() const { return m_has_min_max_ext; }
    FieldType fieldType() const { return m_field_type; }
    DataType dataType() const { return m_data_type; }
    const std::vector<std::string>& labels() const { return m_labels; }
    const ValueArray<float>& coords() const { return m_coordinates; }
    /// The names of the field type and the data type.
    const std::string& field() const;
    const std::string& type() const;
    /// Value array `index`; an empty array, after a report, beyond those held.
    const AnyValueArray& values(int index) const;

    void setBits(int bits) { m_bits = bits; }
    void setSigned(bool is_signed) { m_signed = is_signed; }
    void setVeclen(int veclen) { m_veclen = veclen; }
    void setNSpace(int nspace) { m_nspace = nspace; }
    void setNDim(int ndim) { m_ndim = ndim; }
    void setDim(const Vector3<unsigned int>& dim) { m_dim = dim; }
    void setMinExt(const Vector3<float>& ext);
    void setMaxExt(const Vector3<float>& ext);
    void setFieldType(FieldType type) { m_field_type = type; }
    void setDataType(DataType type) { m_data_type = type; }
    void setLabels(const std::vector<std::string>& labels) { m_labels = labels; }
    /// Takes the value arrays, one per step held.
    void setValues(std::vector<AnyValueArray> arrays);
    /// Shares the coordinates (nothing when already held).
    void setCoords(const ValueArray<float>& coords);
    /// Releases the value arrays and the coordinates.
    void clear();

    /// True when the last extension is "fld" or "FLD".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file's first line begins "# AVS"; false, with a report
    /// when it cannot be opened, otherwise.
    static bool CheckFileFormat(const std::string& filename);

private:
    /// The values of one step: veclen x dim1 x dim2 x dim3 in 64 bits; false
    /// after a report when negative or too large.
    bool valueCount(std::uint64_t& count) const;

    int m_bits;
    bool m_signed;
    int m_number_of_steps;
    int m_veclen;
    int m_nspace;
    int m_ndim;
    Vector3<unsigned int> m_dim;
    Vector3<float> m_min_ext;
    Vector3<float> m_max_ext;
    bool m_has_min_max_ext;
    FieldType m_field_type;
    DataType m_data_type;
    std::vector<std::string> m_labels;
    std::vector<AnyValueArray> m_value_arrays;
    ValueArray<float> m_coordinates;
    float m_global_min_value;
    float m_global_max_value;
    bool m_has_range;
    std::FILE* m_data_file;
    std::uint64_t m_current_time_step;
    /// Where the binary part starts after the header's form feeds; 0 when
    /// the header has no form-feed line.
    std::uint64_t m_binary_offset;
};

std::ostream& operator<<(std::ostream& os, const AVSField& field);

} // namespace orvi
