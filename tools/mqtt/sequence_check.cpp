#include "mqtt/sequence_check.h"

namespace taverlin::mqtt {

SequenceCheck::Verdict SequenceCheck::Take(uint32_t sequence) {
    Verdict verdict;
    if (any_ && sequence <= last_) {
        if (last_ - sequence < kReplayWindow) {
            verdict.duplicate = true;
            return verdict;
        }
        verdict.began_anew = true;
    } else if (any_) {
        verdict.lost = sequence - last_ - 1;
    }
    // The first message seen says nothing of those before it: the
    // subscriber came late.
    any_ = true;
    last_ = sequence;
    return verdict;
}

}  // namespace taverlin::mqtt
