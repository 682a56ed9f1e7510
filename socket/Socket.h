// Socket: the control form of the socket object, for a host window or program to hold. It owns
// one CSocketMaster (cmSocket) for its whole life and passes every member straight through with
// the same arguments. The host's sink is the object's own, so every event reaches the host at
// once, with the object's arguments (Error's Description and CancelDisplay by reference). It
// catches no report and checks nothing itself.
//
// It adds its fixed size on the host (420 x 420 twips), five settings the host stores
// (PropertyStore) and a description text per member and event. It does not own the host's
// sink, keeps no property of its own, and may be destroyed inside one of its own handlers.
#pragma once

#if __cplusplus < 202002L
#error "Vigil's socket component needs C++20: compile with -std=c++20 or later"
#endif

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/PropertyStore.h"
#include "vigil/socket/SocketEvents.h"
#include "vigil/socket/Variant.h"

namespace vigil {

class Socket final {
 public:
  // The fixed size of the control on its host, in twips.
  static constexpr int32_t kWidthTwips = 420;
  static constexpr int32_t kHeightTwips = 420;

  // A new socket object whose events go to `host` (null: nowhere). A library that does not
  // start raises its report out of the constructor.
  explicit Socket(SocketEvents* host = nullptr);

  // As above, then the stored settings (ReadProperties); a setter's report leaves the
  // constructor.
  Socket(SocketEvents* host, const PropertyStore& stored);

  // Releases cmSocket and stops its events reaching the host.
  ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // The host's event sink (not owned), given to the object as its own.
  void SetEventSink(SocketEvents* host) {
    m_host = host;
    cmSocket->SetEventSink(host);
  }
  SocketEvents* EventSink() const { return m_host; }

  // ---- Properties, in declared order ----------------------------------------------------
  // RemoteHost and RemoteHostIP give the object's own texts, as they are now: a later call
  // into the control (or an event) may change them.
  int32_t RemotePort() const;
  void RemotePort(int32_t lngPort);
  const std::string& RemoteHost() const;
  void RemoteHost(const std::string& strHost);
  const std::string& RemoteHostIP() const;
  int32_t LocalPort() const;
  void LocalPort(int32_t lngPort);
  int32_t State() const;
  std::string LocalHostName() const;
  std::string LocalIP() const;
  int32_t BytesReceived() const;
  int32_t SocketHandle() const;
  std::string Tag() const;
  void Tag(const std::string& strTag);
  int32_t Protocol() const;
  void Protocol(int32_t enmProtocol);
  int32_t BytesUnsent() const;
  int32_t RecvHighWater() const;
  void RecvHighWater(int32_t bytes);

  // ---- Methods, in declared order -------------------------------------------------------
  void Accept(int32_t& requestID);
  void Bind(const Variant& localPort = Variant::Omitted(),
            const Variant& localIp = Variant::Omitted());
  void CloseSck();
  void Connect(const Variant& remoteHost = Variant::Omitted(),
               const Variant& remotePort = Variant::Omitted());
  void GetData(Variant& data, Variant& varType, Variant& maxLen);
  void GetData(Variant& data, const Variant& varType = Variant::Omitted(),
               const Variant& maxLen = Variant::Omitted());
  void Listen();
  void PeekData(Variant& data, Variant& varType, Variant& maxLen);
  void PeekData(Variant& data, const Variant& varType = Variant::Omitted(),
                const Variant& maxLen = Variant::Omitted());
  void SendData(const Variant& data);
  // Our own addition to the members: the half-close (CSocketMaster::ShutdownSend).
  void ShutdownSend();

  // ---- Size on the host -----------------------------------------------------------------
  // The size the host holds for the control, in twips.
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  // The host changes the control's size: the new size is taken and, when it differs, the
  // resize handler runs, which puts the control back to 420 x 420.
  void Move(int32_t width, int32_t height);
  void Width(int32_t width);
  void Height(int32_t height);

  // ---- Stored settings ------------------------------------------------------------------
  // Sets LocalPort, Protocol, RemoteHost, RemotePort and Tag, in that order, to their stored
  // values or defaults (0, ""), through the control's own properties; the first report (a
  // setter's or a value that does not convert) ends the reading and passes on.
  void ReadProperties(const PropertyStore& store);
  // Writes the five settings in the same order with the same defaults; a value equal to its
  // default is not stored.
  void WriteProperties(PropertyStore& store) const;

  // ---- Description texts ----------------------------------------------------------------
  enum class MemberKind { ReadWriteProperty, ReadOnlyProperty, Method };
  struct MemberInfo {
    const char* name;
    MemberKind kind;
    const char* description;
  };
  struct EventInfo {
    int number;
    const char* name;
    const char* description;  // null: the event has no description text
  };
  // The public members and the events, in declared order.
  static std::span<const MemberInfo> Members();
  static std::span<const EventInfo> Events();
  // The description text of a member or event by name; empty when it has none or the name is
  // unknown. (CloseSck and Connect name both a method and an event; the method's text is
  // given.)
  static std::string Description(std::string_view name);

 private:
  // The resize handler: width 420 twips, then height 420 twips.
  void UserControl_Resize();

  SocketEvents* m_host = nullptr;
  // The size the host gave the control (the host's, kept here for it), in twips.
  int32_t m_width = kWidthTwips;
  int32_t m_height = kHeightTwips;
  std::shared_ptr<CSocketMaster> cmSocket;
};

}  // namespace vigil
