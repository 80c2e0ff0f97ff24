// The registry text form of a class id: braces around 32 upper-case hex
// digits grouped 8-4-4-4-12.
#pragma once

#include <windows.h>

namespace krasio {

struct ClsidText {
    wchar_t text[40];
};

ClsidText clsid_text(const GUID& id);

}  // namespace krasio
