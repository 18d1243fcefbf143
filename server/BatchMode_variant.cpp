#include "server/BatchMode.h"

#include "lib/core/Camera.h"
#include "lib/core/File.h"
#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/JobCollector.h"
#include "server/JobDispatcher.h"
#include "server/LocalWorkerLink.h"
#include "server/ORVIMLObjectPointWriter.h"
#include "server/ParamInfo.h"
#include "server/PointObjectCreator.h"
#include "server/RequestSetup.h"
#include "server/RequestSettings.h"
#include "server/ServerRole.h"
#include "server/ServerSignal.h"
#include "server/SubpixelLevel.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

int worldRank()
{
    int rank = 0;
#ifdef ORVI_WITH_MPI
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
#endif
    return rank;
}

// Whether every process succeeded at a step all of them take, so that all
// take the same way on and end with the same status. A process that failed
// writes `report` (if any) unless process 0 failed too, whose report then
// stands for all: one message for a failure every process shares.
bool everyProcess(bool succeeded, const std::string& report)
{
    int failed[2] = {succeeded ? 0 : 1, 0};
#ifdef ORVI_WITH_MPI
    failed[1] = worldRank() == 0 ? failed[0] : 0;
    int any[2] = {0, 0};
    MPI_Allreduce(failed, any, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    const bool firstFailed = any[1] != 0;
    const bool anyFailed = any[0] != 0;
#else
    const bool firstFailed = false;
    const bool anyFailed = failed[0] != 0;
#endif
    if (!succeeded && !report.empty() && (worldRank() == 0 || !firstFailed))
        std::cerr << report << std::endl;
    return !anyFailed;
}

bool isRegularFile(const std::string& path)
{
    return orvi::File(path).isExisted() && !isDirectory(path);
}

// The job suffix: _SSSSS_KKKKKKK_NNNNNNN, the sub-volume counted from 1.
std::string jobSuffix(int step, int subvolume, int subvolumes)
{
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "_%05d_%07d_%07d", step, subvolume + 1, subvolumes);
    return suffix;
}

