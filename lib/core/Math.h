// Small numeric helpers of the class library.
#pragma once

namespace orvi {
namespace Math {

/// `value` confined to [min, max]. The lower bound is tested first, so with
/// min > max a value at or below min gives min and any larger value max.
template <typename T>
T Clamp(T value, T min, T max)
{
    if (value <= min)
        return min;
    return value < max ? value : max;
}

} // namespace Math
} // namespace orvi
