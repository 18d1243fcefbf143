// Entry points of the conversion: the driver of one model and the PLOT3D
// driver, which runs the driver once per grid block.
#ifndef DRAVO_FILTER_CONVERT_H
#define DRAVO_FILTER_CONVERT_H

/// Converts the model `Fparam` describes into sub-volume files and the
/// index; the program's exit status.
int filter_convert(int argc, char** argv);

/// Converts a PLOT3D data set block by block; the program's exit status.
int plot3d_sequentialConvert(int argc, char** argv);

#endif
