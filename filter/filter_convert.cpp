// The conversion driver: opens the input through its row of the reader
// table and converts it block by block. Each block's geometry is read,
// divided into the octree's sub-volumes, each sub-volume's nodes and
// elements are counted and listed, then the geometry, the index header,
// every step's values and the value ranges are written; a later block
// appends to the files of the earlier ones. Collective steps go through
// filter_comm.h, so the same driver runs in one process and over MPI.
#include "filter/filter_convert.h"

#include "filter/filter_comm.h"
#include "filter/filter_convert_checks.h"
#include "filter/filter_convert_grid.h"
#include "filter/filter_convert_output.h"
#include "filter/filter_convert_share.h"
#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_progress.h"
#include "filter/filter_range.h"
#include "filter/filter_ranks.h"
#include "filter/filter_renumber.h"
#include "filter/filter_separate.h"
#include "filter/filter_split.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"
#include "filter/filter_write.h"
#include "filter_io_plot3d/filter_io_plot3d.h"

#include <malloc.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int64_t layers_for_average(int64_t elements, int64_t average, int64_t current)
{
    int64_t volumes = 1;
    for (int64_t k = 0; k <= 8; k++, volumes *= 8) {
        if (elements / volumes <= average)
            return k;
    }
    return current;
}

// More sub-volumes than elements leave some of them empty, each with its
// files all the same: a depth above what the model fills is likely a typo.
void warn_empty_sub_volumes(int64_t volumes, int64_t elements)
{
    if (volumes <= elements)
        return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "warning: n_layer %lld gives %lld sub-volumes for %lld elements: at least %lld "
                  "sub-volumes stay empty and are written all the same.\n",
                  static_cast<long long>(Fparam.n_layer), static_cast<long long>(volumes),
                  static_cast<long long>(elements), static_cast<long long>(volumes - elements));
    filter_log(1, "%s", text);
    filter_progress_print(stderr, text);
}

