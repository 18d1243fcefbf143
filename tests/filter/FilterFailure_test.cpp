// The files that go with a failure: removed on the failure path and when
// a signal ends the process (as the abort of an MPI job ends the others),
// the signal still ending it; kept once released. The lists of a run's
// temporaries go as far as they have been reached, by the names the
// writers give them, on whichever thread the signal comes.
#include "FilterTestSupport.h"

#include "filter/filter_failure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using FilterFailureTest = filtertest::ScratchTest;

TEST_F(FilterFailureTest, TheRegisteredFileGoesWithAFailureOrASignal)
{
    struct Case {
        const char* name;
        int signal;     // raised in the child, 0 for none
        bool released;  // filter_keep_on_failure before the end
        bool failure;   // the failure path runs
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false, false}, {"SIGINT", SIGINT, false, false},
        {"SIGHUP", SIGHUP, false, false},   {"failure path", 0, false, true},
        {"released", SIGTERM, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("m.pfi.tmp");
        filtertest::writeAll(file, "header");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            filter_remove_on_failure(path("other.pfi.tmp"));
            filter_remove_on_failure(file);
            if (c.released)
                filter_keep_on_failure();
            if (c.failure)
                filter_remove_failure_files();
            if (c.signal != 0)
                ::raise(c.signal);
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7);
        }
        EXPECT_EQ(std::filesystem::exists(file), c.released);
        std::filesystem::remove(file);
    }
}

// "<stem>_GGGGGGG_FFFFFFF-SSSSS.tmp1" as the grouped-file writer names a
// piece, or without a piece the ".tmp0" name of its file.
std::string groupName(const std::string& stem, int group, long files, int step, bool piece = true)
{
    char name[512];
    if (!piece)
        std::snprintf(name, sizeof name, "%s_%07d_%07ld.tmp0", stem.c_str(), group + 1, files);
    else
        std::snprintf(name, sizeof name, "%s_%07d_%07ld-%05d.tmp1", stem.c_str(), group + 1, files, step);
    return name;
}

// "<stem>_SSSSS_IIIIIII_NNNNNNN_value.KKK.tmp" as the ORVIML writer names
// a PLOT3D block's value temporary of 0-based sub-volume `volume`.
std::string kindValueName(const std::string& stem, int step, int volume, int volumes, int kind)
{
    char name[512];
    std::snprintf(name, sizeof name, "%s_%05d_%07d_%07d_value.%03d.tmp", stem.c_str(), step, volume + 1,
                  volumes, kind);
    return name;
}

TEST_F(FilterFailureTest, TheListsGoAsFarAsTheyAreReached)
{
    struct Case {
        const char* name;
        bool other_thread;  // the signal comes on a thread of its own
        bool forget;        // the lists are forgotten before the signal
    };
    const Case cases[] = {
        {"the main thread", false, false},
        {"another thread", true, false},
        {"forgotten", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = path("m");
        const std::vector<std::string> plain = {path("04-m00001.bin"), path("07-m00001.bin"),
                                                path("04-m00002.bin")};
        // Groups 0 and 2 of 12 files, steps -3, 7 and 100000 (wider than
        // its five digits); the ".tmp0" files of groups 1 and 11.
        std::vector<std::string> reached, beyond;
        for (int step : {-3, 7})
            for (int group : {0, 2})
                reached.push_back(groupName(stem, group, 12, step));
        for (int group : {0, 2})
            beyond.push_back(groupName(stem, group, 12, 100000));
        reached.push_back(groupName(stem, 1, 12, 0, false));
        reached.push_back(groupName(stem, 11, 12, 0, false));
        reached.insert(reached.end(), plain.begin(), plain.begin() + 2);
        beyond.push_back(plain[2]);
        // Sub-volumes 0 and 6 of 8, kinds 2 to 4, steps -3, 7 and 100000;
        // kind 1 and 5 are not this run's.
        for (int step : {-3, 7, 100000})
            for (int volume : {0, 6})
                for (int kind = 1; kind <= 5; kind++)
                    (step != 100000 && kind >= 2 && kind <= 4 ? reached : beyond)
                        .push_back(kindValueName(stem, step, volume, 8, kind));
        for (const std::vector<std::string>* names : {&reached, &beyond})
            for (const std::string& name : *names)
                filtertest::writeAll(name, "x");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            filter_failure_names(FailureList::TypeTemporaries, plain);
            filter_failure_reach(FailureList::TypeTemporaries, 2);
            filter_failure_group_names(FailureList::StepPieces, stem, {0, 2}, 12, {-3, 7, 100000});
            filter_failure_reach(FailureList::StepPieces, 2);
            filter_failure_group_names(FailureList::GroupFiles, stem, {1, 11}, 12, {});
            filter_failure_reach(FailureList::GroupFiles, 1);
            filter_failure_kind_names(FailureList::BlockValues, stem, {-3, 7, 100000}, {0, 6}, 8, 2, 3);
            filter_failure_reach(FailureList::BlockValues, 2);
            if (c.forget) {
                for (FailureList list : {FailureList::TypeTemporaries, FailureList::StepPieces,
                                         FailureList::GroupFiles, FailureList::BlockValues})
                    filter_failure_forget(list);
            }
            if (c.other_thread) {
                std::thread([] { ::pthread_kill(::pthread_self(), SIGTERM); }).join();
                // The main thread takes the signal; it never gets here.
                std::this_thread::sleep_for(std::chrono::seconds(5));
            } else {
                ::raise(SIGTERM);
            }
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        for (const std::string& name : reached)
            EXPECT_EQ(std::filesystem::exists(name), c.forget) << name;
        for (const std::string& name : beyond)
            EXPECT_TRUE(std::filesystem::exists(name)) << name;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
    }
}

// In an MPI job a signal ends the process by an exit with status 128 + the
// signal, a second after it came, so that the launcher does not kill the
// other processes before they have removed their files; a failure path
// has removed everything, and the end of the run leaves the result.
TEST_F(FilterFailureTest, AnMpiProcessExitsASecondAfterItsSignal)
{
    const std::string file = path("m.pfi.tmp");
    for (bool over : {false, true}) {
        SCOPED_TRACE(over ? "the run is over" : "the run is on");
        filtertest::writeAll(file, "header");
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            filter_remove_on_failure(file);
            filter_failure_exit_on_signal();
            if (over)
                filter_failure_run_over();
            ::raise(SIGTERM);
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (over) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_TRUE(std::filesystem::exists(file));
            EXPECT_LT(seconds, 0.9);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_GE(seconds, 0.99);
        }
    }
}

}  // namespace
