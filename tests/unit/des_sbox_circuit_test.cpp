// The generated S-box circuits against the standard's S-box table, on all
// 64 inputs of each of the eight boxes: once with every three-input node
// evaluated from its truth table (as the ternary-logic instruction does)
// and once with the nodes expanded into the generated gate formulas (as
// the AVX2 kernel runs them).  Lane v of each 64-bit word carries input v.
#include <gtest/gtest.h>

#include <cstdint>

#include "des_sbox_circuits.hpp"
#include "des_tables.hpp"
#include "des_ternary_gates.hpp"

namespace {

using Word = std::uint64_t;

// fn<TT> straight from the truth table, as a sum of minterms.
struct TruthTableOps {
    template <unsigned TT>
    static Word fn(Word a, Word b, Word c) noexcept {
        Word out = 0;
        for (unsigned m = 0; m < 8; ++m) {
            if (((TT >> m) & 1u) == 0) continue;
            out |= ((m & 4u) != 0 ? a : ~a) & ((m & 2u) != 0 ? b : ~b) & ((m & 1u) != 0 ? c : ~c);
        }
        return out;
    }
};

// fn<TT> through the formulas the AVX2 kernel uses.
struct GateOps {
    static Word bitAnd(Word a, Word b) noexcept { return a & b; }
    static Word bitOr(Word a, Word b) noexcept { return a | b; }
    static Word bitXor(Word a, Word b) noexcept { return a ^ b; }
    static Word andNot(Word a, Word b) noexcept { return ~a & b; }
    static Word bitNot(Word a) noexcept { return ~a; }
    template <unsigned TT>
    static Word fn(Word a, Word b, Word c) noexcept {
        return drelo::des::bitslice::ternaryByGates<TT, GateOps>(a, b, c);
    }
};

template <class Ops>
void runBox(unsigned box, const Word x[6], Word o[4]) {
    using namespace drelo::des::bitslice;
    switch (box) {
    case 0: sbox0<Ops>(x, o); break;
    case 1: sbox1<Ops>(x, o); break;
    case 2: sbox2<Ops>(x, o); break;
    case 3: sbox3<Ops>(x, o); break;
    case 4: sbox4<Ops>(x, o); break;
    case 5: sbox5<Ops>(x, o); break;
    case 6: sbox6<Ops>(x, o); break;
    default: sbox7<Ops>(x, o); break;
    }
}

template <class Ops>
void expectBoxesMatchTable() {
    // Input bit k (k = 0 the first, most significant of the six) of lane v.
    Word x[6] = {};
    for (unsigned v = 0; v < 64; ++v) {
        for (unsigned k = 0; k < 6; ++k) x[k] |= Word{(v >> (5 - k)) & 1u} << v;
    }
    for (unsigned box = 0; box < 8; ++box) {
        Word o[4];
        runBox<Ops>(box, x, o);
        for (unsigned v = 0; v < 64; ++v) {
            const unsigned row = ((v >> 4) & 2u) | (v & 1u);
            const unsigned column = (v >> 1) & 0xFu;
            unsigned got = 0;
            for (unsigned bit = 0; bit < 4; ++bit)
                got |= static_cast<unsigned>((o[bit] >> v) & 1u) << (3 - bit);
            EXPECT_EQ(got, drelo::des::kSbox[box][row][column]) << "S" << box + 1 << " input " << v;
        }
    }
}

TEST(DesSboxCircuit, TernaryNodesMatchTable) { expectBoxesMatchTable<TruthTableOps>(); }

TEST(DesSboxCircuit, GateFormulasMatchTable) { expectBoxesMatchTable<GateOps>(); }

}  // namespace