namespace {

// Set once this process has no place among the working processes.
bool g_surplus = false;

// The element type of the current pass of a separated model (-1 for a
// model converted in one pass) and `out_prefix` as the parameters gave it.
int g_pass_type = -1;
int g_pass_number = 0;  // passes of the separated model before this one
char g_saved_prefix[sizeof Fparam.out_prefix];

// The octree depth, chosen at the first block from the cells of all blocks
// (unless the parameters give it), holds for every block: the sub-volumes
// of all blocks are the same leaves, and a block-wise output keeps the
// offsets of each leaf's earlier blocks.
void set_depth(const InputReader& reader)
{
    const bool first_block = current_block == 0;
    if (first_block && !Fparam.n_layer_given && Fparam.elem_ave > 0)
        Fparam.n_layer = layers_for_average(reader.cells(), Fparam.elem_ave, Fparam.n_layer);
    m_nvolumes = 1;
    for (int64_t k = 0; k < Fparam.n_layer; k++)
        m_nvolumes *= 8;
    if (!first_block)
        return;
    // A depth the parameters give may be a typo that floods the disk; the
    // element average's never gives more than four sub-volumes an element.
    if (mype == 0 && Fparam.n_layer_given && check_depth(Fparam.n_layer, reader.cells()) != 0)
        filter_fail("check_depth error.\n");
    if (mype == 0)
        warn_empty_sub_volumes(m_nvolumes, reader.cells());
    if (reader.block_wise) {
        std::free(offset_values);
        offset_values = static_cast<int64_t*>(std::calloc(static_cast<size_t>(m_nvolumes), sizeof(int64_t)));
        if (offset_values == nullptr)
            filter_fail("can not allocate memory(offset_values).\n");
    }
}

// The outcome of a check that process 0 of `comm` made, shared: a run it
// refuses ends on every process alike, with status 1.
void refuse_unless_passed(int result, int comm)
{
    if (numpe > 1 && filter_bcast_ints(&result, 1, comm) != 0)
        filter_fail("MPI_Bcast error.\n");
    if (result != 0)
        filter_comm_refuse(1);
}

// Before the run writes anything, and before it reads more than the first
// step's geometry: the output directory and every step's input files.
void check_before_writing(const InputReader& reader, int comm)
{
    int result = 0;
    if (mype == 0) {
        result = check_output_directory();
        if (result == 0)
            result = check_step_inputs(reader);
        if (result != 0)
            filter_log(0, "nothing was written: the files in %s are as they were.\n", Fparam.out_dir);
    }
    refuse_unless_passed(result, comm);
}

// The sizes of the PLOT3D blocks after the current one.
std::vector<BlockSize> later_block_sizes()
{
    std::vector<BlockSize> sizes;
    for (int b = current_block + 1; b < number_of_blocks; b++) {
        BlockSize size;
        plot3d_block_size(b, &size.points, &size.cells);
        sizes.push_back(size);
    }
    return sizes;
}

// Once the sub-volumes are counted, before the stale index goes: the
// output fits in the free space of its file system. Several PLOT3D blocks
// are checked at the first, the later ones by their sizes in the grid:
// a later block appends to files the first has written, and a check there
// could only fail a run whose earlier result is gone.
void check_output_fits(const InputReader& reader)
{
    if (current_block > 0)
        return;
    int result = 0;
    uint64_t block = 0, free = 0;
    if (mype_f == 0 && output_file_system(&block, &free)) {
        const OutputSpace space = output_space(block);
        if (reader.format == InputFormat::Plot3d && number_of_blocks > 1) {
            const std::string what = "the output of the " + std::to_string(number_of_blocks) + " blocks needs";
            result = check_free_space(what.c_str(), output_space_all_blocks(block, later_block_sizes()),
                                      space.replaced, free);
        }
        if (result == 0)
            result = check_free_space("the output needs", space.needed, space.replaced, free);
    }
    refuse_unless_passed(result, FILTER_COMM_FILTER);
}

// An explicit split must give every process of the job its place: a
// parameter error, refused alike on every process before anything is read.
void refuse_unmatched_split()
{
    if (!filter_comm_is_mpi() || Fparam.mpi_volume_div < 1 || Fparam.mpi_step_div < 1 ||
        int64_t(Fparam.mpi_volume_div) * Fparam.mpi_step_div == numpe)
        return;
    filter_log(0, "Disagreement. product of mpi_volume_div & mpi_step_div.\n");
    filter_log(0, "mpi_volume_div %d times mpi_step_div %d is not the %d processes of the job.\n",
               Fparam.mpi_volume_div, Fparam.mpi_step_div, numpe);
    filter_comm_refuse(255);
}

// The steps of this process's share, in order.
std::vector<int> share_steps()
{
    std::vector<int> steps;
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++)
        if (in_step_share(s))
            steps.push_back(static_cast<int>(s));
    return steps;
}

// File type 1 with the steps shared: the ".tmp0" files of this process's
// groups and the step pieces of its steps go with a failure or a signal.
// The pieces count from the step the process begins.
void name_group_temporaries()
{
    const std::string stem = std::string(Fparam.out_dir) + "/" + Fparam.out_prefix;
    const long files = static_cast<long>(Fparam.out_num);
    if (filter_failure_group_names(FailureList::GroupFiles, stem, share_files(Share::Geometry), files, {}))
        filter_failure_reach(FailureList::GroupFiles, 1);
    filter_failure_group_names(FailureList::StepPieces, stem, share_files(Share::Value), files, share_steps());
}

// Several PLOT3D blocks: each block appends to one value temporary per
// step, sub-volume and kind of this process's shares, which the last
// block joins into the value arrays and removes. They go with a failure
// or a signal from the step that creates them in the first block until
// the last block has joined them; they count from the step the process
// begins.
void name_block_value_temporaries()
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const std::string stem = std::string(Fparam.out_dir) + "/" + Fparam.out_prefix;
    filter_failure_kind_names(FailureList::BlockValues, stem, share_steps(), share_volumes(Share::Value),
                              m_nvolumes, first, count);
}

// The bits of `count` floats as unsigned words summed over `comm` and put
// back: where one process holds a value and the others hold zero bits, the
// sum is that value's bits.
int sum_bits(float* data, int64_t count, int comm)
{
    std::vector<unsigned int> bits(static_cast<size_t>(count));
    static_assert(sizeof(unsigned int) == sizeof(float), "one word per float");
    std::memcpy(bits.data(), data, bits.size() * sizeof(float));
    if (filter_allreduce_sum(bits.data(), count, comm) != 0)
        return 255;
    std::memcpy(data, bits.data(), bits.size() * sizeof(float));
    return 0;
}

