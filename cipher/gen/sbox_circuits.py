#!/usr/bin/env python3
"""Derives Boolean circuits for the eight DES S-boxes and writes them as C++.

Each S-box output bit is a function of the six input bits.  Three of the
inputs are taken as selectors s0, s1, s2 and the function is expanded in
them (Reed-Muller form):

    out = XOR over subsets S of {s0, s1, s2} of  AND(S) & c_S(x, y, z)

where x, y, z are the other three inputs and each coefficient c_S is a
function of three variables.  Nested on the selectors this evaluates as
A ^ (s & B) steps, each one three-input operation, over coefficient
"leaves", each one three-input function.  Every node is written as
Ops::template fn<TT>(a, b, c), TT being the function's truth table in the
order of the x86 ternary-logic instruction (bit (a<<2 | b<<1 | c)), so one
circuit serves both instruction sets: with ternary logic each node is one
instruction, without it each node expands to the smallest formula over
AND, OR, XOR and AND-NOT found by this script (des_ternary_gates.hpp).

For each S-box the selector choice with the fewest gate operations is kept
(leaves shared among the four outputs, a leaf and its complement counted
once where the complement is free).  The result is checked here against the
S-box tables on all 64 inputs before anything is written; the unit tests
check the C++ again.

Usage: cipher/gen/sbox_circuits.py [--check]
  Rewrites cipher/des_sbox_circuits.hpp and cipher/des_ternary_gates.hpp;
  with --check, only compares them with what it would write (CTest runs
  this) and fails when they differ.
"""
import itertools
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CIPHER = os.path.dirname(HERE)

A, B, C = 0xF0, 0xCC, 0xAA  # truth tables of the three operands
FULL = 0xFF


def read_sboxes():
    """The S-box table as typed in des_tables.hpp (one place for the fact)."""
    text = open(os.path.join(CIPHER, "des_tables.hpp")).read()
    body = text[text.index("kSbox[8][4][16] = {"):]
    body = body[:body.index("}}};") + 4]
    numbers = [int(n) for n in re.findall(r"\d+", body)[3:]]  # skip 8, 4, 16
    assert len(numbers) == 512
    return [[numbers[64 * j + 16 * r:64 * j + 16 * r + 16] for r in range(4)] for j in range(8)]


def sbox_output(box, v):
    """Output (4 bits, first output bit most significant) for the 6-bit
    input v whose first bit is the most significant."""
    row = ((v >> 4) & 2) | (v & 1)
    col = (v >> 1) & 0xF
    return box[row][col]


# ---------------------------------------------------------------------------
# Smallest formulas for three-input functions over AND, OR, XOR, AND-NOT
# (~u & v) and NOT, as trees (a subformula used twice is counted twice).

def gate_formulas():
    best = {A: (0, "a"), B: (0, "b"), C: (0, "c")}
    ops = [
        (lambda u, v: u & v, "and"),
        (lambda u, v: u | v, "or"),
        (lambda u, v: u ^ v, "xor"),
        (lambda u, v: ~u & v & FULL, "andnot"),
    ]
    changed = True
    while changed:
        changed = False
        items = list(best.items())
        for f, (cost, expr) in items:
            g = ~f & FULL
            if g not in best or best[g][0] > cost + 1:
                best[g] = (cost + 1, ("not", f))
                changed = True
        items = list(best.items())
        for (f, (cf, _)), (g, (cg, _)) in itertools.product(items, repeat=2):
            for fn, name in ops:
                h = fn(f, g)
                cost = cf + cg + 1
                if h not in best or best[h][0] > cost:
                    best[h] = (cost, (name, f, g))
                    changed = True
    return best


# ---------------------------------------------------------------------------
# Circuits as directed graphs of three-input nodes.

class Circuit:
    def __init__(self, inputs):
        self.nodes = []  # (tt, operand ids); operands are node ids
        self.index = {}
        self.inputs = inputs  # input variable -> node id
        for name in inputs:
            self.index[("in", name)] = len(self.nodes)
            self.nodes.append(("in", name))

    def node(self, tt, a, b, c):
        key = (tt, a, b, c)
        if key not in self.index:
            self.index[key] = len(self.nodes)
            self.nodes.append(key)
        return self.index[key]


def evaluate(circuit, node_id, values):
    """Truth value of a node for the given input values (dict name -> bit)."""
    node = circuit.nodes[node_id]
    if node[0] == "in":
        return values[node[1]]
    tt, a, b, c = node
    bits = [evaluate(circuit, x, values) for x in (a, b, c)]
    return (tt >> (bits[0] << 2 | bits[1] << 1 | bits[2])) & 1


