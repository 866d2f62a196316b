#include "http/window.h"

#include <gtest/gtest.h>

TEST(Window, WhatAConnectionSendsNow) {
  const WindowPolicy full, lone{true}, capped{false, 100};
  struct Case {
    const char* what;
    const WindowPolicy* policy;
    std::size_t inFlight, unsent, sentOnIt, carriedBefore;
    bool afterAnswer, nextAlone, sentAlone;
    SendOrder order;
  } cases[] = {
      {"a fresh connection takes a whole window",
       &full,
       0,
       5000,
       0,
       0,
       false,
       false,
       false,
       {1000}},
      {"a small batch goes whole", &full, 0, 3, 0, 0, false, false, false, {3}},
      {"nothing left to send", &full, 0, 0, 0, 0, false, false, false, {0}},
      {"after a failure, the first alone", &lone, 0, 50, 0, 0, false, false, false, {1}},
      {"alone: nothing more while it is out", &lone, 1, 49, 1, 0, false, false, false, {0}},
      {"refilled only once enough answers are in",
       &full,
       969,
       500,
       1000,
       0,
       true,
       false,
       false,
       {0}},
      {"refilled up to the window", &full, 968, 500, 1000, 0, true, false, false, {32}},
      {"no more than the server takes", &capped, 0, 250, 0, 0, false, false, false, {100}},
      {"the cap counts what was sent", &capped, 40, 190, 60, 0, true, false, false, {40}},
      {"and what a warm connection carried", &capped, 0, 250, 0, 70, false, false, false, {30}},
      {"a warm one at the cap takes none", &capped, 0, 250, 0, 120, false, false, false, {0}},
      {"a request of its own first on a fresh one",
       &full,
       0,
       3,
       0,
       0,
       false,
       true,
       false,
       {1, true}},
      {"never after others on one connection", &full, 2, 3, 2, 0, true, true, false, {0}},
      {"nor anything after it", &full, 0, 3, 1, 0, true, false, true, {0}},
  };
  for (const Case& c : cases) {
    WindowState state;
    state.inFlight = c.inFlight;
    state.unsent = c.unsent;
    state.sentOnIt = c.sentOnIt;
    state.carriedBefore = c.carriedBefore;
    state.afterAnswer = c.afterAnswer;
    state.nextAlone = c.nextAlone;
    state.sentAlone = c.sentAlone;
    const SendOrder order = requestsToSend(*c.policy, state);
    EXPECT_EQ(order.count, c.order.count) << c.what;
    EXPECT_EQ(order.alone, c.order.alone) << c.what;
  }
}

TEST(Window, WhatTheNextConnectionLearnsFromHowOneEnded) {
  using N = NextConnection;
  const std::size_t any = WindowPolicy().perConnection;
  struct Case {
    const char* what;
    WindowPolicy before;
    N next;
    bool closedByServer;
    std::size_t carried;
    WindowPolicy after;
  } cases[] = {
      {"a close after so many sets the cap", {}, N::fullWindow, true, 100, {false, 100}},
      {"a close after none still lets one through", {}, N::fullWindow, true, 0, {false, 1}},
      {"an end without a close keeps it", {false, 7}, N::fullWindow, false, 3, {false, 7}},
      {"a full window ends the lone one", {true, any}, N::fullWindow, false, 0, {false, any}},
      {"a failure makes the first go alone", {false, 7}, N::loneFirst, false, 2, {true, 7}},
      {"a file given up keeps the next alone", {true, any}, N::giveUpFirst, false, 0, {true, any}},
      {"nothing changes when all is given up", {false, 7}, N::giveUpAll, false, 0, {false, 7}},
  };
  for (const Case& c : cases) {
    ConnectionEnd end;
    end.closedByServer = c.closedByServer;
    end.carried = c.carried;
    const WindowPolicy after = nextPolicy(c.before, c.next, end);
    EXPECT_EQ(after.lone, c.after.lone) << c.what;
    EXPECT_EQ(after.perConnection, c.after.perConnection) << c.what;
  }
}
