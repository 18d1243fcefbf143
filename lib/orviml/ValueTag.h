// The "Value" element: the description of a volume's node values (label,
// components per node and value range).
#pragma once

#include "lib/orviml/TagBase.h"

#include <cstdint>
#include <string>

namespace orvi {
namespace orviml {

class ValueTag : public TagBase {
public:
    ValueTag();

    bool hasLabel() const { return m_has_label; }
    bool hasVeclen() const { return m_has_veclen; }
    bool hasMinValue() const { return m_has_min_value; }
    bool hasMaxValue() const { return m_has_max_value; }
    const std::string& label() const { return m_label; }
    std::uint64_t veclen() const { return m_veclen; }
    double minValue() const { return m_min_value; }
    double maxValue() const { return m_max_value; }

    void setLabel(const std::string& label);
    void setVeclen(std::uint64_t veclen);
    void setMinValue(double value);
    void setMaxValue(double value);

    /// Takes "label", "veclen", "min_value" and "max_value". A veclen that is
    /// negative or beyond 2147483647 fails with "Invalid 'veclen' value '%s'
    /// in <Value>.".
    bool read(const TiXmlNode* parent) override;
    /// False, with "'veclen' is not specified in <Value>.", without veclen.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_label;
    bool m_has_veclen;
    bool m_has_min_value;
    bool m_has_max_value;
    std::string m_label;
    std::uint64_t m_veclen;
    double m_min_value;
    double m_max_value;
};

} // namespace orviml
} // namespace orvi
