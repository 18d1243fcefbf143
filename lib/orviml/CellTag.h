// The "Cell" element: the cell group of a volume, with the cell count in "ncells".
#pragma once

#include "lib/orviml/TagBase.h"

#include <cstdint>

namespace orvi {
namespace orviml {

class CellTag : public TagBase {
public:
    CellTag();

    bool hasNCells() const { return m_has_ncells; }
    std::uint64_t ncells() const { return m_ncells; }
    void setNCells(std::uint64_t ncells);

    /// A count that is negative or beyond 2147483647 fails with "Invalid
    /// 'ncells' value '%s' in <Cell>." and leaves the count as it was.
    bool read(const TiXmlNode* parent) override;
    /// Without a count the element is written without attributes.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_ncells;
    std::uint64_t m_ncells;
};

} // namespace orviml
} // namespace orvi
