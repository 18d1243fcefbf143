// Holds the description of one multi-variable transfer function (named
// transfer functions, volume equations, a synthesis expression and the open
// data set's quantity names) and builds a new synthesizer from it on demand.
#pragma once

#include "lib/object/TransferFunction.h"
#include "server/synthesis/NamedTransferFunction.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FilterInfo;
class ParamInfo;
namespace vexo {
class ParticleTransferClientMessage;
}

/// Used by the main thread only. Names are compared as whole strings; an
/// operation that finds no entry of its name changes nothing.
class TransferFunctionSynthesizerCreator {
public:
    /// A volume equation: the variable it defines and its expression text.
    struct VolumeEquation {
        std::string name;
        std::string equation;
    };

    /// One table transfer function "t1" (256 entries, default tables) driven
    /// by the equations _t1_var_c = q1 and _t1_var_o = q1, synthesis "t1", no
    /// quantities.
    TransferFunctionSynthesizerCreator();
    TransferFunctionSynthesizerCreator(const TransferFunctionSynthesizerCreator&) = delete;
    TransferFunctionSynthesizerCreator&
    operator=(const TransferFunctionSynthesizerCreator&) = delete;
    /// Never deletes a synthesizer.
    ~TransferFunctionSynthesizerCreator();

    /// The quantities q1 .. qN of the index's N value components.
    void setFilterInfo(const FilterInfo& info);
    /// The quantities q1 .. qn mapped to the components 0 .. n - 1; none for n <= 0.
    void initQuantityMap(int n);
    /// Replaces the transfer functions, equations and synthesis expression by
    /// the request's; the quantities stay.
    void setProtocol(const vexo::ParticleTransferClientMessage& request);
    void set_protocol(const vexo::ParticleTransferClientMessage& request);
    /// Replaces the description by the batch parameter file's "TF_" keys:
    /// "TF_RESOLUTION", "TF_SYNTH" and up to five groups "TF_NAME<i>_..." of
    /// table transfer functions "t<i>". A file without any "TF_" key changes
    /// nothing and gives true. Otherwise the description is checked first
    /// and, when it cannot be what the file meant, reported with the key,
    /// left unchanged and false given: "TF_RESOLUTION" or "TF_SYNTH"
    /// missing, a resolution that is not a whole number from 2 to
    /// orvi::TransferFunction::MaxResolution, a group with some but not all
    /// of its eight keys, an expression that does not parse or names
    /// what does not exist (a variable expression anything but X, Y, Z, the
    /// quantities set by setFilterInfo, which must come first, and the
    /// file's transfer functions; the synthesis also the equations "_F<i>_VAR_C"
    /// and "_F<i>_VAR_O"; functions written in full), or a table that
    /// ParamInfo::getColorTable or getOpacityTable refuses (fewer values
    /// than the resolution asks, or a value that holds no number; the
    /// message names the key and, for a loaded file, its line).
    /// `parameters` is read through a copy.
    bool setParamInfo(const ParamInfo& parameters);
    bool set_param_info(const ParamInfo& parameters);
    /// Sets the colour and the opacity range of every entry named `name`.
    void setRange(std::string name, float min, float max);
    void setColorRange(const std::string& name, float min, float max);
    void setOpacityRange(const std::string& name, float min, float max);
    /// Makes every entry named `name` a table entry over `function`, with its
    /// resolution and ranges, driven by _<name>_var_c and _<name>_var_o.
    void setTransferFunction(const std::string& name, const orvi::TransferFunction& function);
    /// Accepts the run's transfer function and changes nothing.
    void setAsisTransferFunction(orvi::TransferFunction function);

    /// A new synthesizer built from the description: the maps, equations,
    /// synthesis text and quantities set on a cleared synthesizer, equal
    /// equations merged (optimize), then built. The caller owns it. An
    /// expression entry whose resolution lies outside [2, 65536] is reported
    /// and yields its bindings only.
    TransferFunctionSynthesizer* create();
    /// Sets the maps, equations and synthesis text of the current lists on
    /// the synthesizer create() returned last, which must still exist.
    void assign();

    const std::vector<NamedTransferFunction>& transferFunctions() const
    {
        return m_transfer_functions;
    }
    const std::vector<VolumeEquation>& volumeEquations() const { return m_volume_equations; }
    const std::string& synthFunctionString() const { return m_synth_function_string; }
    const std::map<std::string, uint64_t>& quantityMap() const { return m_quantity_map; }

private:
    void setMaps(TransferFunctionSynthesizer& synthesizer) const;

    TransferFunctionSynthesizer* m_synthesizer;
    std::string m_synth_function_string;
    std::vector<NamedTransferFunction> m_transfer_functions;
    std::vector<VolumeEquation> m_volume_equations;
    std::map<std::string, uint64_t> m_quantity_map;
};
