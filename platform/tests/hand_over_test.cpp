/*
 * Tests HandOver, a queue between a producer thread and a taker that holds a limited number of
 * pieces. put waits while every place is full, and take yields pieces in order. After finish, take
 * gives nothing, or throws the error passed to finish. stop wakes a waiting producer, whose put
 * then returns false.
 */
#include "platform/hand_over.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using tolvar::HandOver;

TEST(HandOver, PiecesArriveInOrderThenTheProducersError) {
    HandOver<int> pieces(2);  // fewer places than pieces: the producer waits for the taker
    std::jthread producer([&] {
        for (int i = 0; i < 100; ++i) pieces.put(i);
        pieces.finish(std::make_exception_ptr(std::runtime_error("read failed")));
    });
    std::vector<int> taken;
    EXPECT_THROW(
        while (const auto piece = pieces.take()) taken.push_back(*piece), std::runtime_error);
    ASSERT_EQ(taken.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(taken[i], i);
}

TEST(HandOver, ATakerThatStopsReleasesAWaitingProducer) {
    HandOver<int> pieces(1);
    int refusedAt = -1;
    std::jthread producer([&] {
        for (int i = 0; i < 1000; ++i)
            if (!pieces.put(i)) {
                refusedAt = i;
                break;
            }
        pieces.finish();
    });
    EXPECT_EQ(pieces.take(), 0);
    pieces.stop();
    producer.join();
    // With one place, the producer is refused at some piece after 0 once the taker stops.
    EXPECT_GT(refusedAt, 0);
    // After stop, take gives nothing.
    EXPECT_EQ(pieces.take(), std::nullopt);
}
