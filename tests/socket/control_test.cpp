// Socket control: pass-through of members and error reports, the events reaching the host (by
// reference where the host's choice must reach the object), the fixed size, the stored
// settings and the description texts. Real loopback sockets and the real message pump.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/PropertyStore.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"

#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/machine_address.h"
#include "vigil/tests/support/notice_capture.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"
#include "vigil/tests/support/recording_sink.h"

namespace {

using vigil::CSocketMaster;
using vigil::ErrorReport;
using vigil::MemoryPropertyStore;
using vigil::Socket;
using vigil::Variant;

using vigil::test_support::expect_report;
using vigil::test_support::NoticeCapture;
using vigil::test_support::pump_until;
using vigil::test_support::RecordingSink;
using vigil::test_support::RefusingPort;
using vigil::test_support::report_of;

// ---- Stored settings ----------------------------------------------------------------------

// The five settings a control stores.
struct Settings {
  // The rows below fill this struct by position, so {80, 1, "h", 0, ""} reads as local port 80,
  // protocol 1, remote host h, remote port 0 and an empty tag. Swapping the two integers here
  // would still compile and would quietly change what each row means.
  int32_t local_port, protocol;
  const char* remote_host;
  int32_t remote_port;
  const char* tag;
};

// The check that `ctl` holds `held`.
void expect_settings(const Socket& ctl, const Settings& held) {
  // Non-fatal checks, so one run reports all the settings that differ and not just the first.
  EXPECT_EQ(ctl.LocalPort(), held.local_port);
  EXPECT_EQ(ctl.Protocol(), held.protocol);
  EXPECT_EQ(ctl.RemoteHost(), held.remote_host);
  EXPECT_EQ(ctl.RemotePort(), held.remote_port);
  EXPECT_EQ(ctl.Tag(), held.tag);
}

TEST(ControlStoredSettings, EmptyStoredDataGivesDefaults) {
  MemoryPropertyStore empty;
  // The constructor that takes a store reads the settings at once, and an empty store must leave
  // each at its default. No sink is given, as nothing here raises an event.
  Socket ctl(nullptr, empty);
  EXPECT_EQ(ctl.Protocol(), 0);
  EXPECT_EQ(ctl.LocalPort(), 0);
  EXPECT_EQ(ctl.RemotePort(), 0);
  EXPECT_EQ(ctl.RemoteHost(), "");
  EXPECT_EQ(ctl.Tag(), "");
  EXPECT_EQ(ctl.State(), vigil::sckClosed);
  EXPECT_EQ(ctl.SocketHandle(), -1);
}

TEST(ControlStoredSettings, OnlyValuesOtherThanTheirDefaultsAreStoredAndReadBack) {
  struct Row {
    const char* name;
    Settings settings;
    // The names expected in the store afterwards. They are compared as a whole vector, so they
    // stand in the order Names() gives them, which is alphabetical in these rows.
    std::vector<std::string> stored;
  };
  const Row rows[] = {
      {"all defaults", {0, 0, "", 0, ""}, {}},
      {"local port only", {1980, 0, "", 0, ""}, {"LocalPort"}},
      {"udp with a tag", {0, 1, "", 0, "stats"}, {"Protocol", "Tag"}},
      {"remote end", {0, 0, "127.0.0.1", 1979, ""}, {"RemoteHost", "RemotePort"}},
      {"everything",
       {1980, 1, "localhost", 1979, "t"},
       {"LocalPort", "Protocol", "RemoteHost", "RemotePort", "Tag"}},
      {"protocol outside the two", {0, 7, "", 0, ""}, {"Protocol"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Socket ctl;
    ctl.LocalPort(r.settings.local_port);
    // The setter takes values outside the two protocols: 7 is kept, written out and read back, as
    // the last row shows.
    ctl.Protocol(r.settings.protocol);
    ctl.RemoteHost(r.settings.remote_host);
    ctl.RemotePort(r.settings.remote_port);
    ctl.Tag(r.settings.tag);
    MemoryPropertyStore store;
    ctl.WriteProperties(store);
    EXPECT_EQ(store.Names(), r.stored);

    // The round trip: a name left out of the store must come back as its default, so the settings
    // match even where nothing was written for them.
    const Socket back(nullptr, store);
    expect_settings(back, r.settings);
  }
}

TEST(ControlStoredSettings, WritingADefaultRemovesAnEarlierValue) {
  // Both seeded names belong to settings that the new control holds at their defaults. A writer
  // that merely skipped defaults would leave "old" and 5 behind, and the next reading would bring
  // them back to life.
  MemoryPropertyStore store({{"Tag", Variant("old")}, {"LocalPort", Variant(int32_t{5})}});
  Socket ctl;
  ctl.WriteProperties(store);
  EXPECT_EQ(store.Count(), 0u);
}

TEST(ControlStoredSettings, TheFirstSetterErrorEndsTheReading) {
  struct Row {
    const char* name;
    std::map<std::string, Variant> stored;
    int32_t number;
    const char* source;
    Settings held;  // what the control holds after the failed reading
  };
  // None of these values is a default, so a setting still at its default after a failed reading
  // shows that the reading did not get that far.
  const std::map<std::string, Variant> rest = {
      {"Protocol", Variant(int32_t{1})}, {"RemoteHost", Variant("h")}, {"Tag", Variant("t")}};
  // Takes the row's own entries by value and adds the common ones. Map insert keeps an entry that
  // is already there, so a row that named Protocol, RemoteHost or Tag itself would keep its own
  // value.
  auto with = [&](std::map<std::string, Variant> m) {
    for (const auto& kv : rest) m.insert(kv);
    return m;
  };
  // The held settings show the reading order: LocalPort, Protocol, RemoteHost, RemotePort, Tag.
  // With a bad LocalPort nothing is taken over. With a bad RemotePort, 80, 1 and "h" are already
  // in place while the tag "t" is not reached. In the last row the conversion to a number fails
  // before the setter can judge the value, so the report names Variant as its source.
  const Row rows[] = {
      {"local port 70000",
       with({{"LocalPort", Variant(int32_t{70000})}}),
       vigil::sck::kInvalidArgument,
       "CSocketMaster.LocalPort",
       {0, 0, "", 0, ""}},
      {"local port -1",
       with({{"LocalPort", Variant(int32_t{-1})}}),
       vigil::sck::kInvalidArgument,
       "CSocketMaster.LocalPort",
       {0, 0, "", 0, ""}},
      {"remote port 70000",
       with({{"LocalPort", Variant(int32_t{80})}, {"RemotePort", Variant(int32_t{70000})}}),
       vigil::sck::kInvalidArgument,
       "CSocketMaster.RemotePort",
       {80, 1, "h", 0, ""}},
      {"local port stored as text that is no number",
       with({{"LocalPort", Variant("x")}}),
       13,
       "Variant",
       {0, 0, "", 0, ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryPropertyStore store(r.stored);
    // A report raised in the constructor leaves no control to look at, so this checks the report
    // alone. The same store is then read into a live control, whose settings can be examined after
    // the failure.
    expect_report([&] { Socket ctl(nullptr, store); }, r.number, r.source);

    Socket ctl;
    expect_report([&] { ctl.ReadProperties(store); }, r.number, r.source);
    expect_settings(ctl, r.held);
  }
}

TEST(ControlStoredSettings, StoredValuesOfOtherKindsAreConverted) {
  // Each value has a type other than the one its setting is kept in, or needs trimming: text with
  // spaces around it becomes 1980, a number becomes the text "42", and a Boolean becomes the word
  // "True" with its capital.
  MemoryPropertyStore store({{"LocalPort", Variant(" 1980 ")},
                             {"Protocol", Variant(int16_t{1})},
                             {"RemoteHost", Variant(int32_t{42})},
                             {"RemotePort", Variant(1979.0)},
                             {"Tag", Variant(true)}});
  Socket ctl(nullptr, store);
  EXPECT_EQ(ctl.LocalPort(), 1980);
  EXPECT_EQ(ctl.Protocol(), 1);
  EXPECT_EQ(ctl.RemoteHost(), "42");
  EXPECT_EQ(ctl.RemotePort(), 1979);
  EXPECT_EQ(ctl.Tag(), "True");
}

// ---- Size ---------------------------------------------------------------------------------

TEST(ControlSize, AnySizeTheHostGivesEndsAt420By420) {
  // The pairs cover zero, negative, very large, exact and double sizes, and cases where only one
  // side is already right.
  const struct {
    int32_t w, h;
  } sizes[] = {{0, 0}, {420, 0}, {0, 420}, {1, 99999}, {-15, 7}, {420, 420}, {840, 840}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    Socket ctl;
    // Both sides are checked after each of the three ways to resize, because a call that names one
    // side must leave the other at 420 as well.
    ctl.Move(s.w, s.h);
    EXPECT_EQ(ctl.Width(), 420);
    EXPECT_EQ(ctl.Height(), 420);
    ctl.Width(s.w);
    EXPECT_EQ(ctl.Width(), 420);
    EXPECT_EQ(ctl.Height(), 420);
    ctl.Height(s.h);
    EXPECT_EQ(ctl.Width(), 420);
    EXPECT_EQ(ctl.Height(), 420);
  }
}

// ---- Description texts --------------------------------------------------------------------

TEST(ControlDescriptions, EveryMemberInDeclaredOrderHasItsText) {
  // The thirteen properties come first, then the nine methods in alphabetical order. A member
  // added to the control needs its name here at the same position as in the table.
  const std::vector<std::string> order = {
      "RemotePort",    "RemoteHost",    "RemoteHostIP", "LocalPort",   "State",    "LocalHostName",
      "LocalIP",       "BytesReceived", "SocketHandle", "Tag",         "Protocol", "BytesUnsent",
      "RecvHighWater", "Accept",        "Bind",         "CloseSck",    "Connect",  "GetData",
      "Listen",        "PeekData",      "SendData",     "ShutdownSend"};
  // Fatal, because the loop indexes the control's table by positions of this list and would run
  // past the end of a shorter table.
  ASSERT_EQ(Socket::Members().size(), order.size());
  std::set<std::string> texts;
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& m = Socket::Members()[i];
    EXPECT_EQ(m.name, order[i]);
    EXPECT_NE(std::string(m.description), "");
    EXPECT_EQ(Socket::Description(m.name), m.description);
    // The set drops duplicates, so it ends up smaller than the list if two members have the same
    // text.
    texts.insert(m.description);
  }
  EXPECT_EQ(texts.size(), order.size()) << "two members share a text";
  EXPECT_EQ(Socket::Description("SendData"), "Send data to remote computer");
  EXPECT_EQ(Socket::Description("Protocol"), "Returns/Sets the socket protocol");
  // A name that is not in the tables gives an empty text and no error.
  EXPECT_EQ(Socket::Description("WndProc"), "");
}

TEST(ControlDescriptions, EventsAreNumberedInOrderAndTheFirstTwoHaveNoText) {
  const std::vector<std::string> order = {"CloseSck",    "Connect", "ConnectionRequest",
                                          "DataArrival", "Error",   "SendComplete",
                                          "SendProgress"};
  ASSERT_EQ(Socket::Events().size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& e = Socket::Events()[i];
    // Numbers start at 1 while the index starts at 0, so CloseSck is 1 and SendProgress is 7.
    EXPECT_EQ(e.number, static_cast<int>(i) + 1);
    EXPECT_EQ(e.name, order[i]);
    // The missing text is a null pointer, not an empty string, so code that walks this table must
    // test it before use. CloseSck and Connect are also methods, and looking up either name gives
    // the method's text, as the test above checks.
    EXPECT_EQ(e.description == nullptr, i < 2) << e.name;
  }
  EXPECT_EQ(Socket::Description("DataArrival"),
            "Occurs when data has been received from the remote computer");
  EXPECT_EQ(Socket::Description("Error"), "Error occurred");
}

// ---- Members and their error reports pass through unchanged -------------------------------

TEST(ControlPassThrough, ErrorReportsAreThoseOfTheSocketObject) {
  // Each row makes the same call on a control and on a bare socket object. The object's report is
  // the reference, so no numbers or texts are repeated here and a change in the object's reports
  // needs no change in the rows.
  struct Row {
    const char* name;
    std::function<void(Socket&)> on_control;
    std::function<void(CSocketMaster&)> on_object;
  };
  const Row rows[] = {
      {"RemotePort 70000", [](Socket& s) { s.RemotePort(70000); },
       [](CSocketMaster& o) { o.RemotePort(70000); }},
      {"LocalPort -1", [](Socket& s) { s.LocalPort(-1); },
       [](CSocketMaster& o) { o.LocalPort(-1); }},
      {"Connect to a port that is no number", [](Socket& s) { s.Connect("127.0.0.1", "http"); },
       [](CSocketMaster& o) { o.Connect("127.0.0.1", "http"); }},
      {"Connect to port 0", [](Socket& s) { s.Connect("127.0.0.1", 0); },
       [](CSocketMaster& o) { o.Connect("127.0.0.1", 0); }},
      {"GetData while closed",
       [](Socket& s) {
         Variant d;
         s.GetData(d);
       },
       [](CSocketMaster& o) {
         Variant d;
         o.GetData(d);
       }},
      {"PeekData while closed",
       [](Socket& s) {
         Variant d;
         s.PeekData(d);
       },
       [](CSocketMaster& o) {
         Variant d;
         o.PeekData(d);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new pair for each row, so a port or host stored by one call cannot affect the next
    // comparison.
    Socket ctl;
    auto obj = CSocketMaster::Create();
    ErrorReport from_control = report_of([&] { r.on_control(ctl); });
    ErrorReport from_object = report_of([&] { r.on_object(*obj); });
    // The comparisons below would also hold if neither side had raised anything, so this asks for
    // a real report first.
    EXPECT_NE(from_control.number, -1);
    EXPECT_EQ(from_control.number, from_object.number);
    EXPECT_EQ(from_control.source, from_object.source);
    EXPECT_EQ(from_control.description, from_object.description);
  }
}

TEST(ControlPassThrough, ProtocolOfAnOpenSocketIsRefusedWith40020) {
  Socket ctl;
  // A datagram socket is open as soon as it is bound, so the state that refuses the change is
  // reached without a peer. The protocol has to be set before Bind for the same reason.
  ctl.Protocol(vigil::sckUDPProtocol);
  ctl.Bind(0, "127.0.0.1");
  ASSERT_EQ(ctl.State(), vigil::sckOpen);
  expect_report([&] { ctl.Protocol(vigil::sckTCPProtocol); }, vigil::sck::kInvalidState,
                "CSocketMaster.Protocol", vigil::sck::kInvalidStateText);
  // The refused call must leave the control as it was: still UDP, still bound, with the port that
  // the system chose for the 0 given to Bind.
  EXPECT_EQ(ctl.Protocol(), vigil::sckUDPProtocol);
  EXPECT_NE(ctl.LocalPort(), 0);
  EXPECT_EQ(ctl.LocalIP(), "127.0.0.1");
  EXPECT_NE(ctl.SocketHandle(), -1);
  ctl.CloseSck();
  EXPECT_EQ(ctl.State(), vigil::sckClosed);
  EXPECT_EQ(ctl.SocketHandle(), -1);
}

// ---- Events -------------------------------------------------------------------------------

// A datagram read with GetData into a text variable: the control passes `data` (and varType,
// maxLen) by reference, so the host's variables are filled.
TEST(ControlEvents, GetDataFillsTheHostsVariables) {
  struct Row {
    const char* name;
    // These start the three arguments of GetData. The type of data counts when no type is asked
    // for: a text variable receives text, while an empty one receives a byte array.
    Variant data, var_type, max_len;
    // 8 is a text and 8209 a byte array, that is 8192 for an array plus 17 for a byte.
    int32_t expect_type;
    std::string expect_text;            // for texts
    std::vector<uint8_t> expect_bytes;  // for byte arrays
  };
  const Row rows[] = {
      {"text variable",
       Variant(std::string()),
       Variant::Omitted(),
       Variant::Omitted(),
       8,
       "hello",
       {}},
      {"empty variable, byte array asked",
       Variant(),
       Variant(int32_t{8209}),
       Variant::Omitted(),
       8209,
       "",
       {'h', 'e', 'l', 'l', 'o'}},
      {"empty variable, type omitted",
       Variant(),
       Variant::Omitted(),
       Variant::Omitted(),
       8209,
       "",
       {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSink host;
    Socket receiver(&host);
    receiver.Protocol(vigil::sckUDPProtocol);
    receiver.Bind(0, "127.0.0.1");
    Socket sender;
    sender.Protocol(vigil::sckUDPProtocol);
    sender.RemoteHost("127.0.0.1");
    // Read only after Bind, since the port was given as 0 and is not known before.
    sender.RemotePort(receiver.LocalPort());

    // Working copies: the rows are const, and GetData writes into the variables it is handed.
    Variant data = r.data, var_type = r.var_type, max_len = r.max_len;
    bool got = false;
    // Set before the send, and run while pump_until handles messages. The flag is raised last, so
    // the checks below see variables that are already filled.
    host.on_arrival = [&](int32_t bytesTotal) {
      EXPECT_EQ(bytesTotal, 5);
      receiver.GetData(data, var_type, max_len);
      got = true;
    };
    sender.SendData("hello");
    ASSERT_TRUE(pump_until([&] { return got; }));
    ASSERT_EQ(data.VarType(), r.expect_type);
    if (r.expect_type == 8)
      EXPECT_EQ(data.AsString(), r.expect_text);
    else
      EXPECT_EQ(data.AsBytes(), r.expect_bytes);
    EXPECT_EQ(var_type.VarType(), 3) << "the type used is stored back";
    // This holds for an omitted type too: in the first row nothing was asked for, and the variable
    // comes back as a Long holding 8.
    EXPECT_EQ(var_type.AsLong(), r.expect_type);
    // The sender named no address: its send bound it to the machine's first address.
    EXPECT_EQ(receiver.RemoteHostIP(), vigil::test_support::machine_first_address());
    // The sender was not bound by hand either, so its port exists only from its first send on.
    EXPECT_EQ(receiver.RemotePort(), sender.LocalPort());
  }
}

// The host's handler decides the notice through CancelDisplay, passed by reference.
TEST(ControlEvents, CancelDisplayFromTheHostReachesTheObject) {
  const struct {
    const char* name;
    bool set_to;
    // When true, the handler leaves the flag alone and set_to plays no part.
    bool leave;
    size_t notices;
  } rows[] = {
      {"left true", true, true, 0},
      {"set false", false, false, 1},
      {"set false then true again", true, false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RefusingPort refusing;
    NoticeCapture notices;
    RecordingSink host;
    bool errored = false;
    host.on_error = [&](std::string&, bool& cancel) {
      EXPECT_TRUE(cancel) << "the object raises Error with CancelDisplay true";
      if (!r.leave) {
        // Goes through false first, so the third row really changes the flag twice and shows that
        // only the value left at the end counts.
        cancel = false;
        cancel = r.set_to;
      }
      errored = true;
    };
    Socket ctl(&host);
    ctl.Connect("127.0.0.1", refusing.port());
    ASSERT_TRUE(pump_until([&] { return errored; }));
    EXPECT_EQ(host.errors.back().number, 10061);
    EXPECT_EQ(ctl.State(), vigil::sckError);
    // Fatal, because the first notice is read next and must exist.
    ASSERT_EQ(notices.shown.size(), r.notices);
    if (r.notices == 1) {
      EXPECT_EQ(notices.shown[0].text, vigil::modSocketMaster::DescribeNetworkError(10061));
      EXPECT_EQ(notices.shown[0].title, host.errors.back().source);
    }
  }
}

// A whole TCP exchange between controls: every event of the objects reaches the hosts.
TEST(ControlEvents, EveryEventOfAConnectionIsRaisedAgain) {
  // The sinks are declared before the controls and so are destroyed after them; the controls hold
  // plain pointers to them.
  RecordingSink server_host, accepted_host, client_host;
  Socket server(&server_host);
  server.Bind(0, "127.0.0.1");
  server.Listen();
  ASSERT_EQ(server.State(), vigil::sckListening);

  std::unique_ptr<Socket> accepted;
  server_host.on_request = [&](int32_t requestID) {
    // The new control gets its sink before it accepts, so no event of the connection can come too
    // early for its host.
    accepted = std::make_unique<Socket>(&accepted_host);
    // Passing a copy makes it possible to check that Accept leaves the request number unchanged.
    int32_t id = requestID;
    accepted->Accept(id);
    EXPECT_EQ(id, requestID);
  };
  std::string echoed;
  accepted_host.on_arrival = [&](int32_t) {
    Variant d = std::string();
    accepted->GetData(d);
    accepted->SendData(d);
  };
  Socket client(&client_host);
  client_host.on_arrival = [&](int32_t) {
    Variant d = std::string();
    client.GetData(d);
    // Appended rather than assigned, because a stream may deliver the four bytes in more than one
    // arrival.
    echoed += d.AsString();
  };
  client.Connect("127.0.0.1", server.LocalPort());
  // The client can be connected while the connection still waits in the server's backlog, so both
  // ends are waited for before accepted is used.
  ASSERT_TRUE(pump_until([&] { return client_host.saw("Connect") && accepted != nullptr; }));
  EXPECT_EQ(client.State(), vigil::sckConnected);
  EXPECT_EQ(accepted->State(), vigil::sckConnected);
  EXPECT_EQ(accepted->RemotePort(), client.LocalPort());

  client.SendData("ping");
  ASSERT_TRUE(pump_until([&] { return echoed == "ping"; }));
  EXPECT_TRUE(client_host.saw("SendProgress 4 0"));
  EXPECT_TRUE(client_host.saw("SendComplete"));
  EXPECT_TRUE(accepted_host.saw("DataArrival 4"));
  EXPECT_TRUE(server_host.saw("ConnectionRequest"));

  client.CloseSck();
  ASSERT_TRUE(pump_until([&] { return accepted_host.saw("CloseSck"); }));
  // The peer's close only moves this end to closing; its own CloseSck is what brings it to closed.
  EXPECT_EQ(accepted->State(), vigil::sckClosing);
  accepted->CloseSck();
  EXPECT_EQ(accepted->State(), vigil::sckClosed);
}

// A sink the host sets later takes the events from then on; none takes them once it is null.
TEST(ControlEvents, TheSinkSetLastTakesTheEvents) {
  RecordingSink server_host, first, second;
  Socket server(&server_host);
  server.Bind(0, "127.0.0.1");
  server.Listen();
  Socket accepted;
  server_host.on_request = [&](int32_t requestID) { accepted.Accept(requestID); };
  Socket client(&first);
  client.Connect("127.0.0.1", server.LocalPort());
  ASSERT_TRUE(pump_until([&] {
    return client.State() == vigil::sckConnected && accepted.State() == vigil::sckConnected;
  }));
  client.SetEventSink(&second);
  EXPECT_EQ(client.EventSink(), &second);
  // The send raises its events before it returns, which is why the sink can be replaced on the
  // next line and second still gets both of them.
  client.SendData("ping");
  client.SetEventSink(nullptr);
  EXPECT_EQ(client.EventSink(), nullptr);
  // With no sink the events go nowhere, but the bytes are still sent: 4 of "ping" and 4 of "pong"
  // make the 8 awaited at the end.
  client.SendData("pong");
  EXPECT_EQ(first.events, (std::vector<std::string>{"Connect"}));
  EXPECT_EQ(second.events, (std::vector<std::string>{"SendProgress 4 0", "SendComplete"}));
  ASSERT_TRUE(pump_until([&] { return accepted.BytesReceived() == 8; }));
}

// The host may destroy the control from inside one of its events.
TEST(ControlEvents, TheHostMayDestroyTheControlInItsOwnHandler) {
  RecordingSink server_host, accepted_host;
  Socket server(&server_host);
  server.Bind(0, "127.0.0.1");
  server.Listen();
  auto accepted = std::make_unique<Socket>(&accepted_host);
  server_host.on_request = [&](int32_t requestID) { accepted->Accept(requestID); };
  bool destroyed = false;
  accepted_host.on_close = [&] {
    // Destroys the control whose event is being handled. The separate flag tells the test that
    // this happened, and nothing may use accepted afterwards.
    accepted.reset();
    destroyed = true;
  };
  Socket client;
  client.Connect("127.0.0.1", server.LocalPort());
  ASSERT_TRUE(pump_until([&] {
    return client.State() == vigil::sckConnected && accepted->State() == vigil::sckConnected;
  }));
  client.SendData("bye");
  client.CloseSck();
  ASSERT_TRUE(pump_until([&] { return destroyed; }));
  // The three bytes are not read by the host, and the close is reported all the same, after their
  // arrival.
  EXPECT_EQ(accepted_host.events.front(), "DataArrival 3");
  EXPECT_EQ(accepted_host.events.back(), "CloseSck");
}

// ... also from an event raised inside a call the host made itself (no notification keeps the
// object alive then): SendData raises SendProgress, whose handler destroys the control; the
// call still ends cleanly, the bytes go out and no later event reaches the host.
TEST(ControlEvents, TheHostMayDestroyTheControlDuringItsOwnCall) {
  RecordingSink server_host, accepted_host, client_host;
  Socket server(&server_host);
  server.Bind(0, "127.0.0.1");
  server.Listen();
  Socket accepted(&accepted_host);
  server_host.on_request = [&](int32_t requestID) { accepted.Accept(requestID); };
  auto client = std::make_unique<Socket>(&client_host);
  client->Connect("127.0.0.1", server.LocalPort());
  ASSERT_TRUE(pump_until([&] {
    return client->State() == vigil::sckConnected && accepted.State() == vigil::sckConnected;
  }));
  // Installed once both ends are connected, so the control is still there while the wait above
  // reads its state.
  client_host.on_progress = [&](int32_t, int32_t) { client.reset(); };
  // The handler empties the pointer while this call is still running, so the control's SendData
  // must not touch its own members once the event has been raised.
  client->SendData("last");
  EXPECT_EQ(client, nullptr);
  // An undisturbed send of this size raises SendComplete next, as in the sink test above; here it
  // must be missing.
  EXPECT_EQ(client_host.events, (std::vector<std::string>{"Connect", "SendProgress 4 0"}));
  Variant got = std::string();
  ASSERT_TRUE(pump_until([&] { return accepted.BytesReceived() == 4; }));
  accepted.GetData(got);
  EXPECT_EQ(got.AsString(), "last");
}

// ... and from a handler of the control's own DataArrival: the echo's SendProgress destroys
// the accepted control while SendData runs inside the notification's handling.
TEST(ControlEvents, TheHostMayDestroyTheControlDuringAnEchoFromItsDataArrival) {
  RecordingSink server_host, accepted_host, client_host;
  Socket server(&server_host);
  server.Bind(0, "127.0.0.1");
  server.Listen();
  auto accepted = std::make_unique<Socket>(&accepted_host);
  server_host.on_request = [&](int32_t requestID) { accepted->Accept(requestID); };
  Socket client(&client_host);
  client.Connect("127.0.0.1", server.LocalPort());
  ASSERT_TRUE(pump_until([&] {
    return client.State() == vigil::sckConnected && accepted->State() == vigil::sckConnected;
  }));
  accepted_host.on_arrival = [&](int32_t) {
    // Left empty, so the data arrives as a byte array and is echoed in that form, without passing
    // through text.
    Variant d;
    accepted->GetData(d);
    // The pointer is null when this returns, so the handler must not use accepted after it.
    accepted->SendData(d);
  };
  accepted_host.on_progress = [&](int32_t, int32_t) { accepted.reset(); };
  client.SendData("ping");
  ASSERT_TRUE(pump_until([&] { return accepted == nullptr; }));
  Variant got = std::string();
  // The echo was handed over before its sender was destroyed, so all four bytes must still reach
  // the client.
  ASSERT_TRUE(pump_until([&] { return client.BytesReceived() == 4; }));
  client.GetData(got);
  EXPECT_EQ(got.AsString(), "ping");
}

}  // namespace