def leaf_for(circuit, tt, inner, leaves):
    """The node computing the three-variable function tt of inner, or
    (node, inverted) reusing an existing complement."""
    if tt in (A, B, C):
        return circuit.inputs[inner["abc".index({A: "a", B: "b", C: "c"}[tt])]], False
    inv = ~tt & FULL
    if inv in leaves:
        return leaves[inv], True
    if tt not in leaves:
        leaves[tt] = circuit.node(tt, *(circuit.inputs[v] for v in inner))
    return leaves[tt], False


def expand(circuit, coeffs, selectors, inner, leaves):
    """Node for XOR over subsets S of AND(S) & coeffs[S]; None when zero.
    coeffs maps frozensets of selector positions to truth tables."""
    if not selectors:
        tt = coeffs[frozenset()]
        if tt == 0:
            return None
        node, inverted = leaf_for(circuit, tt, inner, leaves)
        if inverted:  # a complement in this position is one more node
            node = circuit.node(~A & FULL, node, node, node)
        return node
    last = len(selectors) - 1
    s = circuit.inputs[selectors[last]]
    low = {S: t for S, t in coeffs.items() if last not in S}
    high = {S - {last}: t for S, t in coeffs.items() if last in S}
    part_low = expand(circuit, low, selectors[:last], inner, leaves)
    if len(high) == 1:
        # B is a single leaf: its complement is free in A ^ (s & B).
        tt = high[frozenset()]
        if tt == 0:
            return part_low
        b_node, inv = leaf_for(circuit, tt, inner, leaves)
        return combine(circuit, part_low, s, b_node, inv)
    part_high = expand(circuit, high, selectors[:last], inner, leaves)
    if part_high is None:
        return part_low
    return combine(circuit, part_low, s, part_high, False)


def combine(circuit, a_node, s, b_node, inverted):
    """a ^ (s & b), or s & b when a is zero; b complemented when inverted."""
    if a_node is None:
        tt = B & ((~C & FULL) if inverted else C)
        return circuit.node(tt, s, s, b_node)
    tt = A ^ (B & ((~C & FULL) if inverted else C))
    return circuit.node(tt, a_node, s, b_node)


def build_box(box, selectors):
    inner = [v for v in range(6) if v not in selectors]
    names = list(range(6))
    circuit = Circuit(names)
    leaves = {}
    outputs = []
    for bit in range(4):
        # Coefficients by the Moebius transform over the selectors.
        coeffs = {}
        for subset in itertools.chain.from_iterable(itertools.combinations(range(3), k) for k in range(4)):
            tt = 0
            for m in range(8):
                xyz = [(m >> 2) & 1, (m >> 1) & 1, m & 1]
                acc = 0
                for sub in itertools.chain.from_iterable(itertools.combinations(subset, k) for k in range(len(subset) + 1)):
                    v = 0
                    for i, var in enumerate(inner):
                        v |= xyz[i] << (5 - var)
                    for pos in sub:
                        v |= 1 << (5 - selectors[pos])
                    acc ^= (sbox_output(box, v) >> (3 - bit)) & 1
                tt |= acc << m
            coeffs[frozenset(subset)] = tt
        node = expand(circuit, coeffs, list(selectors), inner, leaves)
        assert node is not None
        outputs.append(node)
    return circuit, outputs


def gate_cost(circuit, formulas):
    total = 0
    for node in circuit.nodes:
        if node[0] != "in":
            total += formulas[node[0]][0]
    return total


def check(circuit, outputs, box):
    for v in range(64):
        values = {var: (v >> (5 - var)) & 1 for var in range(6)}
        got = 0
        for bit, node in enumerate(outputs):
            got |= evaluate(circuit, node, values) << (3 - bit)
        if got != sbox_output(box, v):
            sys.exit("circuit does not match the S-box table")


# ---------------------------------------------------------------------------
# Output.

HEADER = "// Generated by cipher/gen/sbox_circuits.py from the S-box table in\n// des_tables.hpp; do not edit.\n"


