/*
 * Computes opacity and colour at a sample of a volume cell by joining several transfer functions
 * through one parsed expression. create() turns the maps and texts into variable leaves and trees
 * that read those leaves. An evaluation then writes coordinates and quantities into the leaves,
 * derives each table's input, looks it up, stores the result in the function's own leaf and
 * evaluates the synthesis tree. The nested Evaluation caches the pointers this needs, and changes
 * to maps or trees must invalidate it. The leaves are shared working storage, so evaluations of
 * one synthesizer must not overlap.
 */
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include "server/synthesis/FunctionCore_ops.h"
#include "server/synthesis/FunctionParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace {

// The coordinate variables.
const char* const kX = "X";
const char* const kY = "Y";
const char* const kZ = "Z";

const char* errorText(int code)
{
    // Codes 1 to 4 pick their own text; any other value, 0 included, reads as "Syntax error".
    const int index = code > 0 && code < 5 ? code : 4;
    return FuncParser::FunctionParser::error_type_to_string[index].c_str();
}

/// Parses `text` over `vars` into `tree`; returns the parser's result code.
int parse(const std::string& text, const std::vector<FuncParser::Function>& vars,
          FuncParser::Function& tree)
{
    FuncParser::FunctionParser parser(text);
    return parser.express(tree, vars);
}

/// `text` without blanks, then without tabs.
std::string withoutBlanks(const std::string& text)
{
    // Removing blanks also joins what they separated, so "t 1" becomes "t1". Line breaks stay in
    // the text; the parser skips those itself.
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t')
            result.push_back(c);
    }
    return result;
}

