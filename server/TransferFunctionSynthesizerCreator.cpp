/*
 * Builds the transfer functions, volume equations and synthesis string of a particle request and
 * loads them into a TransferFunctionSynthesizer. The description starts as one default function
 * and can be replaced by a client message or by the TF_ keys of a parameter file; the latter is
 * checked completely before any member changes. Setters then adjust ranges or maps by function
 * name. Nothing reaches a synthesizer until create() makes one or assign() refreshes it, both
 * through setMaps(). The quantity map must be filled by setFilterInfo() before parameters are
 * read, because expressions are checked against it.
 */
#include "server/TransferFunctionSynthesizerCreator.h"

#include "lib/core/Message.h"
#include "lib/core/ValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "server/FilterInfo.h"
#include "server/ParamInfo.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/synthesis/FunctionParser.h"

#include <cctype>
#include <cstdlib>

namespace {

// Serves both as the name of the default function and as the default synthesis string, so an
// untouched creator's result is that one function alone.
const char* const kDefaultName = "t1";

std::string colorVariableOf(const std::string& name)
{
    return "_" + name + "_var_c";
}

std::string opacityVariableOf(const std::string& name)
{
    return "_" + name + "_var_o";
}

// The name of the function group i describes, "t<i>", and the equations
// that drive its colour and its opacity, "_F<i>_VAR_C" and "_F<i>_VAR_O".
std::string functionOf(int group)
{
    return "t" + std::to_string(group);
}

std::string equationOf(int group, char part)
{
    return "_F" + std::to_string(group) + "_VAR_" + part;
}

// The cast matters: std::isalpha is undefined for negative values, which a signed char gives for
// bytes above 127, as in UTF-8 text.
bool isWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isWordPart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The first name of `text` that is neither one of `names` nor a whole
// function name ("t" of tan will not do); empty when there is none. A name
// is a letter or '_' followed by letters, digits and '_'; numbers are
// skipped as the parser reads them, so the "e5" of 1e5 is no name.
std::string unknownName(const std::string& text, const std::vector<std::string>& names)
{
    // Each branch below moves p forward by at least one character, so the scan ends at the
    // terminating zero.
    const char* p = text.c_str();
    while (*p) {
        // Digits are tested before letters. In "1e5*q1" strtod consumes "1e5", '*' is skipped, and
        // "q1" is the only name looked up. In ".5" the point is skipped as an ordinary character
        // and the 5 is read as a number.
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            char* stop = nullptr;
            std::strtod(p, &stop);
            p = stop > p ? stop : p + 1;
        } else if (isWordStart(*p)) {
            // The word is read to its full length before any comparison, so "q12" is not accepted
            // on the strength of "q1".
            const char* end = p;
            while (isWordPart(*end))
                ++end;
            const std::string word(p, end);
            bool known = false;
            for (const std::string& name : names)
                known = known || word == name;
            for (const std::string& name : FuncParser::FunctionParser::math_func_to_string)
                known = known || word == name;
            if (!known)
                return word;
            p = end;
        } else {
            ++p;
        }
    }
    return {};
}

// Checks the expression of parameter `key` against the names it may use:
// every name must be one of `names` (or a function's), and the text must
// parse. False, reported with the key and `lacking`, which says what the
// names are, otherwise.
bool checkExpression(const std::string& key, const std::string& text,
                     const std::vector<std::string>& names, const std::string& lacking)
{
    // An unknown name is reported by itself and the text is not parsed, so each failing expression
    // gives one message.
    const std::string unknown = unknownName(text, names);
    if (!unknown.empty()) {
        ORVI_ERROR("Parameter %s=%s names %s, %s.", key.c_str(), text.c_str(), unknown.c_str(),
                   lacking.c_str());
        return false;
    }
    // The parser gets the allowed names as its variables, in the same order as `names`; only their
    // names are set, since the tree is built here just to learn whether the text parses and is
    // then dropped.
    std::vector<FuncParser::Function> variables(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        variables[i]->m_name = names[i].c_str();
    FuncParser::Function tree;
    const int code = FuncParser::FunctionParser(text).express(tree, variables);
    if (code != 0) {
        // Codes 1 to 4 pick their own message; any other nonzero code, such as -1 or 7, falls back
        // to message 4, which keeps the index within the range used here.
        const int index = code > 0 && code < 5 ? code : 4;
        ORVI_ERROR("Parameter %s=%s: %s.", key.c_str(), text.c_str(),
                   FuncParser::FunctionParser::error_type_to_string[index].c_str());
        return false;
    }
    return true;
}

// "a, b and c" of the names; `none` for no name.
std::string listOf(const std::vector<std::string>& names, const char* none)
{
    if (names.empty())
        return none;
    // With three names the loop adds ", t2" and then " and t3", giving "t1, t2 and t3"; a single
    // name is returned alone.
    std::string list = names[0];
    for (std::size_t i = 1; i < names.size(); ++i)
        list += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return list;
}

} // namespace

