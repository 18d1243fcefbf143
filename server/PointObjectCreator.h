// The per-job entry of the drivers: runs the generator for a job of the open
// data set and hands back its point object, which stays the generator's and
// is valid until the next run.
#pragma once

#include "server/PointObjectGenerator.h"

#include <string>

class FilterInfo;
class RequestSettings;

namespace orvi {
class Camera;
class PointObject;
class UnstructuredVolumeImporter;
} // namespace orvi

class PointObjectCreator {
public:
    orvi::PointObjectGenerator m_generator;
    /// The open data set's index, set by the driver whenever it loads one;
    /// not owned.
    const FilterInfo* m_info;

    PointObjectCreator();

    /// A job of the open data set: the job form for file types 1 and 2,
    /// else the file form with the job's ORVIML document
    /// (SubvolumeDocumentName of the settings' prefix).
    orvi::PointObject* runJob(const RequestSettings& settings, orvi::Camera& camera, int step,
                              int subvolume);
    /// Job form, for file types 1 and 2: sub-volume `subvolume` (from 0) at
    /// `step` of the data set at the settings' prefix, with their subpixel
    /// level and sampling step. The third argument is not read.
    orvi::PointObject* run(const RequestSettings& settings, orvi::Camera& camera, int unused,
                           int step, int subvolume);
    /// Job form for a sub-volume imported ahead by
    /// orvi::PointObjectGenerator::ImportJob (owned from here on).
    orvi::PointObject* runImported(orvi::UnstructuredVolumeImporter* volume,
                                   const RequestSettings& settings, orvi::Camera& camera);
    /// File form: the ORVIML or AVS UCD file `volumeFile`. A file whose
    /// status cannot be read is reported after "Error. read failed:" and
    /// gives an empty point object, a failed import; so does an empty
    /// `volumeFile`.
    orvi::PointObject* run(const RequestSettings& settings, orvi::Camera& camera,
                           const std::string& volumeFile);
};

/// The ORVIML document of a job: prefix, "_", the step in 5 digits, "_", the
/// sub-volume number from 1 in 7 digits, "_", the sub-volume count in 7
/// digits, ".orviml".
std::string SubvolumeDocumentName(const std::string& prefix, int step, int subvolume,
                                  int subvolumes);

/// The report of a job whose input cannot be read, for standard error:
/// "Error: step S, sub-volume K of N cannot be read (FILE); " and then
/// `consequence`, the sub-volume counted from 1 as in the file names.
std::string UnreadableJobReport(int step, int subvolume, int subvolumes, const std::string& file,
                                const char* consequence);
