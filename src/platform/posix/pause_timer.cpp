// poll() already keeps a timeout to well under a millisecond, so a pause is
// a wait for the interrupt event.
#include "platform/pause_timer.h"

namespace taverlin::platform {

struct PauseTimer::Native {};

PauseTimer::PauseTimer() : native_(std::make_unique<Native>()) {}
PauseTimer::~PauseTimer() = default;

bool PauseTimer::Valid() const { return true; }

PausePath PauseTimer::path() const { return PausePath::kPoll; }

bool PauseTimer::Pause(uint32_t ms, const Event& interrupt) { return interrupt.Wait(ms) == WaitResult::kTimedOut; }

}  // namespace taverlin::platform
