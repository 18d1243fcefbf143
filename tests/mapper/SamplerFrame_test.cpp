// The frame the three samplers share: input checks and their reports, the
// camera a sampler sees through, refused set-ups, the success flag, what a
// second run leaves and what default settings sample.
#include "tests/mapper/SamplingTestSupport.h"

#include "lib/object/GlobalCore.h"
#include "lib/object/PointObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace samplingtest;

// Looks for a part of the output, so that whatever else is printed around a message doesn't
// matter.
bool reported(const std::string& err, const std::string& text)
{
    return err.find(text) != std::string::npos;
}

TEST(SamplerFrame, RefusesInputThatIsNoVolume)
{
    for (Method method : allMethods) {
        Sampled s = defaultSampler(method);
        testing::internal::CaptureStderr();
        // A null or non-volume input makes exec return null. A volume that is refused later
        // returns the point object instead, as the test of second runs shows.
        EXPECT_EQ(s.mapper->exec(nullptr), nullptr) << name(method);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reported(err, "Input object is NULL.")) << err;
        EXPECT_FALSE(s.mapper->isSuccess());

        const orvi::PointObject points;
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.mapper->exec(&points), nullptr) << name(method);
        err = testing::internal::GetCapturedStderr();
        // An object of the wrong class is reported with two messages, and both have to appear.
        EXPECT_TRUE(reported(err, "Input object is not a volume object.")) << err;
        EXPECT_TRUE(reported(err, "Input object is not volume dat.")) << err;
        EXPECT_FALSE(s.mapper->isSuccess());
    }
}

TEST(SamplerFrame, RefusedSetUpsLeaveNoParticles)
{
    auto cam = camera();
    auto empty_window = camera(0, 64);
    auto volume = hexahedra<float>(Grid{3, 0, 1}, constant);
    auto seven = hexahedra<float>(Grid{3, 0, 1}, constant);
    // The cast makes a cell type outside the supported ones. Coordinates and connections stay
    // those of a valid hexahedra volume, so the type is the only reason to refuse it.
    seven->setCellType(static_cast<VolumeObjectBase::CellType>(7));
    auto strings = hexahedra<float>(Grid{3, 0, 1}, constant);
    orvi::AnyValueArray texts;
    // One string per node keeps the value count right, which leaves the element type as the only
    // thing wrong.
    texts.allocate<std::string>(strings->nnodes());
    strings->setValues(texts);

    // Each case has a single defect: either the volume is unsuitable or change spoils one setting
    // of otherwise valid arguments. rejection_too is false where the rejection sampler isn't
    // expected to refuse the set-up.
    struct Case {
        const char* name;
        const UnstructuredVolumeObject* volume;
        std::function<void(SamplerArgs&)> change;
        const char* message;
        bool rejection_too;
    };
    const Case cases[] = {
        {"step 0", volume.get(), [](SamplerArgs& a) { a.samplingStep = 0.0f; },
         "Invalid sampling step 0.", true},
        {"window without columns", volume.get(),
         [&](SamplerArgs& a) { a.camera = empty_window.get(); }, "Invalid camera window size 0 x 64.",
         true},
        {"negative particle density", volume.get(),
         [](SamplerArgs& a) { a.particleDensity = -1.0f; }, "Invalid particle density -1.", true},
        {"opacity table without entries", volume.get(),
         [](SamplerArgs& a) { a.tf = orvi::TransferFunction(0); }, "The density map is empty.",
         true},
        {"normal ingredient beyond the components", volume.get(),
         [](SamplerArgs& a) { a.gradientComponent = 1; },
         "Invalid normal ingredient 1 of 1 components.", false},
        {"cell type 7", seven.get(), [](SamplerArgs&) {}, "Unsupported cell type.", true},
        {"values as strings", strings.get(), [](SamplerArgs&) {},
         "Unsupported data type 'string'.", true},
    };
    for (const Case& c : cases)
        for (Method method : allMethods) {
            if (method == Method::Rejection && !c.rejection_too)
                continue;
            SamplerArgs args;
            args.camera = cam.get();
            args.tf = constantOpacity(0.3f);
            // Must come after the valid defaults are filled in, since some cases replace the
            // camera or the transfer function set just above.
            c.change(args);
            seedStream(1);
            testing::internal::CaptureStderr();
            const Sampled s = quietSample(method, c.volume, args);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(reported(err, c.message)) << c.name << ", " << name(method) << ": " << err;
            // A refusal shows in three places that have to agree: the message, the success flag
            // and the empty particle list.
            EXPECT_FALSE(s.mapper->isSuccess()) << c.name << ", " << name(method);
            EXPECT_EQ(s->nvertices(), 0u) << c.name << ", " << name(method);
        }
}

