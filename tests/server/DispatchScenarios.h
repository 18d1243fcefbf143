// The cases of process 0's job dispatch, shared by the state-machine test
// against a recording channel and the run that moves the same lists between
// MPI ranks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

using DispatchLists = std::vector<std::pair<int, std::vector<int32_t>>>;

// One call of process 0's dispatch: the reporting worker (negative: none),
// whether batch mode marks it as done with its list first, the latency of
// the report; then the result, the lists sent by the call (rank, ids) and
// every worker's status after it.
struct DispatchCall {
    int worker;
    bool batch;
    double latency;
    int result;
    DispatchLists sent;
    std::vector<int> statuses;
};

// A job list of `jobs` jobs of step 4 over `processes` - 1 workers.
struct DispatchScenario {
    const char* name;
    int processes;
    int jobs;
    int jobsPerList;
    double threshold;
    std::vector<DispatchCall> calls;
};

inline const std::vector<DispatchScenario>& DispatchScenarios()
{
    static const std::vector<DispatchScenario> scenarios = {
        {"one job per list, three jobs on two workers", 3, 3, 1, -1.0,
         {{-1, false, 0, 2, {{1, {0}}, {2, {1}}}, {1, 1}},
          {0, false, 0, 2, {{1, {2}}}, {1, 1}},
          {1, false, 0, 1, {{2, {-1}}}, {1, -1}},
          {0, false, 0, 0, {{1, {-1}}}, {-1, -1}}}},
        {"three per list with two jobs left: [j, k, -1]", 2, 2, 3, -1.0,
         {{-1, false, 0, 1, {{1, {0, 1, -1}}}, {2}},
          {0, false, 0, 1, {}, {2}},
          {0, false, 0, 0, {}, {-1}}}},
        {"two per list, exactly filled", 2, 2, 2, -1.0,
         {{-1, false, 0, 1, {{1, {0, 1}}}, {2}},
          {0, false, 0, 1, {}, {1}},
          {0, false, 0, 0, {{1, {-1}}}, {-1}}}},
        {"more workers than jobs", 4, 1, 1, -1.0,
         {{-1, false, 0, 1, {{1, {0}}, {2, {-1}}, {3, {-1}}}, {1, -1, -1}},
          {2, false, 0, 1, {}, {1, -1, -1}},
          {0, false, 0, 0, {{1, {-1}}}, {-1, -1, -1}}}},
        {"empty selection", 3, 0, 1, -1.0, {{-1, false, 0, 0, {{1, {-1}}, {2, {-1}}}, {-1, -1}}}},
        {"no worker process", 1, 3, 1, -1.0, {{-1, false, 0, 0, {}, {}}}},
        {"threshold 0: every finished list grows", 2, 4, 1, 0.0,
         {{-1, false, 0, 1, {{1, {0}}}, {1}},
          {0, false, 0, 1, {{1, {1, 2}}}, {2}},
          {0, false, 0, 1, {}, {1}},
          {0, false, 0, 1, {{1, {3, -1}}}, {2}},
          {0, false, 0, 0, {}, {-1}}}},
        {"threshold 5: only a latency of 5 or more grows", 2, 4, 1, 5.0,
         {{-1, false, 0, 1, {{1, {0}}}, {1}},
          {0, false, 4.9, 1, {{1, {1}}}, {1}},
          {0, false, 5.0, 1, {{1, {2, 3}}}, {2}}}},
        {"batch mode: one report per list", 2, 4, 3, -1.0,
         {{-1, false, 0, 1, {{1, {0, 1, 2}}}, {2}},
          {0, true, 0, 1, {{1, {3, -1}}}, {2}},
          {0, true, 0, 0, {}, {-1}}}},
        {"batch mode: a list ending in the marker gets no further list", 2, 2, 3, -1.0,
         {{-1, false, 0, 1, {{1, {0, 1, -1}}}, {2}}, {0, true, 0, 0, {}, {-1}}}},
        {"reports of idle, finished and unknown workers record nothing", 3, 1, 1, -1.0,
         {{-1, false, 0, 1, {{1, {0}}, {2, {-1}}}, {1, -1}},
          {1, false, 0, 1, {}, {1, -1}},
          {7, false, 0, 1, {}, {1, -1}}}},
        {"two workers: [j, k, -1] and a surplus worker's [-1]", 3, 2, 3, -1.0,
         {{-1, false, 0, 1, {{1, {0, 1, -1}}, {2, {-1}}}, {2, -1}},
          {0, false, 0, 1, {}, {2, -1}},
          {0, false, 0, 0, {}, {-1, -1}}}},
        {"two workers, threshold 0", 3, 4, 1, 0.0,
         {{-1, false, 0, 2, {{1, {0}}, {2, {1}}}, {1, 1}},
          {0, false, 0, 2, {{1, {2, 3}}}, {2, 1}},
          {1, false, 0, 1, {{2, {-1}}}, {2, -1}},
          {0, false, 0, 1, {}, {1, -1}},
          {0, false, 0, 0, {{1, {-1}}}, {-1, -1}}}},
        {"two workers, batch mode", 3, 4, 3, -1.0,
         {{-1, false, 0, 2, {{1, {0, 1, 2}}, {2, {3, -1}}}, {2, 2}},
          {0, true, 0, 1, {{1, {-1}}}, {-1, 2}},
          {1, true, 0, 0, {}, {-1, -1}}}},
    };
    return scenarios;
}
