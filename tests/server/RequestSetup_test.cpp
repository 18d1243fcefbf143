// What every process sets up alike for a particle request or a batch run:
// the request's settings and the samplers' settings they give, the job list
// and its count, the sampling step.
#include "server/RequestSetup.h"

#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using V3 = orvi::Vector3<float>;

// The record of dravo_server and `words`; the words outlive it.
class Record {
public:
    explicit Record(std::vector<std::string> words) : m_words(std::move(words))
    {
        m_words.insert(m_words.begin(), "dravo_server");
        for (std::string& word : m_words)
            m_argv.push_back(word.data());
        m_argv.push_back(nullptr);
        m_argument.reset(new Argument(static_cast<int>(m_words.size()), m_argv.data()));
    }
    Argument& operator*() { return *m_argument; }
    Argument* operator->() { return m_argument.get(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    std::unique_ptr<Argument> m_argument;
};

vexo::ParticleTransferClientMessage metropolisRequest()
{
    vexo::ParticleTransferClientMessage request;
    request.samplingMethod = 'm';
    request.component = -1;
    request.cropType = 1;
    const float box[6] = {0, 0, 0, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        request.cropParams[i] = box[i];
    request.particleLimit = 77;
    request.particleDensity = 0.5f;
    request.dataSetPrefix = "/d/b";
    return request;
}

// What the samplers of a batch run's jobs get from the command line: the
// uniform sampler of density 1 over everything, outside batch mode, without
// options; the given method and density otherwise.
TEST(RequestSettings, SamplerSettingsOfTheCommandLine)
{
    using orvi::SamplingMethod;
    struct Case {
        const char* name;
        std::vector<std::string> words;
        SamplingMethod method;
        float density;
        bool batch;
    };
    const Case cases[] = {
        {"no options", {}, SamplingMethod::Uniform, 1.0f, false},
        {"batch run", {"-B", "-S", "m", "-pd", "3"}, SamplingMethod::Metropolis, 3.0f, true},
        {"first letter counts", {"-S", "rm"}, SamplingMethod::Rejection, 1.0f, false},
        {"blank before the letter", {"-S", " r"}, SamplingMethod::Rejection, 1.0f, false},
        {"uniform", {"-S", "u", "-pd", "2"}, SamplingMethod::Uniform, 2.0f, false},
    };
    for (const Case& c : cases) {
        Record record(c.words);
        const RequestSettings run(*record, record->samplingMethod);
        const orvi::SamplerSettings settings = run.samplerSettings();
        EXPECT_EQ(settings.method, c.method) << c.name;
        EXPECT_EQ(settings.particleDensity, c.density) << c.name;
        EXPECT_EQ(settings.batchMode, c.batch) << c.name;
        EXPECT_FALSE(settings.crop.isenabled()) << c.name;
        EXPECT_EQ(settings.synthesizer, nullptr) << c.name;
        EXPECT_EQ(settings.gradientComponent, 0u) << c.name;
    }
}

// A request brings its method, density and crop region to the samplers;
// the run keeps its batch flag and gradient component. The option record
// stays as the command line made it.
TEST(RequestSetup, ARequestSetsWhatTheSamplersGet)
{
    Record record({"-B", "-S", "r", "-pd", "3", "-vin", "/d/a"});
    const RequestSettings request = ApplyParticleRequest(*record, metropolisRequest());
    const orvi::SamplerSettings settings = request.samplerSettings();
    EXPECT_EQ(settings.method, orvi::SamplingMethod::Metropolis);
    EXPECT_EQ(settings.particleDensity, 0.5f);
    ASSERT_TRUE(settings.crop.isenabled());
    EXPECT_EQ(settings.crop.maxCoord[2], 3.0f);
    EXPECT_TRUE(settings.batchMode);
    EXPECT_EQ(settings.gradientComponent, 0u);

    EXPECT_EQ(request.particleLimit, 77);
    EXPECT_EQ(request.dataSetPrefix, "/d/b");
    EXPECT_EQ(request.componentIndex, UINT64_MAX);

    EXPECT_EQ(record->samplingMethod, 'r');
    EXPECT_EQ(record->particleDensity, 3.0f);
    EXPECT_EQ(record->particleLimit, 10000000);
    EXPECT_EQ(record->dataSetPrefix, "/d/a");
    EXPECT_EQ(record->componentIndex, 0u);
    EXPECT_FALSE(record->cropRegion.isenabled());

    // A request without a crop region crops nothing, whatever came before.
    vexo::ParticleTransferClientMessage whole = metropolisRequest();
    whole.cropType = 0;
    EXPECT_FALSE(ApplyParticleRequest(*record, whole).samplerSettings().crop.isenabled());
}

// The request's synthesizer is the one its samplers get; a new one takes
// the place of the one before.
TEST(RequestSettings, TheSamplersGetTheRequestsSynthesizer)
{
    Record record({});
    RequestSettings request = ApplyParticleRequest(*record, metropolisRequest());
    TransferFunctionSynthesizerCreator creator;
    request.makeSynthesizer(creator);
    ASSERT_NE(request.synthesizer, nullptr);
    EXPECT_EQ(request.samplerSettings().synthesizer, request.synthesizer.get());
    request.makeSynthesizer(creator);
    EXPECT_EQ(request.samplerSettings().synthesizer, request.synthesizer.get());
    EXPECT_EQ(record->synthesizer, nullptr);

    // Moved on, the value keeps the synthesizer its samplers were given.
    const TransferFunctionSynthesizer* made = request.synthesizer.get();
    const RequestSettings moved = std::move(request);
    EXPECT_EQ(moved.samplerSettings().synthesizer, made);
}

// Without -L the job lists keep their length; a latency given stays.
TEST(RequestSetup, LatencyThresholdOnlyFromTheCommandLine)
{
    Record plain({});
    EXPECT_EQ(ApplyParticleRequest(*plain, metropolisRequest()).latencyThreshold, -1.0);
    EXPECT_EQ(RequestSettings(*plain, 'u').latencyThreshold, -1.0);

    Record given({"-L", "0.25"});
    EXPECT_EQ(ApplyParticleRequest(*given, metropolisRequest()).latencyThreshold, 0.25);
    EXPECT_EQ(RequestSettings(*given, 'u').latencyThreshold, 0.25);
}

// Four sub-volumes in a row along x, sub-volume i from (i, 0, 0) to (i + 1, 1, 1).
FilterInfo rowIndex()
{
    FilterInfo index;
    index.numberOfSubvolumes = 4;
    for (int i = 0; i < 4; ++i) {
        index.subvolumeMinCoords.emplace_back(float(i), 0.0f, 0.0f);
        index.subvolumeMaxCoords.emplace_back(float(i + 1), 1.0f, 1.0f);
    }
    return index;
}

std::vector<std::pair<int, int>> jobsOf(const JobDispatcher& dispatcher)
{
    std::vector<std::pair<int, int>> out;
    for (const JobDispatcher::job_info& job : dispatcher.jobs())
        out.emplace_back(job.step, job.subvolume);
    return out;
}

TEST(RequestSetup, JobListOfTheCropRegionOrOfEverySubvolume)
{
    using Jobs = std::vector<std::pair<int, int>>;
    const FilterInfo index = rowIndex();
    Record record({"-jn", "3", "-L", "5"});
    RequestSettings settings(*record, 'u');
    JobDispatcher dispatcher;

    // A box over sub-volumes 1 and 2 only, for two steps.
    settings.cropRegion.set_enable(1);
    settings.cropRegion.set(1.5f, 0.5f, 0.5f, 2.5f, 0.6f, 0.6f);
    EXPECT_EQ(BuildJobList(dispatcher, settings, index, 3, 4), 2);
    EXPECT_EQ(jobsOf(dispatcher), (Jobs{{3, 1}, {3, 2}, {4, 1}, {4, 2}}));
    EXPECT_EQ(dispatcher.jobsPerList(), 3);
    EXPECT_EQ(dispatcher.latencyThreshold(), 5.0);

    // A sphere is selected by its bounding box.
    settings.cropRegion.set_enable(2);
    settings.cropRegion.set(0.5f, 0.5f, 0.5f, 0.4f, 0.0f, 0.0f);
    EXPECT_EQ(BuildJobList(dispatcher, settings, index, 2, 2), 1);
    EXPECT_EQ(jobsOf(dispatcher), (Jobs{{2, 0}}));

    // Without a crop region every sub-volume counts, not the last selection.
    settings.cropRegion.set_disable();
    EXPECT_EQ(BuildJobList(dispatcher, settings, index, 2, 2), 4);
    EXPECT_EQ(jobsOf(dispatcher), (Jobs{{2, 0}, {2, 1}, {2, 2}, {2, 3}}));

    // A crop region beside the model selects none.
    settings.cropRegion.set_enable(1);
    settings.cropRegion.set(9, 9, 9, 10, 10, 10);
    EXPECT_EQ(BuildJobList(dispatcher, settings, index, 2, 2), 0);
    EXPECT_TRUE(dispatcher.jobs().empty());
}

TEST(RequestSetup, SamplingStepIsATenthOfTheLargestEdge)
{
    struct Case {
        V3 min, max;
        float step;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 2, 4}, 0.4f},
        {{-3, -1, 0}, {1, 1, 1}, 0.4f},
        {{0, 0, 0}, {5, 0, 0}, 0.5f},
        {{2, 2, 2}, {2, 2, 2}, 0.0f},
    };
    for (const Case& c : cases) {
        FilterInfo index;
        index.minObjectCoord = c.min;
        index.maxObjectCoord = c.max;
        EXPECT_EQ(SamplingStepOf(index), c.step) << c.max[0] << " " << c.max[2];
    }
}

} // namespace