/// Opacity or channel value held to [0, 1]: at most 1, then at least 0; a
/// NaN gives 0.
float unitClamped(float value)
{
    // Written as a negated comparison because a NaN fails `>=` and so lands here, where `value <
    // 0` would let it through. Thus -0.2 and NaN give 0, and 1.3 gives 1.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

/// `value` held to [min, max] as the transfer-function lookup does: the
/// minimum when it lies above the value, else the maximum when it lies
/// below; a NaN passes (the tables give their last entry for it).
float rangeClamped(float value, float min, float max)
{
    if (min > value)
        return min;
    if (max < value)
        return max;
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// The evaluation cache

struct TransferFunctionSynthesizer::Evaluation {
    // Selects how a quantity is read from the cell and also which slots are used: GravityPoint
    // takes table inputs from variables, the other two from equation trees.
    enum class Sample { Interpolated, Averaged, GravityPoint };

    // A tree to evaluate; a leaf (a number or a variable, whose value is its
    // stored one) is read directly.
    struct Expression {
        Expression() = default;
        explicit Expression(FuncParser::FunctionCore* node);
        double value() const { return leaf ? *leaf : node->eval(nullptr); }
        FuncParser::FunctionCore* node = nullptr;
        // Points at the node's own m_value, so it follows later writes to a variable. Null when
        // the tree has to be evaluated.
        const double* leaf = nullptr;
    };
    // A component of the cell's data and the leaf that receives its value at each sample.
    struct QuantitySlot {
        unsigned long component;
        FuncParser::FunctionCore* variable;
    };
    // One transfer function of one side as an evaluation reads it: its
    // table, the range its input is held to, the node giving its input (an
    // equation tree, or a variable), the variable receiving its output and
    // the range entry its input is recorded in.
    template <class Map>
    struct TableSlot {
        // Borrowed from the owner's transfer function, with the range beside it copied; replacing
        // that function makes both out of date, so its setters invalidate.
        const Map* map;
        float min;
        float max;
        Expression input;
        FuncParser::FunctionCore* output;
        VariableRange::Entry range;
    };
    using OpacitySlot = TableSlot<orvi::OpacityMap>;
    using ColorSlot = TableSlot<orvi::ColorMap>;
    struct EquationSlot {
        Expression tree;
        FuncParser::FunctionCore* variable;
    };

    // Tied to one synthesizer by reference. That is why each constructor of the synthesizer makes
    // its own and this type cannot be copied.
    explicit Evaluation(TransferFunctionSynthesizer& owner) : m_owner(owner) {}
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    void invalidate();
    FuncParser::FunctionCore* variableOrScratch(const std::string& name);
    // The variable `name`, entered with value 0 when missing.
    FuncParser::FunctionCore* variableOrNew(const std::string& name, bool& added);
    // The equation tree `name`, entered as the constant 0 when missing.
    FuncParser::FunctionCore* equationOrNew(const std::string& name, bool& added);
    // One slot per transfer function of `functions`, in name order.
    template <class Slot, class Input, class Output>
    void resolveSide(const std::map<std::string, orvi::TransferFunction>& functions,
                     const std::map<std::string, std::string>& bindings, const char* suffix,
                     Input input_of, Output output_of, std::vector<Slot>& slots);
    void resolveInputs();
    void resolveOpacityEquations();
    void resolveColorEquations();
    void resolveVariables();
    template <Sample kind>
    void loadInputs(orvi::CellBase<float>* cell, unsigned long index,
                    const orvi::Vector3<float>& point);
    void evaluateEquations();
    // Resolves what a sample of `kind` reads: the variables for gravity
    // points, else one side's equations (through `resolve_equations` unless
    // `equations_ready`); then the inputs, loaded at the sample, and for
    // gravity points the equations evaluated.
    template <Sample kind>
    void prepareSample(bool equations_ready, void (Evaluation::*resolve_equations)(),
                       orvi::CellBase<float>* cell, unsigned long index,
                       const orvi::Vector3<float>& point);
    template <Sample kind, bool record>
    float opacity(orvi::CellBase<float>* cell, unsigned long index,
                  const orvi::Vector3<float>& point);
    template <Sample kind, bool record>
    orvi::RGBColor color(orvi::CellBase<float>* cell, unsigned long index,
                         const orvi::Vector3<float>& point);
    // Records the input of every transfer function bound to a variable.
    void recordByVariable();
    void minMaxValues(orvi::CellBase<float>* cell, unsigned long index, unsigned long nnodes);
    void minMaxAveragedValues(orvi::CellBase<float>* cell, unsigned long index);

    TransferFunctionSynthesizer& m_owner;
    // Resolved slots, each group valid while its flag is set.
    bool m_inputs_ready = false;
    bool m_opacity_equations_ready = false;
    bool m_color_equations_ready = false;
    // Covers m_equations and both lists whose inputs are variables.
    bool m_variables_ready = false;
    FuncParser::FunctionCore* m_x = nullptr;
    FuncParser::FunctionCore* m_y = nullptr;
    FuncParser::FunctionCore* m_z = nullptr;
    // Resolved together with the inputs, so m_inputs_ready covers it too.
    Expression m_synthesis;
    std::vector<QuantitySlot> m_quantities;
    // Inputs are equation trees (point, averaged and batch evaluations).
    std::vector<OpacitySlot> m_opacity_by_equation;
    std::vector<ColorSlot> m_color_by_equation;
    // Inputs are variables (gravity-point and node evaluations).
    std::vector<EquationSlot> m_equations;
    std::vector<OpacitySlot> m_opacity_by_variable;
    std::vector<ColorSlot> m_color_by_variable;
    // Table results of one colour sample, one per slot, kept between the lookups and the three
    // channel passes so that a sample allocates nothing.
    std::vector<orvi::RGBColor> m_colors;
    // Receives outputs that have no variable; never read by a tree.
    FuncParser::Function m_scratch;
    // The input of a transfer function without a binding: always 0.
    FuncParser::Function m_zero;
};

// The type test is made once, when names are resolved, and a sample then pays only for a pointer
// read where the tree is a single leaf.
TransferFunctionSynthesizer::Evaluation::Expression::Expression(FuncParser::FunctionCore* root)
    : node(root)
{
    // A number or variable leaf evaluates to its stored value.
    if (dynamic_cast<const FuncParser::FunctionCore_opConst*>(root))
        leaf = &root->m_value;
}

// Frees the name copies that addVariant allocates with new[]; the leaves only borrow them through
// m_name.
TransferFunctionSynthesizer::TagCharPtrVec::~TagCharPtrVec()
{
    for (char* name : *this)
        delete[] name;
}

TransferFunctionSynthesizer::TransferFunctionSynthesizer()
    : m_max_opacity(0.0f),
      m_max_density(0.0f),
      m_sampling_volume_inverse(0.0f),
      m_evaluation(std::make_unique<Evaluation>(*this))
{
    // m_evaluation must exist by now, because create() invalidates it.
    setDefaultState();
}

TransferFunctionSynthesizer::TransferFunctionSynthesizer(const TransferFunctionSynthesizer& source)
    : m_max_opacity(0.0f),
      m_max_density(0.0f),
      m_sampling_volume_inverse(0.0f),
      m_evaluation(std::make_unique<Evaluation>(*this))
{
    copy(source);
}

TransferFunctionSynthesizer::TransferFunctionSynthesizer(const TransferFunctionSynthesizer* source)
    : m_max_opacity(0.0f),
      m_max_density(0.0f),
      m_sampling_volume_inverse(0.0f),
      m_evaluation(std::make_unique<Evaluation>(*this))
{
    // A null source gives the same state as the default constructor.
    if (source)
        copy(*source);
    else
        setDefaultState();
}

// Defined here because deleting through the unique_ptr needs the complete Evaluation type.
TransferFunctionSynthesizer::~TransferFunctionSynthesizer() = default;

TransferFunctionSynthesizer&
TransferFunctionSynthesizer::operator=(const TransferFunctionSynthesizer& source)
{
    copy(source);
    return *this;
}

// One component t1, driven on both sides by q1, which is component 0 of the cell data. create()
// comes last, as it builds the leaves and trees from these entries.
void TransferFunctionSynthesizer::setDefaultState()
{
    m_synth_function_string = "t1";
    m_color_transfunc_map.insert_or_assign("t1", orvi::TransferFunction(256));
    m_opacity_transfunc_map.insert_or_assign("t1", orvi::TransferFunction(256));
    m_color_transfunc_bind_map["t1"] = "q1";
    m_opacity_transfunc_bind_map["t1"] = "q1";
    m_quantity_map["q1"] = 0;
    create();
}

// Rebuilds all leaves and trees from the current maps and texts, and empties the recorded range.
// Call it after changing names, equations or the synthesis text; values stored in the old leaves
// are lost.
void TransferFunctionSynthesizer::create()
{
    // The cached slots hold plain pointers to nodes that the next lines may release.
    invalidate();
    m_variables.clear();
    m_variable_map.clear();
    m_func_map.clear();
    m_variable_range.clear();

    addVariant(kX);
    addVariant(kY);
    addVariant(kZ);
    for (const auto& entry : m_quantity_map)
        addVariant(entry.first);
    // Leaves are made from the colour side's names. An opacity function whose name has no leaf
    // sends its output to the scratch node.
    for (const auto& entry : m_color_transfunc_map)
        addVariant(entry.first);
    // Equations are parsed before their own names become variables, so an equation can use
    // coordinates, quantities and transfer functions but not another equation. The synthesis text
    // is parsed last and can name them all.
    initVolumeFunction();
    registVolumeFunction();
    parseSynthesis();
}

// Replaces the tree that the cached m_synthesis points to, hence the invalidation. An error is
// only reported: evaluation continues with the tree the parser returned.
void TransferFunctionSynthesizer::parseSynthesis()
{
    invalidate();
    const int code = parse(m_synth_function_string, m_variables, m_synth_function);
    if (code != 0 && !m_quiet)
        std::fprintf(stderr, "%s in the synthesis expression \"%s\".\n", errorText(code),
                     m_synth_function_string.c_str());
}

// Enters one leaf in two places: m_variables, which the parser searches in order, and
// m_variable_map, through which values are stored. For a repeated name the map keeps the newest
// leaf while the parser finds the oldest, so names need to be distinct.
void TransferFunctionSynthesizer::addVariant(const std::string& name)
{
    invalidate();
    FuncParser::Function node;
    m_variable_map[name] = node;
    // m_name is a bare pointer, so the text needs storage that outlives the argument. The extra
    // byte is for the NUL.
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    m_variable_names.push_back(copy);
    node->m_name = copy;
    m_variables.push_back(node);
}

void TransferFunctionSynthesizer::initVolumeFunction()
{
    invalidate();
    for (const auto& [name, text] : m_volfuncstr_map) {
        FuncParser::Function& tree = m_func_map[name];
        tree = FuncParser::Function();
        // A faulty equation still yields a tree: "q1+" reports "No Operand" and evaluates as q1 +
        // 0.
        const int code = parse(text, m_variables, tree);
        if (code != 0 && !m_quiet)
            std::fprintf(stderr, "%s\n", errorText(code));
    }
}

// Gives each equation a leaf under its own name, which lets the synthesis text refer to it;
// evaluateEquations fills that leaf.
void TransferFunctionSynthesizer::registVolumeFunction()
{
    for (const auto& entry : m_func_map)
        addVariant(entry.first);
}

// Changes the texts only. The trees in m_func_map stay as they were until initVolumeFunction() or
// create() parses again.
void TransferFunctionSynthesizer::setVolumeFunctionStringMap(
    const std::map<std::string, std::string>& source)
{
    for (const auto& [name, text] : source)
        m_volfuncstr_map[name] = withoutBlanks(text);
}

void TransferFunctionSynthesizer::copy(const TransferFunctionSynthesizer& source)
{
    // Taken first: the rebuild below empties this synthesizer's range, which
    // is the source's own when a synthesizer is assigned to itself.
    const VariableRange range = source.m_variable_range;
    const float max_opacity = source.m_max_opacity;
    const float max_density = source.m_max_density;
    const float sampling_volume_inverse = source.m_sampling_volume_inverse;

    if (&source != this) {
        setColorTransferFunctionMap(source.m_color_transfunc_map);
        setOpacityTransferFunctionMap(source.m_opacity_transfunc_map);
        setColorTransfuncQuantityBindMap(source.m_color_transfunc_bind_map);
        setOpacityTransfuncQuantityBindMap(source.m_opacity_transfunc_bind_map);
        setVolumeFunctionStringMap(source.m_volfuncstr_map);
        setQuantityMap(source.m_quantity_map);
        m_synth_function_string = source.m_synth_function_string;
    }
    // The rebuild parses texts the source already holds, so its messages would be repeated with
    // each copy; they are switched off for its duration.
    m_quiet = true;
    // Trees are built anew instead of taken over, which gives the two synthesizers separate
    // leaves: evaluating one does not disturb the values of the other.
    create();
    m_quiet = false;
    m_max_opacity = max_opacity;
    m_max_density = max_density;
    m_sampling_volume_inverse = sampling_volume_inverse;
    m_variable_range = range;
}

// Leaves the synthesis tree and the three scalar members as they are. After new maps and texts are
// set, create() is needed to build leaves and trees again.
void TransferFunctionSynthesizer::clear()
{
    invalidate();
    m_variables.clear();
    m_variable_map.clear();
    m_func_map.clear();
    m_variable_range.clear();
    m_color_transfunc_map.clear();
    m_opacity_transfunc_map.clear();
    m_color_transfunc_bind_map.clear();
    m_opacity_transfunc_bind_map.clear();
    m_volfuncstr_map.clear();
    m_quantity_map.clear();
    m_synth_function_string.clear();
}

void TransferFunctionSynthesizer::mergeVarRange(const TransferFunctionSynthesizer& other)
{
    m_variable_range.merge(other.m_variable_range);
}

// An unknown name is ignored. No invalidation is needed, since the leaf stays the same and only
// its value changes; X, Y, Z and the quantities are overwritten by the next evaluation.
void TransferFunctionSynthesizer::setValue(const std::string& name, float value)
{
    const auto it = m_variable_map.find(name);
    if (it != m_variable_map.end())
        it->second->m_value = static_cast<double>(value);
}

// The pointer is borrowed and null for an unknown name. Do not keep it across create() or clear(),
// which drop the map's hold on the leaf.
const FuncParser::FunctionCore*
TransferFunctionSynthesizer::variableLeaf(const std::string& name) const
{
    const auto it = m_variable_map.find(name);
    return it == m_variable_map.end() ? nullptr : it->second.get();
}

float TransferFunctionSynthesizer::getValue(const std::string& name) const
{
    const auto it = m_variable_map.find(name);
    // NaN marks an unknown name, which a result of 0 could not be told apart from.
    if (it == m_variable_map.end())
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(it->second->eval(nullptr));
}

void TransferFunctionSynthesizer::setTransferFunctionMap(
    const std::map<std::string, orvi::TransferFunction>& map)
{
    setColorTransferFunctionMap(map);
    setOpacityTransferFunctionMap(map);
}

// Merges: names missing from `map` keep their function. The slots hold the table and its range, so
// they must be resolved again. A new name gets its leaf only from create().
void TransferFunctionSynthesizer::setColorTransferFunctionMap(
    const std::map<std::string, orvi::TransferFunction>& map)
{
    invalidate();
    for (const auto& [name, function] : map)
        m_color_transfunc_map.insert_or_assign(name, function);
}

void TransferFunctionSynthesizer::setOpacityTransferFunctionMap(
    const std::map<std::string, orvi::TransferFunction>& map)
{
    invalidate();
    for (const auto& [name, function] : map)
        m_opacity_transfunc_map.insert_or_assign(name, function);
}

void TransferFunctionSynthesizer::setTransfuncQuantityBindMap(
    const std::map<std::string, std::string>& map)
{
    setColorTransfuncQuantityBindMap(map);
    setOpacityTransfuncQuantityBindMap(map);
}

// Each entry leads from a transfer function's name to the name that drives it. Existing bindings
// that `map` does not mention stay.
void TransferFunctionSynthesizer::setColorTransfuncQuantityBindMap(
    const std::map<std::string, std::string>& map)
{
    invalidate();
    for (const auto& [name, variable] : map)
        m_color_transfunc_bind_map[name] = variable;
}

void TransferFunctionSynthesizer::setOpacityTransfuncQuantityBindMap(
    const std::map<std::string, std::string>& map)
{
    invalidate();
    for (const auto& [name, variable] : map)
        m_opacity_transfunc_bind_map[name] = variable;
}

// Component numbers are copied into the quantity slots, hence the invalidation. Until create()
// makes a leaf for a new name, its values go to the scratch node.
void TransferFunctionSynthesizer::setQuantityMap(const std::map<std::string, unsigned long>& map)
{
    invalidate();
    for (const auto& [name, component] : map)
        m_quantity_map[name] = component;
}

// Stores the text only; parseSynthesis() or create() has to run before evaluations use it.
void TransferFunctionSynthesizer::setSynthFunctionString(const std::string& text)
{
    m_synth_function_string = text;
}

// Parses the synthesis text against a private set of leaves, then asks the tree which equation
// leaves it depends on. Working from the current texts, it does not rely on create() having run
// since they changed. For "t1*f1" with equations f1 and f2 it returns f1 alone.
std::vector<std::string> TransferFunctionSynthesizer::equationsNamedBySynthesis() const
{
    // The names in the order the next build registers them.
    std::vector<std::string> names = {kX, kY, kZ};
    for (const auto& entry : m_quantity_map)
        names.push_back(entry.first);
    for (const auto& entry : m_color_transfunc_map)
        names.push_back(entry.first);
    // Equations come last, so one that shares its name with an earlier entry is not reported: the
    // parser picks the first of equal names.
    const std::size_t first_equation = names.size();
    for (const auto& entry : m_volfuncstr_map)
        names.push_back(entry.first);

    // `names` must not change from here on, because the leaves borrow its character pointers.
    std::vector<FuncParser::Function> vars(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        vars[i]->m_name = names[i].c_str();
    FuncParser::Function tree;
    parse(m_synth_function_string, vars, tree);

    std::vector<std::string> named;
    for (std::size_t i = first_equation; i < names.size(); ++i) {
        if (tree->dependsOn(*vars[i]))
            named.push_back(names[i]);
    }
    return named;
}

// Drops equations that nothing needs after merging those with equal text. If f1 and f2 are both
// "q1*2", a function bound to f2 is rebound to f1, and f2 goes unless the synthesis text names it.
// Only texts and bindings change, so create() has to follow before the trees agree with them.
void TransferFunctionSynthesizer::optimize()
{
    invalidate();
    // Every binding moves to the first equation (in name order) whose text
    // equals that of the equation it names.
    const auto rebind = [this](const std::map<std::string, std::string>& bindings) {
        std::map<std::string, std::string> result;
        for (const auto& [function, equation] : bindings) {
            // operator[] adds an entry for a bound name that has no equation, so the search below
            // finds at least that name and no binding is lost.
            const std::string& text = m_volfuncstr_map[equation];
            for (const auto& [name, candidate] : m_volfuncstr_map) {
                if (candidate == text) {
                    result[function] = name;
                    break;
                }
            }
        }
        return result;
    };
    const std::map<std::string, std::string> color_bindings = rebind(m_color_transfunc_bind_map);
    const std::map<std::string, std::string> opacity_bindings =
        rebind(m_opacity_transfunc_bind_map);

    std::set<std::string> kept;
    for (const auto& entry : color_bindings)
        kept.insert(entry.second);
    for (const auto& entry : opacity_bindings)
        kept.insert(entry.second);
    // The synthesis text is not rewritten, so an equation it names must stay even when another has
    // the same text. This has to run while m_volfuncstr_map is still complete.
    for (std::string& name : equationsNamedBySynthesis())
        kept.insert(std::move(name));

    std::map<std::string, std::string> equations;
    for (const auto& [name, text] : m_volfuncstr_map) {
        if (kept.count(name))
            equations[name] = text;
    }

    m_color_transfunc_bind_map = color_bindings;
    m_opacity_transfunc_bind_map = opacity_bindings;
    // Cleared first because the setter merges and would leave the dropped equations in place.
    m_volfuncstr_map.clear();
    setVolumeFunctionStringMap(equations);
}

// Removes the transfer functions whose names do not occur in the printed synthesis tree. It works
// on the parsed tree, not the string, so a new text must have been parsed before.
void TransferFunctionSynthesizer::optimize2()
{
    invalidate();
    char* printed = m_synth_function->str();
    const std::string text(printed);
    std::free(printed);
    std::printf("Synthesis function: %s\n", text.c_str());

    std::vector<std::string> unused;
    for (const auto& entry : m_color_transfunc_map) {
        // A plain substring search that errs towards keeping: with only t10 in use, t1 is found
        // inside it and stays.
        if (text.find(entry.first) == std::string::npos)
            unused.push_back(entry.first);
    }
    // Erased in a second pass, since erasing inside the loop above would invalidate its iterator.
    // The name leaves all four maps, so no binding outlives its function.
    for (const std::string& name : unused) {
        m_color_transfunc_map.erase(name);
        m_opacity_transfunc_map.erase(name);
        m_color_transfunc_bind_map.erase(name);
        m_opacity_transfunc_bind_map.erase(name);
    }
}

void TransferFunctionSynthesizer::invalidate()
{
    m_evaluation->invalidate();
}

// ---------------------------------------------------------------------------
// Resolution of names to slots

void TransferFunctionSynthesizer::Evaluation::invalidate()
{
    // Only the flags drop. The slots keep their old pointers, which must not be read until the
    // matching resolve function has run.
    m_inputs_ready = false;
    m_opacity_equations_ready = false;
    m_color_equations_ready = false;
    m_variables_ready = false;
}

// A missing name gets a node that takes writes without effect, so the sample loops can store
// values without testing for null.
FuncParser::FunctionCore* TransferFunctionSynthesizer::Evaluation::variableOrScratch(const std::string& name)
{
    const auto it = m_owner.m_variable_map.find(name);
    return it != m_owner.m_variable_map.end() ? it->second.get() : m_scratch.get();
}

FuncParser::FunctionCore* TransferFunctionSynthesizer::Evaluation::variableOrNew(const std::string& name,
                                                                     bool& added)
{
    auto it = m_owner.m_variable_map.find(name);
    if (it == m_owner.m_variable_map.end()) {
        // The new leaf is entered in the map only, not in m_variables, so trees parsed from that
        // list cannot refer to it. `added` is only ever raised, which lets a caller collect it
        // over many calls.
        it = m_owner.m_variable_map.emplace(name, FuncParser::Function()).first;
        added = true;
    }
    return it->second.get();
}

void TransferFunctionSynthesizer::Evaluation::resolveInputs()
{
    m_x = variableOrScratch(kX);
    m_y = variableOrScratch(kY);
    m_z = variableOrScratch(kZ);
    m_quantities.clear();
    for (const auto& [name, component] : m_owner.m_quantity_map)
        m_quantities.push_back({component, variableOrScratch(name)});
    // A synthesis text that is just "t1" parses to that leaf itself, and its value is then read
    // directly.
    m_synthesis = Expression(m_owner.m_synth_function.get());
    m_inputs_ready = true;
}

namespace {

// The second parameter is only a type tag that selects the overload; its value is not read and the
// caller passes null.
const orvi::OpacityMap& tableOf(const orvi::TransferFunction& f, const orvi::OpacityMap*)
{
    return f.opacityMap();
}

const orvi::ColorMap& tableOf(const orvi::TransferFunction& f, const orvi::ColorMap*)
{
    return f.colorMap();
}

} // namespace

// Builds one side's slots for either source of inputs: `input_of` turns a bound name into the node
// that drives the table, `output_of` a function's name into the leaf that takes the result.
template <class Slot, class Input, class Output>
void TransferFunctionSynthesizer::Evaluation::resolveSide(
    const std::map<std::string, orvi::TransferFunction>& functions,
    const std::map<std::string, std::string>& bindings, const char* suffix, Input input_of,
    Output output_of, std::vector<Slot>& slots)
{
    slots.clear();
    for (const auto& [name, function] : functions) {
        const auto bound = bindings.find(name);
        // Without a binding the input is 0, which is still held to the table's range: with a range
        // of 2 to 5 the lookup is made at 2.
        FuncParser::FunctionCore* input =
            bound != bindings.end() ? input_of(bound->second) : m_zero.get();
        // The range entry joins name and suffix, as in "t1_var_o" for opacity and "t1_var_c" for
        // colour, so the two sides of one function are recorded apart.
        slots.push_back({&tableOf(function, static_cast<decltype(Slot::map)>(nullptr)),
                         function.minValue(), function.maxValue(), Expression(input),
                         output_of(name), VariableRange::Entry(name + suffix)});
    }
}

FuncParser::FunctionCore* TransferFunctionSynthesizer::Evaluation::equationOrNew(const std::string& name,
                                                                     bool& added)
{
    auto it = m_owner.m_func_map.find(name);
    if (it == m_owner.m_func_map.end()) {
        it = m_owner.m_func_map.emplace(name, FuncParser::Function()).first;
        added = true;
    }
    return it->second.get();
}

void TransferFunctionSynthesizer::Evaluation::resolveOpacityEquations()
{
    // A bound name that is no equation enters func_map as the constant 0.
    bool added = false;
    resolveSide(
        m_owner.m_opacity_transfunc_map, m_owner.m_opacity_transfunc_bind_map, "_var_o",
        [&](const std::string& name) { return equationOrNew(name, added); },
        [this](const std::string& name) { return variableOrScratch(name); },
        m_opacity_by_equation);
    // m_equations lists the whole of m_func_map, so a new entry there makes the variable slots
    // incomplete.
    if (added)
        m_variables_ready = false;
    m_opacity_equations_ready = true;
}

void TransferFunctionSynthesizer::Evaluation::resolveColorEquations()
{
    bool added = false;
    resolveSide(
        m_owner.m_color_transfunc_map, m_owner.m_color_transfunc_bind_map, "_var_c",
        [&](const std::string& name) { return equationOrNew(name, added); },
        [this](const std::string& name) { return variableOrScratch(name); },
        m_color_by_equation);
    if (added)
        m_variables_ready = false;
    // Sized for the larger of the two colour lists, as both kinds of evaluation share the buffer.
    m_colors.assign(std::max(m_colors.size(), m_color_by_equation.size()), orvi::RGBColor());
    m_color_equations_ready = true;
}

void TransferFunctionSynthesizer::Evaluation::resolveVariables()
{
    // Equations and bound names without a variable enter the variable map
    // with the value 0; every addition is made before any output is looked up.
    bool added = false;
    for (const auto& entry : m_owner.m_func_map)
        variableOrNew(entry.first, added);
    for (const auto* bindings : {&m_owner.m_opacity_transfunc_bind_map, &m_owner.m_color_transfunc_bind_map}) {
        for (const auto& entry : *bindings)
            variableOrNew(entry.second, added);
    }

    m_equations.clear();
    // Pairs each equation tree with the leaf of the same name, so that its result can be read as a
    // variable.
    for (const auto& [name, tree] : m_owner.m_func_map)
        m_equations.push_back({Expression(tree.get()), variableOrNew(name, added)});
    const auto variable = [&](const std::string& name) { return variableOrNew(name, added); };
    const auto output = [this](const std::string& name) { return variableOrScratch(name); };
    // The bound names were all entered above, so these lookups add nothing more; `variable` only
    // finds existing leaves here.
    resolveSide(m_owner.m_opacity_transfunc_map, m_owner.m_opacity_transfunc_bind_map, "_var_o", variable, output,
                m_opacity_by_variable);
    resolveSide(m_owner.m_color_transfunc_map, m_owner.m_color_transfunc_bind_map, "_var_c", variable, output,
                m_color_by_variable);
    m_colors.assign(std::max(m_colors.size(), m_color_by_variable.size()), orvi::RGBColor());

    // A name that was missing earlier may have been resolved to the scratch node. Now that it has
    // a leaf, the other groups must look it up again.
    if (added) {
        m_inputs_ready = false;
        m_opacity_equations_ready = false;
        m_color_equations_ready = false;
    }
    m_variables_ready = true;
}

// ---------------------------------------------------------------------------
// Evaluation

template <TransferFunctionSynthesizer::Evaluation::Sample kind>
void TransferFunctionSynthesizer::Evaluation::loadInputs(orvi::CellBase<float>* cell, unsigned long index,
                                             const orvi::Vector3<float>& point)
{
    // `point` reaches the coordinate leaves only; the cell is not moved to it here.
    m_x->m_value = static_cast<double>(point.x());
    m_y->m_value = static_cast<double>(point.y());
    m_z->m_value = static_cast<double>(point.z());
    const unsigned int cell_number = static_cast<unsigned int>(index);
    for (const QuantitySlot& quantity : m_quantities) {
        // Bound once per quantity, because each one reads its own component of the same cell.
        cell->bindCell(cell_number, quantity.component);
        float value;
        if constexpr (kind == Sample::Interpolated)
            value = cell->scalar();
        else if constexpr (kind == Sample::Averaged)
            value = cell->averagedScalar();
        else
            value = cell->localGravityPointValue();
        quantity.variable->m_value = static_cast<double>(value);
    }
}

// Has to run after the inputs are loaded and before a slot with a variable input is read: the
// trees read the fresh leaves and store into the ones those slots use.
void TransferFunctionSynthesizer::Evaluation::evaluateEquations()
{
    for (const EquationSlot& equation : m_equations)
        equation.variable->m_value = equation.tree.value();
}

template <TransferFunctionSynthesizer::Evaluation::Sample kind>
void TransferFunctionSynthesizer::Evaluation::prepareSample(
    bool equations_ready, void (Evaluation::*resolve_equations)(), orvi::CellBase<float>* cell,
    unsigned long index, const orvi::Vector3<float>& point)
{
    constexpr bool by_variable = kind == Sample::GravityPoint;
    if constexpr (by_variable) {
        if (!m_variables_ready)
            resolveVariables();
    } else {
        if (!equations_ready)
            (this->*resolve_equations)();
    }
    // Tested after the step above, since resolveVariables may clear this flag when it adds a leaf.
    if (!m_inputs_ready)
        resolveInputs();

    loadInputs<kind>(cell, index, point);
    if constexpr (by_variable)
        evaluateEquations();
}

template <TransferFunctionSynthesizer::Evaluation::Sample kind, bool record>
float TransferFunctionSynthesizer::Evaluation::opacity(orvi::CellBase<float>* cell, unsigned long index,
                                           const orvi::Vector3<float>& point)
{
    constexpr bool by_variable = kind == Sample::GravityPoint;
    prepareSample<kind>(m_opacity_equations_ready, &Evaluation::resolveOpacityEquations, cell, index, point);
    // Each slot stores its output at once, in name order. An equation that names an earlier
    // transfer function therefore reads that function's opacity from this same sample.
    for (OpacitySlot& slot : by_variable ? m_opacity_by_variable : m_opacity_by_equation) {
        const float v = static_cast<float>(slot.input.value());
        // Recorded before clamping, so the range shows what the input really reached, even beyond
        // the table. An input of 7 with a table range of 0 to 5 is recorded as 7 and looked up at
        // 5.
        if constexpr (record)
            m_owner.m_variable_range.setValue(slot.range, v);
        const float o = slot.map->at(rangeClamped(v, slot.min, slot.max));
        slot.output->m_value = static_cast<double>(o);
    }
    // The sum or product may leave the unit range: with t1 = 0.8 and t2 = 0.7, "t1+t2" gives 1.5
    // and the result is 1.
    return unitClamped(static_cast<float>(m_synthesis.value()));
}

// A leaf holds one number, not a colour, so the tables are looked up once and the synthesis tree
// is then evaluated three times, with the red, green and blue parts in turn in the output leaves.
template <TransferFunctionSynthesizer::Evaluation::Sample kind, bool record>
orvi::RGBColor TransferFunctionSynthesizer::Evaluation::color(orvi::CellBase<float>* cell, unsigned long index,
                                                  const orvi::Vector3<float>& point)
{
    constexpr bool by_variable = kind == Sample::GravityPoint;
    prepareSample<kind>(m_color_equations_ready, &Evaluation::resolveColorEquations, cell, index, point);
    std::vector<ColorSlot>& slots = by_variable ? m_color_by_variable : m_color_by_equation;
    // All inputs are read before an output leaf is written, so an equation that names a transfer
    // function does not pick up a channel of this sample.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ColorSlot& slot = slots[i];
        const float v = static_cast<float>(slot.input.value());
        if constexpr (record)
            m_owner.m_variable_range.setValue(slot.range, v);
        m_colors[i] = slot.map->at(rangeClamped(v, slot.min, slot.max));
    }

    unsigned char channels[3];
    for (int channel = 0; channel < 3; ++channel) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const orvi::RGBColor& c = m_colors[i];
            const unsigned char byte = channel == 0 ? c.r() : channel == 1 ? c.g() : c.b();
            // Brings the byte to the unit scale the synthesis works in: 51 becomes 0.2.
            slots[i].output->m_value = static_cast<double>(static_cast<float>(byte) / 255.0f);
        }
        const float s = unitClamped(static_cast<float>(m_synthesis.value()));
        // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127, while 1
        // gives 255. The clamp has already turned a NaN into 0, so the conversion to int is
        // defined.
        channels[channel] =
            static_cast<unsigned char>(static_cast<int>(static_cast<double>(s) * 255.0));
    }
    return orvi::RGBColor(channels[0], channels[1], channels[2]);
}

