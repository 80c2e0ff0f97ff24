/*
 * Matches a CLSID against the GUID of each class index in turn, and narrows wide registry texts to
 * one char per character, which suits ASCII only.
 */
#include "classes.h"

#include <objbase.h>

#include "krsim.h"

namespace krsim {
namespace {

std::string narrow_ascii(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

int class_index(REFGUID id) {
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        const GUID candidate = KrSimClassGuid(index);
        if (IsEqualGUID(id, candidate)) return index;
    }
    return -1;
}

bool valid_class(int index) { return index >= 0 && index < KRSIM_CLASS_COUNT; }

std::string class_text(int index) { return narrow_ascii(KrSimClassIdText(index)); }

std::string guid_text(REFGUID id) {
    // A braced GUID has 38 characters, so 40 leave room for the terminator.
    wchar_t text[40] = {};
    if (StringFromGUID2(id, text, 40) == 0) return "{?}";
    return narrow_ascii(text);
}

}  // namespace krsim
