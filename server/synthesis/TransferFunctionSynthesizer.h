// The multi-variable transfer function of the particle server: named
// transfer functions, the volume equations whose values index their tables,
// the quantities and coordinates the equations read, and one synthesis
// expression that combines the transfer functions into a particle's opacity
// and colour, with the recorded value range of every driving variable.
#pragma once

#include "lib/cell/CellBase.h"
#include "lib/core/RGBColor.h"
#include "lib/core/Vector3.h"
#include "lib/object/TransferFunction.h"
#include "server/synthesis/VariableRange.h"
#include "server/synthesis/Function.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/// Every expression is parsed over one list of variable leaves, so storing
/// a value into a leaf reaches every tree that names it. Setters never
/// re-parse: create() (or a copy) must follow the last change before the
/// synthesizer is evaluated. The first evaluation after a change resolves
/// names to leaves and tables, so the point evaluations (CalculateOpacity,
/// CalculateColor, the averaged batch opacity) make no name lookup and no
/// allocation; the recording ones find each range entry once and then widen
/// it in place. The results are those of walking the maps in name order on
/// every call. Used by one thread at a time; parallel work evaluates
/// per-thread copies.
class TransferFunctionSynthesizer {
public:
    /// Owned NUL-terminated names that variable leaves point to.
    class TagCharPtrVec : public std::vector<char*> {
    public:
        TagCharPtrVec() = default;
        TagCharPtrVec(const TagCharPtrVec&) = delete;
        TagCharPtrVec& operator=(const TagCharPtrVec&) = delete;
        /// Releases every non-null element as a character array.
        ~TagCharPtrVec();
    };

    /// The default state: transfer function "t1" (256 entries) in both maps,
    /// bound to "q1" on both sides, quantity q1 = component 0, synthesis "t1";
    /// then create().
    TransferFunctionSynthesizer();
    /// Empty, then copy(source).
    TransferFunctionSynthesizer(const TransferFunctionSynthesizer& source);
    /// Empty, then copy(*source); the default state for a null pointer.
    explicit TransferFunctionSynthesizer(const TransferFunctionSynthesizer* source);
    virtual ~TransferFunctionSynthesizer();

    /// copy(source); a synthesizer assigned to itself is rebuilt and keeps
    /// its range and sampling values.
    TransferFunctionSynthesizer& operator=(const TransferFunctionSynthesizer& source);

    /// Rebuilds the variable list (X, Y, Z, the quantities, the colour
    /// transfer-function names, the equation names) and every parsed tree;
    /// empties the recorded range. Equations that do not parse are reported
    /// with the parser's error text on standard error, the synthesis
    /// expression with its text as well (not when a copy rebuilds); both
    /// keep the tree the parser built.
    void create();
    /// Registers one variable leaf of value 0 under `name`.
    void addVariant(const std::string& name);
    /// Parses every equation text into func_map().
    void initVolumeFunction();
    /// Registers every equation name of func_map() as a variable.
    void registVolumeFunction();
    /// Stores each equation text with every blank and tab removed.
    void setVolumeFunctionStringMap(const std::map<std::string, std::string>& source);
    /// Takes over the source's maps, texts, sampling values and range
    /// (entries only this synthesizer holds stay), then rebuilds without
    /// reporting: the source's own build reported what does not parse, so
    /// that the copies of a request (one per job and thread) do not repeat
    /// it.
    void copy(const TransferFunctionSynthesizer& source);
    /// Empties every map, the variable list, the synthesis text and the
    /// range; keeps the last synthesis tree and the sampling values.
    void clear();

    const std::map<std::string, orvi::TransferFunction>& color_transfunc_map() const
    {
        return m_color_transfunc_map;
    }
    const std::map<std::string, orvi::TransferFunction>& opacity_transfunc_map() const
    {
        return m_opacity_transfunc_map;
    }
    const std::map<std::string, std::string>& color_transfunc_bind_map() const
    {
        return m_color_transfunc_bind_map;
    }
    const std::map<std::string, std::string>& opacity_transfunc_bind_map() const
    {
        return m_opacity_transfunc_bind_map;
    }
    const std::map<std::string, std::string>& volfuncstr_map() const { return m_volfuncstr_map; }
    const std::map<std::string, unsigned long>& quantity_map() const { return m_quantity_map; }
    const std::map<std::string, FuncParser::Function>& func_map() const { return m_func_map; }
    const std::string& synth_function_string() const { return m_synth_function_string; }
    /// The registered variable leaves in registration order.
    const std::vector<FuncParser::Function>& variables() const { return m_variables; }

    void setMaxOpacity(float value) { m_max_opacity = value; }
    void setMaxDensity(float value) { m_max_density = value; }
    void setSamplingVolumeInverse(float value) { m_sampling_volume_inverse = value; }
    float getMaxOpacity() const { return m_max_opacity; }
    float getMaxDensity() const { return m_max_density; }
    float getSamplingVolumeInverse() const { return m_sampling_volume_inverse; }

    VariableRange& variableRange() { return m_variable_range; }
    const VariableRange& variableRange() const { return m_variable_range; }
    /// Widens this range by the other synthesizer's.
    void mergeVarRange(const TransferFunctionSynthesizer& other);

    /// Stores `value` into the variable `name`; nothing for an unknown name.
    void setValue(const std::string& name, float value);
    /// The value last stored into the variable `name` (no expression is
    /// evaluated); a quiet NaN for an unknown name.
    float getValue(const std::string& name) const;
    /// The leaf of the variable `name`, whose value getValue reads; null for
    /// an unknown name. Valid until the next create(), clear() or copy.
    const FuncParser::FunctionCore* variableLeaf(const std::string& name) const;

