// The file that goes with a failure: removed on the failure path and when
// a signal ends the process (as the abort of an MPI job ends the others),
// the signal still ending it; kept once released.
#include "FilterTestSupport.h"

#include "filter/filter_failure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
