/*
 * Converts the driver half chosen by index into preferredSize frames of PCM in owner.pcmBlock.
 */
#include "capture/capture_format.h"
#include "capture/driver_callbacks.h"
#include "core/instance.h"

namespace krasio {

bool fill_pcm_block(Instance& owner, long index) {
    if ((index != 0 && index != 1) || owner.pcmBlock == nullptr) return false;
    const AsioData& d = owner.asioData;
    void* left = d.bufferInfos[0].buffers[index];
    // With a single input this stays null, which convert_and_pack refuses only for
    // StereoTwoBuffers.
    void* right = d.inputBuffers > 1 ? d.bufferInfos[1].buffers[index] : nullptr;
    return convert_and_pack(owner.captureFormat, owner.leftScratch, owner.rightScratch, left, right,
                            static_cast<std::size_t>(d.preferredSize), owner.pcmBlock);
}

}  // namespace krasio