    /// Insert or overwrite each entry; entries the argument lacks stay.
    /// The two-sided setters fill the colour side, then the opacity side.
    void setTransferFunctionMap(const std::map<std::string, orvi::TransferFunction>& map);
    void setColorTransferFunctionMap(const std::map<std::string, orvi::TransferFunction>& map);
    void setOpacityTransferFunctionMap(const std::map<std::string, orvi::TransferFunction>& map);
    void setTransfuncQuantityBindMap(const std::map<std::string, std::string>& map);
    void setColorTransfuncQuantityBindMap(const std::map<std::string, std::string>& map);
    void setOpacityTransfuncQuantityBindMap(const std::map<std::string, std::string>& map);
    void setQuantityMap(const std::map<std::string, unsigned long>& map);
    void setSynthFunctionString(const std::string& text);

    /// Binds every transfer function to the first equation (in name order)
    /// with the same text and drops the equations that neither a binding
    /// nor the synthesis expression names. create() must follow.
    void optimize();
    /// Prints the parsed synthesis expression on standard output and removes
    /// every transfer function whose name is not a substring of that text.
    void optimize2();

    /// Opacity in [0, 1] at `point` of cell `index`: X, Y, Z from the point,
    /// every quantity interpolated at the cell's current local point (binding
    /// the cell to each quantity's component in name order), each opacity
    /// table looked up at its equation's value held to the transfer function's
    /// range, then the synthesis expression; a NaN gives 0. Records nothing.
    float CalculateOpacity(orvi::CellBase<float>* cell, unsigned long index,
                           const orvi::Vector3<float>& point);
    /// As CalculateOpacity with the cell's averaged values; records every
    /// opacity variable under its transfer function's name + "_var_o".
    float CalculateAveragedOpacity(orvi::CellBase<float>* cell, unsigned long index,
                                   const orvi::Vector3<float>& point);
    /// As CalculateOpacity with the cell's averaged values.
    float CalculateAveragedOpacityBatch(orvi::CellBase<float>* cell, unsigned long index,
                                        const orvi::Vector3<float>& point);
    /// As CalculateAveragedOpacity with the values at the cell's gravity
    /// point, every equation evaluated into its variable first.
    float CalculateGravityPointOpacity(orvi::CellBase<float>* cell, unsigned long index,
                                       const orvi::Vector3<float>& point);
    /// Colour at `point`: the synthesis expression evaluated once per channel
    /// with each colour transfer function standing for that channel of its
    /// table (divided by 255) at its equation's value; each channel is the
    /// value held to [0, 1] times 255, truncated (a NaN gives 0).
    orvi::RGBColor CalculateColor(orvi::CellBase<float>* cell, unsigned long index,
                                  const orvi::Vector3<float>& point);
    /// As CalculateColor with averaged values; records every colour variable
    /// under its transfer function's name + "_var_c".
    orvi::RGBColor CalculateAveragedColor(orvi::CellBase<float>* cell, unsigned long index,
                                          const orvi::Vector3<float>& point);
    /// As CalculateAveragedColor with the values at the gravity point, every
    /// equation evaluated into its variable first.
    orvi::RGBColor CalculateGravityPointColor(orvi::CellBase<float>* cell, unsigned long index,
                                              const orvi::Vector3<float>& point);
    /// For each of the first `nnodes` nodes of the bound cell (at most its
    /// node count): the node's coordinates and values into the variables,
    /// every equation into its variable, and every opacity and colour
    /// variable recorded.
    void multivariateMinMaxValues(orvi::CellBase<float>* cell, unsigned long index,
                                  unsigned long nnodes);
    /// The same once, with node 0's coordinates and the averaged values;
    /// the count is not read.
    void multivariateMinMaxAveragedValues(orvi::CellBase<float>* cell, unsigned long index,
                                          unsigned long nnodes);

private:
    // The evaluation cache: names resolved to leaves and tables, rebuilt on
    // first use after a change; a copy starts with an empty one.
    struct Evaluation;

    void setDefaultState();
    void parseSynthesis();
    // Forgets every resolved name; the next evaluation resolves again.
    void invalidate();
    // Names of the equations that the synthesis text names once parsed over
    // the variables the next create() registers.
    std::vector<std::string> equationsNamedBySynthesis() const;

    std::vector<FuncParser::Function> m_variables;
    std::map<std::string, FuncParser::Function> m_variable_map;
    std::map<std::string, FuncParser::Function> m_func_map;
    std::map<std::string, orvi::TransferFunction> m_color_transfunc_map;
    std::map<std::string, orvi::TransferFunction> m_opacity_transfunc_map;
    std::map<std::string, std::string> m_color_transfunc_bind_map;
    std::map<std::string, std::string> m_opacity_transfunc_bind_map;
    std::map<std::string, std::string> m_volfuncstr_map;
    std::map<std::string, unsigned long> m_quantity_map;
    TagCharPtrVec m_variable_names;
    std::string m_synth_function_string;
    FuncParser::Function m_synth_function;
    float m_max_opacity;
    float m_max_density;
    float m_sampling_volume_inverse;
    VariableRange m_variable_range;
    std::unique_ptr<Evaluation> m_evaluation;
    // True while copy() rebuilds: parse faults are not reported again.
    bool m_quiet = false;
};
