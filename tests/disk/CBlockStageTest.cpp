/*
 * Tests a stage that works on one block at a time: Begin hands it a block, Wait returns once that
 * block is done and rethrows what the work threw, only once, and destroying the stage waits for a
 * block still under way.
 */
#include "disk/CBlockStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(BlockStageTest, WorksOnEachBlockInTurnAndPassesOnWhatTheWorkThrew) {
    std::vector<uint64_t> done;
    CBlockStage stage([&](uint64_t block) {
        if (block == 2) throw std::runtime_error("unreadable");
        done.push_back(block);
    });
    for (uint64_t block : {0, 1}) {
        stage.Begin(block);
        stage.Wait();
    }
    stage.Begin(2);
    EXPECT_THROW(stage.Wait(), std::runtime_error);
    stage.Begin(3);
    EXPECT_NO_THROW(stage.Wait()) << "a failure is passed on once";
    EXPECT_EQ(done, (std::vector<uint64_t>{0, 1, 3}));
}

TEST(BlockStageTest, EndingWaitsForTheBlockUnderWay) {
    bool finished = false;
    {
        CBlockStage stage([&](uint64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        stage.Begin(0);
    }
    EXPECT_TRUE(finished);
}

}  // namespace
