#include "server/PointObjectCreator.h"

#include "server/Argument.h"

#include <sys/stat.h>

#include <iostream>

PointObjectCreator::PointObjectCreator() : m_info(nullptr) {}

orvi::PointObject* PointObjectCreator::run(Argument& argument, orvi::Camera& camera, int,
                                           int step, int subvolume)
{
    m_generator.m_info = m_info;
    m_generator.createFromFile(argument, camera, argument.subpixelLevel, argument.samplingStep,
                               step, subvolume);
    return m_generator.m_object;
}

orvi::PointObject* PointObjectCreator::runImported(orvi::UnstructuredVolumeImporter* volume,
                                                   Argument& argument, orvi::Camera& camera)
{
    m_generator.m_info = m_info;
    m_generator.createFromVolume(volume, argument, camera, argument.subpixelLevel,
                                 argument.samplingStep);
    return m_generator.m_object;
}

orvi::PointObject* PointObjectCreator::run(Argument& argument, orvi::Camera& camera, int)
{
    m_generator.m_info = m_info;
    struct stat status;
    if (argument.volumeFile.empty() || ::stat(argument.volumeFile.c_str(), &status) != 0) {
        // A missing document costs this job its particles, not the server.
        std::cout << "Error. read failed:" << argument.volumeFile << std::endl;
        m_generator.createFailed(argument.volumeFile);
        return m_generator.m_object;
    }
    m_generator.createFromFile(argument, camera, argument.subpixelLevel, argument.samplingStep);
    return m_generator.m_object;
}

std::string UnreadableJobReport(int step, int subvolume, int subvolumes, const std::string& file,
                                const char* consequence)
{
    return "Error: step " + std::to_string(step) + ", sub-volume " +
           std::to_string(subvolume + 1) + " of " + std::to_string(subvolumes) +
           " cannot be read (" + file + "); " + consequence;
}
