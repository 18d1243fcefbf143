// AVS field (FLD) header, step-file table and value readers.
#include "filter/readers/filter_avsfld.h"

#include "filter/filter_log.h"
#include "filter/filter_model.h"

int read_fld_file() { return 255; }
void free_fld_table() {}
int read_variables_3(int) { return 255; }
int read_variables_per_step(int) { return 255; }
int read_variables(int) { return 255; }
int read_variables_2(FILE*, int) { return 255; }
int fld_item_size(const char*) { return 0; }
int64_t fld_read_items(FILE*, const char*, int64_t, float*) { return 0; }
int64_t fld_read_text(FILE*, int64_t, int64_t, int64_t, int64_t, float*) { return -1; }
int fld_skip_bytes(FILE*, int64_t) { return -1; }
