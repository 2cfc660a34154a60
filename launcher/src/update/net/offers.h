// Work of one run that idle connections may take a share of: a large file split over connections, a
// patch's ranges. Every connection that has no file of its own asks here before it ends, so a file or a
// patch is fetched over all the run's connections alike.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "update/net/http.h"

namespace update {

struct Offer {
  // The bytes a helper would take over now; 0 when there is nothing worth taking.
  std::function<std::uint64_t()> left;
  // Takes a share with the helper's connection and fetches it; false when there was nothing to take.
  std::function<bool(Client&)> help;
};

class Offers {
 public:
  void add(std::shared_ptr<Offer> offer);
  void remove(const std::shared_ptr<Offer>& offer);
  // The idle connection helps with the offer that has the most bytes left; false when none has any.
  bool help_out(Client& client);

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<Offer>> offers_;
};

}  // namespace update
