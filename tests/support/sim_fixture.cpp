/*
 * Prepares the simulated driver for each test and wraps its C-style control functions in C++
 * types. SetUp loads and resets the simulator before it creates the registry view, and TearDown
 * unloads it before the view goes. The journal helpers each fetch the full text afresh and cut out
 * what a test asks for.
 */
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
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the simulator may not have
    // been loaded.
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
    // EXPECT is used because ASSERT macros only compile in functions returning void.
    EXPECT_EQ(sim.GetProfile(&id, &p), 1);
    return p;
}

void SimTest::set_profile(int index, const KrSimProfile& p) {
    const GUID id = class_id(index);
    ASSERT_EQ(sim.SetProfile(&id, &p), 1);
}

std::string SimTest::journal() {
    // The first call only asks for the length; the buffer gets one more character for the
    // terminator.
    const int length = sim.Journal(nullptr, 0);
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    sim.Journal(text.data(), length + 1);
    return std::string(text.data());
}

std::string SimTest::journal_from(const std::string& from) {
    const std::string all = journal();
    const std::size_t at = all.find(from);
    if (at == std::string::npos) return std::string();
    // Steps back to the start of the matching line: in "a\nbc\n", "c" is found at 3 and the
    // newline at 1, so the result is "bc\n".
    const std::size_t lineStart = all.rfind('\n', at);
    return all.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
}

std::vector<std::string> SimTest::journal_lines(const std::string& prefix) {
    std::vector<std::string> out;
    const std::string j = journal();
    std::size_t at = 0;
    while (at < j.size()) {
        const std::size_t end = j.find('\n', at);
        // Without a final newline end is npos, and substr cuts the oversized length at the end of
        // the text.
        const std::string line = j.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end == std::string::npos ? j.size() : end + 1;
    }
    return out;
}

KRASIO_STREAM_CONFIG stream_config(unsigned format, const std::vector<int>& channels, unsigned rate) {
    KRASIO_STREAM_CONFIG c{};
    c.size = sizeof(c);
    c.format = format;
    c.frequency = rate;
    // The count is the full list size, even when the loop below copies only the first
    // KRASIO_MAX_STREAM_CHANNELS entries.
    c.channelCount = static_cast<unsigned>(channels.size());
    for (std::size_t i = 0; i < channels.size() && i < KRASIO_MAX_STREAM_CHANNELS; ++i) c.channels[i] = channels[i];
    return c;
}

}  // namespace krasio::test
