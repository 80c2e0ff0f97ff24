// A test fixture around the simulated driver: its control functions, a reset
// simulator, a private registry view and a cleared log capture per test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "krasio.h"
#include "krsim.h"
#include "log_capture.h"
#include "registry_view.h"

namespace krasio::test {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lists simulator class `index` as HKLM\software\asio\<key>, with its
    // description (none when empty).
    void list_sim(int index, const std::wstring& key, const std::wstring& description = L"");

    KrSimProfile profile(int index);
    void set_profile(int index, const KrSimProfile& profile);
    std::string journal();
    // The journal from the first line containing `from` on (empty when none).
    std::string journal_from(const std::string& from);
    // The journal's lines that start with prefix, in order.
    std::vector<std::string> journal_lines(const std::string& prefix);
    long live_objects() { return sim.LiveObjects(); }
    GUID class_id(int index) { return KrSimClassGuid(index); }
    std::wstring class_text(int index) { return KrSimClassIdText(index); }

    KrSimApi sim{};
    std::unique_ptr<RegistryView> view;
};

// An InitStream request: format, driver channels in frame order, rate.
KRASIO_STREAM_CONFIG stream_config(unsigned format, const std::vector<int>& channels, unsigned rate = 48000);

// Polls until condition() holds or timeoutMs pass; returns whether it held.
template <typename Condition>
bool wait_until(Condition condition, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(5);
    }
    return true;
}

}  // namespace krasio::test
