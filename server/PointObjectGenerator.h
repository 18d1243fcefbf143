// Turns one job (one time step of one sub-volume) into particles: imports the
// sub-volume, gives it the data set's value range and box, and runs the
// sampler of the request's settings. Keeps the latest point object.
#pragma once

#include "lib/core/ValueArray.h"

#include <cstddef>
#include <string>

class FilterInfo;
class RequestSettings;

namespace orvi {

class Camera;
class PointObject;
class UnstructuredVolumeImporter;
class VolumeObjectBase;

class PointObjectGenerator {
public:
    /// The point object of the latest creation, owned here; null at first.
    PointObject* m_object;
    /// The open data set's index, copied in before every creation; not owned.
    const FilterInfo* m_info;
    /// The cell volumes of the next creation's sub-volume when they are known
    /// already (counted for the subpixel level), else null; not owned.
    const ValueArray<float>* m_cell_volumes = nullptr;

    PointObjectGenerator();
    /// Deletes the latest point object.
    ~PointObjectGenerator();
    PointObjectGenerator(const PointObjectGenerator&) = delete;
    PointObjectGenerator& operator=(const PointObjectGenerator&) = delete;

    /// Sub-volume `subvolume` (from 0) at `step` of the data set at the
    /// settings' `dataSetPrefix`, by the index's file type (1 or 2).
    /// Replaces `m_object`; a failed import is reported by the importer and
    /// gives an empty point object (importFailed() then).
    void createFromFile(const RequestSettings& settings, const Camera& camera,
                        size_t subpixel_level, float sampling_step, int step, int subvolume);
    /// The same for the sub-volume ImportJob gave (owned from here on).
    void createFromVolume(UnstructuredVolumeImporter* volume, const RequestSettings& settings,
                          const Camera& camera, size_t subpixel_level, float sampling_step);
    /// The import of the job form: sub-volume `subvolume` at `step` of the
    /// data set at `prefix`, of file type `fileType`; owned by the caller.
    /// Reads only the files, so it may run on a thread of its own.
    static UnstructuredVolumeImporter* ImportJob(const std::string& prefix, int fileType,
                                                 int step, int subvolume);
    /// The same from the file `volumeFile` (ORVIML or AVS UCD).
    void createFromFile(const RequestSettings& settings, const Camera& camera,
                        const std::string& volumeFile, size_t subpixel_level,
                        float sampling_step);
    /// A new sampler over `volume` with the settings' sampler settings at
    /// `subpixel_level` and `sampling_step`, as its point object (owned by
    /// the caller); with `testVolume` set, an orvi::TestVolume instead,
    /// whatever the method.
    PointObject* sampling(const RequestSettings& settings, const Camera& camera,
                          const VolumeObjectBase* volume, size_t subpixel_level,
                          float sampling_step) const;

    /// Deletes the latest point object and stores an empty one.
    void createEmpty();
    /// The same for a job whose input `file` cannot be read: the creation
    /// counts as failed.
    void createFailed(const std::string& file);

    /// Whether the latest creation failed because its sub-volume or file
    /// could not be imported (its point object is empty then), and the file
    /// the importer named.
    bool importFailed() const { return m_import_failed; }
    const std::string& failedFile() const { return m_failed_file; }
    /// Whether the latest creation's sampler failed because its particles
    /// did not fit in memory (its point object is empty then).
    bool outOfMemory() const { return m_out_of_memory; }

private:
    void replaceObject(PointObject* object);
    // Samples an imported sub-volume (owned from here on) into m_object.
    void sampleImported(UnstructuredVolumeImporter* volume, const RequestSettings& settings,
                        const Camera& camera, size_t subpixel_level, float sampling_step);

    bool m_import_failed = false;
    std::string m_failed_file;
    bool m_out_of_memory = false;
};

} // namespace orvi
