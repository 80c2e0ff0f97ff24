/* The records as krasio_c.h alone declares them. */
#include "krasio_c.h"
#include "record_layout.h"

const size_t record_layout_c[RECORD_LAYOUT_ENTRIES] = RECORD_LAYOUT_TABLE;
