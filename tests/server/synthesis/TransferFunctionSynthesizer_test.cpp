/*
 * Checks how the synthesizer's name-keyed maps become registered variables and parsed trees, and
 * what copying, assigning, clearing and the two optimize passes leave of them. The setters and
 * optimize passes edit the maps, while the variables and trees follow at the next create, so a
 * test that wants to see an edit parsed calls create before it looks. Variables are nodes shared
 * by the list, the lookup by name and the equation trees, which is why a value stored by name
 * shows up in an evaluated tree. Tests start from a default object or from makeSynthesizer, which
 * clears the defaults first, and then compare name lists in order. Parser messages go to stderr
 * and are captured around the call that builds.
 */
#include "tests/server/synthesis/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace synthtest;

namespace {

// Keeps registration order and repeated names, so comparing the result also checks the order of
// registration and finds a name entered twice.
std::vector<std::string> variableNames(const TransferFunctionSynthesizer& s)
{
    std::vector<std::string> names;
    for (const FuncParser::Function& v : s.variables())
        names.push_back(v->m_name);
    return names;
}

// A std::map yields its keys in ascending text order, so expected lists are written sorted,
// whatever the order of insertion.
template <class Map>
std::vector<std::string> keys(const Map& map)
{
    std::vector<std::string> result;
    for (const auto& entry : map)
        result.push_back(entry.first);
    return result;
}

using Names = std::vector<std::string>;

} // namespace

TEST(TransferFunctionSynthesizer, DefaultState)
{
    const TransferFunctionSynthesizer s;
    // No create is called here: construction alone has registered the axes, the default quantity
    // and the default function name.
    EXPECT_EQ(variableNames(s), (Names{"X", "Y", "Z", "q1", "t1"}));
    EXPECT_EQ(s.synth_function_string(), "t1");
    EXPECT_TRUE(s.volfuncstr_map().empty());
    EXPECT_TRUE(s.func_map().empty());
    // Asserted rather than expected, because the at calls on these maps throw when t1 is absent.
    ASSERT_EQ(keys(s.color_transfunc_map()), Names{"t1"});
    ASSERT_EQ(keys(s.opacity_transfunc_map()), Names{"t1"});
    EXPECT_EQ(s.color_transfunc_map().at("t1").resolution(), 256u);
    EXPECT_EQ(s.opacity_transfunc_map().at("t1").opacityMap().table().size(), 256u);
    EXPECT_EQ(s.color_transfunc_bind_map().at("t1"), "q1");
    EXPECT_EQ(s.opacity_transfunc_bind_map().at("t1"), "q1");
    EXPECT_EQ(s.quantity_map().at("q1"), 0u);
    EXPECT_EQ(s.getMaxOpacity(), 0.0f);
}

// Quantities in name order, then the colour transfer-function names, then
// the equation names; opacity-only names are no variables.
TEST(TransferFunctionSynthesizer, RegistersVariablesInNameOrder)
{
    // t2 is given before t1 and b before a, so a list in the order of the arguments would fail.
    // Twelve quantities make text order differ from numeric order: q10, q11 and q12 come before
    // q2.
    auto s = makeSynthesizer({{"t2", rampFunction(), "b", "a"}, {"t1", rampFunction(), "a", "a"}},
                             {{"b", "q2"}, {"a", "q1"}}, "t1", 12);
    std::map<std::string, orvi::TransferFunction> opacity_only;
    opacity_only.insert_or_assign("t9", rampFunction());
    // Adds t9 beside t1 and t2 on the opacity side only; the colour map, which supplies the
    // variable names, does not get it.
    s->setOpacityTransferFunctionMap(opacity_only);
    s->create();
    EXPECT_EQ(variableNames(*s),
              (Names{"X", "Y", "Z", "q1", "q10", "q11", "q12", "q2", "q3", "q4", "q5", "q6", "q7",
                     "q8", "q9", "t1", "t2", "a", "b"}));
    // NaN is how getValue answers for a name that is not registered; a registered but unset
    // variable would read 0.
    EXPECT_TRUE(std::isnan(s->getValue("t9")));
    EXPECT_EQ(keys(s->func_map()), (Names{"a", "b"}));
}

