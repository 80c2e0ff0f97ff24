// Self-registration: the keys regsvr32 left in the shared prefix, and a
// register/unregister round trip inside a throw-away registry view.
#include <set>
#include <string>

#include "sim_test_support.h"

namespace krsim::test {
namespace {

// Used on both sides when comparing module paths, since Windows file names ignore case and the
// registered spelling may differ from the loaded one. Takes a copy and lowers it in place by
// length, so the caller's string stays as it was.
std::wstring lower(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// A GUID in braces takes 38 characters plus the terminator, so 40 is enough. The result is
// compared with the class table exactly, case included.
std::wstring guid_text(const GUID& id) {
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// The buffer starts zeroed, so a failed call gives an empty string.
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
        // A set drops duplicates, so its final size equals the class count only if no two classes
        // share an id.
        ids.insert(clsid);

        const std::wstring server = L"CLSID\\" + clsid + L"\\InprocServer32";
        EXPECT_EQ(lower(read_string(HKEY_CLASSES_ROOT, server, nullptr)), lower(loaded));
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, server, L"ThreadingModel"), L"Apartment");
        const std::wstring driver = L"Software\\ASIO\\" + name;
        EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, L"CLSID"), clsid);
        EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, L"Description"), name);
        // Class 0 is registered as the demo device. (Other tests of the run
        // give other classes profiles of their own in this shared registry,
        // so their values are checked on a private registration instead.)
        if (index == 0) {
            EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, KRSIM_REG_CLOCK), L"paced");
            EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, driver, KRSIM_REG_TONES), L"440,1000");
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(KRSIM_CLASS_COUNT));
    GUID none{};
    // Valid indexes run from 0 to KRSIM_CLASS_COUNT - 1; the first one past the end and a negative
    // one both answer 0.
    EXPECT_EQ(sim.ClassId(KRSIM_CLASS_COUNT, &none), 0);
    EXPECT_EQ(sim.ClassId(-1, &none), 0);
}

TEST_F(KrsimRegistration, UnregisterRemovesExactlyWhatRegisterWrote) {
    using Entry = HRESULT(STDAPICALLTYPE*)();
    // The cast goes through void (*)() because GetProcAddress returns a pointer of another
    // function type, and some compilers warn about a direct cast. A missing export stays null
    // through both casts and is caught by the checks below.
    const auto reg = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(sim.module, "DllRegisterServer")));
    const auto unreg =
        reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(sim.module, "DllUnregisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
    const std::wstring loaded = module_path(sim.module);

    // Must exist before reg() runs: from here on, what the module writes to HKCR and HKLM lands in
    // private keys, which the test reads through view.classes and view.machine.
    ThrowAwayRegistry view;
    ASSERT_TRUE(view.redirected()) << "cannot redirect HKCR/HKLM; not touching the shared registration";

    // Neighbours that unregistering must leave alone.
    const std::wstring otherClass = L"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32";
    // The neighbours sit under the same parents, CLSID and Software\ASIO, as the simulator's own
    // keys, so an unregister that deleted a whole parent would be noticed.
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
        // Only class 0 gets profile values when registered. For the others read_string answers
        // "<missing>", which shows that the value is absent and not merely empty.
        EXPECT_EQ(read_string(view.machine, driver, KRSIM_REG_CLOCK), index == 0 ? L"paced" : L"<missing>");
        EXPECT_EQ(read_string(view.machine, driver, KRSIM_REG_TONES), index == 0 ? L"440,1000" : L"<missing>");
    }
    // Registering again over existing keys is fine.
    EXPECT_EQ(reg(), S_OK);

    ASSERT_EQ(unreg(), S_OK);
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        SCOPED_TRACE(index);
        // Checks the class key itself, so the InprocServer32 subkey has to be gone as well.
        EXPECT_FALSE(key_exists(view.classes, std::wstring(L"CLSID\\") + KrSimClassIdText(index)));
        EXPECT_FALSE(key_exists(view.machine, std::wstring(L"Software\\ASIO\\") + KrSimClassName(index)));
    }
    // Read after the removal: the other class and driver must still hold exactly what was written
    // before registering.
    EXPECT_EQ(read_string(view.classes, otherClass, nullptr), L"C:\\other.dll");
    EXPECT_EQ(read_string(view.machine, L"Software\\ASIO\\Other driver", L"CLSID"),
              L"{00000000-1111-2222-3333-444444444444}");
    // Nothing left to remove is not an error.
    EXPECT_EQ(unreg(), S_OK);
}

}  // namespace
}  // namespace krsim::test
