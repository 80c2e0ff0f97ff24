/*
 * Reads the version resources of the files named on the command line (in
 * this program's folder) with GetFileVersionInfo / VerQueryValue, as any
 * Windows tool does, and checks them and krasio_version() against the
 * expected version:
 *
 *   version_check MAJOR.MINOR.PATCH FILE...
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "krasio_c.h"

/* Checks that the version stamped into each file, as numbers and as text, matches the one on the
   command line, and that the library reports the same. wmain parses the version and finds the
   folder, then check_file loads one resource at a time and string_value looks up texts in it.
   Mismatches go through fail, which counts them and lets the run go on, so one run reports them
   all. */
static int failures;

static void fail(const wchar_t* file, const char* what) {
    ++failures;
    printf("FAILED: %ls: %s\n", file, what);
}

/* Looks in the US English, Unicode string table (040904b0). A missing entry gives an empty string,
   so callers can compare without a null test. The result points into data and lasts only until the
   next file is loaded there. */
static const wchar_t* string_value(void* data, const wchar_t* name) {
    wchar_t path[128] = L"\\StringFileInfo\\040904b0\\";
    void* value = NULL;
    UINT length = 0;
    lstrcatW(path, name);
    if (!VerQueryValueW(data, path, &value, &length) || length == 0) return L"";
    return (const wchar_t*)value;
}

static void check_file(const wchar_t* folder, const wchar_t* file, const wchar_t* version, DWORD ms, DWORD ls) {
    wchar_t path[MAX_PATH * 2];
    static BYTE data[65536];
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    DWORD handle = 0;
    DWORD size;
    lstrcpyW(path, folder);
    lstrcatW(path, file);
    size = GetFileVersionInfoSizeW(path, &handle);
    /* A resource larger than the buffer is reported in the same way as a missing one. */
    if (size == 0 || size > sizeof data || !GetFileVersionInfoW(path, 0, size, data)) {
        fail(file, "no version resource");
        return;
    }
    if (!VerQueryValueW(data, L"\\", (void**)&fixed, &length) || length < sizeof *fixed) {
        fail(file, "no fixed file information");
        return;
    }
    if (fixed->dwSignature != 0xFEEF04BD) fail(file, "bad signature");
    if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls) fail(file, "file version");
    if (fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls) fail(file, "product version");
    if (lstrcmpW(string_value(data, L"ProductName"), L"krasio") != 0) fail(file, "ProductName");
    if (lstrcmpW(string_value(data, L"FileVersion"), version) != 0) fail(file, "FileVersion text");
    if (lstrcmpW(string_value(data, L"ProductVersion"), version) != 0) fail(file, "ProductVersion text");
    /* Compared without regard to case, as Windows file names are. */
    if (lstrcmpiW(string_value(data, L"OriginalFilename"), file) != 0) fail(file, "OriginalFilename");
    if (lstrcmpW(string_value(data, L"CompanyName"), L"the krasio developers") != 0) fail(file, "CompanyName");
    if (lstrcmpW(string_value(data, L"LegalCopyright"), L"Copyright (c) 2026 the krasio developers, MIT License") != 0)
        fail(file, "LegalCopyright");
    if (string_value(data, L"FileDescription")[0] == 0) fail(file, "FileDescription");
    printf("%ls: %ls %ls %u.%u.%u.%u (%ls)\n", file, string_value(data, L"ProductName"),
           string_value(data, L"ProductVersion"), (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
           (unsigned)LOWORD(fixed->dwFileVersionLS), string_value(data, L"FileDescription"));
}

int wmain(int argc, wchar_t** argv) {
    wchar_t folder[MAX_PATH * 2];
    wchar_t* slash;
    unsigned major = 0, minor = 0, patch = 0;
    char narrow[64];
    int i;
    /* Bad usage returns 2, which sets it apart from 1 for failed checks. */
    if (argc < 3 || swscanf(argv[1], L"%u.%u.%u", &major, &minor, &patch) != 3) {
        printf("usage: version_check MAJOR.MINOR.PATCH FILE...\n");
        return 2;
    }
    GetModuleFileNameW(NULL, folder, MAX_PATH * 2);
    slash = wcsrchr(folder, L'\\');
    /* Cuts after the last backslash and keeps it, so a file name can be appended directly. */
    if (slash) slash[1] = 0;
    /* krasio_version() returns narrow text, so the argument is converted for strcmp. */
    WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, narrow, (int)sizeof narrow, NULL, NULL);
    if (strcmp(krasio_version(), narrow) != 0) {
        ++failures;
        printf("FAILED: krasio_version() is \"%s\"\n", krasio_version());
    } else {
        printf("krasio_version(): %s\n", krasio_version());
    }
    /* MAKELONG takes the low word first: 1.2.3 becomes 0x00010002 and 0x00030000, printed as
       1.2.3.0. The fourth part must therefore be 0. */
    for (i = 2; i < argc; ++i)
        check_file(folder, argv[i], argv[1], MAKELONG(minor, major), MAKELONG(0, patch));
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
