#include "sim_fixture.h"

#include <vector>

namespace krasio::test {

void SimTest::SetUp() {
    ASSERT_TRUE(KrSimLoadApi(&sim)) << "the simulated driver is not registered in this prefix";
    sim.Reset();
    view = std::make_unique<RegistryView>();
    LogCapture::clear();
}

void SimTest::TearDown() {
    if (sim.module != nullptr) {
        sim.ReleaseHangs();
        KrSimUnloadApi(&sim);
    }
    view.reset();
}

void SimTest::list_sim(int index, const std::wstring& key, const std::wstring& description) {
    if (description.empty()) {
        view->add_driver(key, class_text(index));
    } else {
        view->add_driver(key, class_text(index), description);
    }
}

KrSimProfile SimTest::profile(int index) {
    KrSimProfile p{};
    const GUID id = class_id(index);
    EXPECT_EQ(sim.GetProfile(&id, &p), 1);
    return p;
}

void SimTest::set_profile(int index, const KrSimProfile& p) {
    const GUID id = class_id(index);
    ASSERT_EQ(sim.SetProfile(&id, &p), 1);
}

std::string SimTest::journal() {
    const int length = sim.Journal(nullptr, 0);
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    sim.Journal(text.data(), length + 1);
    return std::string(text.data());
}

std::string SimTest::journal_from(const std::string& from) {
    const std::string all = journal();
    const std::size_t at = all.find(from);
    if (at == std::string::npos) return std::string();
    const std::size_t lineStart = all.rfind('\n', at);
    return all.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
}

}  // namespace krasio::test
