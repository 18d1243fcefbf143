/*
 * Picks the input form for each job and passes it to the one generator held here. Each run first
 * hands the generator the current index, then starts a creation and returns the generator's point
 * object, so a caller must finish with one result before asking for the next. Unreadable input
 * still yields an object, an empty one, and the generator's failure state tells it from a job
 * without particles.
 */
#include "server/PointObjectCreator.h"

#include "server/FilterInfo.h"
#include "server/RequestSettings.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

PointObjectCreator::PointObjectCreator() : m_info(nullptr) {}

orvi::PointObject* PointObjectCreator::runJob(const RequestSettings& settings,
                                              orvi::Camera& camera, int step, int subvolume)
{
    // Without an index the type counts as 0, which leads to the file form below.
    const int fileType = m_info ? m_info->fileType : 0;
    if (fileType == 1 || fileType == 2)
        return run(settings, camera, 0, step, subvolume);
    const int subvolumes = m_info ? m_info->numberOfSubvolumes : 0;
    return run(settings, camera,
               SubvolumeDocumentName(settings.dataSetPrefix, step, subvolume, subvolumes));
}

orvi::PointObject* PointObjectCreator::run(const RequestSettings& settings, orvi::Camera& camera,
                                           int, int step, int subvolume)
{
    // The generator reads the index through its own pointer, so it is refreshed on each run; a
    // stale one would give the volume another data set's range and box.
    m_generator.m_info = m_info;
    m_generator.createFromFile(settings, camera, settings.subpixelLevel, settings.samplingStep,
                               step, subvolume);
    return m_generator.m_object;
}

orvi::PointObject* PointObjectCreator::runImported(orvi::UnstructuredVolumeImporter* volume,
                                                   const RequestSettings& settings,
                                                   orvi::Camera& camera)
{
    m_generator.m_info = m_info;
    m_generator.createFromVolume(volume, settings, camera, settings.subpixelLevel,
                                 settings.samplingStep);
    return m_generator.m_object;
}

orvi::PointObject* PointObjectCreator::run(const RequestSettings& settings, orvi::Camera& camera,
                                           const std::string& volumeFile)
{
    m_generator.m_info = m_info;
    struct stat status;
    // This only checks that the file's status can be read; a file that exists but fails to import
    // is caught later, in the generator.
    if (volumeFile.empty() || ::stat(volumeFile.c_str(), &status) != 0) {
        // A missing document costs this job its particles, not the server.
        std::cout << "Error. read failed:" << volumeFile << std::endl;
        m_generator.createFailed(volumeFile);
        return m_generator.m_object;
    }
    m_generator.createFromFile(settings, camera, volumeFile, settings.subpixelLevel,
                               settings.samplingStep);
    return m_generator.m_object;
}

std::string SubvolumeDocumentName(const std::string& prefix, int step, int subvolume,
                                  int subvolumes)
{
    char suffix[64];
    // Step 3, sub-volume 0 of 8 gives "_00003_0000001_0000008.orviml". The widths are minimums, so
    // larger numbers lengthen the name; three 32-bit ints at full length still fit the buffer.
    std::snprintf(suffix, sizeof(suffix), "_%05d_%07d_%07d.orviml", step, subvolume + 1,
                  subvolumes);
    return prefix + suffix;
}

std::string UnreadableJobReport(int step, int subvolume, int subvolumes, const std::string& file,
                                const char* consequence)
{
    return "Error: step " + std::to_string(step) + ", sub-volume " +
           std::to_string(subvolume + 1) + " of " + std::to_string(subvolumes) +
           " cannot be read (" + file + "); " + consequence;
}
