// The driver list built from registry layouts, its names, and its COM
// apartment bookkeeping.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "drivers/driver_list.h"
#include "registry_view.h"

namespace krasio {
namespace {

using test::RegistryView;

std::wstring this_program() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::vector<std::wstring> names(const DriverList& list) {
    std::vector<std::wstring> out;
    for (int id = 0; id < list.count(); ++id) {
        const DriverEntry* entry = list.find(id);
        out.push_back(entry != nullptr ? entry->name : L"<missing id>");
    }
    return out;
}

// Whether the calling thread was outside any apartment: probing enters one,
// which is left again at once.
bool thread_has_no_apartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_OK;
}

TEST(DriverListRegistry, OnlyDriversWithAnExistingServerFileAreListedInOrder) {
    RegistryView view;
    const std::wstring file = this_program();
    const std::wstring good = view.add_class(file);
    const std::wstring upperCase = test::upper(test::new_guid_text());
    view.add_class_named(test::lower(upperCase), file);  // HKCR key lower-case
    std::wstring unparsable = L"{not-a-class-id}";
    view.add_class_named(unparsable, file);

    view.add_driver(L"A good", good, L"Good driver");
    view.add_driver(L"B missing file", view.add_class(L"C:\\no\\such\\driver.dll"), L"Missing");
    view.add_driver(L"C directory", view.add_class(L"C:\\windows"), L"Directory");
    view.add_driver(L"D environment path", view.add_class(L"%SystemRoot%\\system32\\kernel32.dll"), L"Env");
    view.add_driver(L"E upper case", upperCase, L"Upper case id");
    view.add_driver(L"F no description", good);
    view.add_driver(L"G long description", good, std::wstring(300, L'd'));
    view.add_driver(L"H no clsid value", std::nullopt, L"No clsid");
    view.add_driver(L"I unknown class", test::new_guid_text(), L"Unknown");
    view.add_driver(L"J unparsable id", unparsable, L"Unparsable");

    DriverList list;
    ASSERT_EQ(names(list), (std::vector<std::wstring>{L"Good driver", L"Upper case id", L"F no description",
                                                       L"G long description", L"Unparsable"}));
    for (int id = 0; id < list.count(); ++id) {
        ASSERT_NE(list.find(id), nullptr);
        EXPECT_EQ(list.find(id)->id, id);
    }
    EXPECT_EQ(test::guid_text(list.find(0)->clsid), good);
    EXPECT_EQ(test::guid_text(list.find(1)->clsid), upperCase);
    EXPECT_EQ(list.find(4)->clsid, GUID{});
    EXPECT_EQ(list.find(5), nullptr);
    EXPECT_EQ(list.current_index(), -1);
}

struct ValueCase {
    const char* what;
    DWORD type;
    std::wstring stored;   // written without a terminator
    bool terminated;       // a terminator follows in the stored bytes
    std::wstring expected; // the entry's name
};

TEST(DriverListRegistry, DescriptionIsReadAsAtMost512BytesOfAnyType) {
    const ValueCase cases[] = {
        {"255 characters fit", REG_SZ, std::wstring(255, L'a'), true, std::wstring(255, L'a')},
        {"256 characters with terminator do not", REG_SZ, std::wstring(256, L'b'), true, L"key"},
        {"512 bytes without terminator", REG_BINARY, std::wstring(256, L'c'), false, std::wstring(256, L'c')},
        {"odd byte count", REG_BINARY, L"xyz", false, L"xy"},
        {"empty value", REG_SZ, L"", true, L""},
    };
    for (const auto& c : cases) {
        RegistryView view;
        view.add_driver(L"key", view.add_class(this_program()));
        std::vector<wchar_t> bytes(c.stored.begin(), c.stored.end());
        if (c.terminated) bytes.push_back(L'\0');
        DWORD size = static_cast<DWORD>(bytes.size() * sizeof(wchar_t));
        if (std::string(c.what) == "odd byte count") size = 5;  // "xy" and half of 'z'
        view.set_driver_value(L"key", L"description", c.type, bytes.data(), size);

        DriverList list;
        ASSERT_EQ(list.count(), 1) << c.what;
        EXPECT_EQ(std::wstring(list.find(0)->name), c.expected) << c.what;
    }
}

TEST(DriverListRegistry, LongKeyNameIsKeptWithinTheNameField) {
    RegistryView view;
    const std::wstring key(255, L'k');  // the registry's own limit for key names
    view.add_driver(key, view.add_class(this_program()));
    DriverList list;
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(std::wstring(list.find(0)->name), key);
}

TEST(DriverListApartment, EmptyListLeavesComAlone) {
    for (bool withAsioKey : {false, true}) {
        RegistryView view;
        if (withAsioKey) view.add_empty_asio_key();
        DriverList list;
        EXPECT_EQ(list.count(), 0);
        EXPECT_TRUE(thread_has_no_apartment()) << withAsioKey;
    }
}

TEST(DriverListApartment, ListWithDriversEntersAndLeavesAnApartment) {
    RegistryView view;
    view.add_driver(L"one", view.add_class(this_program()));
    {
        DriverList list;
        ASSERT_EQ(list.count(), 1);
        EXPECT_FALSE(thread_has_no_apartment());
    }
    EXPECT_TRUE(thread_has_no_apartment());
}

TEST(DriverListApartment, HostThreadInMultithreadedApartmentIsNotUndone) {
    RegistryView view;
    view.add_driver(L"one", view.add_class(this_program()));
    HRESULT stillMta = E_FAIL;
    std::thread host([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        { DriverList list; }
        stillMta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: still in the MTA
        if (SUCCEEDED(stillMta)) CoUninitialize();
        CoUninitialize();
    });
    host.join();
    EXPECT_EQ(stillMta, S_FALSE);
}

// --- find_server_path: direct lookup against the walk ------------------------

struct LookupResult {
    int result;
    std::wstring path;
    std::wstring text;  // the text as left by the call (lower-cased)
    bool operator==(const LookupResult& o) const { return result == o.result && path == o.path && text == o.text; }
};

LookupResult lookup(int (*find)(wchar_t*, wchar_t*, unsigned), const std::wstring& text) {
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    wchar_t path[300] = {};
    LookupResult r;
    r.result = find(buffer.data(), path, 300);
    r.path = r.result == 0 ? path : L"";
    r.text = buffer.data();
    return r;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

int walk(wchar_t* text, wchar_t* path, unsigned chars) { return find_server_path_by_walk(text, path, chars); }

// Crafted class keys and the texts looked up among them: opening by name and
// walking every subkey must agree on every one.
TEST(DriverListLookup, DirectLookupAgreesWithTheWalk) {
    RegistryView view;
    const std::wstring file = this_program();
    const std::wstring upperKey = test::upper(test::new_guid_text());
    view.add_class_named(upperKey, file);
    const std::wstring lowerKey = test::lower(test::new_guid_text());
    view.add_class_named(lowerKey, file);
    const std::wstring mixed = test::new_guid_text();  // registered under two case variants
    view.add_class_named(test::upper(mixed), file);
    view.add_class_named(test::lower(mixed), L"C:\\no\\such\\second.dll");
    const std::wstring braceless = test::lower(test::new_guid_text()).substr(1, 36);
    view.add_class_named(braceless, file);
    const std::wstring spaced = test::lower(test::new_guid_text()) + L" ";
    view.add_class_named(spaced, file);
    const std::wstring parent = test::lower(test::new_guid_text());  // parent\sub\InprocServer32
    view.add_class_named(parent + L"\\sub", file);
    const std::wstring missingFile = view.add_class(L"C:\\no\\such\\driver.dll");
    const std::wstring directory = view.add_class(L"C:\\windows");
    const std::wstring nonAscii = L"{\u00c4" + test::lower(test::new_guid_text()).substr(2);
    view.add_class_named(nonAscii, file);
    const std::wstring unregistered = test::new_guid_text();

    const std::wstring texts[] = {
        upperKey, test::lower(upperKey), lowerKey, test::upper(lowerKey), test::upper(mixed), test::lower(mixed),
        braceless, L"{" + braceless, braceless + L"}", spaced, spaced.substr(0, 38), parent + L"\\sub",
        parent + L"\\SUB", parent, missingFile, directory, nonAscii, L"{\u00e4" + nonAscii.substr(2), unregistered,
        L"", L"{", L"{}", upperKey + L"x", upperKey.substr(0, 37), L"{00000000-0000-0000-0000-00000000000g}",
        L"{0000000-00000-0000-0000-000000000000}",
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(narrow(text));
        const LookupResult walked = lookup(&walk, text);
        const LookupResult direct = lookup(&find_server_path, text);
        EXPECT_EQ(direct.result, walked.result);
        EXPECT_EQ(direct.path, walked.path);
        EXPECT_EQ(direct.text, walked.text);
    }
    // Some of them found, some not: the table is not trivially agreeing.
    EXPECT_EQ(lookup(&find_server_path, upperKey).result, 0);
    // Case variants are one key: the second registration replaced the path.
    EXPECT_EQ(lookup(&find_server_path, test::upper(mixed)).result, -1);
    EXPECT_EQ(lookup(&find_server_path, braceless).result, 0);
    EXPECT_EQ(lookup(&find_server_path, parent + L"\\sub").result, -1);
    EXPECT_EQ(lookup(&find_server_path, missingFile).result, -1);
}

// Classes registered and removed by other programs while the walk runs shift
// the indices of HKEY_CLASSES_ROOT\clsid under it: it stepped over the class
// it looked for, and the driver was missing from the list now and then
// (other tests of the suite add and remove classes all the time). A reader of
// the walk removes a key that sorts before the class at the moment the walk
// reaches the class, once, so the class moves to the index just read: the
// walk must notice the change and find the class on a second walk. A class
// id in well-formed text is opened by name and never walked.
struct RemoveBeforeTarget {
    std::wstring target;   // lower-case name the walk looks for
    std::wstring victim;   // key under HKCR\CLSID to remove, sorting before the target
    int removals = 0;
    static bool read(HKEY key, DWORD index, wchar_t (&name)[kRegistryKeyNameChars], void* context) {
        auto& self = *static_cast<RemoveBeforeTarget*>(context);
        if (!enum_registry_subkey(key, index, name)) return false;
        if (self.removals == 0 && test::lower(name) == self.target) {
            ++self.removals;
            RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + self.victim).c_str());
            return enum_registry_subkey(key, index, name);  // what now stands at this index
        }
        return true;
    }
};

