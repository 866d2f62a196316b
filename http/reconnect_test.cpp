#include "http/reconnect.h"

#include <gtest/gtest.h>

TEST(Reconnect, HowAConnectionEndedDecidesWhatTheNextOneDoes) {
  using N = NextConnection;
  struct Case {
    bool announced, startedLone, anyByte, timedOut, reused;
    std::size_t settled;
    int timeoutsInARow;
    N next;
  } cases[] = {
      // announced, lone, bytes, timed out, reused, settled, time-outs in a row
      {true, false, true, false, false, 3, 0, N::fullWindow},
      {true, true, true, false, false, 1, 0, N::fullWindow},
      {false, false, true, false, false, 3, 0, N::loneFirst},    // silent drop after answers
      {false, true, true, false, false, 5, 0, N::loneFirst},     // the lone one came, then a drop
      {false, true, true, false, false, 0, 0, N::giveUpFirst},   // alone and still nothing usable
      {false, true, false, false, false, 0, 0, N::giveUpFirst},  // alone, closed without a byte
      {false, false, false, true, false, 0, 1, N::giveUpAll},    // silent from the start
      {false, false, true, true, false, 2, 1, N::loneFirst},     // stalled once after answers
      {false, true, true, true, false, 0, 2, N::giveUpAll},      // stalled twice in a row
      {false, false, true, true, false, 4, 2, N::giveUpAll},
      {false, false, false, false, true, 0, 0, N::fullWindow},  // a warm one closed while idle
      {false, false, true, false, true, 2, 0, N::loneFirst},    // a warm one dropped mid-way
      {false, false, false, true, true, 0, 0, N::fullWindow},   // a warm one gone silent
  };

  for (const Case& c : cases) {
    ConnectionEnd end;
    end.announced = c.announced;
    end.startedLone = c.startedLone;
    end.anyByte = c.anyByte;
    end.timedOut = c.timedOut;
    end.reused = c.reused;
    end.settled = c.settled;
    EXPECT_EQ(nextConnection(end, c.timeoutsInARow, 0, 3), c.next)
        << c.announced << c.startedLone << c.anyByte << c.timedOut << " " << c.settled << " "
        << c.timeoutsInARow;
  }
}

TEST(Reconnect, ACallWhoseAnswerHadBegunIsNotMadeAgain) {
  ConnectionEnd end;
  end.anyByte = true;
  end.settled = 2;
  end.actedOn = true;
  for (bool cut : {true, false}) {
    end.cut = cut;
    EXPECT_EQ(nextConnection(end, 0, cut ? 1 : 0, 3), NextConnection::giveUpFirst) << cut;
  }
  end.timedOut = true;  // the origin's second silence in a row still ends everything it owes
  EXPECT_EQ(nextConnection(end, 2, 0, 3), NextConnection::giveUpAll);
}

TEST(Reconnect, AFileWhoseAnswerWasCutGoesAloneUntilItsRetriesAreSpent) {
  using N = NextConnection;
  struct Case {
    bool startedLone;
    std::size_t settled;
    int cutsOfFirst, retries;
    N next;
  } cases[] = {
      {false, 3, 1, 3, N::loneFirst},
      {true, 0, 2, 3, N::loneFirst},  // alone and cut again: asked again, not given up
      {true, 0, 3, 3, N::loneFirst},
      {true, 0, 4, 3, N::giveUpFirst},  // cut once more than the retries
      {true, 0, 1, 0, N::giveUpFirst},
  };
  for (const Case& c : cases) {
    ConnectionEnd end;
    end.startedLone = c.startedLone;
    end.anyByte = true;
    end.cut = true;
    end.settled = c.settled;
    EXPECT_EQ(nextConnection(end, 0, c.cutsOfFirst, c.retries), c.next)
        << c.startedLone << " " << c.cutsOfFirst << " of " << c.retries;
  }
}
