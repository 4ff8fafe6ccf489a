// A test with a fresh line peer and the device the library opens on its
// far end: skipped where this machine has no line to offer, and the device
// closed after each test. Fixtures derive from it and start the device in
// the mode they test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/line_peer.h"
#include "taverlin.h"

namespace taverlin::test {

class LineDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        peer_ = LinePeer::Create(&why_not);
        if (!peer_) GTEST_SKIP() << why_not;
        index_ = peer_->DeviceIndex();
    }

    void TearDown() override {
        if (handle_ != 0) VELA_CloseDevice(handle_);
    }

    std::unique_ptr<LinePeer> peer_;
    uint32_t index_ = 0;
    uint32_t handle_ = 0;
};

}  // namespace taverlin::test
