// A colour map and an opacity map of one resolution over one value range:
// the mapping of a scalar to a colour and an opacity.
#pragma once

#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"

#include <cstddef>
#include <string>

namespace orvi {

class VolumeObjectBase;

/// A copy shares both tables until either side rebuilds them. Range and point
/// changes reach the tables only at the next create.
class TransferFunction {
public:
    /// The largest table resolution that any reader in the system accepts
    /// (transfer-function files, the batch parameter file, expression
    /// tables): beyond it a count alone could ask for gigabytes of tables.
    static constexpr size_t MaxResolution = 65536;

    /// Both maps of `resolution` entries, no range, no points, with the
    /// default tables (blue-to-red hue ramp, 0-to-1 opacity ramp).
    explicit TransferFunction(size_t resolution);
    /// The colour map copied; an opacity map of its resolution without a table.
    explicit TransferFunction(const ColorMap& color_map);
    /// The opacity map copied; a colour map of its resolution without a table.
    explicit TransferFunction(const OpacityMap& opacity_map);
    TransferFunction(const ColorMap& color_map, const OpacityMap& opacity_map);
    TransferFunction(const TransferFunction& other);

    virtual const char* className() const;
    virtual ~TransferFunction();

    /// Assigns the colour map, then the opacity map (tables shared).
    TransferFunction& operator=(const TransferFunction& other);

    void setColorMap(const ColorMap& color_map);
    void setOpacityMap(const OpacityMap& opacity_map);

    /// Sets the range of both maps; the tables are not rebuilt.
    void setRange(float min, float max);
    /// The same with the volume's stored range (unset: 0 and 0, no range),
    /// narrowed to float with ends beyond the float range held at
    /// -FLT_MAX and FLT_MAX. Nothing for a null volume.
    void setRange(const VolumeObjectBase* volume);
    /// Moves every control point of both maps from the old range into
    /// [min, max] when both maps have a range, then sets both ranges. The
    /// tables are not rebuilt.
    void adjustRange(float min, float max);
    /// The same with the volume's range narrowed as by setRange. A volume
    /// without a range leaves both maps without one and moves no point.
    /// Nothing for a null volume.
    void adjustRange(const VolumeObjectBase* volume);

    /// True when both maps have a range.
    bool hasRange() const;
    /// The colour map's range ends.
    float minValue() const { return m_color_map.minValue(); }
    float maxValue() const { return m_color_map.maxValue(); }
    const ColorMap& colorMap() const { return m_color_map; }
    const OpacityMap& opacityMap() const { return m_opacity_map; }
    /// The opacity map's resolution.
    size_t resolution() const { return m_opacity_map.resolution(); }

    /// Gives the opacity map, then the colour map, `resolution` entries and
    /// rebuilds its table from its own points and range.
    void create(size_t resolution);

    /// Loads a transfer-function file. False, with the reader's reports and
    /// the transfer function unchanged, when the file cannot be read.
    /// Transfer-function files are ORVIML documents, so this is defined in
    /// the ORVIML layer (lib/orviml/TransferFunctionFileReader.cpp).
    bool read(const std::string& filename);

private:
    ColorMap m_color_map;
    OpacityMap m_opacity_map;
};

} // namespace orvi