// Writes the model-box file; false, with `report` naming the file and the
// system's reason, when it cannot be opened, written or closed.
bool writeModelBox(const std::string& prefix, const FilterInfo& index, std::string& report)
{
    const std::string path = prefix + "_pfi_coords_minmax.txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    int error = errno;
    bool written = file != nullptr;
    if (file) {
        written = std::fprintf(file, "%f %f %f %f %f %f\n",
                               static_cast<double>(index.minObjectCoord[0]),
                               static_cast<double>(index.minObjectCoord[1]),
                               static_cast<double>(index.minObjectCoord[2]),
                               static_cast<double>(index.maxObjectCoord[0]),
                               static_cast<double>(index.maxObjectCoord[1]),
                               static_cast<double>(index.maxObjectCoord[2])) > 0;
        error = errno;
        // The close writes what the buffer holds.
        if (std::fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
    }
    if (!written)
        report = "Error. cannot write the model-box file \"" + path +
                 "\": " + std::strerror(error != 0 ? error : EIO);
    return written;
}

// Reads the index and tells the creator; false, with `report`, when it
// cannot be read.
bool loadIndex(ServerObjects& objects, const std::string& path, bool full, std::string& report)
{
    FilterInfo& index = objects.index;
    if (index.LoadPFI(path) != 0) {
        report = "Error: pfifile (" + path + ") can not be read";
        return false;
    }
    objects.creator.setFilterInfo(index);
    if (worldRank() == 0) {
        if (full)
            std::cout << " start step = " << index.startStep << " eend step = " << index.endStep;
        std::cout << " time step = " << index.numberOfSteps
                  << " subvolume division = " << index.numberOfSubvolumes << std::endl;
    }
    objects.creator.setRange("t1", index.minValue, index.maxValue);
    return true;
}

// "Error: pfifile doesn't exist" with the index paths that were looked for.
std::string missingIndex(const std::vector<std::string>& paths)
{
    std::string report = "Error: pfifile doesn't exist";
    if (paths.empty())
        return report + ": neither -vin nor PFI_PATH_SERVER names an index";
    for (size_t i = 0; i < paths.size(); ++i)
        report += (i == 0 ? ": " : ", ") + paths[i];
    return report;
}

float keyOr(ParamInfo& parameters, const char* key, float value)
{
    return parameters.getState(key) ? parameters.getFloat(key) : value;
}

// The crop region of CROP_TYPE; its defaults enclose the whole model box.
void readCrop(ParamInfo& parameters, CrapRegion& crop, const FilterInfo& index)
{
    const int type = parameters.getInt("CROP_TYPE");
    const float x0 = index.minObjectCoord[0], y0 = index.minObjectCoord[1],
                z0 = index.minObjectCoord[2];
    const float x1 = index.maxObjectCoord[0], y1 = index.maxObjectCoord[1],
                z1 = index.maxObjectCoord[2];
    const float cx = (x1 + x0) * 0.5f, cy = (y1 + y0) * 0.5f, cz = (z1 + z0) * 0.5f;
    auto hyp = [](float a, float b, float c) { return std::sqrt(a * a + b * b + c * c); };
    float p[6] = {0, 0, 0, 0, 0, 0};
    switch (type) {
    case 1:
        p[0] = keyOr(parameters, "CROP_CXMIN", x0);
        p[1] = keyOr(parameters, "CROP_CYMIN", y0);
        p[2] = keyOr(parameters, "CROP_CZMIN", z0);
        p[3] = keyOr(parameters, "CROP_CXMAX", x1);
        p[4] = keyOr(parameters, "CROP_CYMAX", y1);
        p[5] = keyOr(parameters, "CROP_CZMAX", z1);
        break;
    case 2:
        p[0] = keyOr(parameters, "CROP_SCENTERX", cx);
        p[1] = keyOr(parameters, "CROP_SCENTERY", cy);
        p[2] = keyOr(parameters, "CROP_SCENTERZ", cz);
        p[3] = keyOr(parameters, "CROP_SRADIUS", hyp(x1 - cx, y1 - cy, z1 - cz));
        break;
    case 3:
        p[0] = keyOr(parameters, "CROP_PCENTERX", cx);
        p[1] = keyOr(parameters, "CROP_PCENTERY", cy);
        p[2] = keyOr(parameters, "CROP_PCENTERZ", z0);
        p[3] = keyOr(parameters, "CROP_PRADIUS", hyp(x1 - cx, y1 - cy, 0.0f));
        p[4] = keyOr(parameters, "CROP_PHEIGHT", z1 - z0);
        break;
    case 4:
        p[0] = keyOr(parameters, "CROP_PCENTERX", x0);
        p[1] = keyOr(parameters, "CROP_PCENTERY", cy);
        p[2] = keyOr(parameters, "CROP_PCENTERZ", cz);
        p[3] = keyOr(parameters, "CROP_PRADIUS", hyp(y1 - cy, z1 - cz, 0.0f));
        p[4] = keyOr(parameters, "CROP_PHEIGHT", x1 - x0);
        break;
    case 5:
        p[0] = keyOr(parameters, "CROP_PCENTERX", cx);
        p[1] = keyOr(parameters, "CROP_PCENTERY", y0);
        p[2] = keyOr(parameters, "CROP_PCENTERZ", cz);
        p[3] = keyOr(parameters, "CROP_PRADIUS", hyp(x1 - cx, z1 - cz, 0.0f));
        p[4] = keyOr(parameters, "CROP_PHEIGHT", y1 - y0);
        break;
    default:
        return;
    }
    crop.set_enable(type);
    crop.set(p);
}

// Says that the crop region selects no sub-volume, so that a region that
// misses the model does not pass for a run without particles.
void warnEmptyCrop(const CrapRegion& crop, const FilterInfo& index)
{
    std::fprintf(stderr,
                 "Warning: no sub-volume lies in the crop region (CROP_TYPE=%d, bounding box "
                 "(%g, %g, %g) to (%g, %g, %g); the model box is (%g, %g, %g) to "
                 "(%g, %g, %g)): only the model-box file is written.\n",
                 static_cast<int>(crop.type), static_cast<double>(crop.minCoord[0]),
                 static_cast<double>(crop.minCoord[1]), static_cast<double>(crop.minCoord[2]),
                 static_cast<double>(crop.maxCoord[0]), static_cast<double>(crop.maxCoord[1]),
                 static_cast<double>(crop.maxCoord[2]),
                 static_cast<double>(index.minObjectCoord[0]),
                 static_cast<double>(index.minObjectCoord[1]),
                 static_cast<double>(index.minObjectCoord[2]),
                 static_cast<double>(index.maxObjectCoord[0]),
                 static_cast<double>(index.maxObjectCoord[1]),
                 static_cast<double>(index.maxObjectCoord[2]));
    std::fflush(stderr);
}

// What became of one job.
enum class JobResult { Written, Unreadable, NotWritten };

// One job: generates its particles and writes its file set. A job whose
// sub-volume cannot be read writes no file set: an empty one would look
// like a result.
JobResult runJob(ServerObjects& objects, PointObjectCreator& creator,
                 const RequestSettings& settings, const std::string& prefix, int step,
                 int subvolume, orvi::PointObject*& object)
{
    const FilterInfo& index = objects.index;
    object = creator.runJob(settings, objects.camera, step, subvolume);
    if (creator.m_generator.importFailed()) {
        std::cerr << UnreadableJobReport(step, subvolume, index.numberOfSubvolumes,
                                         creator.m_generator.failedFile(),
                                         "no particle file is written for it.")
                  << std::endl;
        return JobResult::Unreadable;
    }
    if (creator.m_generator.outOfMemory()) {
        // An empty file set would look like a result.
        std::cerr << "Error: step " << step << ", sub-volume " << subvolume + 1 << " of "
                  << index.numberOfSubvolumes
                  << ": its particles do not fit in memory; no particle file is written for it."
                  << std::endl;
        return JobResult::NotWritten;
    }
    object->setSize(static_cast<float>(settings.subpixelLevel));
    ORVIMLObjectPointWriter writer(object,
                                   prefix + jobSuffix(step, subvolume, index.numberOfSubvolumes));
    return writer.succeeded() ? JobResult::Written : JobResult::NotWritten;
}

// Every process's unreadable jobs (step and sub-volume pairs) on process 0,
// sorted; empty on the other processes.
std::vector<int> gatherUnreadable(const std::vector<int>& own)
{
#ifdef ORVI_WITH_MPI
    int processes = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    const int count = static_cast<int>(own.size());
    std::vector<int> counts(static_cast<size_t>(processes), 0);
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<int> offsets(static_cast<size_t>(processes), 0);
    int total = 0;
    for (int p = 0; p < processes; ++p) {
        offsets[static_cast<size_t>(p)] = total;
        total += counts[static_cast<size_t>(p)];
    }
    std::vector<int> all(worldRank() == 0 ? static_cast<size_t>(total) : 0);
    MPI_Gatherv(own.data(), count, MPI_INT, all.data(), counts.data(), offsets.data(), MPI_INT, 0,
                MPI_COMM_WORLD);
#else
    std::vector<int> all = own;
#endif
    std::vector<std::pair<int, int>> jobs;
    for (size_t i = 0; i + 1 < all.size(); i += 2)
        jobs.emplace_back(all[i], all[i + 1]);
    std::sort(jobs.begin(), jobs.end());
    all.clear();
    for (const auto& job : jobs) {
        all.push_back(job.first);
        all.push_back(job.second);
    }
    return all;
}

// The closing line naming every job whose sub-volume could not be read.
void reportUnreadable(const std::vector<int>& jobs, int64_t total, int subvolumes)
{
    std::string line = "Error: the sub-volumes of " + std::to_string(jobs.size() / 2) + " of " +
                       std::to_string(total) +
                       " jobs cannot be read; no particle files are written for";
    for (size_t i = 0; i < jobs.size(); i += 2)
        line += std::string(i == 0 ? " " : ", ") + "step " + std::to_string(jobs[i]) +
                " sub-volume " + std::to_string(jobs[i + 1] + 1) + " of " +
                std::to_string(subvolumes);
    std::cerr << line << "." << std::endl;
}

// What a batch run takes from the command line, the index and the parameter
// file: the settings of its jobs and the window of its camera.
struct BatchSettings {
    explicit BatchSettings(const Argument& options)
        : jobs(options, options.samplingMethod),
          viewerWidth(options.viewerWidth),
          viewerHeight(options.viewerHeight)
    {
    }
    RequestSettings jobs;
    int64_t viewerWidth;
    int64_t viewerHeight;
};

// Every setting of the run from the command line, the index and the
// parameter file into `run`, before anything is written; false, with
// `report` (empty when the failure was reported where it happened), when the
// run cannot go on. `prefix` receives the output prefix.
bool prepare(ServerObjects& objects, BatchSettings& run, std::string& prefix, std::string& report)
{
    const Argument& argument = objects.argument;
    RequestSettings& settings = run.jobs;
    FilterInfo& index = objects.index;
    const int rank = worldRank();

    // 1. Output location.
    std::string directory;
    prefix = BatchOutputPrefix(argument.outputDirectory, directory);
    if (!isDirectory(directory)) {
        report = directory + " : The directory does not exist";
        return false;
    }
    if (prefix.size() == directory.size()) {
        report = "Error \"-pout\" : Prefix does not exist";
        return false;
    }

    // 3. The index of the command line.
    bool loaded = false;
    std::vector<std::string> missing;
    const std::string path = settings.dataSetPrefix + ".pfi";
    if (isRegularFile(path)) {
        if (!loadIndex(objects, path, true, report))
            return false;
        loaded = true;
    } else if (argument.hasOption("vin")) {
        missing.push_back(path);
    }

    // 5. The parameter file. A file that was named is needed: without it the
    // run would sample with every default.
    if (!argument.parameterFile.empty()) {
        ParamInfo parameters;
        if (!parameters.LoadIN(argument.parameterFile, rank == 0)) {
            report = "Error \"-pa\" : the parameter file " + argument.parameterFile +
                     " cannot be opened; the batch run ends.";
            return false;
        }
        std::string fault;
        if (!parameters.checkNumberKeys(fault)) {
            report = "Error: " + fault;
            return false;
        }
        if (parameters.getState("PARTICLE_LIMIT") && !argument.hasOption("plimit"))
            settings.particleLimit = parameters.getInt("PARTICLE_LIMIT");
        if (parameters.getState("RESOLUTION_WIDTH"))
            run.viewerWidth = parameters.getInt("RESOLUTION_WIDTH");
        if (parameters.getState("RESOLUTION_HEIGHT"))
            run.viewerHeight = parameters.getInt("RESOLUTION_HEIGHT");
        if (!loaded && parameters.getState("PFI_PATH_SERVER")) {
            settings.dataSetPrefix =
                Argument::dataSetPrefixOf(parameters.getString("PFI_PATH_SERVER"));
            const std::string other = settings.dataSetPrefix + ".pfi";
            if (isRegularFile(other)) {
                if (!loadIndex(objects, other, false, report))
                    return false;
                loaded = true;
            } else {
                missing.push_back(other);
            }
        }
        if (!loaded) {
            report = missingIndex(missing);
            return false;
        }
        if (parameters.getState("CROP_TYPE"))
            readCrop(parameters, settings.cropRegion, index);
        if (parameters.getState("SERVER_LATENCY"))
            settings.latencyThreshold = parameters.getFloat("SERVER_LATENCY");
        if (parameters.getState("SERVER_JOB_NUMBER"))
            settings.jobsPerCommunication = parameters.getInt("SERVER_JOB_NUMBER");
        if (!objects.creator.setParamInfo(parameters)) {
            report = "Error: the transfer functions of " + argument.parameterFile +
                     " cannot be used; the batch run ends.";
            return false;
        }
    }
    if (!loaded) {
        report = missingIndex(missing);
        return false;
    }
    return true;
}

} // namespace

