/*
 * Drives MarqueeModel without a widget, using a 100 x 40 control and content sizes passed in
 * through contentRendered, and checks tick outcomes and offsets step by step. The tests cover
 * where scrolling wraps in each direction, how a pending display string takes over at a wrap,
 * freezing, where content sits inside the frame, which setters ask for a rebuild, and what loading
 * resets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "marquee/core/marquee_model.h"

namespace tolvar::marquee {
namespace {

constexpr Size kControl{100, 40};

// contentRendered hands the model its content size, and the wrap points below depend on it.
MarqueeModel scrolling(long direction, Size content, short increment = 1) {
    MarqueeModel model;
    model.setDirection(direction);
    model.setTickIncrement(increment);
    model.contentRendered(content);
    return model;
}

TEST(Ticking, WideContentLeavesCompletelyThenReentersFromTheRight) {
    MarqueeModel model = scrolling(RightToLeft, {200, 20});
    // With 200-pixel content in a 100-pixel control, offsets -1 to -200 still count as moves; the
    // tick that would reach -201 wraps to the control width 100 and reports the end of a pass.
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(model.tick(kControl), TickOutcome::Moved) << i;
        ASSERT_EQ(model.offset(), -i);
    }
    EXPECT_EQ(model.tick(kControl), TickOutcome::FinishedDisplay);  // -201 is past the content
    EXPECT_EQ(model.offset(), 100);
    EXPECT_EQ(model.tick(kControl), TickOutcome::Moved);
    EXPECT_EQ(model.offset(), 99);
}

TEST(Ticking, WrapPointsPerDirection) {
    struct Case {
        long direction;
        int ticksToWrap;
        int offsetAfterWrap;
    };
    // Content 30 x 10 in a 100 x 40 control, 5 pixels a tick.
    for (const Case& c : {Case{RightToLeft, 7, 100}, Case{LeftToRight, 21, -30}, Case{TopToBottom, 9, -10},
                          Case{BottomToTop, 3, 40}}) {
        // At 5 pixels a tick, right-to-left wraps when -35 passes -30 and restarts at 100;
        // left-to-right wraps at 105 and restarts at -30; top-to-bottom wraps at 45 and restarts
        // at -10; bottom-to-top wraps at -15 and restarts at the control height 40.
        MarqueeModel model = scrolling(c.direction, {30, 10}, 5);
        // The count includes the wrapping tick, the first one not to return Moved.
        int ticks = 1;
        while (model.tick(kControl) == TickOutcome::Moved) ++ticks;
        EXPECT_EQ(ticks, c.ticksToWrap) << "direction " << c.direction;
        EXPECT_EQ(model.offset(), c.offsetAfterWrap) << "direction " << c.direction;
    }
}

TEST(Ticking, NegativeIncrementRunsBackAndStillWraps) {
    // At -50 a tick, right-to-left runs backwards: 50 and 100 still move, and 150 passes the
    // control width, so the wrap happens at the other edge and restarts at -30.
    MarqueeModel model = scrolling(RightToLeft, {30, 10}, -50);
    EXPECT_EQ(model.tick(kControl), TickOutcome::Moved);
    EXPECT_EQ(model.tick(kControl), TickOutcome::Moved);
    EXPECT_EQ(model.offset(), 100);
    EXPECT_EQ(model.tick(kControl), TickOutcome::FinishedDisplay);
    EXPECT_EQ(model.offset(), -30);
}

TEST(Ticking, NextDisplayStringWaitsForTheWrapAndTakesThePlaceOfFinished) {
    // With 20-pixel content at 10 a tick, -10 and -20 move, and the tick to -30 reports
    // TextReplaced instead of FinishedDisplay.
    MarqueeModel model = scrolling(RightToLeft, {20, 10}, 10);
    model.setNextDisplayString("次の表示");
    std::vector<TickOutcome> outcomes;
    for (int i = 0; i < 3; ++i) outcomes.push_back(model.tick(kControl));
    EXPECT_EQ(outcomes, (std::vector<TickOutcome>{TickOutcome::Moved, TickOutcome::Moved, TickOutcome::TextReplaced}));
    EXPECT_EQ(model.properties().Text, "次の表示");
    EXPECT_EQ(model.NextDisplayString(), "");
    EXPECT_TRUE(model.needsRebuild());

    // The next pass has nothing waiting and finishes normally.
    model.contentRendered({20, 10});
    TickOutcome outcome = TickOutcome::Moved;
    while (outcome == TickOutcome::Moved) outcome = model.tick(kControl);
    EXPECT_EQ(outcome, TickOutcome::FinishedDisplay);
}

TEST(Ticking, FreezeHoldsTheOffsetAndResumesFromIt) {
    // Frozen ticks leave the offset at 3, and the first tick after unfreezing goes on from there
    // to 6.
    MarqueeModel model = scrolling(LeftToRight, {20, 10}, 3);
    model.tick(kControl);
    model.setFreezeMarquee(true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(model.tick(kControl), TickOutcome::Frozen);
    EXPECT_EQ(model.offset(), 3);
    model.setFreezeMarquee(false);
    model.tick(kControl);
    EXPECT_EQ(model.offset(), 6);
}

TEST(Placement, JustifiedInTheFrameThenOffsetAlongTheMovement) {
    MarqueeModel model = scrolling(RightToLeft, {30, 10}, 4);
    // Vertical centring inside the heavy indent: the inner height is 36 from top 2, so 2 + (36 -
    // 10) / 2 = 15.
    EXPECT_EQ(model.contentOrigin(kControl), (Point{0, 15}));  // heavy indent by default
    model.tick(kControl);
    EXPECT_EQ(model.contentOrigin(kControl), (Point{-4, 15}));
    // The shadow frame's inner rectangle ends at 36, so bottom justification gives 36 - 10 = 26.
    model.setJustification(RightOrBottom);
    model.setFrame(FrameShadow);
    EXPECT_EQ(model.contentOrigin(kControl), (Point{-4, 26}));
    // The offset -4 carries over to the new direction and now moves y, while x centres 30 pixels
    // in the 96-wide inner rectangle: (96 - 30) / 2 = 33.
    model.setDirection(TopToBottom);
    model.setJustification(Centered);
    EXPECT_EQ(model.contentOrigin(kControl), (Point{33, -4}));
}

TEST(Flags, WhatMarksModifiedAndWhatRebuilds) {
    MarqueeModel model;
    // After a render, these four setters together mark the model modified but leave no rebuild
    // pending.
    model.contentRendered({1, 1});
    model.setTickTime(5);
    model.setFrame(FrameShadow);
    model.setNextDisplayString("x");
    model.setFreezeMarquee(true);
    EXPECT_TRUE(model.modified());
    EXPECT_FALSE(model.needsRebuild());
    using Change = void (*)(MarqueeModel&);
    const std::vector<Change> changes{
        [](MarqueeModel& m) { m.setText("t"); },           [](MarqueeModel& m) { m.setFont(FontDesc{}); },
        [](MarqueeModel& m) { m.setHeading(5, FontDesc{}); }, [](MarqueeModel& m) { m.setPicture(9, "p"); },
        [](MarqueeModel& m) { m.setRedraw(true); },        [](MarqueeModel& m) { m.setForeColor(1); },
        [](MarqueeModel& m) { m.setBackColor(1); },        [](MarqueeModel& m) { m.setDirection(TopToBottom); },
        [](MarqueeModel& m) { m.setJustification(LeftOrTop); }};
    // Each change starts from a fresh render, so one change's rebuild flag cannot carry into the
    // next check.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        model.contentRendered({1, 1});
        changes[i](model);
        EXPECT_TRUE(model.needsRebuild()) << "change " << i;
    }
}

TEST(Flags, LoadingStartsAfresh) {
    MarqueeModel model = scrolling(RightToLeft, {30, 10}, 4);
    model.tick(kControl);
    model.setFreezeMarquee(true);
    model.setNextDisplayString("later");
    MarqueeProperties stored;
    stored.Text = "stored";
    // Loading drops the offset, the freeze and the pending string along with the modified flag.
    model.load(stored);
    EXPECT_EQ(model.offset(), 0);
    EXPECT_FALSE(model.FreezeMarquee());
    EXPECT_EQ(model.NextDisplayString(), "");
    EXPECT_EQ(model.properties().Text, "stored");
    EXPECT_FALSE(model.modified());
}

}  // namespace
}  // namespace tolvar::marquee
