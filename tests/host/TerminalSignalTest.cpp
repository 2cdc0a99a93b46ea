// A signal that ends velm while it waits for a key on a terminal leaves
// the terminal as it found it: the built binary under a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/TerminalSession.h"

namespace velm::test {
namespace {

TEST(TerminalSignal, SignalAtTheHelpPauseRestoresTheTerminal) {
  if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  // SIGQUIT ends velm by the signal itself, as a shell expects of it.
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    TerminalSession session({"/Help"}, dir.path(), {});
    ASSERT_TRUE(session.started()) << strsignal(sig);
    ASSERT_TRUE(session.WaitForScreen(">> hit any key to continue")) << strsignal(sig);
    // The prompt is written just before the key is waited for in raw mode.
    for (int i = 0; i < 6000 && !session.TerminalRaw(); ++i) usleep(10000);
    ASSERT_TRUE(session.TerminalRaw()) << strsignal(sig);
    session.Signal(sig);
    EXPECT_EQ(session.Wait(), 128 + sig) << strsignal(sig);
    EXPECT_EQ(session.exitedByItself(), sig != SIGQUIT) << strsignal(sig);
    EXPECT_TRUE(session.TerminalAsAtStart()) << strsignal(sig);
  }
}

}  // namespace
}  // namespace velm::test