// Sets up a usable description without any input: function "t1", whose colour and opacity
// variables "_t1_var_c" and "_t1_var_o" are both driven by the equation "q1". The names in the
// function and in the equations must match, as the bindings passed on by setMaps() refer to
// equations by name.
TransferFunctionSynthesizerCreator::TransferFunctionSynthesizerCreator()
    : m_synthesizer(nullptr), m_synth_function_string(kDefaultName)
{
    NamedTransferFunction t1;
    t1.m_type = NamedTransferFunction::kTables;
    t1.m_name = kDefaultName;
    t1.m_color_variable = colorVariableOf(kDefaultName);
    t1.m_opacity_variable = opacityVariableOf(kDefaultName);
    m_transfer_functions.push_back(t1);
    m_volume_equations.push_back({t1.m_color_variable, "q1"});
    m_volume_equations.push_back({t1.m_opacity_variable, "q1"});
}

TransferFunctionSynthesizerCreator::~TransferFunctionSynthesizerCreator() = default;

// Call this before setParamInfo(): with an empty quantity map, an expression using q1 is refused
// as naming a quantity the data set lacks.
void TransferFunctionSynthesizerCreator::setFilterInfo(const FilterInfo& info)
{
    initQuantityMap(info.numberOfComponents);
}

// Maps one-based names to zero-based component indices: n = 3 gives q1 to 0, q2 to 1 and q3 to 2.
// Earlier entries are dropped first, and n of 0 or less leaves the map empty.
void TransferFunctionSynthesizerCreator::initQuantityMap(int n)
{
    m_quantity_map.clear();
    for (int i = 1; i <= n; ++i)
        m_quantity_map["q" + std::to_string(i)] = static_cast<uint64_t>(i - 1);
}

// Replaces the whole description with the message's, without the checks that set_param_info()
// makes on a parameter file. The quantity map is left as it is.
void TransferFunctionSynthesizerCreator::setProtocol(
    const vexo::ParticleTransferClientMessage& request)
{
    m_transfer_functions.clear();
    m_volume_equations.clear();
    m_synth_function_string = request.synthesis;
    m_transfer_functions = request.transferFunctions;
    for (const auto& equation : request.volumeEquations)
        m_volume_equations.push_back({equation.name, equation.equation});
}

void TransferFunctionSynthesizerCreator::set_protocol(
    const vexo::ParticleTransferClientMessage& request)
{
    setProtocol(request);
}

bool TransferFunctionSynthesizerCreator::setParamInfo(const ParamInfo& parameters)
{
    return set_param_info(parameters);
}

