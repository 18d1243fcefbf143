/*
 * Imports a sub-volume, samples it into particles and keeps the result together with the outcome
 * of the attempt. The creation methods differ only in where the volume comes from; they all meet
 * in sampleImported, which takes the volume over, gives it the index's range and box, samples it
 * and deletes it. The object, the two failure flags and the failed file's name describe the same
 * latest creation and have to change together. The index and any known cell volumes must be set
 * before a creation starts.
 */
#include "server/PointObjectGenerator.h"

#include "lib/core/Camera.h"
#include "lib/diagnostics/TestVolume.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/mapper/CellByCellSamplerBase.h"
#include "lib/mapper/SamplerSettings.h"
#include "lib/object/PointObject.h"
#include "server/FilterInfo.h"
#include "server/RequestSettings.h"

#include <iostream>

namespace orvi {

namespace {

void printCoordLine(const Vector3<float>& min, const Vector3<float>& max)
{
    std::cout << "min:" << min.x() << " " << min.y() << " " << min.z() << ", max:" << max.x()
              << " " << max.y() << " " << max.z() << std::endl;
}

} // namespace

PointObjectGenerator::PointObjectGenerator() : m_object(nullptr), m_info(nullptr) {}

PointObjectGenerator::~PointObjectGenerator()
{
    delete m_object;
}

void PointObjectGenerator::replaceObject(PointObject* object)
{
    // Pointers handed out for the previous object dangle from here on. The argument must be a
    // different object from the stored one, or the member would keep a deleted pointer.
    delete m_object;
    m_object = object;
}

void PointObjectGenerator::createEmpty()
{
    replaceObject(new PointObject());
    m_import_failed = false;
    m_failed_file.clear();
    m_out_of_memory = false;
}

void PointObjectGenerator::createFailed(const std::string& file)
{
    // The empty object lets callers use the result without a null check; the flag and file name
    // are what mark the failure.
    replaceObject(new PointObject());
    m_import_failed = true;
    m_failed_file = file;
    m_out_of_memory = false;
}

// Every sub-volume of a data set carries the data set's value range and box,
// so that colours and the level of detail agree between sub-volumes.
void PointObjectGenerator::sampleImported(UnstructuredVolumeImporter* volume,
                                          const RequestSettings& settings, const Camera& camera,
                                          size_t subpixel_level, float sampling_step)
{
    // The old particles go before the new ones are made, so both sets need not fit in memory at
    // once. The pointer is cleared as well, so that the destructor does not delete the object
    // again if a later step throws.
    delete m_object;
    m_object = nullptr;
    m_out_of_memory = false;
    m_import_failed = volume->isFailure();
    // The name is copied into a string of its own because the importer is deleted below, before
    // callers ask for it.
    m_failed_file = m_import_failed ? volume->failedFile() : std::string();
    if (m_import_failed) {
        // The importer has said why; the job yields no particles.
        m_object = new PointObject();
        delete volume;
        return;
    }
    // This has to come before the sampling, which works from the volume's values. Without an index
    // the volume keeps the range and box it was imported with.
    if (m_info) {
        const FilterInfo& info = *m_info;
        volume->setMinMaxValues(static_cast<double>(info.minValue),
                                static_cast<double>(info.maxValue));
        volume->setMinMaxObjectCoords(info.minObjectCoord, info.maxObjectCoord);
        volume->setMinMaxExternalCoords(info.minObjectCoord, info.maxObjectCoord);
    }
    const UnstructuredVolumeObject& object = *volume;
    std::cout << object << std::endl;
    printCoordLine(object.minObjectCoord(), object.maxObjectCoord());
    printCoordLine(object.minExternalCoord(), object.maxExternalCoord());
    m_object = sampling(settings, camera, volume, subpixel_level, sampling_step);
    // The result may be something other than a cell-by-cell sampler; the cast then gives null and
    // the flag stays false.
    const auto* sampler = dynamic_cast<const CellByCellSamplerBase*>(m_object);
    m_out_of_memory = sampler && sampler->outOfMemory();
    // The failure path above deletes the volume too, so callers must not use it after passing it
    // in.
    delete volume;
}

void PointObjectGenerator::createFromFile(const RequestSettings& settings, const Camera& camera,
                                          size_t subpixel_level, float sampling_step, int step,
                                          int subvolume)
{
    const int file_type = m_info ? m_info->fileType : 0;
    sampleImported(ImportJob(settings.dataSetPrefix, file_type, step, subvolume), settings,
                   camera, subpixel_level, sampling_step);
}

void PointObjectGenerator::createFromVolume(UnstructuredVolumeImporter* volume,
                                            const RequestSettings& settings,
                                            const Camera& camera, size_t subpixel_level,
                                            float sampling_step)
{
    sampleImported(volume, settings, camera, subpixel_level, sampling_step);
}

UnstructuredVolumeImporter* PointObjectGenerator::ImportJob(const std::string& prefix,
                                                            int fileType, int step, int subvolume)
{
    return new UnstructuredVolumeImporter(prefix, fileType, step, subvolume);
}

void PointObjectGenerator::createFromFile(const RequestSettings& settings, const Camera& camera,
                                          const std::string& volumeFile, size_t subpixel_level,
                                          float sampling_step)
{
    sampleImported(new UnstructuredVolumeImporter(volumeFile), settings, camera, subpixel_level,
                   sampling_step);
}

PointObject* PointObjectGenerator::sampling(const RequestSettings& request, const Camera& camera,
                                            const VolumeObjectBase* volume,
                                            size_t subpixel_level, float sampling_step) const
{
    // The diagnostic mapper in place of any sampler: its point-object part
    // is the job's result.
    if (request.testVolume)
        return new TestVolume(&camera, volume, subpixel_level, sampling_step,
                              request.transferFunction, 0.0f);
    SamplerSettings settings = request.samplerSettings();
    // The arguments take precedence over the request's own level and step, so a caller can sample
    // at other values without changing the request.
    settings.subpixelLevel = subpixel_level;
    settings.samplingStep = sampling_step;
    std::cout << std::endl
              << "CPU - " << SamplingMethodName(settings.method) << " sampling" << std::endl;
    // Ownership passes to the caller as a raw pointer. The cell volumes are passed on as they
    // stand and are not cleared here, so they must belong to this volume or be null.
    return MakeSampler(settings, &camera, volume, request.transferFunction, m_cell_volumes)
        .release();
}

} // namespace orvi