TEST(SamplerFrame, UnsupportedCellTypeStillResetsTheHistograms)
{
    auto cam = camera();
    auto volume = hexahedra<float>(Grid{2, 0, 1}, constant);
    // Point is a proper cell type of a volume, but none of the samplers handles it, so the run
    // stops at the choice of cell.
    volume->setCellType(VolumeObjectBase::Point);
    for (Method method : allMethods) {
        SamplerArgs args;
        args.camera = cam.get();
        testing::internal::CaptureStderr();
        const Sampled s = quietSample(method, volume.get(), args);
        testing::internal::GetCapturedStderr();
        // Five histograms of each kind exist even after the refused run. The colour ones have no
        // bins, so a caller can loop over them without finding counts.
        EXPECT_EQ(s->getColorHistogram().size(), 5u) << name(method);
        EXPECT_EQ(s->getOpacityHistogram().size(), 5u) << name(method);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(s->getColorHistogram()[k].nbins(), 0u);
    }
}

TEST(SamplerFrame, SuccessAndWhatASecondRunLeaves)
{
    auto cam = camera();
    auto volume = hexahedra<float>(Grid{3, 0, 1}, constant);
    // Hexahedra without coordinates, connections or values: a valid type with nothing to sample,
    // which is a success rather than a refusal.
    auto empty = makeVolume<float>(VolumeObjectBase::Hexahedra, {}, {}, {});
    auto seven = hexahedra<float>(Grid{3, 0, 1}, constant);
    seven->setCellType(static_cast<VolumeObjectBase::CellType>(7));
    for (Method method : allMethods) {
        SamplerArgs args;
        args.camera = cam.get();
        args.tf = constantOpacity(0.3f);
        seedStream(4);
        Sampled s = quietSample(method, volume.get(), args);
        ASSERT_TRUE(s.mapper->isSuccess()) << name(method);
        ASSERT_GT(s->nvertices(), 0u) << name(method);

        // A failed run leaves no particles of the run before and no success.
        testing::internal::CaptureStderr();
        // Runs the same mapper again, because leftovers can only show on a reused object. Although
        // the run fails, exec returns the same point object as before, now emptied, so a non-null
        // result alone doesn't mean success.
        EXPECT_EQ(s.mapper->exec(seven.get()), s.points);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(s.mapper->isSuccess()) << name(method);
        EXPECT_EQ(s->nvertices(), 0u) << name(method);

        ASSERT_GT(quietSample(method, volume.get(), args)->nvertices(), 0u);
        testing::internal::CaptureStdout();
        // Fills the reused mapper with particles again. Without this run the list would still be
        // empty from the failure, and the check after the empty volume would prove nothing.
        s.mapper->exec(volume.get());
        testing::internal::GetCapturedStdout();
        ASSERT_GT(s->nvertices(), 0u);
        // A volume without cells: no particles either, and a success.
        s.mapper->exec(empty.get());
        EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
        EXPECT_EQ(s->nvertices(), 0u) << name(method);
        EXPECT_EQ(s->ncolors(), 0u);
        EXPECT_EQ(s->nnormals(), 0u);
    }
}

