// The saver window's link to the monitor service, as seen from the window's sequences: four
// hooks that run at fixed places of Load, the tick, QueryUnload and Unload. This base class
// does nothing in each, so every sequence runs as designed without a link. The socket link
// derives from it, holds the window's Socket control and may throw the saver's failures (or
// the socket's error reports, once the failure rule knows them); the window runs each hook as
// one step of the failure rule.
//
// The platform's message pump is to be driven by Qt: the link watches the platform's waitable
// fd with a QSocketNotifier on the window's thread, so QCoreApplication::processEvents() (the
// window's run_waiting_events, inside Load and the tick) also delivers the socket's waiting
// messages, and a link's event may run inside those sequences.
#pragma once

namespace vigil::saver {

class StatsLink {
 public:
  virtual ~StatsLink() = default;

  // Load, right after the command-line check: close the socket, set it to datagrams, bind it.
  virtual void on_load() {}
  // The tick's last step: send the stats request.
  virtual void on_tick() {}
  // QueryUnload's first step: close the socket.
  virtual void on_query_unload() {}
  // Unload's first step: close the socket again.
  virtual void on_unload() {}
};

}  // namespace vigil::saver
