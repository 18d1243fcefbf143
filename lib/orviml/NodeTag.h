// The "Node" element: the node group of a volume, with the node count in "nnodes".
#pragma once

#include "lib/orviml/TagBase.h"

#include <cstdint>

namespace orvi {
namespace orviml {

class NodeTag : public TagBase {
public:
    NodeTag();

    bool hasNNodes() const { return m_has_nnodes; }
    std::uint64_t nnodes() const { return m_nnodes; }
    void setNNodes(std::uint64_t nnodes);

    /// A count that is negative or beyond 2147483647 fails with "Invalid
    /// 'nnodes' value '%s' in <Node>." and leaves the count as it was.
    bool read(const TiXmlNode* parent) override;
    /// Without a count the element is written without attributes.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_nnodes;
    std::uint64_t m_nnodes;
};

} // namespace orviml
} // namespace orvi
