// Loads a sub-volume of the filter's output as the server loads it.
#pragma once

#include "lib/importer/UnstructuredVolumeImporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace filtertest {

/// Sub-volume v (from 0) of step s of the data set at `prefix` of `nvol`
/// sub-volumes in file type `fileType`, loaded by the server's loader;
/// `messages` gets what the loader printed.
inline orvi::UnstructuredVolumeImporter loadSubVolume(const std::string& prefix, int fileType, int s,
                                                      int v, int nvol, std::string& messages)
{
    testing::internal::CaptureStderr();
    char document[64];
    std::snprintf(document, sizeof document, "_%05d_%07d_%07d.orviml", s, v + 1, nvol);
    orvi::UnstructuredVolumeImporter volume =
        fileType == 0 ? orvi::UnstructuredVolumeImporter(prefix + document)
                      : orvi::UnstructuredVolumeImporter(prefix, fileType, s, v);
    messages = testing::internal::GetCapturedStderr();
    return volume;
}

} // namespace filtertest
