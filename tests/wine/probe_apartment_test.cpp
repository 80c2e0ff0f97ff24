// A driver class registered without a threading model (as legacy drivers
// are): COM creates its objects in the process's main single-threaded
// apartment, the host thread that built the instance. The probe's wait on that
// thread must keep its messages flowing, so such a probe loads or fails at
// once instead of waiting for its time-out.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

class ProbeApartment : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        // A class of its own (no other test sees it) served by the simulator's
        // file, registered without a ThreadingModel value.
        wchar_t path[MAX_PATH + 1];
        ASSERT_TRUE(KrSimRegisteredPath(path, MAX_PATH + 1));
        const std::wstring clsid = view->add_class(path);
        const std::wstring server = L"CLSID\\" + clsid + L"\\InprocServer32";
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(key, L"ThreadingModel"), ERROR_SUCCESS);
        RegCloseKey(key);
        view->add_driver(L"Legacy", clsid, L"Legacy Driver");
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);  // enters the main apartment
        record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    }
    void TearDown() override {
        asio.reset();
        SimTest::TearDown();
    }
    int probe(const wchar_t* name, unsigned timeoutMs) {
        std::memset(record.get(), 0, sizeof(*record));
        std::wcscpy(record->device.name, name);
        LogCapture::clear();
        return asio->GetDeviceData(record.get(), timeoutMs);
    }

    std::unique_ptr<TKrAsio> asio;
    std::unique_ptr<KRASIO_DEVICE_INFO_EX> record;
};

TEST_F(ProbeApartment, ClassWithoutThreadingModelFailsAtOnceNotByTimeOut) {
    // 0 waits without limit: a wait that stalls the apartment never returns.
    for (unsigned timeoutMs : {20000u, 0u}) {
        SCOPED_TRACE(timeoutMs);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(probe(L"Legacy Driver", timeoutMs), -1);
        const ULONGLONG elapsed = GetTickCount64() - start;
        EXPECT_LT(elapsed, 15000u) << "generous: the probe answered, it did not wait for its time-out";
        EXPECT_TRUE(LogCapture::matching(L"load driver timeout").empty());
        const auto errors = LogCapture::matching(L"TKrAsio::LoadDriverThread Failed loading driver");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].level, 2);
        // The creation's own result follows, so the cause can be told.
        EXPECT_EQ(LogCapture::matching(L"TKrAsio::LoadDriverThread Creating the driver object failed with HRESULT 0x")
                      .size(),
                  1u);
        EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported frequencies"}));
    }
    // The apartment is still healthy: a normal device probes.
    EXPECT_EQ(probe(L"KrAsio Simulator", 10000), 0);
}

TEST_F(ProbeApartment, HostThreadInAMultithreadedApartmentProbesAndTimesOut) {
    KrSimProfile p = profile(1);
    p.hang[KRSIM_CALL_INIT] = 1;
    set_profile(1, p);
    list_sim(1, L"B", L"Hanging Device");
    int healthy = 1;
    int hung = 1;
    std::wstring last;
    std::thread host([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            TKrAsio mta(&LogCapture::callback);
            auto r = std::make_unique<KRASIO_DEVICE_INFO_EX>();
            std::wcscpy(r->device.name, L"KrAsio Simulator");
            healthy = mta.GetDeviceData(r.get(), 10000);
            std::memset(r.get(), 0, sizeof(*r));
            std::wcscpy(r->device.name, L"Hanging Device");
            LogCapture::clear();
            hung = mta.GetDeviceData(r.get(), 200);
            last = LogCapture::texts().back();
        }
        CoUninitialize();
    });
    host.join();
    EXPECT_EQ(healthy, 0);
    EXPECT_EQ(hung, -1);
    EXPECT_EQ(last, L"TKrAsio::GetDeviceData Exit, load driver timeout");
}

}  // namespace
}  // namespace krasio::test
