/*
 * Maps each running request's key to its ticket, so a resend can mark that ticket. Tickets share
 * ownership of the map and its mutex and may outlive the InFlightRequests object. The map holds
 * plain pointers, so a ticket must remove itself before it dies.
 */
#include "bridge/in_flight.h"

namespace talmo {

struct InFlightRequests::Ticket::Shared {
  std::mutex mutex;
  std::map<Key, Ticket*> running;
};

InFlightRequests::InFlightRequests() : shared_(std::make_shared<Ticket::Shared>()) {}

std::shared_ptr<InFlightRequests::Ticket> InFlightRequests::track(Key key) {
  std::shared_ptr<Ticket> ticket(new Ticket(shared_, key));
  std::lock_guard lock(shared_->mutex);
  // Ids are drawn at random per request; a page reusing a pair only confuses itself.
  shared_->running[std::move(key)] = ticket.get();
  return ticket;
}

bool InFlightRequests::redirect(const Key& key) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->running.find(key);
  if (it == shared_->running.end()) return false;
  it->second->redirected_ = true;
  return true;
}

bool InFlightRequests::Ticket::finish() {
  std::lock_guard lock(shared_->mutex);
  if (!finished_) {
    finished_ = true;
    auto it = shared_->running.find(key_);
    // A later track() with an equal key replaces the entry, which then belongs to the other ticket
    // and must stay.
    if (it != shared_->running.end() && it->second == this) shared_->running.erase(it);
  }
  return redirected_;
}

InFlightRequests::Ticket::~Ticket() {
  finish();
}

}  // namespace talmo
