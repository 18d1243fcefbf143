// The per-job entry of the drivers: runs the generator for a job of the open
// data set and hands back its point object, which stays the generator's and
// is valid until the next run.
#pragma once

#include "server/PointObjectGenerator.h"

#include <string>

class Argument;
class FilterInfo;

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

    /// Job form, for file types 1 and 2: sub-volume `subvolume` (from 0) at
    /// `step`, with the option record's subpixel level and sampling step.
    /// The third argument is not read.
    orvi::PointObject* run(Argument& argument, orvi::Camera& camera, int unused, int step,
                           int subvolume);
    /// Job form for a sub-volume imported ahead by
    /// orvi::PointObjectGenerator::ImportJob (owned from here on).
    orvi::PointObject* runImported(orvi::UnstructuredVolumeImporter* volume, Argument& argument,
                                   orvi::Camera& camera);
    /// File form: the ORVIML or AVS UCD file `volumeFile` names. A file whose
    /// status cannot be read is reported after "Error. read failed:" and
    /// gives an empty point object, a failed import; so does an empty
    /// `volumeFile`.
    orvi::PointObject* run(Argument& argument, orvi::Camera& camera, int file_number);
};

/// The report of a job whose input cannot be read, for standard error:
/// "Error: step S, sub-volume K of N cannot be read (FILE); " and then
/// `consequence`, the sub-volume counted from 1 as in the file names.
std::string UnreadableJobReport(int step, int subvolume, int subvolumes, const std::string& file,
                                const char* consequence);
