// Structured-grid coordinate readers.
#include "filter/readers/filter_avsfld.h"

int read_coord_1(int) { return 255; }
int read_geom() { return 255; }
int read_coord() { return 255; }