std::string BatchOutputPrefix(const std::string& pout, std::string& directory)
{
    const size_t slash = pout.rfind('/');
    directory = slash == std::string::npos ? std::string(".") : pout.substr(0, slash);
    directory += "/";
    return directory + (slash == std::string::npos ? pout : pout.substr(slash + 1));
}

int RunBatch(ServerObjects& objects)
{
    FilterInfo& index = objects.index;

    // Nothing is written until every process has its settings, then the
    // model box first.
    BatchSettings run(objects.argument);
    RequestSettings& settings = run.jobs;
    std::string prefix;
    std::string report;
    if (!everyProcess(prepare(objects, run, prefix, report), report))
        return 1;
    if (!everyProcess(writeModelBox(prefix, index, report), report))
        return 1;

    // 8. The job list of every step and selected sub-volume.
    JobDispatcher& dispatcher = objects.dispatcher;
    const int32_t selected =
        BuildJobList(dispatcher, settings, index, index.startStep, index.endStep);
    if (selected == 0 && worldRank() == 0)
        warnEmptyCrop(settings.cropRegion, index);
    const int64_t jobs = static_cast<int64_t>(selected) * index.numberOfSteps;

    // 9 to 11. Synthesizer, camera, sampling step and subpixel level: one
    // synthesizer serves every job of the run.
    settings.makeSynthesizer(objects.creator);
    objects.camera.setWindowSize(static_cast<size_t>(run.viewerWidth),
                                 static_cast<size_t>(run.viewerHeight));
    settings.samplingStep = SamplingStepOf(index);
    settings.subpixelLevel = CalculateSubpixelLevel(settings, index, objects.camera);
    std::cout << "subpixel level = " << settings.subpixelLevel << std::endl;
    std::cout << "sampling_step = " << settings.samplingStep << std::endl;

    // 12. The job loop. A job that fails does not stop the others: the run
    // writes what it can and ends with status 1, naming every failed job.
    PointObjectCreator creator;
    creator.m_info = &index;
    orvi::PointObject* object = nullptr;
    bool written = true;
    std::vector<int> unreadable;
    int step = 0;
    int subvolume = 0;
    const auto generate = [&]() {
        const JobResult result =
            runJob(objects, creator, settings, prefix, step, subvolume, object);
        if (result == JobResult::NotWritten)
            written = false;
        if (result == JobResult::Unreadable) {
            unreadable.push_back(step);
            unreadable.push_back(subvolume);
        }
    };
#ifdef ORVI_WITH_MPI
    const int rank = worldRank();
    JobCollector collector(&dispatcher);
    collector.setBatchMode(true);
    int worker = 0;
    if (rank == 0) {
        orvi::PointObject received;
        while (dispatcher.DispatchNext(worker, step, subvolume) != 0) {
            collector.JobCollect(&received, &settings.synthesizer->variableRange(), &worker);
            // A report comes when the worker's whole list is done.
            dispatcher.setWorkerStatus(worker, 1);
        }
    } else {
        while (dispatcher.DispatchNext(rank - 1, step, subvolume) == 1) {
            if (step >= 0 && subvolume >= 0)
                generate();
            collector.JobCollect(object, &settings.synthesizer->variableRange(), &worker);
        }
    }
#else
    while (dispatcher.DispatchNext(0, step, subvolume) == 1)
        generate();
#endif

    const std::vector<int> failed = gatherUnreadable(unreadable);
    if (!failed.empty())
        reportUnreadable(failed, jobs, index.numberOfSubvolumes);
    // Each failed file set and each unreadable job was reported where it
    // failed.
    return everyProcess(written && unreadable.empty(), "") ? 0 : 1;
}
