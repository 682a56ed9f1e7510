// The test fault seam: the table of armed calls and the send limit.
#include "platform/fault.h"

#include <map>

namespace plat::fault {

namespace {
struct Arming {
  int code;
  int remaining;  // <= 0: until disarmed
};
std::map<std::string, Arming, std::less<>>& armed() {
  static std::map<std::string, Arming, std::less<>> table;
  return table;
}
int send_limit = 0;
}  // namespace

void arm(const std::string& call, int wsa_error, int times) {
  armed()[call] = Arming{wsa_error, times};
}

void disarm_all() {
  armed().clear();
  send_limit = 0;
}

void limit_send(int max_bytes_per_call) { send_limit = max_bytes_per_call > 0 ? max_bytes_per_call : 0; }

int take(const char* call) {
  auto& table = armed();
  if (table.empty()) return 0;
  auto it = table.find(std::string_view(call));
  if (it == table.end()) return 0;
  int code = it->second.code;
  if (it->second.remaining > 0 && --it->second.remaining == 0) table.erase(it);
  return code;
}

// Read by sockets.cpp.
int current_send_limit() { return send_limit; }

}  // namespace plat::fault
