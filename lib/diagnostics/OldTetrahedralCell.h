// The older linear tetrahedral cell: fits, once per bound cell, the linear
// field f = a x + b y + c z + d through its four node values and reads value
// and gradient from it at the current global point. Local coordinates take
// node 0 as origin and serve only for random points and the two transforms.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {
namespace old {

/// Abstract: the gravity point is left to a derived class. All arithmetic is
/// in float; node values are converted to float before the fit.
template <typename T>
class TetrahedralCell : public CellBase<T> {
public:
    /// The volume's node count; a volume whose cells have fewer than four
    /// nodes is reported and refused: every bindCell then fails and the cell
    /// keeps its zeros.
    explicit TetrahedralCell(const UnstructuredVolumeObject* volume);
    ~TetrahedralCell() override;

    /// The table as constructed (zeros); `local` is not read.
    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The table as constructed (zeros); `local` is not read.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// Copies the nodes as the base does, then fits the field through nodes 0
    /// to 3. A flat cell (|det| below 1e-6 times the cube of its extent) gets
    /// the constant field of the mean of those values. The points stay.
    /// False, with the base's report and the fit unchanged, on a failed copy.
    bool bindCell(unsigned int cell, unsigned long component) override;
    /// Stores `global`; computes no local point.
    void setGlobalPoint(const Vector3<float>& global) const override;
    /// Stores `local`; evaluates nothing.
    void setLocalPoint(const Vector3<float>& local) const override;
    /// Direct inverse of transformLocalToGlobal; (0, 0, 0) for a flat cell.
    Vector3<float> transformGlobalToLocal(const Vector3<float>& global) const override;
    /// P0 + u (P1 - P0) + v (P2 - P0) + w (P3 - P0) of `local` itself.
    Vector3<float> transformLocalToGlobal(const Vector3<float>& local) const override;
    /// Three draws folded into the reference cell as orvi::TetrahedralCell
    /// folds them; the point becomes current (local and global).
    const Vector3<float> randomSampling() const override;
    /// |(P3 - P0) . ((P1 - P0) x (P2 - P0))| times 0.166666.
    float volume() const override;
    /// The fitted field at the current global point.
    float scalar() const override;
    /// (a, b, c), the same everywhere in the cell.
    Vector3<float> gradient() const override;

    /// a, b, c, d of the fitted field.
    const float* coefficients() const { return m_coefficients; }

private:
    float m_coefficients[4];
    bool m_refused;
};

#define ORVI_DECLARE(T, Name) extern template class TetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace old
} // namespace orvi
