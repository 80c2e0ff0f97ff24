// Shared by the tests of the registry profile: a fixture whose HKLM is a
// throw-away key, so values written for a class reach only this process,
// and helpers to write values and compare the profiles they give.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace krsim::test {

inline std::wstring driver_key(int index) { return std::wstring(L"Software\\ASIO\\") + KrSimClassName(index); }

// One registry value to write: a string, a DWORD or raw bytes of any type.
struct Value {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

inline Value text(const wchar_t* name, const std::wstring& value) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(value.c_str());
    return {name, REG_SZ, std::vector<BYTE>(bytes, bytes + (value.size() + 1) * sizeof(wchar_t))};
}
inline Value number(const wchar_t* name, DWORD value) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    return {name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value)};
}

// Every field that differs, by name; the rest of the bytes compared whole.
inline std::vector<std::string> differences(const KrSimProfile& a, const KrSimProfile& b) {
    std::vector<std::string> out;
#define KRSIM_FIELD_(f) \
    if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0) out.push_back(#f)
    KRSIM_FIELD_(clockMode);
    KRSIM_FIELD_(inputCount);
    KRSIM_FIELD_(inputs);
    KRSIM_FIELD_(rateCount);
    KRSIM_FIELD_(rates);
    KRSIM_FIELD_(initialRate);
    KRSIM_FIELD_(bufferPreferred);
    KRSIM_FIELD_(hang);
    KRSIM_FIELD_(hangOnCreate);
    KRSIM_FIELD_(signals);
    KRSIM_FIELD_(positionFault);
    KRSIM_FIELD_(positionFaultSwitch);
    KRSIM_FIELD_(positionFrames);
    KRSIM_FIELD_(requestSwitch);
    KRSIM_FIELD_(requestCount);
    KRSIM_FIELD_(requests);
    KRSIM_FIELD_(rateChange);
    KRSIM_FIELD_(requestFromThread);
    KRSIM_FIELD_(stallAfter);
    KRSIM_FIELD_(stallResumeMs);
    KRSIM_FIELD_(delayMs);
    KRSIM_FIELD_(delayCreateMs);
    KRSIM_FIELD_(delayReleaseMs);
    KRSIM_FIELD_(fail);
    KRSIM_FIELD_(initError);
#undef KRSIM_FIELD_
    if (out.empty() && std::memcmp(&a, &b, sizeof a) != 0) out.push_back("other fields");
    return out;
}

// Values written to a class's key and what they change in its code default
// (null: nothing, the values are ignored).
struct ProfileCase {
    const char* what;
    std::vector<Value> values;
    std::function<void(KrSimProfile&)> change;
};

class RegistryProfileTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();  // finds the module through the real HKCR first
        if (HasFatalFailure()) return;
        view_ = std::make_unique<ThrowAwayRegistry>();
        ASSERT_TRUE(view_->redirected()) << "cannot redirect HKLM; not touching the shared registry";
    }

    void write(int index, const std::vector<Value>& values) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(machine(), driver_key(index).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        for (const Value& v : values)
            EXPECT_EQ(RegSetValueExW(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
                      ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void clear(int index) { RegDeleteTreeW(machine(), driver_key(index).c_str()); }

    // The stored profile after reading the registry anew; checked to pass
    // KrSimSetProfile as it is.
    KrSimProfile loaded(int index) {
        sim.ReloadRegistry();
        KrSimProfile p;
        const GUID id = clsid(index);
        EXPECT_EQ(sim.GetProfile(&id, &p), 1);
        EXPECT_EQ(sim.SetProfile(&id, &p), 1) << "the overlay made a profile KrSimSetProfile refuses";
        return p;
    }

    // Each case alone in class `index`'s key, checked field by field.
    void expect_cases(int index, const std::vector<ProfileCase>& cases) {
        for (const ProfileCase& c : cases) {
            SCOPED_TRACE(c.what);
            clear(index);
            write(index, c.values);
            KrSimProfile expected = profile(index);
            if (c.change) c.change(expected);
            EXPECT_THAT(differences(loaded(index), expected), ::testing::IsEmpty());
        }
    }

    void TearDown() override {
        SimTest::TearDown();  // back to the code defaults
        view_.reset();
    }

    HKEY machine() const { return view_->machine; }

    std::unique_ptr<ThrowAwayRegistry> view_;
};

}  // namespace krsim::test
