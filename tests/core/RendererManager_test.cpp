/*
 * Pins down how a renderer manager hands out ids, finds renderers by id or by name, and decides
 * whether a removed renderer is deleted. A small renderer subclass adds one to a static counter in
 * its destructor, and the fixture zeroes that counter before each test. The tests insert heap
 * renderers, run lookups, replacements and removals, and compare the counter after the steps that
 * may delete. Where a call passes false, or has no effect, the renderer still belongs to the test,
 * which deletes it itself.
 */
#include "lib/core/RendererBase.h"
#include "lib/core/RendererManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvi::RendererBase;
using orvi::RendererManager;

// Counts destructions and records the set-up calls in order.
class Renderer : public RendererBase {
public:
    explicit Renderer(const std::string& name = "unknown") { setName(name); }
    ~Renderer() override { ++destroyed; }
    void exec() override {}
    void initialize_projection() override { calls.push_back("projection"); }
    void initialize_modelview() override { calls.push_back("modelview"); }

    std::vector<std::string> calls;
    static int destroyed;
};

int Renderer::destroyed = 0;

class RendererManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Renderer::destroyed = 0; }
};

TEST_F(RendererManagerTest, RendererBaseDefaultsAndSetUpOrder)
{
    Renderer renderer;
    EXPECT_STREQ(renderer.className(), "orvi::RendererBase");
    EXPECT_EQ(renderer.name(), "unknown");
    EXPECT_EQ(renderer.timer().msec(), 0.0);

    const RendererBase& view = renderer;
    EXPECT_TRUE(view.isShading());
    view.disableShading();
    EXPECT_FALSE(view.isShading());
    view.enableShading();
    EXPECT_TRUE(view.isShading());

    renderer.initialize();
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"projection", "modelview"}));
}

TEST_F(RendererManagerTest, EmptyManager)
{
    RendererManager manager;
    EXPECT_STREQ(manager.className(), "orvi::RendererManager");
    EXPECT_EQ(manager.renderer(), nullptr);
    EXPECT_FALSE(manager.hasRenderer());
    EXPECT_EQ(manager.nrenderers(), 0);
    EXPECT_EQ(manager.renderer(1), nullptr);
    EXPECT_EQ(manager.renderer("unknown"), nullptr);
}

TEST_F(RendererManagerTest, IdsComeFromOneCounterForEveryManager)
{
    RendererManager first;
    RendererManager second;
    const int a = first.insert(new Renderer);
    EXPECT_GT(a, 0);
    // Ids are compared relative to the first one because the counter is shared: if it was 5, the
    // second manager gets 6, and the first gets 7 after its erase. An erased id is not handed out
    // again.
    EXPECT_EQ(second.insert(new Renderer), a + 1);
    first.erase(true);
    EXPECT_EQ(Renderer::destroyed, 1);
    EXPECT_EQ(first.nrenderers(), 0);
    EXPECT_EQ(first.insert(new Renderer), a + 2);
    EXPECT_EQ(first.renderer(a), nullptr);
    EXPECT_NE(first.renderer(a + 2), nullptr);
}

TEST_F(RendererManagerTest, LookupsEraseAndChange)
{
    RendererManager manager;
    Renderer* one = new Renderer("twin");
    Renderer* two = new Renderer("twin");
    Renderer* three = new Renderer("solo");
    const int id1 = manager.insert(one);
    const int id2 = manager.insert(two);
    const int id3 = manager.insert(three);
    EXPECT_EQ(manager.nrenderers(), 3);
    EXPECT_EQ(manager.renderer(), one);
    EXPECT_EQ(manager.renderer(id3), three);
    // Two renderers carry this name, and the lookup gives the one inserted first. The name must
    // match in full, so the prefix "twi" finds nothing.
    EXPECT_EQ(manager.renderer("twin"), one);
    EXPECT_EQ(manager.renderer("twi"), nullptr);

    Renderer* fresh = new Renderer("fresh");
    // Replaces just the first match and keeps its id, so the new renderer answers to id1 and the
    // name "twin" now leads to the second one.
    manager.change("twin", fresh, true);
    EXPECT_EQ(Renderer::destroyed, 1);
    EXPECT_EQ(manager.renderer(id1), fresh);
    EXPECT_EQ(manager.renderer(), fresh);
    EXPECT_EQ(manager.renderer("twin"), two);

    // The same renderer again must not be deleted.
    manager.change(id1, fresh, true);
    EXPECT_EQ(Renderer::destroyed, 1);

    manager.erase("twin", false);
    EXPECT_EQ(Renderer::destroyed, 1);
    EXPECT_EQ(manager.renderer(id2), nullptr);
    EXPECT_EQ(manager.nrenderers(), 2);
    // The erase passed false, so the test still owns this renderer. Deleting it raises the count
    // from 1 to 2, and erasing id3 makes it 3.
    delete two;

    manager.erase(id3, true);
    EXPECT_EQ(Renderer::destroyed, 3);
    EXPECT_EQ(manager.renderer(id3), nullptr);

    Renderer* unused = new Renderer;
    // These four calls name an id or a name that is no longer held, so nothing is removed, added
    // or deleted.
    manager.erase(id3, true);
    manager.erase("absent", true);
    manager.change(id3, unused, true);
    manager.change("absent", unused, true);
    EXPECT_EQ(manager.nrenderers(), 1);
    EXPECT_EQ(Renderer::destroyed, 3);
    delete unused;
}

TEST_F(RendererManagerTest, NullRenderersArePassedOverAndTheRestDeleted)
{
    {
        RendererManager manager;
        manager.insert(nullptr);
        Renderer* named = new Renderer("named");
        manager.insert(named);
        EXPECT_EQ(manager.renderer("named"), named);
        // The null took the first place, so the current renderer is null although the manager
        // counts as having one.
        EXPECT_EQ(manager.renderer(), nullptr);
        EXPECT_TRUE(manager.hasRenderer());
    }
    EXPECT_EQ(Renderer::destroyed, 1);
}

} // namespace
