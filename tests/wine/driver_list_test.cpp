// The driver list built from registry layouts, its names, and its COM
// apartment bookkeeping.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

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
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"Good driver", L"Upper case id", L"F no description",
                                                       L"G long description", L"Unparsable"}));
    for (int id = 0; id < list.count(); ++id) EXPECT_EQ(list.find(id)->id, id);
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
