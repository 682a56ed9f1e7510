// The pure readings of the headless programs' command lines: what each accepts, what it
// gives for it, and the one line it gives for what it refuses.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "vigil/examples/common/SockcatOptions.h"
#include "vigil/examples/common/SockechoOptions.h"
#include "vigil/monitor/options.h"

namespace {

// Feeds argument lists to the parsers of vigil-monitor, sockcat and sockecho and compares the
// returned options or error text, without starting any program. Argv owns the words and an array
// of pointers into them, so it must outlive the parse call, and the program name is inserted
// before the pointers are taken. Each parser has rows it accepts, where the error must be empty
// before the options are looked at, and rows it refuses, where the exact message counts.
struct Argv {
  Argv(const char* program, std::initializer_list<const char*> words)
      : strings(words.begin(), words.end()) {
    strings.insert(strings.begin(), program);
    for (std::string& s : strings) pointers.push_back(s.c_str());
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  const char* const* argv() const { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<const char*> pointers;
};

using vigil::monitor::MonitorOptions;

// Values are given both attached (--port=1980) and as a separate word (--proc /p), and both must
// reach the same options.
TEST(MonitorArgs, Accepted) {
  const Argv a("vigil-monitor",
               {"--once", "--port=1980", "--proc", "/p", "--sys=/s", "--dir", "/d"});
  const auto c = vigil::monitor::parse_monitor_args(a.argc(), a.argv());
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.options.mode, MonitorOptions::Mode::Once);
  EXPECT_EQ(c.options.port, 1980);
  EXPECT_EQ(c.options.paths.proc, "/p");
  EXPECT_EQ(c.options.paths.sys, "/s");
  EXPECT_EQ(c.options.paths.directory, "/d");

  // With no arguments the defaults hold: serving mode on port 1979.
  const Argv none("vigil-monitor", {});
  const auto d = vigil::monitor::parse_monitor_args(none.argc(), none.argv());
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.options.mode, MonitorOptions::Mode::Serve);
  EXPECT_EQ(d.options.port, 1979);

  const Argv v("vigil-monitor", {"-V"});
  EXPECT_EQ(vigil::monitor::parse_monitor_args(v.argc(), v.argv()).options.mode,
            MonitorOptions::Mode::Version);
}

// Two mode options are refused together even when both only print text, as with --version and
// --help. "--proc=" does supply a value, but an empty one, so it gets a different message from
// "--dir" with nothing after it.
TEST(MonitorArgs, Refused) {
  const struct {
    Argv args;
    const char* error;
  } cases[] = {
      {Argv("m", {"--port", "65536"}), "not a port (0 to 65535): 65536"},
      {Argv("m", {"--port=1979x"}), "not a port (0 to 65535): 1979x"},
      {Argv("m", {"--proc="}), "--proc needs a directory"},
      {Argv("m", {"--dir"}), "option --dir needs a value"},
      {Argv("m", {"--once", "--probe"}), "choose one of --once, --probe, --help, --version"},
      {Argv("m", {"--version", "--help"}), "choose one of --once, --probe, --help, --version"},
      {Argv("m", {"serve"}), "unexpected argument: serve"},
      {Argv("m", {"--pro"}), "unknown option --pro"},  // ambiguous: --probe, --proc
  };
  for (const auto& c : cases) {
    // Only the error is compared; what the options hold after a refusal is not checked.
    EXPECT_EQ(vigil::monitor::parse_monitor_args(c.args.argc(), c.args.argv()).error, c.error)
        << c.args.strings[1];
  }
}

TEST(SockcatArgs, Accepted) {
  using tools::SockcatOptions;
  const Argv tcp("sockcat", {"example.org", "80"});
  auto c = tools::parse_sockcat_args(tcp.argc(), tcp.argv());
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.options.host, "example.org");
  EXPECT_EQ(c.options.port, 80);
  EXPECT_FALSE(c.options.udp);
  EXPECT_FALSE(c.options.half_close) << "the connection stays open at the end of input, as nc";
  EXPECT_EQ(c.options.idle_seconds, 2.0);

  // -N half-closes; --no-shutdown names the default; both forms, connecting and listening.
  const struct {
    Argv args;
    bool half_close;
  } closes[] = {
      {Argv("sockcat", {"h", "--no-shutdown", "80"}), false},
      {Argv("sockcat", {"-N", "h", "80"}), true},
      {Argv("sockcat", {"-l", "-N", "0"}), true},
      {Argv("sockcat", {"-lN", "0"}), true},
      {Argv("sockcat", {"-l", "--no-shutdown", "0"}), false},
  };
  for (const auto& row : closes) {
    c = tools::parse_sockcat_args(row.args.argc(), row.args.argv());
    ASSERT_EQ(c.error, "") << row.args.strings[1];
    EXPECT_EQ(c.options.half_close, row.half_close) << row.args.strings[1];
  }
  c = tools::parse_sockcat_args(closes[0].args.argc(), closes[0].args.argv());
  EXPECT_EQ(c.options.host, "h");

