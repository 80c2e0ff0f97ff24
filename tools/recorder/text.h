// UTF-8 <-> UTF-16 conversion and Windows error texts.
#pragma once

#include <windows.h>

#include <string>

namespace krrec {

std::string to_utf8(const std::wstring& text);
std::wstring to_wide(const std::string& utf8);
// The system's message for a GetLastError() code, without the closing full
// stop and line break ("Access is denied").
std::string system_error_text(DWORD code);
// Registry form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::wstring guid_text(const GUID& id);

}  // namespace krrec
