/* A C host built against the installed package only (CMake or pkg-config):
   opens the simulated device through the C interface.
     host_c EXPECTED_VERSION */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "krasio_c.h"

int main(int argc, char** argv) {
    const char* expected = argc > 1 ? argv[1] : "";
    krasio_instance* asio = krasio_create(NULL);
    int count, loaded;
    if (asio == NULL) return 1;
    count = krasio_get_devices_count(asio);
    loaded = krasio_load_device_by_name(asio, L"KrAsio Simulator");
    krasio_release_device(asio);
    krasio_destroy(asio);
    printf("c host: krasio %s, %d devices, opened the simulator: %d\n", krasio_version(), count, loaded);
    return strcmp(krasio_version(), expected) == 0 && count > 0 && loaded == 1 ? 0 : 1;
}
