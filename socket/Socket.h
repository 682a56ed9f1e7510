// Socket: the control form of the socket object, for a host window (or any host program) to
// hold as one of its parts. It owns exactly one CSocketMaster, cmSocket, from its creation to
// its destruction; every property and method passes straight through to it with the same
// arguments (by-reference arguments stay by reference, omitted ones stay omitted), and every
// event of it is raised again at once as the control's own, with the same arguments
// (Description and CancelDisplay of Error by reference, so the host's choice reaches the
// object). Error reports of the object reach the caller unchanged: the control catches none
// and checks nothing itself.
//
// What the control adds: its fixed size on the host (420 x 420 twips, whatever size the host
// gives it), five settings that the host stores and gives back (LocalPort, Protocol,
// RemoteHost, RemotePort, Tag, through a PropertyStore), and a description text for each public
// member and event (Members(), Events(), Description()).
//
// The control does not own the host's event sink. It keeps no data of its own besides the
// size the host gave it: every property value lives in cmSocket. It may be destroyed from
// inside one of its own event handlers; the socket object then stops raising events to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "socket/CSocketMaster.h"
#include "socket/PropertyStore.h"
#include "socket/SocketEvents.h"
#include "socket/Variant.h"

namespace vigil {

class Socket final {
 public:
  // The fixed size of the control on its host, in twips.
  static constexpr int32_t kWidthTwips = 420;
  static constexpr int32_t kHeightTwips = 420;

  // Creation: a new CSocketMaster in cmSocket, whose events the control receives from then on
  // and raises to `host` (may be null: events then go nowhere). When the socket object cannot
  // be created (the network library does not start), its ErrorReport leaves this constructor.
  explicit Socket(SocketEvents* host = nullptr);

  // Creation from the host's stored data: as above, then the stored settings are read
  // (ReadProperties); a setter's ErrorReport ends the reading and leaves this constructor.
  Socket(SocketEvents* host, const PropertyStore& stored);

  // Destruction: cmSocket is released (its destruction runs when that was the last reference).
  ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // The host's event sink (not owned).
  void SetEventSink(SocketEvents* host) { m_host = host; }
  SocketEvents* EventSink() const { return m_host; }

  // ---- Properties, in declared order ----------------------------------------------------
  int32_t RemotePort() const;
  void RemotePort(int32_t lngPort);
  std::string RemoteHost() const;
  void RemoteHost(const std::string& strHost);
  std::string RemoteHostIP() const;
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

  // ---- Methods, in declared order -------------------------------------------------------
  void Accept(int32_t& requestID);
  void Bind(const Variant& LocalPort = Variant::Omitted(),
            const Variant& LocalIP = Variant::Omitted());
  void CloseSck();
  void Connect(const Variant& RemoteHost = Variant::Omitted(),
               const Variant& RemotePort = Variant::Omitted());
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
  // Reads, in order, LocalPort, Protocol (as 32-bit integers), RemoteHost, RemotePort (32-bit
  // integer) and Tag (texts), each the stored value or its default (0 or empty text), each
  // set through the control's own property. The first ErrorReport (a setter's check or a
  // stored value that does not convert) ends the reading and passes to the caller.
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
  // Receives the events of cmSocket and raises each again at once to the host's sink, with
  // the same arguments; returns when the host's handler has returned.
  class Relay final : public SocketEvents {
   public:
    explicit Relay(Socket& owner) : m_owner(owner) {}
    void CloseSck() override;
    void Connect() override;
    void ConnectionRequest(int32_t requestID) override;
    void DataArrival(int32_t bytesTotal) override;
    void Error(int16_t Number, std::string& Description, int32_t Scode,
               const std::string& Source, const std::string& HelpFile, int32_t HelpContext,
               bool& CancelDisplay) override;
    void SendComplete() override;
    void SendProgress(int32_t bytesSent, int32_t bytesRemaining) override;

   private:
    SocketEvents* host() const { return m_owner.m_host; }
    Socket& m_owner;
  };

  // The resize handler: width 420 twips, then height 420 twips.
  void UserControl_Resize();

  SocketEvents* m_host = nullptr;
  Relay m_relay{*this};
  // The size the host gave the control (the host's, kept here for it), in twips.
  int32_t m_width = kWidthTwips;
  int32_t m_height = kHeightTwips;
  std::shared_ptr<CSocketMaster> cmSocket;
};

}  // namespace vigil
