// In-process server entry points: one class factory per driver class, each
// creating SimDriver objects. Creation can hang or fail as the class's
// profile scripts.
#include "com_server.h"

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "classes.h"
#include "driver.h"
#include "hang_gate.h"
#include "raise.h"
#include "journal.h"
#include "profiles.h"

namespace krsim {
namespace {

// Factory references and LockServer locks; objects are counted by the journal.
std::atomic<long> g_serverLocks{0};

// One factory object serves one driver class, told apart by classIndex, and lives in the static
// table of factories(). The reference methods count into the server-wide g_serverLocks, so the
// number AddRef returns also covers references to the other factories and LockServer's locks, and
// reaching zero deletes nothing.
class ClassFactory final : public IClassFactory {
public:
    int classIndex = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            AddRef();
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factories are static: their references only keep the server loaded.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_serverLocks); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_serverLocks); }

    // Goes through the scripted stages in a fixed order: hang, delay, throw, banner, result, then
    // the object. The profile is read again at each stage, so one set while the call hangs decides
    // what follows. *object stays null until the driver object exists.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        const std::string clsid = class_text(classIndex);
        const bool hang = with_profile(classIndex, [](const KrSimProfile& p) { return p.hangOnCreate != 0; });
        if (hang) hang_gate::wait("create " + clsid);
        const long delay = with_profile(classIndex, [](const KrSimProfile& p) { return p.delayCreateMs; });
        if (delay > 0) Sleep(static_cast<DWORD>(delay));
        // -1 means nothing to throw. The kind is only noted inside the callback and raised after
        // with_profile has returned.
        long throwKind = -1;
        with_profile(classIndex, [&](const KrSimProfile& p) {
            if ((p.throwCalls & KRSIM_THROW_CREATE) != 0) throwKind = p.throwKind;
            return 0;
        });
        if (throwKind >= 0) raise_scripted(throwKind);
        char banner[KRSIM_BANNER_BYTES] = {};
        with_profile(classIndex, [&](const KrSimProfile& p) {
            std::memcpy(banner, p.banner, sizeof banner);
            return 0;
        });
        banner[KRSIM_BANNER_BYTES - 1] = '\0';
        if (banner[0] != '\0') {
            std::fputs(banner, stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }

        const GUID own = KrSimClassGuid(classIndex);
        HRESULT result = with_profile(classIndex, [](const KrSimProfile& p) { return p.createResult; });
        // A scripted result other than S_OK wins over this check, and it ends the call without an
        // object even if it is a success code such as S_FALSE. The class id doubles as the
        // interface id, so that one and IUnknown pass.
        if (result == S_OK && !IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, own)) result = E_NOINTERFACE;
        if (result != S_OK) {
            journal::writef("create %s failed hr=%08lX", clsid.c_str(), static_cast<unsigned long>(result));
            return result;
        }
        SimDriver* driver = new (std::nothrow) SimDriver(classIndex);
        if (driver == nullptr) return E_OUTOFMEMORY;
        *object = static_cast<krasio::IASIO*>(driver);  // its one reference goes to the caller
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ++g_serverLocks;
        else --g_serverLocks;
        return S_OK;
    }
};

ClassFactory* factories() {
    static ClassFactory table[KRSIM_CLASS_COUNT];
    // Function-local statics are initialised once even when threads race for the first call, so no
    // caller gets the table before the indexes are in place.
    static const bool numbered = [] {
        for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) table[index].classIndex = index;
        return true;
    }();
    (void)numbered;
    return table;
}

}  // namespace

HMODULE this_module() {
    HMODULE module = nullptr;
    // The flags look the module up by an address inside it and leave its reference count alone, so
    // the handle must not be given to FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
    return module;
}

}  // namespace krsim

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const int index = krsim::class_index(clsid);
    if (index < 0) return CLASS_E_CLASSNOTAVAILABLE;
    return krsim::factories()[index].QueryInterface(iid, object);
}

// Both counts must be zero: a driver object can outlive the factory reference that made it.
STDAPI DllCanUnloadNow() {
    return krsim::g_serverLocks.load() == 0 && krsim::journal::live_objects() == 0 ? S_OK : S_FALSE;
}