def emit_circuits(circuits):
    lines = [HEADER.rstrip("\n"), "//", "// S-box j (0..7) of DES as a circuit of three-input operations:",
             "// x[0..5] are the six input bits (x[0] the first), o[0..3] receive the",
             "// four output bits (o[0] the first).  Ops::fn<TT>(a, b, c) computes the",
             "// function with truth table TT, bit (a<<2 | b<<1 | c).",
             "#ifndef DRELO_CIPHER_DES_SBOX_CIRCUITS_HPP", "#define DRELO_CIPHER_DES_SBOX_CIRCUITS_HPP",
             "", "namespace drelo::des::bitslice {", ""]
    for j, (circuit, outputs) in enumerate(circuits):
        lines.append(f"template <class Ops, class V>")
        lines.append(f"inline void sbox{j}(const V x[6], V o[4]) noexcept {{")
        names = {}
        for i, node in enumerate(circuit.nodes):
            if node[0] == "in":
                names[i] = f"x[{node[1]}]"
                continue
            tt, a, b, c = node
            lines.append(f"    const V t{i} = Ops::template fn<0x{tt:02X}>({names[a]}, {names[b]}, {names[c]});")
            names[i] = f"t{i}"
        for bit, node in enumerate(outputs):
            lines.append(f"    o[{bit}] = {names[node]};")
        lines.append("}")
        lines.append("")
    lines.append("}  // namespace drelo::des::bitslice")
    lines.append("")
    lines.append("#endif")
    return "\n".join(lines) + "\n"


GATE_NAMES = {"and": "bitAnd", "or": "bitOr", "xor": "bitXor", "andnot": "andNot"}


def emit_gates(used, formulas):
    def expr(f):
        cost, form = formulas[f]
        if isinstance(form, str):
            return form
        if form[0] == "not":
            return f"Ops::bitNot({expr(form[1])})"
        name, u, v = form
        return f"Ops::{GATE_NAMES[name]}({expr(u)}, {expr(v)})"

    lines = [HEADER.rstrip("\n"), "//", "// The three-input functions the S-box circuits use, each as a smallest",
             "// formula over AND, OR, XOR, AND-NOT (~u & v) and NOT, for vector units",
             "// without a ternary-logic instruction.",
             "#ifndef DRELO_CIPHER_DES_TERNARY_GATES_HPP", "#define DRELO_CIPHER_DES_TERNARY_GATES_HPP",
             "", "namespace drelo::des::bitslice {", "",
             "template <unsigned TT, class Ops, class V>",
             "inline V ternaryByGates(V a, V b, V c) noexcept {",
             "    static_cast<void>(a), static_cast<void>(b), static_cast<void>(c);"]
    first = True
    for tt in sorted(used):
        kw = "if constexpr" if first else "} else if constexpr"
        first = False
        lines.append(f"    {kw} (TT == 0x{tt:02X}) {{")
        lines.append(f"        return {expr(tt)};")
    lines.append("    } else {")
    lines.append('        static_assert(TT != TT, "no formula generated for this function");')
    lines.append("    }")
    lines.append("}")
    lines.append("")
    lines.append("}  // namespace drelo::des::bitslice")
    lines.append("")
    lines.append("#endif")
    text = "\n".join(lines) + "\n"
    # Operands a, b, c unused by a formula would warn; name them anyway.
    return text


def main():
    boxes = read_sboxes()
    formulas = gate_formulas()
    assert len(formulas) == 256
    circuits = []
    report = []
    for j, box in enumerate(boxes):
        best = None
        for selectors in itertools.permutations(range(6), 3):
            circuit, outputs = build_box(box, selectors)
            nodes = sum(1 for n in circuit.nodes if n[0] != "in")
            cost = (gate_cost(circuit, formulas), nodes)
            if best is None or cost < best[0]:
                best = (cost, circuit, outputs, selectors)
        cost, circuit, outputs, selectors = best
        check(circuit, outputs, box)
        circuits.append((circuit, outputs))
        report.append(f"S{j + 1}: selectors {selectors}, {cost[1]} ternary nodes, {cost[0]} gates")
    used = {n[0] for circuit, _ in circuits for n in circuit.nodes if n[0] != "in"}
    outputs = {"des_sbox_circuits.hpp": emit_circuits(circuits),
               "des_ternary_gates.hpp": emit_gates(used, formulas)}
    if "--check" in sys.argv[1:]:
        stale = [name for name, text in outputs.items()
                 if open(os.path.join(CIPHER, name)).read() != text]
        if stale:
            sys.exit("out of date (run cipher/gen/sbox_circuits.py): " + ", ".join(stale))
        print("generated headers are up to date")
        return
    for name, text in outputs.items():
        with open(os.path.join(CIPHER, name), "w") as out:
            out.write(text)
    print("\n".join(report))


if __name__ == "__main__":
    main()
