// The process split: working set, volume groups (sharing the sub-volumes
// of a step) and step groups (sharing the steps), and the round-robin
// shares that follow from the ranks in them.
#include "filter/filter_split.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

// Divides the work among the MPI processes in two stages. plan_split does only arithmetic on the
// counts, and filter_split turns its plan into communicators and stores the ranks and group sizes
// in process globals. The share functions then read those globals, so filter_split has to succeed
// before they are used; sharing by grouped files also needs m_vol_sta and m_vol_end. They exchange
// no messages: a process applies a modulo rule to its own rank to find its items.
bool plan_split(int processes, int volumes, int steps, int file_type, int volume_div, int step_div,
                int mpi_div, SplitPlan* plan)
{
    SplitPlan p;
    p.mpi_div = mpi_div;
    if (volume_div >= 1 && step_div >= 1) {
        // The product is formed in 64 bits, so two large int parameters cannot overflow into a
        // false match.
        if (int64_t(volume_div) * step_div != processes)
            return false;
        p.explicit_split = true;
        p.working = processes;
        p.block = volume_div;
        p.blocks_share_volumes = true;
        *plan = p;
        return true;
    }
    if (mpi_div != 1 && mpi_div != 2) {
        const int by_volumes = volumes > 0 ? processes % volumes : 0;
        const int by_steps = steps > 0 ? processes % steps : 0;
        // With 10 processes, 4 sub-volumes and 6 steps the remainders are 2 and 4, so the choice
        // is 1: blocks of 4, 8 ranks working and 2 surplus. A tie gives 2.
        p.mpi_div = file_type == 1 || by_volumes < by_steps ? 1 : 2;
    }
    const int group = p.mpi_div == 1 ? volumes : steps;
    // A count of 0 becomes a block of 1, because the block size is a divisor both here and in
    // filter_split.
    const int size = group > 0 ? group : 1;
    p.working = size < processes ? processes / size * size : processes;
    p.block = size;
    p.blocks_share_volumes = p.mpi_div == 1;
    *plan = p;
    return true;
}

int filter_split()
{
    if (filter_comm_exists(FILTER_COMM_FILTER)) {
        // A later conversion of the run: the groups stay those of the first.
        int ok = filter_comm_split(FILTER_COMM_WORLD, -1, mype, FILTER_COMM_FILTER, &numpe_f, &mype_f);
        if (ok != 0 || mype_f < 0)
            return ok != 0 ? 255 : 1;
        ok |= filter_comm_split(FILTER_COMM_FILTER, -1, mype_f, FILTER_COMM_VOLM, &numpe_v, &mype_v);
        ok |= filter_comm_split(FILTER_COMM_FILTER, -1, mype_f, FILTER_COMM_STEP, &numpe_s, &mype_s);
        mpidiv_s = numpe_s;
        mpidiv_v = numpe_v;
        ok |= filter_allreduce_max(&mpidiv_s, 1, FILTER_COMM_FILTER);
        ok |= filter_allreduce_max(&mpidiv_v, 1, FILTER_COMM_FILTER);
        return ok != 0 ? 255 : 0;
    }
    SplitPlan plan;
    if (!plan_split(numpe, m_nvolumes, m_nsteps, Fparam.file_type, Fparam.mpi_volume_div,
                    Fparam.mpi_step_div, Fparam.mpi_div, &plan)) {
        filter_log(0, "Disagreement. product of mpi_volume_div & mpi_step_div.\n");
        return 255;
    }
    if (!plan.explicit_split)
        Fparam.mpi_div = static_cast<signed char>(plan.mpi_div);
    const bool works = mype < plan.working;
    // Surplus processes make this call too, with colour -1, because a split is collective over the
    // communicator it divides.
    if (filter_comm_split(FILTER_COMM_WORLD, works ? 0 : -1, mype, FILTER_COMM_FILTER, &numpe_f,
                          &mype_f) != 0)
        return 255;
    if (!works)
        return 1;
    // A block of consecutive ranks and the ranks of one position in every
    // block; a volume group made first when the blocks share sub-volumes.
    const int block_colour = mype_f / plan.block;
    // With 8 working ranks in blocks of 4, rank 6 gets block colour 1 and position colour 2, so it
    // shares one group with ranks 4 to 7 and the other with rank 2.
    const int position_colour = mype % plan.block;
    int ok = 0;
    if (plan.blocks_share_volumes) {
        ok |= filter_comm_split(FILTER_COMM_FILTER, block_colour, mype_f, FILTER_COMM_VOLM, &numpe_v, &mype_v);
        ok |= filter_comm_split(FILTER_COMM_FILTER, position_colour, mype_f, FILTER_COMM_STEP, &numpe_s, &mype_s);
    } else {
        ok |= filter_comm_split(FILTER_COMM_FILTER, block_colour, mype_f, FILTER_COMM_STEP, &numpe_s, &mype_s);
        ok |= filter_comm_split(FILTER_COMM_FILTER, position_colour, mype_f, FILTER_COMM_VOLM, &numpe_v, &mype_v);
    }
    mpidiv_s = numpe_s;
    mpidiv_v = numpe_v;
    // Errors are collected in ok up to here instead of returned at once, so a process with a
    // failed split still joins the reductions its peers wait in.
    ok |= filter_allreduce_max(&mpidiv_s, 1, FILTER_COMM_FILTER);
    ok |= filter_allreduce_max(&mpidiv_v, 1, FILTER_COMM_FILTER);
    if (ok != 0)
        return 255;
    filter_log(1, "#### numpe_f  : %5d, mype_f   : %5d\n", numpe_f, mype_f);
    filter_log(1, "#### numpe_s  : %5d, mype_s   : %5d\n", numpe_s, mype_s);
    filter_log(1, "#### numpe_v  : %5d, mype_v   : %5d\n", numpe_v, mype_v);
    filter_log(1, "#### mpidiv_s : %5d, mpidiv_v : %5d\n", mpidiv_s, mpidiv_v);
    return 0;
}

