#include "lib/core/ZEPRA_Random.h"

#include "lib/core/CacheLine.h"
#include "lib/core/DSFMTJump.h"
#include "lib/core/Message.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The library reads and writes the state and the array fill 16 bytes at a
// time with aligned SSE2 moves.
constexpr std::size_t kAlignment = 16;
// Each state fills whole cache lines of its own: every draw writes the
// state's position, which must not share a line with another thread's state.
constexpr std::size_t kStateBytes = orvi::wholeCacheLines(sizeof(dsfmt_t));

dsfmt_t* newState()
{
    void* raw = ::operator new(kStateBytes, std::align_val_t(orvi::CacheLineBytes));
    std::memset(raw, 0, kStateBytes);
    dsfmt_t* state = new (raw) dsfmt_t;
    dsfmt_chk_init_gen_rand(state, 0, DSFMT_MEXP);
    return state;
}

void deleteState(dsfmt_t* state)
{
    ::operator delete(state, std::align_val_t(orvi::CacheLineBytes));
}

bool isAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0;
}

// The thread stream the calling thread draws from; null for zp_random under
// the lock.
thread_local dsfmt_t* t_bound_stream = nullptr;

} // namespace

struct ZEPRA_Random::ThreadStreams {
    /// The process's state as `seed` left it: where thread 0 started.
    dsfmt_t* seeded = nullptr;
    /// Where the last made thread stream started (`seeded` before any).
    dsfmt_t* frontier = nullptr;
    /// Thread t's state at index t; index 0 stays null (thread 0 draws from
    /// the process's own state).
    std::vector<dsfmt_t*> states;
    /// The jump of J and the recursion steps it was computed for.
    NTL::ZZ steps;
    std::string jump;
    bool warned = false;

    ~ThreadStreams()
    {
        clear();
        if (seeded)
            deleteState(seeded);
        if (frontier)
            deleteState(frontier);
    }
    void clear()
    {
        for (dsfmt_t* state : states)
            if (state)
                deleteState(state);
        states.clear();
    }
};

ZEPRA_Random zp_random;

ZEPRA_Random::ZEPRA_Random()
    : m_initialised(false),
      m_communicator(nullptr),
      m_rank(0),
      m_size(0),
      m_state(newState()),
      m_thread_streams(new ThreadStreams)
{
}

ZEPRA_Random::~ZEPRA_Random()
{
    releaseCommunicator();
    m_initialised = false;
    delete m_thread_streams;
    deleteState(m_state);
}

bool ZEPRA_Random::seed(int seed)
{
    if (!m_initialised)
        return false;
    dsfmt_chk_init_gen_rand(m_state, static_cast<std::uint32_t>(seed), DSFMT_MEXP);
    zp_dsfmt_jump_do_(m_state, &m_rank, &m_size);
    // The thread streams start anew from the seeded state.
    ThreadStreams& streams = *m_thread_streams;
    streams.clear();
    if (!streams.seeded)
        streams.seeded = newState();
    std::memcpy(streams.seeded, m_state, sizeof(dsfmt_t));
    return true;
}

bool ZEPRA_Random::prepareThreads(int threads)
{
    if (!m_initialised || threads < 1 || threads > MaxThreads)
        return false;
    ThreadStreams& streams = *m_thread_streams;
    if (!streams.seeded) {
        // Never seeded: the threads start where the process stream stands.
        streams.seeded = newState();
        std::memcpy(streams.seeded, m_state, sizeof(dsfmt_t));
    }
    const size_t count = static_cast<size_t>(threads);
    if (streams.states.size() >= count)
        return true;

    const NTL::ZZ steps = zp_dsfmt_thread_steps(m_size);
    if (streams.jump.empty() || streams.steps != steps) {
        streams.steps = steps;
        streams.jump = zp_dsfmt_jump_text(steps);
    }
    if (NTL::IsZero(steps) && threads > 1 && !streams.warned) {
        streams.warned = true;
        ::orvi::Message(::orvi::Message::Warning, __FILE_NAME__, __LINE__, __PRETTY_FUNCTION__,
                        false)("The random range is too small to give each of %d threads its own "
                               "numbers; the threads share them.",
                               threads);
    }
    if (!streams.frontier)
        streams.frontier = newState();
    if (streams.states.empty()) {
        streams.states.push_back(nullptr);
        std::memcpy(streams.frontier, streams.seeded, sizeof(dsfmt_t));
    }
    // Each stream starts J numbers after the start of the one before it,
    // however far that one has drawn since.
    while (streams.states.size() < count) {
        if (!NTL::IsZero(steps))
            dSFMT_jump(streams.frontier, streams.jump.c_str());
        dsfmt_t* state = newState();
        std::memcpy(state, streams.frontier, sizeof(dsfmt_t));
        streams.states.push_back(state);
    }
    return true;
}

ZEPRA_Random::ThreadScope::ThreadScope(const ZEPRA_Random& random, int thread) : m_bound(false)
{
    const ThreadStreams& streams = *random.m_thread_streams;
    if (!random.m_initialised || thread < 0)
        return;
    const size_t t = static_cast<size_t>(thread);
    if (t == 0) {
        t_bound_stream = random.m_state;
    } else {
        if (t >= streams.states.size())
            return;
        t_bound_stream = streams.states[t];
    }
    m_bound = true;
}

ZEPRA_Random::ThreadScope::~ThreadScope()
{
    if (m_bound)
        t_bound_stream = nullptr;
}

bool zp_random_draw(double* values, std::size_t count)
{
    if (dsfmt_t* state = t_bound_stream) {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = dsfmt_genrand_close1_open2(state);
        return true;
    }
    bool drawn = true;
#pragma omp critical(random)
    {
        for (std::size_t i = 0; i < count && drawn; ++i)
            drawn = zp_random.get(values[i]);
    }
    return drawn;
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
