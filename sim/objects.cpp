/*
 * Keeps one list of live drivers for all classes, guarded by one mutex that add and remove take
 * themselves, while latest leaves the locking to its caller.
 */
#include "objects.h"

#include <utility>
#include <vector>

namespace krsim::objects {
namespace {

// In creation order.
std::vector<std::pair<int, SimDriver*>>& table() {
    static std::vector<std::pair<int, SimDriver*>> live;
    return live;
}

}  // namespace

std::mutex& lock() {
    static std::mutex registry;
    return registry;
}

void add(int classIndex, SimDriver* driver) {
    std::lock_guard<std::mutex> guard(lock());
    table().emplace_back(classIndex, driver);
}

void remove(SimDriver* driver) {
    std::lock_guard<std::mutex> guard(lock());
    auto& live = table();
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (it->second == driver) {
            live.erase(it);
            return;
        }
    }
}

SimDriver* latest(int classIndex) {
    const auto& live = table();
    // Searching from the back finds the newest entry first; once that one is removed, the next
    // older object of the class is returned.
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if (it->first == classIndex) return it->second;
    return nullptr;
}

}  // namespace krsim::objects