// Each step's row of ranges and null values was filled by exactly one
// reader, and the readers are the step group of process 0; the other
// readers hold the row's zeros of the allocation. Every row comes from its
// reader bit for bit: a float sum would turn a range of -0 into +0 (-0 + 0
// is +0), and one rank count would write other bytes than another.
int gather_step_rows()
{
    const int64_t cells = int64_t(m_nsteps) * m_nkinds;
    if (sum_bits(m_value_max, cells, FILTER_COMM_STEP) != 0 ||
        sum_bits(m_value_min, cells, FILTER_COMM_STEP) != 0 ||
        sum_bits(mt_nulldata, cells, FILTER_COMM_STEP) != 0 ||
        filter_allreduce_sum(mt_nullflag, cells, FILTER_COMM_STEP) != 0)
        return 255;
    return 0;
}

// One conversion of the model the readers name. The first pass reads and
// shares the model over the world and then splits the processes; a later
// pass shares its model over the working processes only, and a surplus
// process takes part in no pass after the split.
void convert_pass(const InputReader& reader)
{
    if (g_surplus)
        return;
    const bool first_pass = !filter_comm_exists(FILTER_COMM_FILTER);
    m_mpi_comm = first_pass ? FILTER_COMM_WORLD : FILTER_COMM_FILTER;
    // Step 3: geometry on process 0, then the limits before anything sized
    // by the counts; step 4: the model to every process.
    filter_progress_phase("reading the geometry");
    if (mype == 0)
        reader.read_geometry(current_block);
    if (mype == 0 && check_model_limits() != 0)
        filter_fail("check_model_limits error.\n");
    // A separated model was checked before its separation, and a later
    // PLOT3D block appends to the files of the first.
    if (first_pass && current_block == 0 && g_pass_type < 0)
        check_before_writing(reader, m_mpi_comm);
    if (numpe > 1)
        broadcast_geometry();

    // Step 5: sub-volumes and steps.
    set_depth(reader);
    m_nsteps = static_cast<int>(Fparam.end_step - Fparam.start_step + 1);
    pre_step = -1;
    filter_log(1, "#### m_nsteps         = %d, m_nvolumes  = %d\n", m_nsteps, m_nvolumes);
    filter_log(1, "#### m_ncomponents    = %d, m_nkinds    = %d\n", m_ncomponents, m_nkinds);
    filter_log(1, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", m_nnodecomponents, m_nnodekinds);
    filter_log(1, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", m_nelemcomponents, m_nelemkinds);

    // Step 6: node ids to positions, then every connection in range.
    filter_progress_phase("dividing into sub-volumes");
    if (!Fparam.struct_grid) {
        if (Fparam.nodesearch) {
            if (connect_sort() != 0)
                filter_fail("connect_osrt error.\n");
            Fparam.nodesearch = 0;
        }
        if (check_connections() != 0)
            filter_fail("connect_osrt error.\n");
    }
    if (first_pass) {
        const int split = filter_split();
        if (split == 255)
            filter_comm_abort(99999);
        if (split == 1) {
            g_surplus = true;
            initialize_memory();
            initialize_value();
            return;
        }
    }
    // Step 7: a structured grid's arrays and coordinates, after the split
    // has given the working ranks.
    if (Fparam.struct_grid)
        setup_struct_grid(reader);
    if (mype_f == 0 && check_component() != 0)
        filter_fail("check_component error.\n");

    log_model_summary();
    if (create_tree_struct(Fparam.n_layer, &m_tree_node_no, &m_tree, min, max) != 0)
        filter_fail("create_tree_struct error.\n");
    if (Fparam.file_type == 1)
        group_sub_volumes();
    count_sub_volumes(reader);
    check_output_fits(reader);

    // Output phase: geometry, index header, values step by step, ranges.
    filter_progress_phase("writing the geometry");
    remove_stale_index();
    // From here on the pass's index is this run's: it goes with a failure.
    if (g_pass_type >= 0)
        filter_failure_reach(FailureList::PassIndexes, size_t(g_pass_number) + 1);
    const bool pieces = Fparam.file_type == 1 && mpidiv_s > 1;
    if (pieces)
        name_group_temporaries();
    // The first block creates the value temporaries step by step; a later
    // block finds them all.
    const bool block_values = reader.block_wise && number_of_blocks > 1;
    if (block_values && current_block == 0)
        name_block_value_temporaries();
    if (block_values && current_block > 0)
        filter_failure_reach(FailureList::BlockValues, share_steps().size());
    write_geometry();
    if (Fparam.struct_grid)
        set_structured_boxes();
    if (mype_f == 0) {
        filter_log(1, "|||| output pfi file start.\n");
        // The index being written goes with a failure until it is renamed.
        filter_remove_on_failure(index_file(".pfi.tmp"));
        if (write_pfi(min, max) != 0)
            filter_fail("write_pfi error.\n");
        filter_log(1, "|||| output pfi file end.\n");
    }
    std::free(m_tree);
    m_tree = nullptr;
    allocate_values();
    nonfinite_count_start();
    size_t steps_begun = 0;
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        if (!in_step_share(s))
            continue;
        steps_begun++;
        if (pieces)
            filter_failure_reach(FailureList::StepPieces, steps_begun);
        if (block_values && current_block == 0)
            filter_failure_reach(FailureList::BlockValues, steps_begun);
        const int step = static_cast<int>(s);
        filter_log(1, ":::: time_step %d start.\n", step);
        if (is_reader()) {
            filter_progress_phase("reading the values", s - Fparam.start_step + 1, m_nsteps);
            filter_log(1, "|||| read variable data start.\n");
            reader.read_step(current_block, step);
            filter_log(1, "|||| read variable data end.\n");
        }
        if (mpidiv_v > 1)
            broadcast_step_values();
        filter_progress_phase("writing the values", s - Fparam.start_step + 1, m_nsteps);
        write_step(step);
        // The step's reader alone read the temporary; the others of its
        // group had the values by broadcast.
        if (g_pass_type >= 0 && Fparam.temp_delete == 1 && is_reader())
            remove_type_temporary(step, m_elementtypeno[g_pass_type], g_saved_prefix);
        filter_log(1, ":::: time_step %d end.\n", step);
    }
    filter_progress_phase("writing the value ranges and the index");
    if (Fparam.file_type == 1 && close_group_files() != 0)
        filter_fail("write_value_per_vol error.\n");
    if (numpe_s > 1 && is_reader() && gather_step_rows() != 0)
        filter_fail("mpi_allreduce error.\n");
    if (nonfinite_count_finish(numpe_s > 1 && is_reader(), FILTER_COMM_STEP) != 0)
        filter_fail("mpi_allreduce error.\n");
    // The index appears only once every process has written its files: a
    // process that failed has ended the job before it meets the others.
    filter_barrier(FILTER_COMM_FILTER);
    filter_log(1, "Fparam.file_type %d\n", Fparam.file_type);
    filter_log(1, "mpidiv_v         %d\n", mpidiv_v);
    if (Fparam.file_type == 1 && mpidiv_s > 1) {
        if (assemble_group_files() != 0)
            filter_fail("assemble_group_files error.\n");
        filter_barrier(FILTER_COMM_FILTER);
    }
    // Every process has joined its files: no piece and no ".tmp0" is left,
    // and after the last block no value temporary.
    filter_failure_forget(FailureList::StepPieces);
    filter_failure_forget(FailureList::GroupFiles);
    if (current_block >= number_of_blocks - 1)
        filter_failure_forget(FailureList::BlockValues);
    if (mype_f == 0) {
        if (write_pfi_value() != 0)
            filter_fail("write_pfi_value error.\n");
        // A PLOT3D block before the last leaves the index unfinished; a
        // published index goes with a failure or a kill until every process
        // has ended the run.
        if (::access(index_file(".pfi.tmp").c_str(), F_OK) != 0)
            filter_remove_on_failure(index_file(".pfi"));
    }

    initialize_memory();
    initialize_value();
}

// One block: its parameters over the working processes, then one pass,
// or one pass per element type of a separated model.
void convert_block(int argc, char** argv, const InputReader& reader)
{
    initialize_value();
    std::memset(m_types, 0, sizeof(m_types));
    numpe = numpe_f = numpe_s = numpe_v = mpidiv_s = mpidiv_v = 1;
    mype = mype_f = mype_s = mype_v = 0;
    m_ucdbin = 1;
    if (filter_comm_start(&argc, &argv) != 0)
        filter_fail("MPI_Init error.\n");
    filter_log(1, "\n\n");
    filter_log(1, "#### numpe   : %3d, mype   : %3d\n", numpe, mype);
#pragma omp parallel
    filter_log(1, "#### Thread parallel : %d / %d\n", omp_get_thread_num(), omp_get_num_threads());

    // A later block of the run keeps the split of the first: the parameters
    // go over the working processes only, and a surplus process goes
    // straight to the end.
    const bool later_run = filter_comm_exists(FILTER_COMM_FILTER);
    m_mpi_comm = later_run ? FILTER_COMM_FILTER : FILTER_COMM_WORLD;
    const int place = later_run ? filter_split() : 0;
    if (place == 255)
        filter_comm_abort(99999);
    g_surplus = place == 1;
    if (!g_surplus) {
        if (numpe > 1 && bcast_param(mype) != 0)
            filter_fail("bcast_param error.\n");
        if (!later_run)
            refuse_unmatched_split();
        if (reader.begin() != 0)
            filter_fail("read_ucd_inp_file error.\n");
        m_multi_element = static_cast<unsigned char>(Fparam.mult_element_type);
        if (!Fparam.struct_grid && m_multi_element) {
            const InputReader& pass_reader = input_reader(reader.separated);
            check_before_writing(reader, FILTER_COMM_WORLD);
            // A failed separation ends the job before any temporary, new or
            // of an earlier run, is read; a process that failed reports it.
            filter_progress_phase("separating the element types");
            const int separated = separate_files();
            if (separated == kSeparationRefused)
                filter_comm_refuse(1);
            if (separated == kSeparationFailedElsewhere)
                filter_comm_await_abort();
            if (separated != 0)
                filter_fail("separate_files error.\n");
            std::memcpy(g_saved_prefix, Fparam.out_prefix, sizeof g_saved_prefix);
            int passes = 0, pass = 0;
            for (int t = 0; t < 15; t++)
                passes += m_types[t] != 0;
            // The index of every pass goes with a failure of a later one.
            std::vector<std::string> indexes;
            for (int t = 0; t < 15; t++) {
                char type[16];
                std::snprintf(type, sizeof type, "%02d-", m_elementtypeno[t]);
                if (m_types[t] != 0)
                    indexes.push_back(std::string(Fparam.out_dir) + "/" + type + g_saved_prefix + ".pfi");
            }
            filter_failure_names(FailureList::PassIndexes, indexes);
            g_pass_number = 0;
            for (int t = 0; t < 15; t++) {
                if (m_types[t] == 0)
                    continue;
                filter_progress_part("element type", ++pass, passes);
                if (set_type_pass_prefixes(m_elementtypeno[t], g_saved_prefix) != 0)
                    filter_fail("separate_files error.\n");
                g_pass_type = t;
                convert_pass(pass_reader);
                g_pass_number++;
            }
        } else {
            convert_pass(reader);
        }
    }

    filter_comm_end_block();
    // Every process has ended every pass: each published its index, and
    // the temporaries of a separation are used. After the last block the
    // run is complete.
    filter_failure_forget(FailureList::PassIndexes);
    filter_failure_forget(FailureList::TypeTemporaries);
    if (current_block >= number_of_blocks - 1)
        filter_failure_run_over();
    initialize_memory();
    initialize_value();
}

}  // namespace

int filter_convert(int argc, char** argv, const InputReader& reader)
{
#ifdef M_MMAP_THRESHOLD
    // Arrays of a megabyte or more get mappings of their own, which go back
    // to the system when freed. glibc would raise this threshold after each
    // large free (of the threads' work buffers, say) and keep the model's
    // later arrays, once freed, in its heaps.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const int blocks = reader.open();
    if (filter_run_start(&argc, &argv) != 0)
        filter_fail("MPI_Init error.\n");
    number_of_blocks = blocks;
    for (current_block = 0; current_block < blocks; current_block++) {
        if (reader.block_wise)
            filter_progress_part("block", current_block + 1, blocks);
        convert_block(argc, argv, reader);
    }
    reader.close();
    filter_run_end();
    filter_progress_finish(true);
    return 0;
}
