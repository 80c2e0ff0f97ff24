// The records as krasio.h alone declares them.
#include <windows.h>

#include "krasio.h"
#include "record_layout.h"

extern "C" const size_t record_layout_class[RECORD_LAYOUT_ENTRIES] = RECORD_LAYOUT_TABLE;
