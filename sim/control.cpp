// The exported control functions of krsim.h, through which tests script the
// driver classes and read what the driver objects were asked.
#include <windows.h>

#include <cstring>

#include "classes.h"
#include "hang_gate.h"
#include "driver.h"
#include "journal.h"
#include "krsim.h"
#include "objects.h"
#include "profiles.h"

namespace {

// A null and an unknown class id both give a negative index, which the callers below turn into
// their failure value, 0 or -1.
int index_of(const GUID* clsid) { return clsid == nullptr ? -1 : krsim::class_index(*clsid); }

}  // namespace

extern "C" {

int WINAPI KrSimDefaultProfile(const GUID* clsid, KrSimProfile* profile) {
    const int index = index_of(clsid);
    if (index < 0 || profile == nullptr) return 0;
    krsim::default_profile(index, *profile);
    return 1;
}

int WINAPI KrSimSetProfile(const GUID* clsid, const KrSimProfile* profile) {
    const int index = index_of(clsid);
    if (index < 0 || profile == nullptr) return 0;
    return krsim::set_profile(index, *profile) ? 1 : 0;
}

int WINAPI KrSimGetProfile(const GUID* clsid, KrSimProfile* profile) {
    const int index = index_of(clsid);
    if (index < 0 || profile == nullptr) return 0;
    krsim::get_profile(index, *profile);
    return 1;
}

// The journal's text and its call counts are reset by separate calls; KrSimClearJournal makes only
// the first of them.
void WINAPI KrSimReset(void) {
    krsim::reset_profiles();
    krsim::hang_gate::reset();
    krsim::journal::clear();
    krsim::journal::reset_counts();
}

void WINAPI KrSimReloadRegistry(void) { krsim::reload_registry_profiles(); }

void WINAPI KrSimReleaseHangs(void) { krsim::hang_gate::release(); }

long WINAPI KrSimHungCalls(void) { return krsim::hang_gate::waiting(); }

// Returns the length of the whole text without the terminator, however much was copied, so a
// caller can ask with a null buffer and then pass that length plus one. With a text of 10 bytes
// and size 4, three bytes and a zero are written and 10 is returned.
int WINAPI KrSimJournal(char* buf, int size) {
    const std::string text = krsim::journal::text();
    if (buf != nullptr && size > 0) {
        const std::size_t copied = text.size() < static_cast<std::size_t>(size) ? text.size() : static_cast<std::size_t>(size) - 1;
        std::memcpy(buf, text.data(), copied);
        buf[copied] = 0;
    }
    return static_cast<int>(text.size());
}

void WINAPI KrSimClearJournal(void) { krsim::journal::clear(); }

long WINAPI KrSimLiveObjects(void) { return krsim::journal::live_objects(); }

long WINAPI KrSimCallCount(int call) { return krsim::journal::call_count(call); }

int WINAPI KrSimClassCount(void) { return KRSIM_CLASS_COUNT; }

int WINAPI KrSimClassId(int index, GUID* clsid) {
    if (!krsim::valid_class(index) || clsid == nullptr) return 0;
    *clsid = KrSimClassGuid(index);
    return 1;
}

// The driver is pinned inside the with_latest callback and stepped outside it, so the lookup does
// not last as long as the step. The destructor first takes the object out of the lookup and then
// waits for the pins to go, which keeps the pointer valid until unpin. Returns -1 for an unknown
// class or when no object is found.
long WINAPI KrSimStep(const GUID* clsid, long index, long count, unsigned long flags) {
    const int classIndex = index_of(clsid);
    if (classIndex < 0) return -1;
    krsim::SimDriver* driver = krsim::objects::with_latest(classIndex, [](krsim::SimDriver* d) {
        if (d != nullptr) d->pin();
        return d;
    });
    if (driver == nullptr) return -1;
    const long made = driver->step(index, count, flags);
    driver->unpin();
    return made;
}

// The copy is made inside the callback and the pointer is not used after it, so no pin is needed
// here or in KrSimHistory.
int WINAPI KrSimClock(const GUID* clsid, KrSimClockInfo* info) {
    const int classIndex = index_of(clsid);
    if (classIndex < 0 || info == nullptr) return 0;
    return krsim::objects::with_latest(classIndex, [info](krsim::SimDriver* d) {
        if (d == nullptr) return 0;
        d->clock_info(*info);
        return 1;
    });
}

long WINAPI KrSimHistory(const GUID* clsid, long channel, long back, KrSimBlock* block, void* buf, long size) {
    const int classIndex = index_of(clsid);
    if (classIndex < 0) return -1;
    return krsim::objects::with_latest(classIndex, [&](krsim::SimDriver* d) {
        return d == nullptr ? -1L : d->history(channel, back, block, buf, size);
    });
}

}  // extern "C"
