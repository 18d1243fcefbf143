// The "TransferFunction" element: table resolution, optional value range
// and the optional name of a text table file.
#pragma once

#include "lib/orviml/TagBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvi {
namespace orviml {

class TransferFunctionTag : public TagBase {
public:
    /// Nothing given; resolution, minimum and maximum 0.
    TransferFunctionTag();

    bool hasFile() const { return m_has_file; }
    const std::string& file() const { return m_file; }
    bool hasResolution() const { return m_has_resolution; }
    size_t resolution() const { return m_resolution; }
    bool hasMinValue() const { return m_has_min_value; }
    float minValue() const { return m_min_value; }
    bool hasMaxValue() const { return m_has_max_value; }
    float maxValue() const { return m_max_value; }

    void setFile(const std::string& file);
    void setResolution(size_t resolution);
    void setMinValue(float value);
    void setMaxValue(float value);

    /// Takes "resolution", "min_value", "max_value" and "file", each optional.
    /// A resolution that is negative or beyond 2147483647 fails with
    /// "Invalid 'resolution' value '%s' in <TransferFunction>.".
    bool read(const TiXmlNode* parent) override;
    /// Writes the given attributes in the order resolution, min_value,
    /// max_value, file.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_file;
    std::string m_file;
    bool m_has_resolution;
    size_t m_resolution;
    bool m_has_min_value;
    float m_min_value;
    bool m_has_max_value;
    float m_max_value;
};

} // namespace orviml
} // namespace orvi
