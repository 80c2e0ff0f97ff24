// The process's resource figures a soak watches: open handles, threads,
// private bytes.
#pragma once

#include <string>

namespace krasio::test {

struct ProcessFigures {
    long handles = 0;
    long threads = 0;
    long long privateBytes = 0;

    static ProcessFigures now();
    std::string text() const;  // "handles 52, threads 3, private 4.2 MB"
};

}  // namespace krasio::test