namespace {

bool grouped()
{
    // Until the group ranges exist, type 1 output is shared by sub-volumes like the other types.
    return Fparam.file_type == 1 && m_vol_sta != nullptr && Fparam.out_num > 0;
}

// The rule of a share: items (files or sub-volumes) i with i mod n == r.
struct Rule {
    bool by_files;
    int n;
    int r;
};

Rule rule_of(Share share)
{
    const bool steps_shared = numpe_s > 1;
    switch (share) {
    case Share::Counting:
        if (steps_shared)
            return {false, numpe_f, mype_f};
        return {grouped(), numpe_v, mype_v};
    case Share::Geometry:
        // Geometry is the same for every step, so it is spread over all working processes, while
        // values stay within the volume group that handles the step. With two volume groups of 4
        // the divisors are 8 and 4.
        if (steps_shared)
            return {grouped(), numpe_f, mype_f};
        return {grouped(), numpe_v, mype_v};
    case Share::Value:
    default:
        return {grouped(), numpe_v, mype_v};
    }
}

}  // namespace

std::vector<int> share_files(Share share)
{
    std::vector<int> files;
    if (!grouped())
        return files;
    const Rule rule = rule_of(share);
    const int n = rule.n > 0 ? rule.n : 1;
    // A rule that goes by sub-volumes does not narrow the list, and every file is returned.
    for (int64_t i = 0; i < Fparam.out_num; i++)
        if (!rule.by_files || i % n == rule.r)
            files.push_back(static_cast<int>(i));
    return files;
}

std::vector<int> share_volumes(Share share)
{
    const Rule rule = rule_of(share);
    const int n = rule.n > 0 ? rule.n : 1;
    std::vector<int> volumes;
    if (rule.by_files) {
        for (int file : share_files(share))
            for (int v = m_vol_sta[file]; v <= m_vol_end[file]; v++)
                volumes.push_back(v);
        return volumes;
    }
    for (int v = 0; v < m_nvolumes; v++)
        if (v % n == rule.r)
            volumes.push_back(v);
    return volumes;
}

bool in_step_share(int64_t step)
{
    // With start_step 10 and mpidiv_s 3, the process with mype_s 1 takes steps 11, 14, 17 and so
    // on.
    return mpidiv_s < 2 || (step - Fparam.start_step) % mpidiv_s == mype_s;
}

bool is_reader()
{
    return mpidiv_v < 2 || mype_v == 0;
}
