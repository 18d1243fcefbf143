// Jump-ahead of a dSFMT-19937 generator: the length of the sequence shared
// out among processes, the jump polynomial x^k mod P computed over GF(2) from
// the generator's characteristic polynomial P, and its application to a state.
#pragma once

#include <NTL/ZZ.h>
#include <dSFMT.h>

#include <string>

/// 19937, the generator's Mersenne exponent; also the cap of the range exponent.
extern const int zp_dsfmt_period;

/// R, the number of recursion steps shared out among the processes; 0 until
/// `zp_dsfmt_jump_init_` computes it.
extern NTL::ZZ g_range;

/// The characteristic polynomial of the dSFMT-19937 recursion as 5046
/// lowercase hexadecimal digits: bit j of digit k is the coefficient of x^(4k+j).
extern const std::string zp_dsfmt_poly;

/// Computes R into `g_range` once per process: 2^e with e read from
/// ZEPRA_RAND_RANGE (default 1000; e <= 0 gives 1, e >= 19937 gives the
/// period 2^19937 - 1). Numbers beyond the int range saturate first.
void zp_dsfmt_jump_init_();

/// Jumps `state` ahead by (*rank) * floor(R / *size) recursion steps, that is
/// twice as many numbers. Does nothing for a negative rank or a size below 1.
void zp_dsfmt_jump_do_(dsfmt_t* state, int* rank, int* size);

/// The recursion steps between the starts of two neighbouring thread streams
/// of a process among `size`, half of J: 2^63, or floor(floor(R / size) /
/// 65536) when that is smaller, so that the streams of 65,536 threads fit
/// into the process's share and each thread may draw J numbers (2^64 with
/// the default range) before it meets the next. A fixed power of two keeps
/// the jump cheap to compute. 0 for a size below 1.
NTL::ZZ zp_dsfmt_thread_steps(int size);

/// The jump text of `steps` recursion steps: x^steps mod P in the coding of
/// `zp_dsfmt_poly`, floor(deg / 4) + 1 digits ("1" for no steps). `steps`
/// must not be negative.
std::string zp_dsfmt_jump_text(const NTL::ZZ& steps);

/// Applies the jump polynomial `jump` (hexadecimal text, lowercase, in the
/// coding of `zp_dsfmt_poly`) to `state`: afterwards the state yields the
/// numbers the old state would yield after 2 x steps numbers, from the same
/// position in its block. False (state untouched) on an empty text or a
/// character that is not a lowercase hexadecimal digit.
bool dSFMT_jump(dsfmt_t* state, const char* jump);
