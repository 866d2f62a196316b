#include "http/reconnect.h"

NextConnection nextConnection(const ConnectionEnd& end, int timeoutsInARow, int cutsOfFirst,
                              int retries) {
  if (end.announced) return NextConnection::fullWindow;
  if (end.reused && !end.anyByte) return NextConnection::fullWindow;
  if (end.timedOut && (!end.anyByte || timeoutsInARow >= 2)) return NextConnection::giveUpAll;
  if (end.actedOn) return NextConnection::giveUpFirst;
  if (end.cut && cutsOfFirst <= retries) return NextConnection::loneFirst;
  if (end.startedLone && end.settled == 0) return NextConnection::giveUpFirst;
  return NextConnection::loneFirst;
}
