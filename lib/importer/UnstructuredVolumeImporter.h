// An unstructured volume filled from a file: an ORVIML unstructured-volume
// file, an AVS UCD file, an irregular AVS field, or one sub-volume at one
// time step of a converted data set (grouped sub-volume files or time-step
// files). The importer is itself the volume. Every import checks the arrays
// against the counts before it changes anything, so a failed import leaves
// the volume as it was (empty, for the loading constructors).
#pragma once

#include "lib/importer/ImporterBase.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <string>

namespace orvi {

class AVSField;
class AVSUcd;
class FileFormatBase;
class GSubvolumeObjectUnstructuredVolume;
class GTimestepObjectUnstructuredVolume;
class ORVIMLObjectUnstructuredVolume;
class SubvolumeLoaderBase;

class UnstructuredVolumeImporter : public ImporterBase, public UnstructuredVolumeObject {
public:
    /// An empty volume; successful.
    UnstructuredVolumeImporter();
    /// Imports an ORVIML volume file or an AVS UCD file (step 0, component
    /// 0), chosen by the name's extension.
    explicit UnstructuredVolumeImporter(const std::string& filename);
    /// Does what exec does with the format object.
    explicit UnstructuredVolumeImporter(const FileFormatBase* file_format);
    /// Imports sub-volume `subvolume` (0-based) at the absolute time step
    /// `step` of the data set whose files begin with `prefix`, converted with
    /// file type 1 (grouped sub-volume files) or 2 (time-step files).
    UnstructuredVolumeImporter(const std::string& prefix, int file_type, int step, int subvolume);

    const char* className() const override;
    ~UnstructuredVolumeImporter() override;
    /// Fills the volume from an ORVIML volume file object or an AVS UCD
    /// reader; this volume, or null (flag cleared, with a report) for a
    /// null object, another class or a failed import.
    UnstructuredVolumeObject* exec(const FileFormatBase* file_format) override;

    /// Each fills the volume from one source; a failure (reported) clears
    /// the success flag and leaves the volume as it was. A null source is
    /// such a failure. An unknown cell type is reported but imported as
    /// cell type 0.
    void import(const ORVIMLObjectUnstructuredVolume* volume);
    /// Vector values, which the reader keeps node by node, are reordered
    /// into one block per component (the only import that copies values).
    void import(const AVSUcd* ucd);
    /// Irregular fields only: hexahedra in the grid's cell order (dim1
    /// fastest), the field's coordinates and its value array 0 shared.
    void import(const AVSField* field);
    void import(const GSubvolumeObjectUnstructuredVolume* loader);
    void import(const GTimestepObjectUnstructuredVolume* loader);

    /// After a failed import by one of the loading constructors, the file
    /// that could not be opened or read (the index, a data file, or the
    /// named file); empty otherwise.
    const std::string& failedFile() const { return m_failed_file; }

private:
    bool importFrom(const ORVIMLObjectUnstructuredVolume& volume);
    bool importFrom(const AVSUcd& ucd);
    bool importFrom(const AVSField& field);
    bool importFrom(const SubvolumeLoaderBase& loader);
    template <typename Loader>
    void importSubvolume(const std::string& prefix, int step, int subvolume);
    template <typename Source>
    void importChecked(const Source* source);
    void importFile(const std::string& filename);

    /// Box and value range of the data; nothing without a node.
    void updateBoxAndRange();
    /// Computes the value range; false, leaving it as it was, when the
    /// volume has no node, no component or no numeric values.
    bool computeRange();

    std::string m_failed_file;
};

} // namespace orvi
