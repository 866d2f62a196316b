#include "http/window.h"

#include <algorithm>

SendOrder requestsToSend(const WindowPolicy& policy, const WindowState& state) {
  if (state.sentAlone || state.unsent == 0) return {};
  if (state.nextAlone) return state.sentOnIt == 0 ? SendOrder{1, true} : SendOrder{};
  const std::size_t window = policy.lone ? 1 : kWindow;
  if (state.inFlight >= window) return {};
  if (state.afterAnswer && state.inFlight + kRefillRequests > window) return {};
  const std::size_t capacity =
      policy.perConnection > state.carriedBefore ? policy.perConnection - state.carriedBefore : 0;
  const std::size_t allowed = capacity > state.sentOnIt ? capacity - state.sentOnIt : 0;
  return {std::min({state.unsent, allowed, window - state.inFlight}), false};
}

WindowPolicy nextPolicy(WindowPolicy policy, NextConnection next, const ConnectionEnd& end) {
  switch (next) {
    case NextConnection::fullWindow:
      // No more go in flight than the server takes, so that none is sent for nothing.
      if (end.closedByServer) policy.perConnection = std::max<std::size_t>(1, end.carried);
      policy.lone = false;
      break;
    case NextConnection::loneFirst:
      policy.lone = true;
      break;
    case NextConnection::giveUpFirst:
    case NextConnection::giveUpAll:
      break;
  }
  return policy;
}
