// Which installed device a command line means: DEVICE is a list index, a
// display name or a CLSID.
#pragma once

#include <string>
#include <vector>

namespace krrec {

struct DeviceEntry {
    int index = 0;         // position in the library's device list
    std::wstring clsid;    // "{...}", upper case
    std::wstring name;
    bool filtered = false; // the library's name filter leaves it out by default
};

enum class MatchKind {
    Found,        // `entry` is the device
    NoSuchIndex,  // DEVICE is a number that no device has
    NoMatch,      // no name or CLSID matches
    Ambiguous,    // several names match ignoring letter case, none exactly
};

struct Match {
    MatchKind kind = MatchKind::NoMatch;
    int entry = -1;  // position in the vector, when found
};

// Rules, in order: a run of decimal digits is an index; a name equal to
// DEVICE (the first one, as the library opens the first); a CLSID equal to
// DEVICE ignoring letter case; the one name equal to DEVICE ignoring letter
// case.
Match match_device(const std::vector<DeviceEntry>& devices, const std::wstring& query);

}  // namespace krrec