  const Argv udp("sockcat", {"-u", "-w", "0.5", "-b127.0.0.2", "127.0.0.1", "1979"});
  c = tools::parse_sockcat_args(udp.argc(), udp.argv());
  ASSERT_EQ(c.error, "");
  EXPECT_TRUE(c.options.udp);
  EXPECT_EQ(c.options.idle_seconds, 0.5);
  EXPECT_TRUE(c.options.bind_given);
  EXPECT_EQ(c.options.bind_address, "127.0.0.2");

  const Argv listen("sockcat", {"-lu", "0"});
  c = tools::parse_sockcat_args(listen.argc(), listen.argv());
  ASSERT_EQ(c.error, "");
  EXPECT_TRUE(c.options.listen);
  EXPECT_TRUE(c.options.udp);
  EXPECT_EQ(c.options.port, 0);

  const Argv help("sockcat", {"-x", "--help"});  // the first problem wins
  EXPECT_EQ(tools::parse_sockcat_args(help.argc(), help.argv()).error, "unknown option -x");
  const Argv version("sockcat", {"--version", "junk"});
  EXPECT_EQ(tools::parse_sockcat_args(version.argc(), version.argv()).options.action,
            SockcatOptions::Action::Version);
}

TEST(SockcatArgs, Refused) {
  const struct {
    Argv args;
    const char* error;
  } cases[] = {
      {Argv("s", {"", "80"}), "HOST is empty"},
      {Argv("s", {"h"}), "expected HOST PORT"},
      {Argv("s", {"h", "80", "x"}), "expected HOST PORT"},
      {Argv("s", {"-l", "h", "80"}), "-l takes one PORT"},
      {Argv("s", {"h", "0"}), "port 0 cannot be connected to"},
      {Argv("s", {"h", "http"}), "not a port number (0 to 65535): http"},
      {Argv("s", {"-w", "1", "h", "80"}), "-w applies to UDP (-u) only"},
      {Argv("s", {"-l", "-u", "-w", "1", "0"}), "-w does not apply to -l"},
      {Argv("s", {"-b", "127.0.0.1", "h", "80"}), "-b applies to -l or -u only"},
      {Argv("s", {"-u", "-w", "inf", "h", "80"}), "not a number of seconds (0 to 86400): inf"},
      {Argv("s", {"-u", "-w", "86401", "h", "80"}), "not a number of seconds (0 to 86400): 86401"},
      {Argv("s", {"-u", "h", "80", "-w"}), "-w needs a number of seconds"},
      {Argv("s", {"-b"}), "-b needs an address"},
      {Argv("s", {"-b", "localhost", "-l", "0"}), "not a dotted IPv4 address: localhost"},
      {Argv("s", {"--listen", "0"}), "unknown option --listen"},
      {Argv("s", {"-u", "--no-shutdown", "h", "80"}), "--no-shutdown applies to TCP only"},
      {Argv("s", {"-u", "-N", "h", "80"}), "-N applies to TCP only"},
      {Argv("s", {"-l", "-u", "-N", "0"}), "-N applies to TCP only"},
      {Argv("s", {"-N", "--no-shutdown", "h", "80"}), "-N and --no-shutdown contradict each other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::parse_sockcat_args(c.args.argc(), c.args.argv()).error, c.error)
        << c.args.strings[1];
  }
}

TEST(SockechoArgs, AcceptedAndRefused) {
  const Argv ok("sockecho", {"-u", "-b", "127.0.0.3", "7"});
  const auto c = tools::parse_sockecho_args(ok.argc(), ok.argv());
  ASSERT_EQ(c.error, "");
  EXPECT_TRUE(c.options.udp);
  EXPECT_EQ(c.options.bind_address, "127.0.0.3");
  EXPECT_EQ(c.options.port, 7);

  const struct {
    Argv args;
    const char* error;
  } cases[] = {
      {Argv("e", {}), "expected one PORT"},
      {Argv("e", {"1", "2"}), "expected one PORT"},
      {Argv("e", {"99999"}), "not a port number (0 to 65535): 99999"},
      {Argv("e", {"-1"}), "unknown option -1"},
      {Argv("e", {"-b"}), "-b needs an address"},
      {Argv("e", {"-b", "1.2.3", "0"}), "not a dotted IPv4 address: 1.2.3"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(tools::parse_sockecho_args(k.args.argc(), k.args.argv()).error, k.error)
        << k.args.strings.size();
  }
}

}  // namespace