// Records both sides from the variable slots without looking up a table. The caller must have
// loaded the inputs and evaluated the equations for the current sample.
void TransferFunctionSynthesizer::Evaluation::recordByVariable()
{
    VariableRange& range = m_owner.m_variable_range;
    for (OpacitySlot& slot : m_opacity_by_variable)
        range.setValue(slot.range, static_cast<float>(slot.input.value()));
    for (ColorSlot& slot : m_color_by_variable)
        range.setValue(slot.range, static_cast<float>(slot.input.value()));
}

// Widens the recorded range by the inputs at each node of one cell, using the node's own position
// and scalars instead of an interpolated sample.
void TransferFunctionSynthesizer::Evaluation::minMaxValues(orvi::CellBase<float>* cell,
                                                           unsigned long index,
                                                           unsigned long nnodes)
{
    if (!m_variables_ready)
        resolveVariables();
    if (!m_inputs_ready)
        resolveInputs();
    // Limited by the cell's own node count, so that a larger `nnodes` cannot index past its
    // vertices and scalars.
    const unsigned long count = std::min<unsigned long>(nnodes, cell->numberOfNodes());
    const unsigned int cell_number = static_cast<unsigned int>(index);
    for (unsigned long node = 0; node < count; ++node) {
        const orvi::Vector3<float>& vertex = cell->vertices()[node];
        m_x->m_value = static_cast<double>(vertex.x());
        m_y->m_value = static_cast<double>(vertex.y());
        m_z->m_value = static_cast<double>(vertex.z());
        for (const QuantitySlot& quantity : m_quantities) {
            // Bound again for each node, because the previous round left the cell at the last
            // quantity's component.
            cell->bindCell(cell_number, quantity.component);
            quantity.variable->m_value = static_cast<double>(cell->scalars()[node]);
        }
        evaluateEquations();
        recordByVariable();
    }
}