// Returns true when the description was taken over or when no TF_ key is given, and false after
// reporting the faults, in which case the members still hold the previous description. Checks are
// grouped in stages so that one call can report several faults.
bool TransferFunctionSynthesizerCreator::set_param_info(const ParamInfo& parameters)
{
    // Lookups enter missing keys, so they go to a copy.
    ParamInfo p(parameters);

    bool described = false;
    for (const auto& [key, given] : p.states)
        described = described || (given && key.compare(0, 3, "TF_") == 0);
    if (!described)
        return true; // the current transfer function (by default "t1") stays

    // Everything is checked before anything changes: a description that
    // cannot be what the file meant would colour every particle wrongly
    // (a synthesis over a name that does not exist reads "t1" as tan(1)).
    bool usable = true;
    // Both keys are tested even if the first is missing, so each gets its own message.
    for (const char* key : {"TF_RESOLUTION", "TF_SYNTH"}) {
        if (!p.getState(key)) {
            ORVI_ERROR("Parameter %s is missing: the TF_ keys describe transfer functions "
                       "only together with TF_RESOLUTION and TF_SYNTH.",
                       key);
            usable = false;
        }
    }
    // The parameter file's own check bounds the table size; a table
    // transfer function also needs two entries.
    int32_t resolution = 0;
    // An absent key was already reported above, so only a given one is judged here. On success
    // `resolution` holds the length that the tables of every group are read with.
    if (p.getState("TF_RESOLUTION") &&
        (!p.getResolution("TF_RESOLUTION", resolution) ||
         resolution < ExtendedTransferFunction::kMinResolution)) {
        ORVI_ERROR("%sTF_RESOLUTION=%s is not a table resolution from %lld to %lld; the "
                   "parameter file's transfer functions are refused.",
                   p.whereIs("TF_RESOLUTION").c_str(), p.getString("TF_RESOLUTION").c_str(), ExtendedTransferFunction::kMinResolution,
                   ExtendedTransferFunction::kMaxResolution);
        usable = false;
    }
    // A group gives all eight of its keys or none. Its keys are tested, and
    // the missing ones named, ranges first, then expressions, then tables.
    std::vector<int> groups;
    for (int group = 1; group <= ParamInfo::Groups; ++group) {
        const std::string prefix = ParamInfo::groupPrefix(group);
        std::vector<std::string> missing;
        // Three passes over the eight keys, one for each kind, put the missing names in the order
        // in which they are reported.
        for (ParamInfo::Kind kind :
             {ParamInfo::Kind::Decimal, ParamInfo::Kind::Expression, ParamInfo::Kind::Table}) {
            for (int k = 0; k < ParamInfo::GroupKeyCount; ++k) {
                const auto key = static_cast<ParamInfo::GroupKey>(k);
                const std::string name = ParamInfo::groupKey(group, key);
                if (ParamInfo::groupKeyKind(key) == kind && !p.getState(name))
                    missing.push_back(name);
            }
        }
        const std::size_t all = ParamInfo::GroupKeyCount;
        // Only complete groups are collected, and their numbers need not be consecutive: with
        // groups 1 and 3 complete and 2 absent, `groups` is {1, 3}.
        if (missing.empty())
            groups.push_back(group);
        // The size test in the loop condition silences a group with all eight keys missing, which
        // counts as unused. With three missing there are three messages, and the description is
        // refused.
        for (std::size_t i = 0; missing.size() < all && i < missing.size(); ++i)
            ORVI_ERROR("Parameter %s is missing: transfer function t%d needs all eight %s keys.",
                       missing[i].c_str(), group, prefix.c_str());
        usable = usable && (missing.empty() || missing.size() == all);
    }
    // The later checks need a valid resolution and complete groups, so they are not attempted
    // after a fault found so far.
    if (!usable)
        return false;

    // The equations read the coordinates, the data set's quantities and the
    // transfer functions; the synthesis also the equations.
    std::vector<std::string> names = {"X", "Y", "Z"};
    for (const auto& entry : m_quantity_map)
        names.push_back(entry.first);
    const std::size_t quantities = m_quantity_map.size();
    // Completes the error message for an unknown name; three quantities give "it has X, Y, Z and
    // q1 to q3".
    const std::string variables =
        "which the data set lacks: it has X, Y, Z" +
        (quantities == 0   ? std::string(" and no quantity")
         : quantities == 1 ? std::string(" and q1")
                           : " and q1 to q" + std::to_string(quantities));
    std::vector<std::string> functions;
    for (int group : groups)
        functions.push_back(functionOf(group));
    names.insert(names.end(), functions.begin(), functions.end());
    for (int group : groups) {
        for (ParamInfo::GroupKey key : {ParamInfo::VarC, ParamInfo::VarO}) {
            const std::string name = ParamInfo::groupKey(group, key);
            // The call stands left of && so that it runs, and reports, even after an earlier
            // expression has failed; the TF_SYNTH check below is ordered the same way.
            usable = checkExpression(name, p.getString(name), names, variables) && usable;
        }
    }
    for (int group : groups) {
        names.push_back(equationOf(group, 'C'));
        names.push_back(equationOf(group, 'O'));
    }
    usable = checkExpression("TF_SYNTH", p.getString("TF_SYNTH"), names,
                             "which is no transfer function of the file: it defines " +
                                 listOf(functions, "none")) &&
             usable;
    // A table shorter than the resolution would leave its last entries
    // transparent and black, and a value that is no number would read as 0.
    std::vector<orvi::ValueArray<unsigned char>> colors(groups.size());
    std::vector<orvi::ValueArray<float>> opacities(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string fault;
        if (!p.getColorTable(groups[g], resolution, colors[g], fault)) {
            ORVI_ERROR("%s", fault.c_str());
            usable = false;
        }
        if (!p.getOpacityTable(groups[g], resolution, opacities[g], fault)) {
            ORVI_ERROR("%s", fault.c_str());
            usable = false;
        }
    }
    // Last exit before the members change. The tables are already read and checked, so the old
    // description is cleared only when its replacement is ready.
    if (!usable)
        return false;

    m_transfer_functions.clear();
    m_volume_equations.clear();
    m_synth_function_string = p.getString("TF_SYNTH");
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const int group = groups[g];
        NamedTransferFunction f;
        f.m_name = functionOf(group);
        f.m_resolution = resolution;
        // The ranges are read before the maps are built, because each map is constructed over its
        // own minimum and maximum.
        f.m_color_min = p.getFloat(ParamInfo::groupKey(group, ParamInfo::MinC));
        f.m_color_max = p.getFloat(ParamInfo::groupKey(group, ParamInfo::MaxC));
        f.m_opacity_min = p.getFloat(ParamInfo::groupKey(group, ParamInfo::MinO));
        f.m_opacity_max = p.getFloat(ParamInfo::groupKey(group, ParamInfo::MaxO));
        f.setColorMap(orvi::ColorMap(colors[g], f.m_color_min, f.m_color_max));
        f.setOpacityMap(orvi::OpacityMap(opacities[g], f.m_opacity_min, f.m_opacity_max));
        f.m_color_variable = equationOf(group, 'C');
        f.m_opacity_variable = equationOf(group, 'O');
        f.m_type = NamedTransferFunction::kTables;
        m_transfer_functions.push_back(f);
        // Each function adds two equations, stored under the same names it was just bound to: for
        // group 2, "_F2_VAR_C" and "_F2_VAR_O".
        m_volume_equations.push_back(
            {f.m_color_variable, p.getString(ParamInfo::groupKey(group, ParamInfo::VarC))});
        m_volume_equations.push_back(
            {f.m_opacity_variable, p.getString(ParamInfo::groupKey(group, ParamInfo::VarO))});
    }
    return true;
}

