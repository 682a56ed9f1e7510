// A host name of the test process's own that no name service knows, and a hosts file of the
// test's choosing: a new UTS namespace (the name) and a new mount namespace (a file bound over
// /etc/hosts), as on a machine whose host name is not in /etc/hosts (common on cloud and DHCP
// machines). Enter it after enter_own_network (tests/support/own_network.h), whose network has
// no name server to ask.
#pragma once

#include <string>

namespace vigil::test_support {

inline constexpr const char* kUnlistedHostName = "vigil-unlisted-host";
// The address of the network interface that add_lan_interface makes.
inline constexpr const char* kOwnLanAddress = "10.198.1.1";

// Enters both namespaces and sets the host name to kUnlistedHostName; must run before the
// process starts any thread. Returns an empty text on success, else why it could not.
std::string enter_own_host_name();

// Adds a network interface beside loopback to the process's own network (one end of a veth
// pair, with kOwnLanAddress, through iproute2's ip), as a machine on a network has: its
// first address is then kOwnLanAddress whenever the name services do not know its name.
// Runs a program, so it must run before the process starts any thread. Returns an empty text
// on success, else why it could not.
std::string add_lan_interface();

// Binds a file holding `contents` over /etc/hosts (replacing an earlier one of these) in the
// namespace entered above. Returns an empty text on success, else why it could not.
std::string use_hosts_file(const std::string& contents);

}  // namespace vigil::test_support