TEST(TransferFunctionSynthesizer, EquationTextsLoseBlanksAndTabsOnly)
{
    TransferFunctionSynthesizer s;
    s.setVolumeFunctionStringMap({{"e", "q1 +\tq2"}, {"f", "q1\n+ q2"}});
    // A second call adds to the stored texts instead of replacing the map, so e and f are still
    // there for the checks below.
    s.setVolumeFunctionStringMap({{"g", " X "}});
    EXPECT_EQ(s.volfuncstr_map().at("e"), "q1+q2");
    EXPECT_EQ(s.volfuncstr_map().at("f"), "q1\n+q2");
    EXPECT_EQ(s.volfuncstr_map().at("g"), "X");
}

// Equations are parsed before their names are registered, so one cannot
// name another; the synthesis expression can. Rejected texts are reported
// by each build of the synthesizer, not by its copies: the samplers copy a
// request's synthesizer for every job and thread, which would repeat the
// report once per batch of cells.
TEST(TransferFunctionSynthesizer, ParseErrorsAreReportedByBuildsNotCopies)
{
    // The capture has to start before makeSynthesizer, since create runs inside it. Of the three
    // equations a parses; b fails because a is not yet a known name, and c because nothing follows
    // its plus sign, which gives the two messages.
    testing::internal::CaptureStderr();
    auto s = makeSynthesizer({{"t1", rampFunction(), "a", "a"}},
                             {{"a", "q1*2"}, {"b", "a+1"}, {"c", "q1+"}}, "t1+b", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No Operand\nNo Operand\n");

    s->setValue("q1", 3.0f);
    EXPECT_EQ(s->func_map().at("a")->eval(nullptr), 6.0);
    // The unknown operand counts as 0, so the tree gives 0 + 1 = 1 although a itself evaluates to
    // 6 at this point.
    EXPECT_EQ(s->func_map().at("b")->eval(nullptr), 1.0);  // a read as 0

    testing::internal::CaptureStderr();
    const TransferFunctionSynthesizer copy(s.get());
    TransferFunctionSynthesizer assigned;
    assigned = copy;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(keys(assigned.func_map()), (Names{"a", "b", "c"})) << "built all the same";

    testing::internal::CaptureStderr();
    // Nothing was changed since the first build, yet create parses every equation again and so
    // repeats both messages.
    s->create();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No Operand\nNo Operand\n");

    testing::internal::CaptureStderr();
    s->setSynthFunctionString("t1+");
    s->create();
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched for rather than compared whole, because b and c are still in the map and their
    // messages land in the same capture.
    EXPECT_NE(err.find("No Operand in the synthesis expression \"t1+\""), std::string::npos)
        << err;
}

TEST(TransferFunctionSynthesizer, ValuesByName)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1*2+X"}}, "t1", 1);
    s->setValue("X", 2.5f);
    EXPECT_EQ(s->getValue("X"), 2.5f);
    // Storing under an unknown name is ignored and does not register it: the count stays at six,
    // for X, Y, Z, q1, t1 and e.
    s->setValue("nothing", 1.0f);
    EXPECT_TRUE(std::isnan(s->getValue("nothing")));
    EXPECT_EQ(variableNames(*s).size(), 6u);

    // The tree sees a stored quantity without a rebuild; getValue of an
    // equation name reads its variable, not the tree.
    s->setValue("q1", 3.0f);
    // X still holds 2.5 from above, so the tree gives 3 * 2 + 2.5 = 8.5.
    EXPECT_EQ(s->func_map().at("e")->eval(nullptr), 8.5);
    EXPECT_EQ(s->getValue("e"), 0.0f);
    // create makes the variables anew, so values stored before it are lost and have to be set
    // again.
    s->create();
    EXPECT_EQ(s->getValue("X"), 0.0f);
}

