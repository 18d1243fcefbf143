#include "lib/core/ZEPRA_Random.h"

#include "lib/core/DSFMTJump.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The library reads and writes the state and the array fill 16 bytes at a
// time with aligned SSE2 moves.
constexpr std::size_t kAlignment = 16;
constexpr std::size_t kStateBytes = (sizeof(dsfmt_t) + kAlignment - 1) / kAlignment * kAlignment;

dsfmt_t* newState()
{
    void* raw = ::operator new(kStateBytes, std::align_val_t(kAlignment));
    std::memset(raw, 0, kStateBytes);
    dsfmt_t* state = new (raw) dsfmt_t;
    dsfmt_chk_init_gen_rand(state, 0, DSFMT_MEXP);
    return state;
}

void deleteState(dsfmt_t* state)
{
    ::operator delete(state, std::align_val_t(kAlignment));
}

bool isAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0;
}

} // namespace

ZEPRA_Random zp_random;

ZEPRA_Random::ZEPRA_Random()
    : m_initialised(false), m_communicator(nullptr), m_rank(0), m_size(0), m_state(newState())
{
}

ZEPRA_Random::~ZEPRA_Random()
{
    releaseCommunicator();
    m_initialised = false;
    deleteState(m_state);
}

bool ZEPRA_Random::seed(int seed)
{
    if (!m_initialised)
        return false;
    dsfmt_chk_init_gen_rand(m_state, static_cast<std::uint32_t>(seed), DSFMT_MEXP);
    zp_dsfmt_jump_do_(m_state, &m_rank, &m_size);
    return true;
}

bool ZEPRA_Random::get(double& value) const
{
    if (!m_initialised)
        return false;
    // Regenerates the block of 382 numbers when it is used up.
    value = dsfmt_genrand_close1_open2(m_state);
    return true;
}

bool ZEPRA_Random::get(double* values, int n) const
{
    if (!m_initialised || !values || n < 384 || n % 2 != 0)
        return false;
    if (isAligned(values)) {
        dsfmt_fill_array_close1_open2(m_state, values, n);
        return true;
    }
    // The library stores whole 16-byte words: fill an aligned buffer instead.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
    void* buffer = ::operator new(bytes, std::align_val_t(kAlignment));
    dsfmt_fill_array_close1_open2(m_state, static_cast<double*>(buffer), n);
    std::memcpy(values, buffer, bytes);
    ::operator delete(buffer, std::align_val_t(kAlignment));
    return true;
}