// Default settings make the method's sampler, which samples a cell as a
// sampler made without settings does; a level and a step set on that one
// are what its next run samples with, as the same settings would.
TEST(SamplerFrame, DefaultSettingsSampleACell)
{
    // Kept for the whole test, as the comparisons below expect the same seed to give the same
    // particles in the same order.
    const Threads one(1);
    auto cell = hexahedra<float>(Grid{1, 0, 1}, [](double x, double y, double z) {
        return (x + y + z) / 3;
    });
    const orvi::TransferFunction plain(256);
    // Indexed by the numeric value of the method, so the order must follow the enumeration:
    // uniform, rejection, Metropolis.
    const char* const classes[] = {"orvi::CellByCellUniformSampling",
                                   "orvi::CellByCellRejectionSampling",
                                   "orvi::CellByCellMetropolisSampling"};
    for (Method method : allMethods) {
        orvi::SamplerSettings settings;
        settings.method = method;
        testing::internal::CaptureStdout();
        seedStream(5);
        const std::unique_ptr<orvi::CellByCellSamplerBase> made =
            orvi::MakeSampler(settings, nullptr, cell.get(), plain);
        Sampled bare = defaultSampler(method);
        // The stream is set back to the same seed before the second sampler runs. Otherwise it
        // would go on from where the first one stopped, and the particles would differ.
        seedStream(5);
        bare.mapper->exec(cell.get());
        testing::internal::GetCapturedStdout();

        // The sampler is used both as a mapper and as a set of points. The cast picks the mapper's
        // className, which still answers with the derived class.
        EXPECT_STREQ(static_cast<const orvi::MapperBase&>(*made).className(),
                     classes[static_cast<int>(method)])
            << name(method);
        ASSERT_TRUE(made->isSuccess()) << name(method);
        ASSERT_GT(made->nvertices(), 0u) << name(method);
        // The grid has one cell, number 0, and no particle may lie outside it. The small negative
        // bound allows for rounding at the faces.
        for (std::size_t i = 0; i < made->nvertices(); ++i)
            ASSERT_GE(margin(*cell, 0, made->coord(i)), -1e-6) << name(method) << ", particle " << i;
        EXPECT_EQ(made->ncolors(), made->nvertices());
        EXPECT_EQ(made->nnormals(), made->nvertices());
        EXPECT_TRUE(sameParticles(*made, *bare)) << name(method);

        // The level and step setters belong to the cell-by-cell base class, so the mapper is cast
        // to it first; a null result would mean another kind of mapper.
        auto* set = dynamic_cast<orvi::CellByCellSamplerBase*>(bare.mapper.get());
        ASSERT_NE(set, nullptr);
        set->setSubpixelLevel(2);
        set->setSamplingStep(8.0f);
        // The settings get the same two numbers as the setters above, so that both ways of
        // configuring a sampler can be compared.
        settings.subpixelLevel = 2;
        settings.samplingStep = 8.0f;
        testing::internal::CaptureStdout();
        seedStream(6);
        set->exec(cell.get());
        seedStream(6);
        const std::unique_ptr<orvi::CellByCellSamplerBase> coarser =
            orvi::MakeSampler(settings, nullptr, cell.get(), plain);
        testing::internal::GetCapturedStdout();
        // Twice the level and eight times the step: half the particles.
        EXPECT_NEAR(2.0 * double(coarser->nvertices()) / double(made->nvertices()), 1.0, 0.02)
            << name(method);
        EXPECT_TRUE(sameParticles(*coarser, *bare)) << name(method);
    }
}

TEST(SamplerFrame, ObjectDepthChangesNothingButItself)
{
    auto cam = camera();
    const Threads one(1);
    auto volume = tetrahedra<float>(Grid{3, 0, 1}, [](double x, double, double) { return x; });
    const orvi::TransferFunction tf = rampOpacity(0.3f);
    seedStream(8);
    testing::internal::CaptureStdout();
    // This constructor samples straight away, without a call to exec, so the seed has to be set
    // before each object is made. The two calls differ only in the last argument, the object
    // depth.
    const orvi::CellByCellMetropolisSampling a(cam.get(), volume.get(), 1, 0.05f, tf, nullptr, 0,
                                               CrapRegion(), 1.0f, false, 0.0f);
    seedStream(8);
    const orvi::CellByCellMetropolisSampling b(cam.get(), volume.get(), 1, 0.05f, tf, nullptr, 0,
                                               CrapRegion(), 1.0f, false, 5.5f);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.objectDepth(), 0.0f);
    EXPECT_EQ(b.objectDepth(), 5.5f);
    ASSERT_GT(a.nvertices(), 0u);
    EXPECT_TRUE(sameParticles(a, b));
}