void TransferFunctionSynthesizerCreator::setRange(std::string name, float min, float max)
{
    setColorRange(name, min, max);
    setOpacityRange(name, min, max);
}

// Changes each function of that name and does nothing when there is none. Only the stored range
// changes here; a synthesizer sees it after the next create() or assign().
void TransferFunctionSynthesizerCreator::setColorRange(const std::string& name, float min,
                                                       float max)
{
    for (NamedTransferFunction& f : m_transfer_functions) {
        if (f.m_name == name) {
            f.m_color_min = min;
            f.m_color_max = max;
        }
    }
}

void TransferFunctionSynthesizerCreator::setOpacityRange(const std::string& name, float min,
                                                         float max)
{
    for (NamedTransferFunction& f : m_transfer_functions) {
        if (f.m_name == name) {
            f.m_opacity_min = min;
            f.m_opacity_max = max;
        }
    }
}

// Replaces the maps of each function called `name`, and does nothing for an unknown name. The
// variable names follow the constructor's pattern, so a replaced "t1" is still driven by the
// default equations; the equations themselves are not touched.
void TransferFunctionSynthesizerCreator::setTransferFunction(const std::string& name,
                                                             const orvi::TransferFunction& function)
{
    for (NamedTransferFunction& f : m_transfer_functions) {
        if (f.m_name != name)
            continue;
        // The maps, resolution and ranges of `function`; no expressions.
        static_cast<ExtendedTransferFunction&>(f) = ExtendedTransferFunction(function);
        f.m_type = NamedTransferFunction::kTables;
        f.m_color_variable = colorVariableOf(name);
        f.m_opacity_variable = opacityVariableOf(name);
    }
}