// Records one sample per cell: the quantities are cell averages, while X, Y and Z are those of the
// first vertex.
void TransferFunctionSynthesizer::Evaluation::minMaxAveragedValues(orvi::CellBase<float>* cell,
                                                                   unsigned long index)
{
    if (!m_variables_ready)
        resolveVariables();
    if (!m_inputs_ready)
        resolveInputs();
    // A cell without nodes has no first vertex to read, and it records nothing.
    if (cell->numberOfNodes() == 0)
        return;
    loadInputs<Sample::Averaged>(cell, index, cell->vertices()[0]);
    evaluateEquations();
    recordByVariable();
}

// ---------------------------------------------------------------------------
// The evaluations

float TransferFunctionSynthesizer::CalculateOpacity(orvi::CellBase<float>* cell,
                                                    unsigned long index,
                                                    const orvi::Vector3<float>& point)
{
    // Interpolated samples do not record, so m_variable_range stays as it was.
    return m_evaluation->opacity<Evaluation::Sample::Interpolated, false>(cell, index, point);
}

float TransferFunctionSynthesizer::CalculateAveragedOpacity(orvi::CellBase<float>* cell,
                                                            unsigned long index,
                                                            const orvi::Vector3<float>& point)
{
    // Also widens the variable range with the inputs of this sample.
    return m_evaluation->opacity<Evaluation::Sample::Averaged, true>(cell, index, point);
}

