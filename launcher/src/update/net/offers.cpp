#include "update/net/offers.h"

#include <algorithm>

namespace update {

void Offers::add(std::shared_ptr<Offer> offer) {
  std::lock_guard guard(lock_);
  offers_.push_back(std::move(offer));
}

void Offers::remove(const std::shared_ptr<Offer>& offer) {
  std::lock_guard guard(lock_);
  std::erase(offers_, offer);
}

bool Offers::help_out(Client& client) {
  std::vector<std::shared_ptr<Offer>> now;
  {
    std::lock_guard guard(lock_);
    now = offers_;
  }
  // Asked outside the lock: each offer guards itself, and the help is a transfer.
  std::shared_ptr<Offer> best;
  std::uint64_t most = 0;
  for (const auto& offer : now)
    if (auto left = offer->left(); left > most) {
      most = left;
      best = offer;
    }
  return best && best->help(client);
}

}  // namespace update