TEST(DriverListLookup, AClassRemovedDuringTheWalkHidesNoDriver) {
    RegistryView view;
    const std::wstring file = this_program();
    // The walked text sorts after the victim ("{0..." before "{odd-...").
    RemoveBeforeTarget reader;
    reader.target = L"{odd-" + test::lower(test::new_guid_text()).substr(1);
    reader.victim = L"{0000removed-" + std::to_wstring(GetCurrentProcessId()) + L"}";
    view.add_class_named(reader.target, file);
    HKEY victim = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + reader.victim).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &victim, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(victim);

    std::wstring text = reader.target;
    wchar_t path[300] = {};
    const SubkeyReader subkeys = {&RemoveBeforeTarget::read, &reader};
    EXPECT_EQ(find_server_path_by_walk(text.data(), path, 300, subkeys), 0);
    EXPECT_EQ(reader.removals, 1);
    EXPECT_EQ(std::wstring(path), file);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + reader.victim).c_str());
}

// --- server paths: bare names, full paths, environment references -----------

// A copy of the simulated driver in the prefix's system folder, removed again.
class SystemFolderCopy {
public:
    SystemFolderCopy() {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        name_ = L"krasio_sim_copy_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
        path_ = std::wstring(system) + L"\\" + name_;
        std::wstring source = this_program();
        source = source.substr(0, source.find_last_of(L'\\') + 1) + L"krasio_sim.dll";
        copied_ = CopyFileW(source.c_str(), path_.c_str(), FALSE) != 0;
    }
    ~SystemFolderCopy() { DeleteFileW(path_.c_str()); }
    bool copied() const { return copied_; }
    const std::wstring& name() const { return name_; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring name_, path_;
    bool copied_ = false;
};

// Runs in a fresh empty folder and returns to the former current folder.
class EmptyCurrentFolder {
public:
    EmptyCurrentFolder() {
        wchar_t here[MAX_PATH] = {}, temp[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, here);
        previous_ = here;
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"krasio_empty_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        SetCurrentDirectoryW(folder_.c_str());
    }
    ~EmptyCurrentFolder() {
        SetCurrentDirectoryW(previous_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

private:
    std::wstring previous_, folder_;
};

TEST(DriverListServerPath, BareNameIsFoundWhereLoadLibraryLooks) {
    SystemFolderCopy copy;
    ASSERT_TRUE(copy.copied());
    EmptyCurrentFolder elsewhere;
    RegistryView view;
    view.add_driver(L"A bare name in the system folder", view.add_class(copy.name()), L"Bare");
    view.add_driver(L"B full path", view.add_class(copy.path()), L"Full");
    view.add_driver(L"C environment reference", view.add_class(L"%SystemRoot%\\system32\\" + copy.name()), L"Env");
    view.add_driver(L"D bare environment reference", view.add_class(L"%" + copy.name() + L"%"), L"BareEnv");
    view.add_driver(L"E bare name nowhere", view.add_class(L"krasio_no_such_driver.dll"), L"Nowhere");
    view.add_driver(L"F bare name of a folder", view.add_class(L"system32"), L"Folder");

    DriverList list;
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"Bare", L"Full"}));
}

