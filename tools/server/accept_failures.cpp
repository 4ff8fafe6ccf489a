#include "server/accept_failures.h"

#include "server/server_log.h"

namespace taverlin::server {

void AcceptFailures::Failed(const std::string& error) {
    if (!failing_)
        Log(prefix_ + "accept failed: " + error + "; trying again every " + std::to_string(kAcceptRetryPause.count()) +
            " ms until it succeeds");
    failing_ = true;
}

void AcceptFailures::Succeeded() {
    if (failing_) Log(prefix_ + "accepting " + what_ + " again");
    failing_ = false;
}

}  // namespace taverlin::server
