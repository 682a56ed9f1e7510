// The tests' way into a CSocketMaster's private members, without any hook in the installed
// header: an explicit instantiation may name private members (the language checks no access
// there), so each Stolen<member, Tag> below hands the member's pointer to the free function
// of its Tag. Read and write helpers for the test suites are built on those pointers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vigil/socket/CSocketMaster.h"

namespace vigil::test_support {
namespace access_detail {

template <auto Member, typename Tag>
struct Stolen {
  friend constexpr auto member_of(Tag) { return Member; }
};

// One tag per member; member_of(Tag{}) is that member's pointer.
#define VIGIL_ACCESS_TAG(name)             \
  struct name {                            \
    friend constexpr auto member_of(name); \
  }
VIGIL_ACCESS_TAG(SocketExistsTag);
VIGIL_ACCESS_TAG(PostSocketTag);
VIGIL_ACCESS_TAG(StateTag);
VIGIL_ACCESS_TAG(RemoteHostIPTag);
VIGIL_ACCESS_TAG(LocalIPTag);
VIGIL_ACCESS_TAG(BoundLocalPortTag);
VIGIL_ACCESS_TAG(SendChunkSizeTag);
VIGIL_ACCESS_TAG(RecvChunkSizeTag);
VIGIL_ACCESS_TAG(NextReadSizeTag);
VIGIL_ACCESS_TAG(AdaptReadSizeTag);
VIGIL_ACCESS_TAG(SendBufferTag);
VIGIL_ACCESS_TAG(RecvBufferTag);
VIGIL_ACCESS_TAG(AcceptHolderTag);
VIGIL_ACCESS_TAG(PendingResolutionsTag);
VIGIL_ACCESS_TAG(LookupBufferTag);
#undef VIGIL_ACCESS_TAG

template struct Stolen<&CSocketMaster::SocketExists, SocketExistsTag>;
template struct Stolen<&CSocketMaster::PostSocket, PostSocketTag>;
template struct Stolen<&CSocketMaster::m_State, StateTag>;
template struct Stolen<&CSocketMaster::m_RemoteHostIP, RemoteHostIPTag>;
template struct Stolen<&CSocketMaster::m_LocalIP, LocalIPTag>;
template struct Stolen<&CSocketMaster::m_boundLocalPort, BoundLocalPortTag>;
template struct Stolen<&CSocketMaster::m_sendChunkSize, SendChunkSizeTag>;
template struct Stolen<&CSocketMaster::m_recvChunkSize, RecvChunkSizeTag>;
template struct Stolen<&CSocketMaster::NextReadSize, NextReadSizeTag>;
template struct Stolen<&CSocketMaster::AdaptReadSize, AdaptReadSizeTag>;
template struct Stolen<&CSocketMaster::m_sendBuffer, SendBufferTag>;
template struct Stolen<&CSocketMaster::m_recvBuffer, RecvBufferTag>;
template struct Stolen<&CSocketMaster::m_acceptHolder, AcceptHolderTag>;
template struct Stolen<&CSocketMaster::m_pendingResolutions, PendingResolutionsTag>;
template struct Stolen<&CSocketMaster::m_lookupBufferAddress, LookupBufferTag>;

}  // namespace access_detail

// Keys of the object's pending resolutions ("R" + request handle), in order of addition.
inline std::vector<std::string> pending_resolution_keys(const vigil::CSocketMaster& s) {
  return (s.*member_of(access_detail::PendingResolutionsTag{})).Keys();
}

// The object's lookup buffer; null while it holds none.
inline char* lookup_buffer_address(const vigil::CSocketMaster& s) {
  return s.*member_of(access_detail::LookupBufferTag{});
}

// The private calls and fields the core tests set or read directly.
struct CSocketMasterAccess {
  using CSocketMaster = vigil::CSocketMaster;
  static bool socket_exists(CSocketMaster& s) {
    return (s.*member_of(access_detail::SocketExistsTag{}))();
  }
  static void post_socket(CSocketMaster& s, int32_t ev, int32_t err) {
    (s.*member_of(access_detail::PostSocketTag{}))(ev, err);
  }
  static void set_state(CSocketMaster& s, int32_t state) {
    s.*member_of(access_detail::StateTag{}) = state;
  }
  static void set_remote_host_ip(CSocketMaster& s, std::string ip) {
    s.*member_of(access_detail::RemoteHostIPTag{}) = std::move(ip);
  }
  static void set_local_ip(CSocketMaster& s, std::string ip) {
    s.*member_of(access_detail::LocalIPTag{}) = std::move(ip);
  }
  static void set_bound_local_port(CSocketMaster& s, int32_t port) {
    s.*member_of(access_detail::BoundLocalPortTag{}) = port;
  }
  static int32_t send_chunk_size(const CSocketMaster& s) {
    return s.*member_of(access_detail::SendChunkSizeTag{});
  }
  static int32_t recv_chunk_size(const CSocketMaster& s) {
    return s.*member_of(access_detail::RecvChunkSizeTag{});
  }
  // The size the next stream read asks for: the grown read size, never below the chunk.
  static int32_t recv_read_size(const CSocketMaster& s) {
    return (s.*member_of(access_detail::NextReadSizeTag{}))();
  }
  static void adapt_read_size(CSocketMaster& s, int32_t asked, int32_t got) {
    (s.*member_of(access_detail::AdaptReadSizeTag{}))(asked, got);
  }
  static vigil::SendQueue& send_buffer(CSocketMaster& s) {
    return s.*member_of(access_detail::SendBufferTag{});
  }
  static vigil::ByteQueue& recv_buffer(CSocketMaster& s) {
    return s.*member_of(access_detail::RecvBufferTag{});
  }
  static bool accept_holder(const CSocketMaster& s) {
    return s.*member_of(access_detail::AcceptHolderTag{});
  }
};

}  // namespace vigil::test_support
