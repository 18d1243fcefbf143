// The split of the MPI processes into working, volume and step groups, and
// the shares of sub-volumes, grouped files and steps each process handles.
// With one process every share is everything.
#ifndef DRAVO_FILTER_SPLIT_H
#define DRAVO_FILTER_SPLIT_H

#include <cstdint>
#include <vector>

/// How `processes` processes split for `volumes` sub-volumes and `steps`
/// steps: the first `working` work; they form consecutive blocks of `block`
/// ranks, which are volume groups (`blocks_share_volumes`) or step groups.
struct SplitPlan {
    int working = 1;
    int block = 1;
    bool blocks_share_volumes = true;
    int mpi_div = 2;  ///< 1 or 2 after an automatic choice; as given otherwise
    bool explicit_split = false;
};

/// The plan for the given counts and parameters. An explicit split
/// (`volume_div` and `step_div` both at least 1) must multiply to
/// `processes`; false when it does not. `mpi_div` other than 1 or 2 picks
/// 1 for file type 1 or when processes mod volumes < processes mod steps,
/// else 2.
bool plan_split(int processes, int volumes, int steps, int file_type, int volume_div, int step_div,
                int mpi_div, SplitPlan* plan);

/// Splits the world by the plan of `Fparam` and the counts, sets the
/// process globals (numpe_f, mype_f, numpe_s, mype_s, numpe_v, mype_v,
/// mpidiv_s, mpidiv_v), stores an automatic choice in `Fparam.mpi_div` and
/// logs the group lines. 0 for a working process, 1 for a surplus one, 255
/// after a failure (the "Disagreement" one logged).
int filter_split();

enum class Share { Counting, Geometry, Value };

/// The grouped files (file type 1) of a share, in increasing order.
std::vector<int> share_files(Share share);
/// The sub-volumes of a share in visiting order: for file type 1 where the
/// share goes by files, each file's sub-volumes in turn.
std::vector<int> share_volumes(Share share);
/// True when step `step` belongs to this process's step share.
bool in_step_share(int64_t step);
/// True when this process reads the values of its steps.
bool is_reader();

#endif