float TransferFunctionSynthesizer::CalculateAveragedOpacityBatch(orvi::CellBase<float>* cell,
                                                                 unsigned long index,
                                                                 const orvi::Vector3<float>& point)
{
    // Gives the same opacity as CalculateAveragedOpacity but leaves the variable range alone. It
    // still writes the shared leaves.
    return m_evaluation->opacity<Evaluation::Sample::Averaged, false>(cell, index, point);
}

float TransferFunctionSynthesizer::CalculateGravityPointOpacity(orvi::CellBase<float>* cell,
                                                                unsigned long index,
                                                                const orvi::Vector3<float>& point)
{
    // Table inputs come from variables here, so a binding may name a quantity directly as well as
    // an equation.
    return m_evaluation->opacity<Evaluation::Sample::GravityPoint, true>(cell, index, point);
}

orvi::RGBColor TransferFunctionSynthesizer::CalculateColor(orvi::CellBase<float>* cell,
                                                           unsigned long index,
                                                           const orvi::Vector3<float>& point)
{
    return m_evaluation->color<Evaluation::Sample::Interpolated, false>(cell, index, point);
}

orvi::RGBColor TransferFunctionSynthesizer::CalculateAveragedColor(
    orvi::CellBase<float>* cell, unsigned long index, const orvi::Vector3<float>& point)
{
    // Records the colour side's inputs only; the opacity side is recorded by its own evaluation.
    return m_evaluation->color<Evaluation::Sample::Averaged, true>(cell, index, point);
}

orvi::RGBColor TransferFunctionSynthesizer::CalculateGravityPointColor(
    orvi::CellBase<float>* cell, unsigned long index, const orvi::Vector3<float>& point)
{
    return m_evaluation->color<Evaluation::Sample::GravityPoint, true>(cell, index, point);
}

void TransferFunctionSynthesizer::multivariateMinMaxValues(orvi::CellBase<float>* cell,
                                                           unsigned long index,
                                                           unsigned long nnodes)
{
    m_evaluation->minMaxValues(cell, index, nnodes);
}

// The node count is ignored, as one average stands for the whole cell.
void TransferFunctionSynthesizer::multivariateMinMaxAveragedValues(orvi::CellBase<float>* cell,
                                                                   unsigned long index,
                                                                   unsigned long)
{
    m_evaluation->minMaxAveragedValues(cell, index);
}