TEST(SamplerFrame, WithoutACameraTheGlobalOneOrADefaultServes)
{
    const Threads one(1);
    auto volume = hexahedra<float>(Grid{3, 0, 1}, constant);
    const orvi::TransferFunction tf = constantOpacity(0.002f);
    orvi::Camera standard(true), small(true);
    small.setWindowSize(100, 100);
    // Seeds the stream on each call, so that two runs with the same camera give identical
    // particles and any difference comes from the camera.
    auto run = [&](const orvi::Camera* cam) {
        seedStream(6);
        SamplerArgs args;
        args.camera = cam;
        args.tf = tf;
        return quietSample(Method::Uniform, volume.get(), args);
    };
    // The run without a camera below falls back to a default only while no global camera is set.
    // One left over from elsewhere would make that comparison meaningless, so the test stops here.
    ASSERT_EQ(orvi::GlobalCore::camera, nullptr);
    const Sampled attached_standard = run(&standard);
    const Sampled attached_small = run(&small);
    // The particle count depends on the window size. This wide gap makes sure that the two
    // comparisons below can tell which camera was used.
    EXPECT_GT(attached_standard->nvertices(), 4 * attached_small->nvertices());
    EXPECT_TRUE(sameParticles(*run(nullptr), *attached_standard));
    orvi::GlobalCore::camera = &small;
    EXPECT_TRUE(sameParticles(*run(nullptr), *attached_small));
    // The global pointer refers to a local camera, so it must be cleared before that camera goes
    // out of scope, and later tests expect it to be null.
    orvi::GlobalCore::camera = nullptr;
}

// NaN node values have density 0; a count that overflows to infinity gives
// no particles and one warning, on every path (float with and without a
// synthesizer, double), never a run without end.
TEST(SamplerFrame, NaNValuesAndInfiniteCountsGiveNoParticles)
{
    auto cam = camera();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto nan_float = hexahedra<float>(Grid{3, 0, 1}, [&](double, double, double) { return nan; });
    auto nan_double = hexahedra<double>(Grid{3, 0, 1}, [&](double, double, double) { return nan; });
    // Cells of edge 1e14: their volume overflows float.
    auto huge = hexahedra<float>(Grid{2, 0, 2e14f}, constant);
    auto huge_double = hexahedra<double>(Grid{2, 0, 2e14f}, constant);
    const orvi::TransferFunction tf = constantOpacity(0.5f);
    auto synth = plainSynthesizer(tf);
    for (Method method : allMethods) {
        SamplerArgs args;
        args.camera = cam.get();
        args.tf = tf;
        for (const UnstructuredVolumeObject* v : {nan_float.get(), nan_double.get()}) {
            const Sampled s = quietSample(method, v, args);
            // NaN values aren't treated as an error: the run succeeds and simply has nothing to
            // place.
            EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
            EXPECT_EQ(s->nvertices(), 0u) << name(method) << ", NaN values";
        }
        for (const UnstructuredVolumeObject* v : {huge.get(), huge_double.get(), huge.get()}) {
            args.synthesizer = v == huge.get() && args.synthesizer == nullptr ? synth.get() : nullptr;
            testing::internal::CaptureStderr();
            const Sampled s = quietSample(method, v, args);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(s->nvertices(), 0u) << name(method);
            const std::string text = "particle count is infinite";
            EXPECT_NE(err.find(text), std::string::npos) << name(method) << ": " << err;
            // The first and the last place where the text occurs are the same, so the warning was
            // printed once for the whole run and not once per cell.
            EXPECT_EQ(err.find(text), err.rfind(text)) << name(method) << ": one warning";
        }
    }
}

} // namespace
