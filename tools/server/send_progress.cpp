#include "server/send_progress.h"

#include <utility>

namespace taverlin::server {

void SendProgress::Queued(Source source) { ++sources_[source].queued; }

void SendProgress::Done(Source source, const Reached& reached) {
    const auto found = sources_.find(source);
    if (found == sources_.end()) return;
    Progress& progress = found->second;
    ++progress.done;
    while (!progress.waits.empty() && progress.waits.front().after <= progress.done) {
        Wait wait = std::move(progress.waits.front());
        progress.waits.pop_front();
        if (wait.echoes != 0) reached(wait.echoes);
        for (const std::function<void()>& then : wait.then) then();
    }
    // A wait that ran may have queued anew (the map keeps `found` valid).
    if (progress.done == progress.queued) sources_.erase(found);
}

bool SendProgress::Echo(Source source) {
    const auto found = sources_.find(source);
    if (found == sources_.end()) return false;
    ++Tail(found->second).echoes;
    return true;
}

void SendProgress::AfterQueued(Source source, std::function<void()> then) {
    const auto found = sources_.find(source);
    if (found == sources_.end()) {
        then();
        return;
    }
    Tail(found->second).then.push_back(std::move(then));
}

SendProgress::Wait& SendProgress::Tail(Progress& progress) {
    if (progress.waits.empty() || progress.waits.back().after != progress.queued) {
        progress.waits.emplace_back();
        progress.waits.back().after = progress.queued;
    }
    return progress.waits.back();
}

}  // namespace taverlin::server
