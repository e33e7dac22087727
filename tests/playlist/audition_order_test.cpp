// The order of an audition, its current item and its marks, as a value: stepping, marking,
// shuffling, narrowing to the marks, and asking about what is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/AuditionOrder.h"
#include "document/KeyRepeatRule.h"
#include "document/RequestGate.h"

namespace {

// Steps, one letter each: f first, n next, p previous, c nothing current, m mark the current
// item, u unmark it, U use the marks as the order, s shuffle.
struct OrderCase {
    const char* what;
    size_t count;
    const char* steps;
    std::vector<size_t> order;  // items, in the order stepped through
    int current;                // position, -1: none
    std::vector<size_t> marks;  // items, in marking order
};

class AuditionOrderSteps : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AuditionOrderSteps, EndAsTheRowSays) {
    const OrderCase& c = GetParam();
    CAuditionOrder order;
    order.Reset(c.count);
    for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
            case 'f':
                order.MoveFirst();
                break;
            case 'n':
                order.MoveNext();
                break;
            case 'p':
                order.MovePrevious();
                break;
            case 'c':
                order.ClearCurrent();
                break;
            case 'm':
                if (order.CurrentItem())
                    order.Mark(*order.CurrentItem());
                break;
            case 'u':
                if (order.CurrentItem())
                    order.Unmark(*order.CurrentItem());
                break;
            case 'U':
                order.UseMarks();
                break;
            case 's':
                order.Shuffle();
                break;
        }
    }
    EXPECT_EQ(order.Items(), c.order);
    EXPECT_EQ(order.Current() ? static_cast<int>(*order.Current()) : -1, c.current);
    EXPECT_EQ(order.Marks(), c.marks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuditionOrderSteps,
    ::testing::Values(
        OrderCase{"NothingCurrentAtFirst", 3, "", {0, 1, 2}, -1, {}},
        OrderCase{"NextWithNothingCurrentStaysSo", 3, "n", {0, 1, 2}, -1, {}},
        OrderCase{"NextWrapsToTheFirst", 3, "fnnn", {0, 1, 2}, 0, {}},
        OrderCase{"PreviousStopsAtTheFirst", 3, "fnpp", {0, 1, 2}, 0, {}},
        OrderCase{"EmptyHasNothingToMoveTo", 0, "fnp", {}, -1, {}},
        OrderCase{"AnItemIsMarkedOnce", 3, "fmmnm", {0, 1, 2}, 1, {0, 1}},
        OrderCase{"UnmarkKeepsTheOthersInOrder", 3, "fmnmnmpu", {0, 1, 2}, 1, {0, 2}},
        OrderCase{"MarksBecomeTheOrderAndStayMarks", 4, "fnnmpmU", {2, 1}, -1, {2, 1}},
        OrderCase{"NoMarksNoNarrowing", 3, "fU", {0, 1, 2}, 0, {}},
        OrderCase{"ShuffleLeavesNothingCurrentAndTheMarks", 3, "fms", {0, 2, 1}, -1, {0}},
        OrderCase{"ClearedCurrentMarksNothing", 2, "fcm", {0, 1}, -1, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AuditionOrder, WhatIsNotThereReadsAsNothing) {
    CAuditionOrder order;
    order.Reset(2);
    EXPECT_FALSE(order.ItemAt(2).has_value());
    EXPECT_FALSE(order.CurrentItem().has_value());
    EXPECT_FALSE(order.IsMarkedAt(5));
    EXPECT_FALSE(order.MoveTo(2));
    EXPECT_FALSE(order.Mark(2)) << "no such item";
    EXPECT_FALSE(order.Unmark(0)) << "not marked";
    EXPECT_FALSE(order.IsCurrentMarked());
}

TEST(AuditionOrder, EveryChangeOfTheItemsMovesTheRevisionOnAndTheShuffleGoesOn) {
    CAuditionOrder order;
    order.Reset(3);
    const uint64_t opened = order.Revision();
    order.MoveFirst();
    order.Mark(0);
    EXPECT_EQ(order.Revision(), opened) << "stepping and marking change no item";
    order.Shuffle();
    const std::vector<size_t> first = order.Items();
    EXPECT_GT(order.Revision(), opened);
    order.Reset(3);
    order.Shuffle();
    // The generator is not started again for another collection: the next order differs.
    EXPECT_NE(order.Items(), first);
    order.Mark(1);
    const uint64_t before = order.Revision();
    EXPECT_TRUE(order.UseMarks());
    EXPECT_GT(order.Revision(), before);
    order.Reset(0);
    EXPECT_TRUE(order.Marks().empty());
}

TEST(AuditionOrder, KeepMarksOfDropsTheOthersInMarkingOrder) {
    CAuditionOrder order;
    order.Reset(5);
    for (size_t item : {4, 1, 3, 0})
        order.Mark(item);
    order.KeepMarksOf({0, 4, 2});
    EXPECT_EQ(order.Marks(), (std::vector<size_t>{4, 0}));
}

// A key held down: each row is a key press (auto-repeated or not, at a display server time) and
// how long the step it started took; a press acts unless it is a repeat made before the last
// step had ended.
TEST(KeyRepeatRule, RepeatsQueuedDuringAStepAreDropped) {
    struct Press {
        bool repeat;
        uint64_t time;
        uint64_t took;  // when it acts
        bool acts;
    };
    const Press presses[] = {
        {false, 1000, 300, true},  // a press: the step runs until 1300
        {true, 1020, 0, false},   {true, 1040, 0, false},  {true, 1300, 0, false},
        {true, 1301, 50, true},  // made after the step had ended: it acts, until 1351
        {true, 1320, 0, false},   {false, 1330, 10, true},  // a new press always acts
        {true, 0, 5, true},                                 // no time known: it acts
    };
    CKeyRepeatRule rule;
    for (const Press& press : presses) {
        SCOPED_TRACE(press.time);
        ASSERT_EQ(rule.Accepts(press.repeat, press.time), press.acts);
        if (press.acts)
            rule.Stepped(press.time, press.took);
    }
}

TEST(RequestGate, CancelReachesOnlyARequestThatWaits) {
    CRequestGate gate;
    gate.Cancel();
    EXPECT_FALSE(gate.Cancelled()) << "nothing waits";
    {
        const CRequestGate::Hold hold(gate);
        EXPECT_TRUE(gate.Busy());
        gate.Cancel();
        EXPECT_FALSE(gate.Cancelled()) << "a dialog runs, no request waits";
        const CRequestGate::Wait waiting(gate);
        gate.Cancel();
        EXPECT_TRUE(gate.Cancelled());
    }
    EXPECT_FALSE(gate.Busy());
    EXPECT_TRUE(gate.Cancelled()) << "until the next operation starts";
    gate.ClearCancel();
    EXPECT_FALSE(gate.Cancelled());
}

}  // namespace
