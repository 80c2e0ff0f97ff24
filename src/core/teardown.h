// Taking an instance down its states: stop the driver, dispose its buffers,
// free the working memory, close the driver. Used by the exported members and
// by the loaders, which stop a live stream before opening another device.
#pragma once

namespace krasio {

struct Instance;

void stop_capture(Instance& self);
void release_device(Instance& self);
void release_buffers(Instance& self);
// ASIODisposeBuffers, logging a failure as a Warning of member (and a
// driver that threw as an Error).
void dispose_buffers(Instance& self, const wchar_t* member);

}  // namespace krasio
