// On the event loop: how far the library has got with each source's frames,
// and what waits for it. A source's frames are taken or refused in the
// order it queued them, so a count says which are done; an echo or the end
// of a client waits for the count it saw. A run of echoes behind the same
// frames is one count, so a client that sends echoes without end holds no
// more than one entry per queued frame.
//   queued 2, echo, queued 1, echo, echo -> after the 2nd done: 1 echo;
//                                           after the 3rd: 2 echoes
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace taverlin::server {

class SendProgress {
public:
    using Source = const void*;
    // `echoes`: how many echoes were waiting for that point.
    using Reached = std::function<void(size_t echoes)>;

    // The send queue took one more of the source's frames.
    void Queued(Source source);
    // The library took or refused the source's oldest outstanding frame;
    // `reached` hears of each echo run that waited for it, and the other
    // waits of that point run.
    void Done(Source source, const Reached& reached);

    // One echo behind the frames queued so far; false (nothing kept) when
    // none are outstanding, so it is due now.
    bool Echo(Source source);
    // Runs `then` once the frames queued so far are done; at once when none
    // are outstanding.
    void AfterQueued(Source source, std::function<void()> then);

private:
    struct Wait {
        uint64_t after = 0;  // the count of done frames it waits for
        size_t echoes = 0;
        std::vector<std::function<void()>> then;
    };
    struct Progress {
        uint64_t queued = 0;
        uint64_t done = 0;
        std::deque<Wait> waits;
    };
    // The wait for the frames queued so far, made when there is none.
    Wait& Tail(Progress& progress);

    std::map<Source, Progress> sources_;
};

}  // namespace taverlin::server
