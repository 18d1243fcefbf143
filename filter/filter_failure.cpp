// The way out of a failed run.
#include "filter/filter_failure.h"

#include "filter/filter_log.h"
#include "filter/filter_model.h"

#include <cstdio>

const char* filter_program = "dravo_filter";

void filter_report_failure()
{
    bool written = false;
    const std::string file = filter_error_file(&written);
    std::string reason = filter_failure_reason();
    if (reason.empty())
        reason = "the run failed";
    else if (reason.back() == '.')
        reason.pop_back();
    char rank[32] = "";
    if (numpe > 1)
        std::snprintf(rank, sizeof rank, "rank %d: ", mype);
    if (written)
        std::fprintf(stderr, "%s: %s%s; details in %s\n", filter_program, rank, reason.c_str(),
                     file.c_str());
    else
        std::fprintf(stderr, "%s: %s%s (the error file %s could not be written)\n", filter_program,
                     rank, reason.c_str(), file.c_str());
    std::fflush(stderr);
}
