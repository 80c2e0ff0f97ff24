// `krasio list` and `krasio probe`; `krasio record` is session.h.
#pragma once

#include <string>

namespace krrec {

struct ListOptions {
    bool all = false;   // include the devices the name filter leaves out
    bool json = false;
    bool verbose = false;
};

struct ProbeOptions {
    std::string device;
    unsigned timeoutMs = 5000;
    bool json = false;
    std::string output;  // write the result to this file (UTF-8 path) instead of stdout
    bool verbose = false;
};

int run_list(const ListOptions& options);
int run_probe(const ProbeOptions& options);

}  // namespace krrec
