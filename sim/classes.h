// The driver classes this server provides: lookup between class index,
// CLSID, registry name and text forms. The table itself is in krsim.h.
#pragma once

#include <windows.h>

#include <string>

namespace krsim {

// Index of the class with this CLSID, or -1.
int class_index(REFGUID id);
bool valid_class(int index);
// Registry text of the class id, narrowed for the journal.
std::string class_text(int index);
// Registry text of any GUID, narrowed (upper case, braces).
std::string guid_text(REFGUID id);

}  // namespace krsim