// An equation named like a quantity is registered twice: trees bind the
// first node, names reach the second.
TEST(TransferFunctionSynthesizer, NameRegisteredTwice)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "q1", "q1"}}, {{"q1", "X"}, {"e", "q1*2"}},
                             "t1", 1);
    EXPECT_EQ(variableNames(*s), (Names{"X", "Y", "Z", "q1", "t1", "e", "q1"}));
    s->setValue("q1", 5.0f);
    EXPECT_EQ(s->getValue("q1"), 5.0f);
    // The tree reads the quantity's node, still 0, hence 0 * 2 = 0. Had it bound the equation's
    // node, the stored 5 would give 10.
    EXPECT_EQ(s->func_map().at("e")->eval(nullptr), 0.0);
}

TEST(TransferFunctionSynthesizer, SettersInsertOrOverwrite)
{
    TransferFunctionSynthesizer s;
    std::map<std::string, orvi::TransferFunction> only_t2;
    only_t2.insert_or_assign("t2", rampFunction());
    // The default t1 stays beside the new t2, and the opacity map is untouched by the colour
    // setter.
    s.setColorTransferFunctionMap(only_t2);
    EXPECT_EQ(keys(s.color_transfunc_map()), (Names{"t1", "t2"}));
    EXPECT_EQ(keys(s.opacity_transfunc_map()), Names{"t1"});

    // Copies share the tables.
    EXPECT_EQ(s.color_transfunc_map().at("t2").colorMap().table().pointer(),
              only_t2.at("t2").colorMap().table().pointer());

    // Writes both binding maps at once: t1 is overwritten and t3 inserted on the colour and the
    // opacity side. The opacity-only setter below then changes t1 on one side.
    s.setTransfuncQuantityBindMap({{"t1", "e"}, {"t3", "f"}});
    EXPECT_EQ(s.color_transfunc_bind_map().at("t1"), "e");
    EXPECT_EQ(s.opacity_transfunc_bind_map().at("t3"), "f");
    s.setOpacityTransfuncQuantityBindMap({{"t1", "g"}});
    EXPECT_EQ(s.color_transfunc_bind_map().at("t1"), "e");
    EXPECT_EQ(s.opacity_transfunc_bind_map().at("t1"), "g");

    s.setQuantityMap({{"q2", 1}});
    EXPECT_EQ(keys(s.quantity_map()), (Names{"q1", "q2"}));
    // Nothing is re-parsed until create.
    EXPECT_EQ(variableNames(s), (Names{"X", "Y", "Z", "q1", "t1"}));
}

TEST(TransferFunctionSynthesizer, CopiesStartAtZeroWithTheSourcesRange)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1", 2);
    s->setMaxOpacity(0.5f);
    s->setMaxDensity(7.0f);
    s->setSamplingVolumeInverse(0.25f);
    s->variableRange().setValue("t1_var_o", 3.0f);
    // Set in the source to show that copies take over the settings and the range but not the
    // variables' values: theirs start at 0, not 9.
    s->setValue("q1", 9.0f);

    const TransferFunctionSynthesizer by_reference(*s);
    const TransferFunctionSynthesizer by_pointer(s.get());
    for (const TransferFunctionSynthesizer* copy : {&by_reference, &by_pointer}) {
        EXPECT_EQ(copy->getValue("q1"), 0.0f);
        EXPECT_EQ(copy->getMaxOpacity(), 0.5f);
        EXPECT_EQ(copy->getMaxDensity(), 7.0f);
        EXPECT_EQ(copy->getSamplingVolumeInverse(), 0.25f);
        EXPECT_EQ(copy->variableRange().max("t1_var_o"), 3.0f);
        EXPECT_EQ(variableNames(*copy), variableNames(*s));
        EXPECT_EQ(copy->volfuncstr_map(), s->volfuncstr_map());
        // Its own nodes: a value stored in the copy stays there.
        EXPECT_NE(copy->variables()[3].get(), s->variables()[3].get());
    }

    const TransferFunctionSynthesizer* none = nullptr;
    // A null source is accepted and gives the same variables as default construction.
    const TransferFunctionSynthesizer from_null(none);
    EXPECT_EQ(variableNames(from_null), (Names{"X", "Y", "Z", "q1", "t1"}));
}

