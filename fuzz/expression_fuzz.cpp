// Arbitrary bytes as an expression over the variables x, y and z: parsed,
// and the tree built (also for a text with errors) evaluated, printed and
// differentiated, all of which recurse over the tree and must stay within a
// small stack.
#include "server/synthesis/FunctionParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<FuncParser::Function> variables;
    for (const char* name : {"x", "y", "z"}) {
        FuncParser::Function leaf;
        leaf->m_name = name;
        leaf->m_value = 0.5;
        variables.push_back(leaf);
    }
    FuncParser::FunctionParser parser(std::string(reinterpret_cast<const char*>(data), size));
    FuncParser::Function tree;
    parser.express(tree, variables);
    (void)tree->eval(nullptr);
    std::free(tree->str());
    for (const FuncParser::Function& v : variables) {
        (void)tree->deval(*v, nullptr);
        const FuncParser::Function derivative(tree->d(*v));
        (void)derivative->eval(nullptr);
    }
    return 0;
}
