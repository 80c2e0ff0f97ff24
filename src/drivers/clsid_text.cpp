/*
 * Formats a class id into a fixed buffer returned by value, empty on failure.
 */
#include "drivers/clsid_text.h"

#include <objbase.h>

namespace krasio {

ClsidText clsid_text(const GUID& id) {
    ClsidText out;
    if (StringFromGUID2(id, out.text, static_cast<int>(sizeof(out.text) / sizeof(out.text[0]))) == 0) {
        out.text[0] = L'\0';
    }
    return out;
}

}  // namespace krasio