// Entries only the target holds survive assignment and are registered again.
TEST(TransferFunctionSynthesizer, AssignmentKeepsTargetOnlyEntries)
{
    auto source = makeSynthesizer({{"t2", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t2", 1);
    TransferFunctionSynthesizer target;
    // Maps are merged while the synthesis text is replaced. The source was cleared before it was
    // filled and has no t1, so the t1 found afterwards, with its binding to q1, is the target's
    // default.
    target = *source;
    EXPECT_EQ(keys(target.color_transfunc_map()), (Names{"t1", "t2"}));
    EXPECT_EQ(target.color_transfunc_bind_map().at("t1"), "q1");
    EXPECT_EQ(target.synth_function_string(), "t2");
    EXPECT_EQ(variableNames(target), (Names{"X", "Y", "Z", "q1", "t1", "t2", "e"}));
}

TEST(TransferFunctionSynthesizer, SelfAssignmentKeepsTheRange)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1", 1);
    // Two values are needed to give the range distinct ends, -2 and 5.
    s->variableRange().setValue("t1_var_c", -2.0f);
    s->variableRange().setValue("t1_var_c", 5.0f);
    s->setMaxDensity(3.0f);
    s->setValue("q1", 4.0f);
    TransferFunctionSynthesizer& alias = *s;
    *s = alias;
    EXPECT_EQ(s->variableRange().min("t1_var_c"), -2.0f);
    EXPECT_EQ(s->variableRange().max("t1_var_c"), 5.0f);
    EXPECT_EQ(s->getMaxDensity(), 3.0f);
    // It was rebuilt all the same.
    EXPECT_EQ(s->getValue("q1"), 0.0f);
    EXPECT_EQ(variableNames(*s), (Names{"X", "Y", "Z", "q1", "t1", "e"}));
}

TEST(TransferFunctionSynthesizer, ClearKeepsOnlyTheLastSynthesisTree)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1*0.5", 1);
    s->variableRange().setValue("t1_var_o", 1.0f);
    s->setMaxOpacity(0.75f);
    s->clear();
    EXPECT_TRUE(s->synth_function_string().empty());
    EXPECT_TRUE(s->variables().empty());
    EXPECT_TRUE(s->func_map().empty());
    EXPECT_TRUE(s->color_transfunc_map().empty());
    EXPECT_TRUE(s->opacity_transfunc_bind_map().empty());
    EXPECT_TRUE(s->quantity_map().empty());
    EXPECT_TRUE(s->volfuncstr_map().empty());
    EXPECT_EQ(s->variableRange().max("t1_var_o"), 1.0f);  // the default: no entry
    // This is the check that tells: the recorded 1 was both minimum and maximum, and an absent
    // entry also reads 1 as its maximum, but 0 as its minimum.
    EXPECT_EQ(s->variableRange().min("t1_var_o"), 0.0f);
    EXPECT_EQ(s->getMaxOpacity(), 0.75f);
    EXPECT_TRUE(std::isnan(s->getValue("t1")));

    // Evaluating a cleared synthesizer reads the old tree, whose leaves
    // nothing sets any more.
    OneTetra tetra;
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3(0, 0, 0)), 0.0f);
}

