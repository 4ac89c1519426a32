#include "bridge/in_flight.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

const InFlightRequests::Key kKey{"main", DocumentToken(7), "app://localhost", 1, 2};

TEST(InFlightRequests, AResendOfARunningRequestTakesItsAnswer) {
  InFlightRequests requests;
  auto ticket = requests.track(kKey);
  // Another web view, document, origin or id pair is another request.
  for (auto other : {InFlightRequests::Key{"other", DocumentToken(7), "app://localhost", 1, 2},
                     InFlightRequests::Key{"main", DocumentToken(8), "app://localhost", 1, 2},
                     InFlightRequests::Key{"main", DocumentToken(7), "https://example.com", 1, 2},
                     InFlightRequests::Key{"main", DocumentToken(7), "app://localhost", 1, 3}})
    EXPECT_FALSE(requests.redirect(other));
  EXPECT_TRUE(requests.redirect(kKey));
  EXPECT_TRUE(ticket->finish());
  EXPECT_FALSE(requests.redirect(kKey));  // answered: a later resend runs on its own
}

TEST(InFlightRequests, AnAnsweredOrDroppedRequestIsForgotten) {
  InFlightRequests requests;
  auto answered = requests.track(kKey);
  EXPECT_FALSE(answered->finish());
  EXPECT_FALSE(requests.redirect(kKey));
  requests.track(kKey);  // dropped at once, as a request that is never answered
  EXPECT_FALSE(requests.redirect(kKey));
}

}  // namespace
}  // namespace talmo
