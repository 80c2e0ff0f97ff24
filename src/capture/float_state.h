// The floating-point state a conversion runs with. A driver may call the
// buffer switch with settings of its own (exceptions unmasked, another
// rounding, denormals flushed); the conversion rules are defined under the
// defaults, and an unmasked exception would fault the driver's thread.
#pragma once

#include <xmmintrin.h>

namespace krasio {

// The default state of the SSE unit for the time of one conversion: round to
// nearest, denormals neither flushed nor read as zero, every exception
// masked. The caller's state, status flags included, comes back on leaving.
// Two reads of the control word when the caller already has the default.
class DefaultFloatState {
public:
    explicit DefaultFloatState(bool needed) : needed_(needed) {
        if (!needed_) return;
        saved_ = _mm_getcsr();
        if (saved_ != kDefault) _mm_setcsr(kDefault);
    }
    ~DefaultFloatState() {
        if (needed_ && saved_ != kDefault) _mm_setcsr(saved_);
    }
    DefaultFloatState(const DefaultFloatState&) = delete;
    DefaultFloatState& operator=(const DefaultFloatState&) = delete;

private:
    static constexpr unsigned kDefault = 0x1F80;
    bool needed_;
    unsigned saved_ = kDefault;
};

}  // namespace krasio
