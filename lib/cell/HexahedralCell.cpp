/*
 * Supplies the trilinear shape functions of an eight-node cell over the unit cube and leaves
 * sampling, volume and evaluation to CellBase. Nodes 0 to 3 lie on the face w = 1 and nodes 4 to 7
 * on w = 0, each face running (0,0), (1,0), (1,1), (0,1) in u and v. Both tables must keep this
 * order, since CellBase pairs entry i with bound node i.
 */
#include "lib/cell/HexahedralCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"


namespace orvi {

template <typename T>
HexahedralCell<T>::HexahedralCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    // A mismatch is only reported; the cell keeps its eight nodes.
    this->checkCellType(VolumeObjectBase::Hexahedra, "orvi::HexahedralCell");
    // The base constructor cannot call these pure virtual functions, so the tables are first
    // filled here to match the initial local point.
    HexahedralCell::interpolationFunctions(this->m_local_point);
    HexahedralCell::differentialFunctions(this->m_local_point);
}

template <typename T>
HexahedralCell<T>::~HexahedralCell() = default;

template <typename T>
const char* HexahedralCell<T>::className() const
{
    return "orvi::HexahedralCell";
}

template <typename T>
const float* HexahedralCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    const float iu = 1.0f - u, iv = 1.0f - v, iw = 1.0f - w;
    float* n = this->m_interpolation_functions;
    // Each weight is 1 at its own node and 0 at the others: (1, 0, 1) gives n[1] = 1. Together
    // they sum to 1.
    n[0] = iu * iv * w;
    n[1] = u * iv * w;
    n[2] = u * v * w;
    n[3] = iu * v * w;
    n[4] = iu * iv * iw;
    n[5] = u * iv * iw;
    n[6] = u * v * iw;
    n[7] = iu * v * iw;
    return n;
}

template <typename T>
const float* HexahedralCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    const float iu = 1.0f - u, iv = 1.0f - v, iw = 1.0f - w;
    float* du = this->m_differential_functions;
    float* dv = du + 8;
    float* dw = dv + 8;

    // Each derivative block sums to zero, so equal node values give no gradient. At the centre
    // every entry is 0.25 or -0.25.
    du[0] = -(iv * w);
    du[1] = iv * w;
    du[2] = v * w;
    du[3] = -(v * w);
    du[4] = -(iv * iw);
    du[5] = iv * iw;
    du[6] = v * iw;
    du[7] = -(v * iw);

    dv[0] = -(iu * w);
    dv[1] = -(u * w);
    dv[2] = u * w;
    dv[3] = iu * w;
    dv[4] = -(iu * iw);
    dv[5] = -(u * iw);
    dv[6] = u * iw;
    dv[7] = iu * iw;

    dw[0] = iu * iv;
    dw[1] = u * iv;
    dw[2] = u * v;
    dw[3] = iu * v;
    dw[4] = -(iu * iv);
    dw[5] = -(u * iv);
    dw[6] = -(u * v);
    dw[7] = -(iu * v);
    return du;
}

template <typename T>
void HexahedralCell<T>::setLocalGravityPoint() const
{
    this->setLocalPoint(Vector3<float>(0.5f, 0.5f, 0.5f));
}

template <typename T>
const Vector3<float> HexahedralCell<T>::randomSampling() const
{
    return this->sampleUnitCube();
}

template <typename T>
float HexahedralCell<T>::volume() const
{
    // Exact up to rounding for a parallelepiped, whose Jacobian is constant; an approximation for
    // other shapes.
    return this->unitCubeVolume();
}

#define ORVI_INSTANTIATE(T, Name) template class HexahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
