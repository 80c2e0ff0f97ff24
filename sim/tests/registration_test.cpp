// Self-registration: the keys regsvr32 left in the shared prefix, and a
// register/unregister round trip inside a throw-away registry view.
#include <set>
#include <string>

#include "sim_test_support.h"

namespace krsim::test {
namespace {

std::wstring lower(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring guid_text(const GUID& id) {
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value, or "<missing>" / "<type N>".
std::wstring read_string(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<missing>";
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return L"<missing>";
    if (type != REG_SZ) return L"<type " + std::to_wstring(type) + L">";
    return value;
}

void write_string(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring module_path(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

using KrsimRegistration = SimTest;

TEST_F(KrsimRegistration, EveryClassHasItsServerAndDriverKeys) {
    const std::wstring loaded = module_path(sim.module);
    std::set<std::wstring> ids;
    ASSERT_EQ(sim.ClassCount(), KRSIM_CLASS_COUNT);
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        SCOPED_TRACE(index);
        const std::wstring clsid = KrSimClassIdText(index);
        const std::wstring name = KrSimClassName(index);
        GUID exported{};
        ASSERT_EQ(sim.ClassId(index, &exported), 1);
        // The text table, the GUID table and the exported ids agree.
        EXPECT_EQ(guid_text(exported), clsid);
        EXPECT_EQ(guid_text(KrSimClassGuid(index)), clsid);
        ids.insert(clsid);

        const std::wstring server = L"CLSID\\" + clsid + L"\\InprocServer32";
        EXPECT_EQ(lower(read_string(HKEY_CLASSES_ROOT, server, nullptr)), lower(loaded));
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, server, L"ThreadingModel"), L"Apartment");
        const std::wstring driver = L"Software\\ASIO\\" + name;
        EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, L"CLSID"), clsid);
        EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, L"Description"), name);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(KRSIM_CLASS_COUNT));
    GUID none{};
    EXPECT_EQ(sim.ClassId(KRSIM_CLASS_COUNT, &none), 0);
    EXPECT_EQ(sim.ClassId(-1, &none), 0);
}

// HKCR and HKLM of this process redirected to fresh keys under HKCU, so the
// round trip cannot disturb the prefix's registration that other test
// processes use at the same time.
class ThrowAwayRegistry {
public:
    ThrowAwayRegistry() {
        path_ = L"Software\\KrSimTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64());
        RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\hkcr").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &classes, nullptr);
        RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\hklm").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &machine, nullptr);
        overridden_ = classes != nullptr && machine != nullptr &&
                      RegOverridePredefKey(HKEY_CLASSES_ROOT, classes) == ERROR_SUCCESS &&
                      RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) == ERROR_SUCCESS;
    }
    ~ThrowAwayRegistry() {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (classes != nullptr) RegCloseKey(classes);
        if (machine != nullptr) RegCloseKey(machine);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    ThrowAwayRegistry(const ThrowAwayRegistry&) = delete;
    ThrowAwayRegistry& operator=(const ThrowAwayRegistry&) = delete;

    // True when writes through both predefined keys land in the fresh keys.
    bool redirected() {
        if (!overridden_) return false;
        write_string(HKEY_CLASSES_ROOT, L"KrSimProbe", L"", L"x");
        write_string(HKEY_LOCAL_MACHINE, L"KrSimProbe", L"", L"x");
        const bool landed = key_exists(classes, L"KrSimProbe") && key_exists(machine, L"KrSimProbe");
        RegDeleteKeyW(classes, L"KrSimProbe");
        RegDeleteKeyW(machine, L"KrSimProbe");
        return landed;
    }

    HKEY classes = nullptr;
    HKEY machine = nullptr;

private:
    std::wstring path_;
    bool overridden_ = false;
};

TEST_F(KrsimRegistration, UnregisterRemovesExactlyWhatRegisterWrote) {
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto reg = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(sim.module, "DllRegisterServer")));
    const auto unreg =
        reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(sim.module, "DllUnregisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
    const std::wstring loaded = module_path(sim.module);

    ThrowAwayRegistry view;
    ASSERT_TRUE(view.redirected()) << "cannot redirect HKCR/HKLM; not touching the shared registration";

    // Neighbours that unregistering must leave alone.
    const std::wstring otherClass = L"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32";
    write_string(view.classes, otherClass, nullptr, L"C:\\other.dll");
    write_string(view.machine, L"Software\\ASIO\\Other driver", L"CLSID", L"{00000000-1111-2222-3333-444444444444}");

    ASSERT_EQ(reg(), S_OK);
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        SCOPED_TRACE(index);
        const std::wstring clsid = KrSimClassIdText(index);
        EXPECT_EQ(read_string(view.classes, L"CLSID\\" + clsid, nullptr), KrSimClassName(index));
        EXPECT_EQ(read_string(view.classes, L"CLSID\\" + clsid + L"\\InprocServer32", nullptr), loaded);
        EXPECT_EQ(read_string(view.classes, L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel"),
                  L"Apartment");
        const std::wstring driver = std::wstring(L"Software\\ASIO\\") + KrSimClassName(index);
        EXPECT_EQ(read_string(view.machine, driver, L"CLSID"), clsid);
        EXPECT_EQ(read_string(view.machine, driver, L"Description"), KrSimClassName(index));
    }
    // Registering again over existing keys is fine.
    EXPECT_EQ(reg(), S_OK);

    ASSERT_EQ(unreg(), S_OK);
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(key_exists(view.classes, std::wstring(L"CLSID\\") + KrSimClassIdText(index)));
        EXPECT_FALSE(key_exists(view.machine, std::wstring(L"Software\\ASIO\\") + KrSimClassName(index)));
    }
    EXPECT_EQ(read_string(view.classes, otherClass, nullptr), L"C:\\other.dll");
    EXPECT_EQ(read_string(view.machine, L"Software\\ASIO\\Other driver", L"CLSID"),
              L"{00000000-1111-2222-3333-444444444444}");
    // Nothing left to remove is not an error.
    EXPECT_EQ(unreg(), S_OK);
}

}  // namespace
}  // namespace krsim::test
