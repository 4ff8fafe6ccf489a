// What waits for a source's frames: echoes and the end of a client, each
// answered once the frames queued before it are done, and no sooner.
#include "server/send_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace taverlin::server {
namespace {

const char kA = 'A';
const char kB = 'B';

class SendProgressTest : public testing::Test {
protected:
    // Marks one of the source's frames done; what it answered, as "2 echoes, end".
    std::string Done(const void* source) {
        heard_.clear();
        progress_.Done(source, [this](size_t echoes) { heard_ += std::to_string(echoes) + " echoes"; });
        return heard_;
    }
    void AfterQueued(const void* source) {
        progress_.AfterQueued(source, [this] { heard_ += (heard_.empty() ? "" : ", ") + std::string("end"); });
    }

    SendProgress progress_;
    std::string heard_;
};

TEST_F(SendProgressTest, AnEchoWaitsForTheFramesBeforeIt) {
    progress_.Queued(&kA);
    progress_.Queued(&kA);
    EXPECT_TRUE(progress_.Echo(&kA));
    progress_.Queued(&kA);
    EXPECT_TRUE(progress_.Echo(&kA));
    EXPECT_TRUE(progress_.Echo(&kA));
    EXPECT_EQ(Done(&kA), "");
    EXPECT_EQ(Done(&kA), "1 echoes");
    EXPECT_EQ(Done(&kA), "2 echoes");
    EXPECT_FALSE(progress_.Echo(&kA)) << "nothing outstanding: due at once";
}

TEST_F(SendProgressTest, AnotherSourcesFramesAreNotWaitedFor) {
    progress_.Queued(&kA);
    EXPECT_FALSE(progress_.Echo(&kB));
    progress_.Queued(&kB);
    EXPECT_TRUE(progress_.Echo(&kB));
    EXPECT_EQ(Done(&kB), "1 echoes");
    EXPECT_EQ(Done(&kA), "");
}

TEST_F(SendProgressTest, TheEndOfAClientComesAfterItsEchoes) {
    AfterQueued(&kA);
    EXPECT_EQ(heard_, "end") << "at once without frames";
    progress_.Queued(&kA);
    EXPECT_TRUE(progress_.Echo(&kA));
    heard_.clear();
    AfterQueued(&kA);
    EXPECT_EQ(heard_, "");
    EXPECT_EQ(Done(&kA), "1 echoes, end");
}

// A client that sends echoes without end keeps one count, not one entry each.
TEST_F(SendProgressTest, ARunOfEchoesIsOneCount) {
    progress_.Queued(&kA);
    for (int i = 0; i < 100000; ++i) progress_.Echo(&kA);
    EXPECT_EQ(Done(&kA), "100000 echoes");
}

}  // namespace
}  // namespace taverlin::server
