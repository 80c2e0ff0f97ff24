// Taking an instance down its states: stop the driver, dispose its buffers,
// free the working memory, close the driver. Used by the exported members and
// by the loaders, which stop a live stream before opening another device.
#pragma once

namespace krasio {

struct Instance;

// Both return false when a buffer switch was still inside the library after
// the drain bound: the working blocks are then left allocated, not freed.
bool stop_capture(Instance& self);
bool release_device(Instance& self);
// Frees the three working blocks (free false: forgets them unfreed, since a
// switch may still use them).
void release_buffers(Instance& self, bool free = true);
// Makes the switches arriving from now on return at once and waits for those
// still inside; false (with a Warning of member) when one did not leave in
// time.
bool quiesce_switches(Instance& self, const wchar_t* member);
// ASIODisposeBuffers, logging a failure as a Warning of member (and a
// driver that threw as an Error).
void dispose_buffers(Instance& self, const wchar_t* member);

}  // namespace krasio
