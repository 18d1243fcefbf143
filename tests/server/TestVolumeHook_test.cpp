// The per-job generator hands a job to the test-volume mapper when the
// option record asks for it.
#include "lib/core/Camera.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/diagnostics/TestVolume.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/Argument.h"
#include "server/PointObjectGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(PointObjectGenerator, TestVolumeOptionRunsTheTestVolumeMapper)
{
    static char name[] = "dravo_server";
    static char* argv[] = {name, nullptr};
    Argument argument(1, argv);
    argument.testVolume = true;
    argument.samplingMethod = 'm';

    const float xyz[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const unsigned int connections[] = {0, 1, 2, 3};
    orvi::AnyValueArray values;
    const int node_values[] = {10, 20, 30, 40};
    std::memcpy(values.allocate<int>(4), node_values, sizeof node_values);
    const orvi::UnstructuredVolumeObject volume(
        orvi::VolumeObjectBase::Tetrahedra, 4, 1, 1, orvi::ValueArray<float>(xyz, 12),
        orvi::ValueArray<unsigned int>(connections, 4), values);

    zp_random.init();
    zp_random.seed(1);
    const orvi::Camera camera(true);
    orvi::PointObjectGenerator generator;
    std::unique_ptr<orvi::PointObject> result(
        generator.sampling(argument, camera, &volume, 1, 100.0f));
    ASSERT_NE(result, nullptr);
    const auto* mapper = dynamic_cast<const orvi::TestVolume*>(result.get());
    ASSERT_NE(mapper, nullptr);
    EXPECT_TRUE(mapper->isSuccess());
    EXPECT_STREQ(result->className(), "orvi::TestVolume");
    EXPECT_GT(result->coords().size(), 0u);
    EXPECT_EQ(result->colors().size(), result->coords().size());
}

} // namespace
