/*
 * Finds the grid cell around a point and evaluates the volume there. attachPoint stores the cell,
 * its eight node indices and their weights; scalar, gradient and nodeRange then read that stored
 * state, so a point must be attached before they are called. The type T given to them must be the
 * element type of the volume's values, because the value pointer is cast without a check.
 */
#include "lib/mapper/TrilinearInterpolator.h"

#include "lib/object/StructuredVolumeObject.h"

#include <type_traits>

namespace orvi {

namespace {

// Offsets of the cell's eight nodes along x, y and z.
constexpr unsigned int kOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

} // namespace

TrilinearInterpolator::TrilinearInterpolator(const StructuredVolumeObject* volume)
    : m_cell_index(0u, 0u, 0u), m_volume(volume)
{
}

void TrilinearInterpolator::attachPoint(const Vector3<float>& point)
{
    const Vector3<unsigned int>& r = m_volume->resolution();
    std::uint64_t c[3];
    for (int a = 0; a < 3; ++a) {
        // The cast truncates, which equals rounding down because coordinates are not negative.
        c[a] = static_cast<std::uint64_t>(point[a]);
        // The last cell starts two below the node count. With 5 nodes, a point at 4.0 truncates to
        // 4 and is moved to cell 3, where its local coordinate becomes 1 and the upper nodes take
        // all the weight. Fewer than two nodes would wrap this subtraction.
        const std::uint64_t last = static_cast<std::uint64_t>(r[a]) - 2;
        if (c[a] > last)
            c[a] = last;
    }
    m_cell_index = Vector3<unsigned int>(static_cast<unsigned int>(c[0]),
                                         static_cast<unsigned int>(c[1]),
                                         static_cast<unsigned int>(c[2]));
    // Nodes run fastest along x, then y, then z. The sums are done in 64 bits and narrowed at the
    // end, which fits while the grid has fewer than 2^32 nodes.
    const std::uint64_t nx = r[0];
    const std::uint64_t slice = nx * r[1];
    const std::uint64_t base = c[0] + c[1] * nx + c[2] * slice;
    for (int n = 0; n < 8; ++n)
        m_node_index[n] = static_cast<unsigned int>(base + kOffset[n][0] + kOffset[n][1] * nx +
                                                    kOffset[n][2] * slice);

    const float u = point[0] - static_cast<float>(c[0]);
    const float v = point[1] - static_cast<float>(c[1]);
    const float w = point[2] - static_cast<float>(c[2]);
    // This is (1 - u)(1 - v)(1 - w) multiplied out. The eight weights sum to 1 up to rounding; at
    // u = v = w = 0.5 each is 0.125.
    m_node_weight[0] = 1.0f - u - v - w + u * v + v * w + w * u - u * v * w;
    m_node_weight[1] = u * (1.0f - v) * (1.0f - w);
    m_node_weight[2] = u * v * (1.0f - w);
    m_node_weight[3] = (1.0f - u) * v * (1.0f - w);
    m_node_weight[4] = (1.0f - u) * (1.0f - v) * w;
    m_node_weight[5] = u * (1.0f - v) * w;
    m_node_weight[6] = u * v * w;
    m_node_weight[7] = (1.0f - u) * v * w;
}

template <typename T>
float TrilinearInterpolator::scalar() const
{
    const T* values = static_cast<const T*>(m_volume->values().pointer());
    // Doubles are summed in double so that their extra digits are lost only once, in the final
    // conversion.
    if constexpr (std::is_same_v<T, double>) {
        double sum = 0.0;
        for (int n = 0; n < 8; ++n)
            sum += static_cast<double>(m_node_weight[n]) * values[m_node_index[n]];
        return static_cast<float>(sum);
    } else {
        float sum = 0.0f;
        for (int n = 0; n < 8; ++n)
            sum += m_node_weight[n] * static_cast<float>(values[m_node_index[n]]);
        return sum;
    }
}

template <typename T>
Vector3<float> TrilinearInterpolator::gradient() const
{
    const T* values = static_cast<const T*>(m_volume->values().pointer());
    const Vector3<unsigned int>& r = m_volume->resolution();
    // Index distance to the next node along x, y and z.
    const std::uint64_t stride[3] = {1, r[0], static_cast<std::uint64_t>(r[0]) * r[1]};
    auto value = [values](std::uint64_t index) { return static_cast<float>(values[index]); };
    float g[3];
    for (int a = 0; a < 3; ++a) {
        const bool first = m_cell_index[a] == 0;
        // The last cell has index r - 2, so its upper nodes have no neighbour above them.
        const bool last = static_cast<std::uint64_t>(m_cell_index[a]) + 2 >= r[a];
        float sum = 0.0f;
        for (int n = 0; n < 8; ++n) {
            const std::uint64_t index = m_node_index[n];
            float difference;
            // Each node needs the neighbours on both its sides, and one of them is always the
            // opposite node of this cell. Only the other can fall outside the grid, so each branch
            // tests just one border.
            if (kOffset[n][a] == 0) {
                // The upper neighbour is the cell's node; the lower one lies
                // outside at the grid's first cell.
                const float below = first ? 0.0f : value(index - stride[a]);
                difference = value(index + stride[a]) - below;
            } else {
                const float above = last ? 0.0f : value(index + stride[a]);
                difference = above - value(index - stride[a]);
            }
            sum += m_node_weight[n] * difference;
        }
        // Node values 0, 10, 20, 30 along x, at the middle of cell 1, give differences 20 - 0 and
        // 30 - 10, so the result is -20: twice the slope, with its sign turned.
        g[a] = -sum;
    }
    return Vector3<float>(g[0], g[1], g[2]);
}

template <typename T>
void TrilinearInterpolator::nodeRange(float& low, float& high) const
{
    const T* values = static_cast<const T*>(m_volume->values().pointer());
    T min_value = values[m_node_index[0]];
    T max_value = min_value;
    // Comparing as T keeps large integers apart that would become equal as floats; only the two
    // results are converted.
    for (int n = 1; n < 8; ++n) {
        const T v = values[m_node_index[n]];
        min_value = v < min_value ? v : min_value;
        max_value = v > max_value ? v : max_value;
    }
    low = static_cast<float>(min_value);
    high = static_cast<float>(max_value);
}

#define ORVI_INSTANTIATE(T)                                                    \
    template float TrilinearInterpolator::scalar<T>() const;                   \
    template Vector3<float> TrilinearInterpolator::gradient<T>() const;        \
    template void TrilinearInterpolator::nodeRange<T>(float&, float&) const;
// The templates are defined in this source file, so other files can link only against the types
// instantiated here.
ORVI_INSTANTIATE(char)
ORVI_INSTANTIATE(unsigned char)
ORVI_INSTANTIATE(short)
ORVI_INSTANTIATE(unsigned short)
ORVI_INSTANTIATE(int)
ORVI_INSTANTIATE(unsigned int)
ORVI_INSTANTIATE(float)
ORVI_INSTANTIATE(double)
#undef ORVI_INSTANTIATE

} // namespace orvi
