/* The records of krasio_c.h and of krasio.h, as a C and a C++ translation
   unit lay them out: every size, offset and capacity must agree. */
#include <stdio.h>

#include "record_layout.h"

int main(void) {
    int i, failed = 0;
    for (i = 0; i < RECORD_LAYOUT_ENTRIES; ++i) {
        if (record_layout_c[i] != record_layout_class[i]) {
            printf("FAILED: entry %d: krasio_c.h %u, krasio.h %u\n", i, (unsigned)record_layout_c[i],
                   (unsigned)record_layout_class[i]);
            ++failed;
        }
    }
    printf("%d entries compared, %d differ\n", RECORD_LAYOUT_ENTRIES, failed);
    return failed == 0 ? 0 : 1;
}
