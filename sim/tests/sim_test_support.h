// Shared by the simulator's tests: a fixture that loads the registered
// module's control functions and starts every test from the defaults, plus
// small helpers for driver objects, the journal, the registry and other
// threads.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asio/asio.h"
#include "krsim.h"

namespace krsim::test {

// Owns one reference to a driver object.
class Driver {
public:
    Driver() = default;
    explicit Driver(krasio::IASIO* object) : object_(object) {}
    Driver(Driver&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Driver& operator=(Driver&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver() { reset(); }

    krasio::IASIO* operator->() const { return object_; }
    krasio::IASIO* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }

private:
    krasio::IASIO* object_ = nullptr;
};

// CoCreateInstance of a class, the class id doubling as interface id.
inline HRESULT create_driver(const GUID& clsid, Driver& out) {
    krasio::IASIO* object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&object));
    out = Driver(object);
    return hr;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(KrSimLoadApi(&sim), 1) << "the simulated driver is not registered";
        sim.Reset();
    }
    void TearDown() override {
        if (sim.module != nullptr) {
            sim.Reset();  // lets go of anything a failed test left hanging
            KrSimUnloadApi(&sim);
        }
        CoUninitialize();
    }

    static GUID clsid(int index = 0) { return KrSimClassGuid(index); }

    KrSimProfile profile(int index = 0) {
        KrSimProfile p;
        const GUID id = clsid(index);
        EXPECT_EQ(sim.DefaultProfile(&id, &p), 1);
        return p;
    }
    void set_profile(const KrSimProfile& p, int index = 0) {
        const GUID id = clsid(index);
        ASSERT_EQ(sim.SetProfile(&id, &p), 1);
    }

    Driver create(int index = 0) {
        Driver driver;
        EXPECT_EQ(create_driver(clsid(index), driver), S_OK);
        return driver;
    }

    std::vector<std::string> journal() {
        std::string text(static_cast<std::size_t>(sim.Journal(nullptr, 0)) + 1, '\0');
        text.resize(static_cast<std::size_t>(sim.Journal(text.data(), static_cast<int>(text.size()))));
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        return lines;
    }

    // The journal without the reference counting that COM itself adds
    // around creation; "Release refs=0" stays, it is the host's final release.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const std::string& line : journal()) {
            const bool counting = line.rfind("QueryInterface ", 0) == 0 || line.rfind("AddRef ", 0) == 0 ||
                                  (line.rfind("Release ", 0) == 0 && line != "Release refs=0");
            if (!counting) out.push_back(line);
        }
        return out;
    }

    KrSimApi sim{};
};

// Text form of a class id as the journal and the registry write it.
inline std::string class_text(int index) {
    std::string out;
    for (const wchar_t* c = KrSimClassIdText(index); *c != 0; ++c) out += static_cast<char>(*c);
    return out;
}

// A Win32 thread running a function; terminable, unlike std::thread.
// beforeJoin runs in the destructor before it waits for the thread, so a
// test that stops early can let a hung thread go (e.g. release the hangs).
class Thread {
public:
    explicit Thread(std::function<void()> body, std::function<void()> beforeJoin = {})
        : body_(std::move(body)), beforeJoin_(std::move(beforeJoin)) {
        handle_ = CreateThread(nullptr, 0, &Thread::run, this, 0, nullptr);
    }
    ~Thread() {
        if (handle_ != nullptr) {
            if (beforeJoin_) beforeJoin_();
            if (WaitForSingleObject(handle_, 30000) == WAIT_TIMEOUT) {
                ADD_FAILURE() << "a test thread did not end; terminated";
                TerminateThread(handle_, 1);
            }
            CloseHandle(handle_);
        }
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool started() const { return handle_ != nullptr; }
    // True when the thread ended within the time.
    bool join(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    bool finished() { return join(0); }
    void terminate() {
        TerminateThread(handle_, 1);
        WaitForSingleObject(handle_, INFINITE);
    }

private:
    static DWORD WINAPI run(void* self) {
        static_cast<Thread*>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    std::function<void()> beforeJoin_;
    HANDLE handle_ = nullptr;
};

// Registry helpers.
inline bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value, or "<missing>" / "<type N>".
inline std::wstring read_string(HKEY root, const std::wstring& path, const wchar_t* name) {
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

inline void write_string(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// HKCR and HKLM of this process redirected to fresh keys under HKCU, so a
// test that writes class or driver keys cannot disturb the prefix's
// registration that other test processes use at the same time.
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

// Polls until condition() holds, for at most the time given.
inline bool eventually(const std::function<bool()>& condition, DWORD ms = 10000) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(2);
    }
    return true;
}

}  // namespace krsim::test
