#!/usr/bin/python3
"""Random expressions with their values for ExpressionCases_test.cpp.

Builds random expression trees (fixed seed) over the variables x, y and z,
prints each as a text of the expression language (parentheses only where
the grammar needs them, random blanks, function names often shortened to a
prefix), and evaluates the tree here with Python's float arithmetic and its
math module, which call the C math library in double precision. The tree
is evaluated the way the parser builds it: a - b as a + (-1 * b), -a as
-1 * a, ^ as pow(), and a variable divided by itself as exactly 1. Cases
that raise (domain errors, division by zero, overflow) or give a value
that is not finite are drawn again. Each row also holds the tree's own
text form: sums in parentheses, divisors in parentheses, pow(L, R),
numbers with "%g".

Run with /usr/bin/python3 and paste the output into the table.
"""
import math
import random

rng = random.Random(20240611)

VARIABLES = ("x", "y", "z")
FUNCTIONS = {
    "sin": math.sin, "cos": math.cos, "tan": math.tan,
    "sqrt": math.sqrt, "log": math.log, "exp": math.exp,
}
# Every prefix of a name selects the first function in sin, cos, tan, sqrt,
# log, exp that it begins; these are the prefixes that select each one.
PREFIXES = {
    "sin": ("s", "si", "sin"), "cos": ("c", "co", "cos"), "tan": ("t", "ta", "tan"),
    "sqrt": ("sq", "sqr", "sqrt"), "log": ("l", "lo", "log"), "exp": ("e", "ex", "exp"),
}
NUMBER_TEXTS = ("0", "1", "2", "3", "7", "10", "0.5", "2.25", "3.14159", "1e-3",
                "1.5e+2", "6.02e1", "0x10", "0x1.8p1", "12.5E-1")

# Precedence of a node's text: 1 sum, 2 product, 3 power, 4 primary.
LEVEL = {"add": 1, "sub": 1, "mul": 2, "div": 2, "pow": 3,
         "num": 4, "var": 4, "neg": 4, "fn": 4}


def number_value(text):
    return float.fromhex(text) if text.startswith("0x") else float(text)


def random_tree(depth):
    if depth == 0 or rng.random() < 0.2:
        if rng.random() < 0.6:
            return ("var", rng.choice(VARIABLES))
        if rng.random() < 0.5:
            text = rng.choice(NUMBER_TEXTS)
        else:
            text = repr(round(rng.uniform(0, 20), rng.randint(0, 6)))
        return ("num", text, number_value(text))
    kind = rng.choices(("add", "sub", "mul", "div", "pow", "neg", "fn"),
                       weights=(4, 4, 4, 3, 2, 2, 4))[0]
    if kind == "neg":
        return ("neg", random_tree(depth - 1))
    if kind == "fn":
        return ("fn", rng.choice(tuple(FUNCTIONS)), random_tree(depth - 1))
    if kind == "pow":
        # Small exponents keep most powers finite.
        exponent = rng.choice((("num", "2", 2.0), ("num", "3", 3.0), ("num", "0.5", 0.5),
                               random_tree(min(depth - 1, 1))))
        return ("pow", random_tree(depth - 1), exponent)
    left = random_tree(depth - 1)
    if rng.random() < 0.15 and left[0] == "var":
        right = left  # the same variable on both sides
    else:
        right = random_tree(depth - 1)
    return (kind, left, right)


def same_leaf(a, b):
    return a[0] == "var" and b[0] == "var" and a[1] == b[1]


def evaluate(node, env):
    kind = node[0]
    if kind == "num":
        return node[2]
    if kind == "var":
        return env[node[1]]
    if kind == "neg":
        return -1.0 * evaluate(node[1], env)
    if kind == "fn":
        return FUNCTIONS[node[1]](evaluate(node[2], env))
    left, right = node[1], node[2]
    a = evaluate(left, env)
    if kind == "div" and same_leaf(left, right):
        return 1.0
    b = evaluate(right, env)
    if kind == "add":
        return a + b
    if kind == "sub":
        return a + (-1.0 * b)
    if kind == "mul":
        return a * b
    if kind == "div":
        return a / b
    return math.pow(a, b)


def blank():
    return rng.choice(("", "", " ", "  ", "\t"))


def text(node, need):
    """Text of `node` at a grammar level of at least `need`."""
    kind = node[0]
    if LEVEL[kind] < need:
        return "(" + blank() + text(node, 1) + blank() + ")"
    if kind == "num":
        return node[1]
    if kind == "var":
        return node[1]
    if kind == "neg":
        return "-" + blank() + text(node[1], 4)
    if kind == "fn":
        name = rng.choice(PREFIXES[node[1]])
        arg = node[2]
        if LEVEL[arg[0]] == 4 and rng.random() < 0.3:
            return name + " " + blank() + text(arg, 4)
        return name + blank() + "(" + blank() + text(arg, 1) + blank() + ")"
    op = {"add": "+", "sub": "-", "mul": "*", "div": "/", "pow": "^"}[kind]
    level = LEVEL[kind]
    return text(node[1], level) + blank() + op + blank() + text(node[2], level + 1)


def printed(node):
    kind = node[0]
    if kind == "num":
        return "%g" % node[2]
    if kind == "var":
        return node[1]
    if kind == "neg":
        return "-1 * " + printed(node[1])
    if kind == "fn":
        return node[1] + "(" + printed(node[2]) + ")"
    left, right = printed(node[1]), printed(node[2])
    if kind == "add":
        return "(" + left + " + " + right + ")"
    if kind == "sub":
        return "(" + left + " + -1 * " + right + ")"
    if kind == "mul":
        return left + " * " + right
    if kind == "div":
        return left + " / (" + right + ")"
    return "pow(" + left + ", " + right + ")"


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t") + '"'


CASES = 100
rows = 0
while rows < CASES:
    tree = random_tree(rng.randint(2, 5))
    if LEVEL[tree[0]] == 4 and tree[0] != "fn":
        continue  # a bare leaf or negation tests little
    env = {"x": rng.uniform(0.1, 4.0), "y": rng.uniform(-3.0, 3.0), "z": rng.uniform(-1.0, 1.0)}
    try:
        value = evaluate(tree, env)
    except (ValueError, ZeroDivisionError, OverflowError):
        continue
    if not math.isfinite(value):
        continue
    rows += 1
    print("    {%s,\n     %s, %s, %s, %s,\n     %s}," % (
        c_string(text(tree, 1)), env["x"].hex(), env["y"].hex(), env["z"].hex(),
        value.hex(), c_string(printed(tree))))
