// A set of particles: vertices with positions, colours and normals, point
// sizes (one for all or one per point), and the colour and opacity histograms
// of the variables the particles were coloured from, one frequency table per
// transfer function, which subclasses fill.
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/object/FrequencyTable.h"
#include "lib/object/GeometryObjectBase.h"

#include <cstddef>
#include <ostream>

namespace orvi {

class PointObject : public GeometryObjectBase {
public:
    /// No points, one size 1.0, empty histograms.
    PointObject();
    /// Array arguments are shared; a colour argument is one colour for all
    /// points; a float size is one size for all points. Histograms are empty.
    PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                const ValueArray<float>& normals, const ValueArray<float>& sizes);
    PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                const ValueArray<float>& normals, float size);
    PointObject(const ValueArray<float>& coords, const RGBColor& color,
                const ValueArray<float>& normals, const ValueArray<float>& sizes);
    PointObject(const ValueArray<float>& coords, const ValueArray<float>& normals,
                const ValueArray<float>& sizes);
    PointObject(const ValueArray<float>& coords, const RGBColor& color,
                const ValueArray<float>& normals, float size);
    PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                const ValueArray<float>& sizes);
    PointObject(const ValueArray<float>& coords, const RGBColor& color,
                const ValueArray<float>& sizes);
    PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                float size);
    PointObject(const ValueArray<float>& coords, const RGBColor& color, float size);
    /// The coordinates with one colour (255, 255, 255) and one size 1.0.
    explicit PointObject(const ValueArray<float>& coords);
    /// Shares other's object part, arrays and sizes; the histograms start
    /// empty (no copy carries them over).
    PointObject(const PointObject& other);

    /// As shallowCopy, nothing for the object itself; the histograms stay.
    PointObject& operator=(const PointObject& other);

    virtual const char* className() const override;
    virtual ~PointObject() override;
    /// Point.
    virtual GeometryType geometryType() const override;

    /// The object as a point object; null, with an error report, when it is
    /// not one. The object must not be null.
    static PointObject* DownCast(ObjectBase* object);
    static const PointObject* DownCast(const ObjectBase* object);

    /// Shares other's object part, arrays and sizes; the histograms stay.
    void shallowCopy(const PointObject& other);
    /// Private copies of other's object part, arrays and sizes; the
    /// histograms stay.
    void deepCopy(const PointObject& other);
    /// Drops coordinates, colours, normals and sizes; boxes, the rest of the
    /// object and the histograms stay.
    void clear();

    /// Shares the given sizes (nothing when it is the object's own array).
    void setSizes(const ValueArray<float>& sizes);
    /// One size for all points, in a private array.
    void setSize(float size);
    size_t nsizes() const { return m_sizes.size(); }
    /// Size `index` (0 when one size serves all points); not checked.
    float size(size_t index) const { return m_sizes[index]; }
    const ValueArray<float>& sizes() const { return m_sizes; }

    const ValueArray<FrequencyTable>& getColorHistogram() const { return m_colorHistogram; }
    const ValueArray<FrequencyTable>& getOpacityHistogram() const { return m_opacityHistogram; }

    /// Appends other's points: coordinates, normals, colours and sizes are
    /// merged into new arrays and the merged box becomes both boxes. An empty
    /// object instead shares other's arrays and takes its boxes. A side whose
    /// colours (sizes) are neither one nor one per point counts as the one
    /// colour (255, 255, 255) (the one size 1.0). The histograms stay.
    void add(const PointObject& other);
    PointObject& operator+=(const PointObject& other);

    /// Number of histogram tables a subclass keeps: one per transfer
    /// function, numbered 1 to NumberOfHistograms.
    static constexpr int NumberOfHistograms = 5;

protected:
    /// The colour (opacity) histogram table of the transfer function numbered
    /// `number`: table number − 1. Null when the number is outside
    /// 1..NumberOfHistograms or the array holds no such table.
    FrequencyTable* colorHistogramTable(int number);
    FrequencyTable* opacityHistogramTable(int number);

private:
    ValueArray<float> m_sizes;

protected:
    /// Subclasses assign and fill these directly.
    ValueArray<FrequencyTable> m_colorHistogram;
    ValueArray<FrequencyTable> m_opacityHistogram;
};

/// "Object type:  point object", the geometry description and the number of
/// sizes on labelled lines, the last without a line end.
std::ostream& operator<<(std::ostream& os, const PointObject& object);

} // namespace orvi
