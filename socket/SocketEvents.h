// SocketEvents: the events of a socket object, raised synchronously to its owner through this
// sink, one virtual per event, each doing nothing unless overridden. A handler runs to its end
// inside the object's code and may call any member of the same object (CloseSck included) or
// drop the owner's last reference to it; the object re-reads its state after every event.
// By-reference arguments (Description, CancelDisplay) are C++ references: what the handler
// writes into them the object sees. The sink is not owned by the object.
#pragma once

#include <cstdint>
#include <string>

namespace vigil {

class SocketEvents {
 public:
  virtual ~SocketEvents() = default;

  // The peer closed the connection (or Accept took over one that the peer had already closed).
  virtual void CloseSck() {}

  // A connect has completed.
  virtual void Connect() {}

  // An incoming connection on a listening object; requestID is the accepted handle to pass to
  // Accept during this event.
  virtual void ConnectionRequest(int32_t requestID) { (void)requestID; }

  // Readable data: for a stream object the length of the whole receive buffer, for a datagram
  // object the size of the pending datagram.
  virtual void DataArrival(int32_t bytesTotal) { (void)bytesTotal; }

  // A failure found outside a caller's call. The object shows a modal notice with the error's
  // text and Source as title when the handler sets CancelDisplay to false (where its routine
  // says so); a changed Description is not shown.
  virtual void Error(int16_t Number, std::string& Description, int32_t Scode,
                     const std::string& Source, const std::string& HelpFile, int32_t HelpContext,
                     bool& CancelDisplay) {
    (void)Number;
    (void)Description;
    (void)Scode;
    (void)Source;
    (void)HelpFile;
    (void)HelpContext;
    (void)CancelDisplay;
  }

  // The send buffer has been emptied by a run of the stream sender.
  virtual void SendComplete() {}

  // A run of the stream sender handed bytesSent bytes to the library; bytesRemaining wait.
  virtual void SendProgress(int32_t bytesSent, int32_t bytesRemaining) {
    (void)bytesSent;
    (void)bytesRemaining;
  }
};

}  // namespace vigil