TEST(TransferFunctionSynthesizer, OptimizeMergesEqualEquationsAndDropsUnboundOnes)
{
    // Blanks are dropped when the texts are stored, so a and b are equal, as are c and zz. Each
    // binding moves to the first name with its text: b becomes a, and zz becomes c on the opacity
    // side of t2. After that nothing binds or names b, and it goes along with d and u.
    auto s = makeSynthesizer(
        {{"t1", rampFunction(), "b", "b"}, {"t2", rampFunction(), "a", "zz"}},
        {{"a", "q1*2"}, {"b", "q1 * 2"}, {"c", "q2"}, {"d", "q3"}, {"u", "q1"}, {"zz", "q2"}},
        "t1*t2+zz", 3);
    s->optimize();
    EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "a");
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t1"), "a");
    EXPECT_EQ(s->color_transfunc_bind_map().at("t2"), "a");
    // zz has the text of c, which sorts first.
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t2"), "c");
    // d and u are unbound and unnamed; zz is named by the synthesis.
    EXPECT_EQ(keys(s->volfuncstr_map()), (Names{"a", "c", "zz"}));

    // Silence here shows that the reduced maps still parse, including zz in the synthesis text.
    testing::internal::CaptureStderr();
    s->create();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Storing and reading back works only for a registered name, so this proves that zz survived
    // as a variable.
    s->setValue("zz", 0.25f);
    EXPECT_EQ(s->getValue("zz"), 0.25f);
}

// The synthesis expression names an equation only where the parser would
// bind it: the longest listed name wins, so e1 inside e10 names e10 only.
TEST(TransferFunctionSynthesizer, OptimizeKeepsOnlyEquationsTheSynthesisBinds)
{
    auto s = makeSynthesizer({{"t1", rampFunction(), "a", "a"}},
                             {{"a", "q1"}, {"e1", "q2"}, {"e10", "q3"}}, "t1*e10", 3);
    s->optimize();
    // a is kept because t1 is bound to it, not because of the synthesis text. A plain text search
    // would also have kept e1.
    EXPECT_EQ(keys(s->volfuncstr_map()), (Names{"a", "e10"}));
}

TEST(TransferFunctionSynthesizer, OptimizeEntersBoundNamesThatAreNoEquations)
{
    TransferFunctionSynthesizer s;  // t1 bound to q1, no equation
    s.optimize();
    EXPECT_EQ(s.volfuncstr_map().at("q1"), "");
    testing::internal::CaptureStderr();
    s.create();
    // Colour and opacity both bind q1, but the map holds one entry for it, hence one message. The
    // list below then has q1 twice, first as the quantity and last as the equation.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No Operand\n");
    EXPECT_EQ(variableNames(s), (Names{"X", "Y", "Z", "q1", "t1", "q1"}));
}

TEST(TransferFunctionSynthesizer, Optimize2DropsFunctionsTheSynthesisDoesNotName)
{
    struct Case {
        const char* name;
        const char* synthesis;
        Names functions;
        Names kept;
    };
    // Here a function counts as named wherever its text occurs, unlike the equations in optimize:
    // t10*2 keeps t1 as well, and the equation name _t1_var_c keeps t1 beside t2.
    const Case cases[] = {
        {"only t2", "t2", {"t1", "t2"}, {"t2"}},
        {"t1 is inside t10", "t10*2", {"t1", "t10"}, {"t1", "t10"}},
        {"inside an equation name", "t2+_t1_var_c", {"t1", "t2"}, {"t1", "t2"}},
        {"none", "0.5", {"t1", "t2"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Component> components;
        for (const std::string& name : c.functions)
            components.push_back({name, rampFunction(), "_t1_var_c", "_t1_var_c"});
        auto s = makeSynthesizer(components, {{"_t1_var_c", "q1"}}, c.synthesis, 1);
        testing::internal::CaptureStdout();
        // Erases the entries from the two function maps and the two binding maps without
        // rebuilding, so the variables of removed functions still answer by name until the next
        // create.
        s->optimize2();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(keys(s->color_transfunc_map()), c.kept) << c.name;
        EXPECT_EQ(keys(s->opacity_transfunc_map()), c.kept) << c.name;
        EXPECT_EQ(keys(s->color_transfunc_bind_map()), c.kept) << c.name;
        EXPECT_EQ(keys(s->opacity_transfunc_bind_map()), c.kept) << c.name;
        // Removed names stay registered variables.
        for (const std::string& name : c.functions)
            EXPECT_FALSE(std::isnan(s->getValue(name))) << c.name << " " << name;
    }
}