void TransferFunctionSynthesizerCreator::setAsisTransferFunction(orvi::TransferFunction) {}

// Translates the description into maps keyed by name and hands them to `synthesizer`. Colour and
// opacity get separate functions because the two may cover different ranges. When a name occurs
// twice, the later entry replaces the earlier one in each map it is entered in.
void TransferFunctionSynthesizerCreator::setMaps(TransferFunctionSynthesizer& synthesizer) const
{
    std::map<std::string, orvi::TransferFunction> color_functions;
    std::map<std::string, orvi::TransferFunction> opacity_functions;
    std::map<std::string, std::string> color_bindings;
    std::map<std::string, std::string> opacity_bindings;
    std::map<std::string, std::string> equations;

    for (const NamedTransferFunction& f : m_transfer_functions) {
        const std::string& n = f.m_name;
        if (f.m_type == NamedTransferFunction::kExpressions) {
            // Checked before the count is widened to 64 bits.
            if (ExtendedTransferFunction::checkResolution(f.m_resolution, n)) {
                const unsigned long count =
                    static_cast<unsigned long>(static_cast<long>(f.m_resolution));
                const ExtendedTransferFunction color(f.m_red_expression, f.m_green_expression,
                                                     f.m_blue_expression, f.m_alpha_expression,
                                                     count, f.m_color_min, f.m_color_max);
                const ExtendedTransferFunction opacity(f.m_red_expression, f.m_green_expression,
                                                       f.m_blue_expression, f.m_alpha_expression,
                                                       count, f.m_opacity_min, f.m_opacity_max);
                // The map holds plain orvi::TransferFunction values, so the cast copies only the
                // base part and leaves out what ExtendedTransferFunction adds.
                color_functions.insert_or_assign(n,
                                                 static_cast<const orvi::TransferFunction&>(color));
                opacity_functions.insert_or_assign(
                    n, static_cast<const orvi::TransferFunction&>(opacity));
            }
        } else if (f.m_type == NamedTransferFunction::kTables) {
            // The ranges are set on two copies, which leaves the stored function unchanged and
            // lets setMaps() be const and be repeated.
            orvi::TransferFunction color(static_cast<const orvi::TransferFunction&>(f));
            orvi::TransferFunction opacity(static_cast<const orvi::TransferFunction&>(f));
            color.setRange(f.m_color_min, f.m_color_max);
            opacity.setRange(f.m_opacity_min, f.m_opacity_max);
            color_functions.insert_or_assign(n, color);
            opacity_functions.insert_or_assign(n, opacity);
        }
        // Bindings are entered whatever the type, and even when an expression function failed the
        // resolution check and was left out of the function maps.
        color_bindings[n] = f.m_color_variable;
        opacity_bindings[n] = f.m_opacity_variable;
    }
    for (const VolumeEquation& equation : m_volume_equations)
        equations[equation.name] = equation.equation;

    synthesizer.setColorTransferFunctionMap(color_functions);
    synthesizer.setOpacityTransferFunctionMap(opacity_functions);
    synthesizer.setColorTransfuncQuantityBindMap(color_bindings);
    synthesizer.setOpacityTransfuncQuantityBindMap(opacity_bindings);
    synthesizer.setVolumeFunctionStringMap(equations);
    synthesizer.setSynthFunctionString(m_synth_function_string);
}

// Makes a new synthesizer on each call and remembers it for assign(), which then works on the
// latest one. The destructor here does not delete it, so the object lives on with whoever received
// the pointer.
TransferFunctionSynthesizer* TransferFunctionSynthesizerCreator::create()
{
    m_synthesizer = new TransferFunctionSynthesizer();
    m_synthesizer->clear();
    // The description and the quantity map go in after clear() and before optimize() and create(),
    // so those two work on the complete set.
    setMaps(*m_synthesizer);
    m_synthesizer->setQuantityMap(m_quantity_map);
    m_synthesizer->optimize();
    m_synthesizer->create();
    return m_synthesizer;
}

// Passes the current description to the synthesizer of the last create(), for example after
// setRange(). That call must have come first, as the pointer is null until then, and the object
// must still exist. The quantity map is not sent again, and optimize() and create() are not
// repeated.
void TransferFunctionSynthesizerCreator::assign()
{
    setMaps(*m_synthesizer);
}