// --- driver_name --------------------------------------------------------------

struct NameCase {
    int size;
    int result;
    const wchar_t* expected;  // null: buffer untouched
};

TEST(DriverListName, CutsWithEllipsisAndNeverWritesPastSize) {
    RegistryView view;
    const std::wstring name = L"ABCDEFGHIJKLMNOPQRSTU";  // 21 characters
    view.add_driver(L"k", view.add_class(this_program()), name);
    DriverList list;
    ASSERT_EQ(list.count(), 1);

    const NameCase cases[] = {
        {-1, kDriverErrorBadArgument, nullptr},
        {0, kDriverErrorBadArgument, nullptr},
        {1, 0, L""},
        {2, 0, L"A"},
        {3, 0, L"AB"},
        {4, 0, L"..."},
        {10, 0, L"ABCDEF..."},
        {21, 0, L"ABCDEFGHIJKLMNOPQ..."},
        {22, 0, L"ABCDEFGHIJKLMNOPQRSTU"},
        {512, 0, L"ABCDEFGHIJKLMNOPQRSTU"},
        {600, 0, L"ABCDEFGHIJKLMNOPQRSTU"},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> buffer(700, L'#');
        EXPECT_EQ(list.driver_name(0, buffer.data(), c.size), c.result) << c.size;
        if (c.expected == nullptr) {
            EXPECT_EQ(std::wstring(buffer.begin(), buffer.end()), std::wstring(700, L'#')) << c.size;
            continue;
        }
        EXPECT_EQ(std::wstring(buffer.data()), c.expected) << c.size;
        const std::size_t used = wcslen(c.expected) + 1;
        for (std::size_t i = used; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], L'#') << "size " << c.size << " wrote at " << i;
        }
    }
}

TEST(DriverListName, BadArguments) {
    RegistryView view;
    view.add_driver(L"k", view.add_class(this_program()), L"Name");
    DriverList list;
    wchar_t buffer[8] = L"keep";
    EXPECT_EQ(list.driver_name(0, nullptr, 8), kDriverErrorBadArgument);
    EXPECT_EQ(list.driver_name(1, buffer, 8), kDriverErrorNotFound);
    EXPECT_EQ(list.driver_name(-1, buffer, 8), kDriverErrorNotFound);
    EXPECT_STREQ(buffer, L"keep");
}

}  // namespace
}  // namespace krasio
