// A child process waited for, and fed, until a deadline: a program that
// keeps running, or stops reading its input, is ended with its process
// group when the time is up; one that ends in time is reported as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostChildProcess.h"
#include "host/HostConverterLimit.h"

namespace velm::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Whether a process of the id still runs: it exists and is not a zombie
// waiting for whoever reaps orphans.
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return kill(pid, 0) == 0;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

TEST(ChildDeadline, AChildPastItsTimeIsEndedWithItsGroup) {
  ChildProcess child;
  ChildProcess::Options options;
  options.stdinFd = ChildProcess::kNull;
  // The shell and the program it starts in the background: the group ends.
  ASSERT_EQ(child.Start({"sh", "-c", "sleep 30 & echo $! ; wait"}, options), 0);
  bool timedOut = false;
  const ChildExit exit = child.FinishWithin(milliseconds(300), timedOut);
  EXPECT_TRUE(timedOut);
  EXPECT_FALSE(exit.Succeeded());
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_FALSE(child.running());
  const pid_t sleeper = static_cast<pid_t>(std::atoi(child.Diagnostics().c_str()));
  ASSERT_GT(sleeper, 0) << child.Diagnostics();
  // Ended by the signal with its group (the system reaps it as an orphan).
  for (int i = 0; i < 200 && Runs(sleeper); ++i) usleep(10 * 1000);
  EXPECT_FALSE(Runs(sleeper));
}

TEST(ChildDeadline, AChildThatEndsInTimeIsReportedAsItEnded) {
  struct Case {
    const char* script;
    bool succeeded;
    int code;
  };
  const Case cases[] = {{"exit 0", true, 0}, {"exit 3", false, 3}, {"sleep 0.1", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ChildProcess child;
    ASSERT_EQ(child.Start({"sh", "-c", c.script}), 0);
    bool timedOut = true;
    const ChildExit exit = child.FinishWithin(milliseconds(20 * 1000), timedOut);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(exit.Succeeded(), c.succeeded);
    EXPECT_EQ(exit.code, c.code);
  }
}

TEST(ChildDeadline, WritingToAChildThatStoppedReadingGivesUpAtTheDeadline) {
  const auto previous = signal(SIGPIPE, SIG_IGN);
  ChildProcess child;
  ASSERT_EQ(child.Start({"sleep", "30"}), 0);
  const std::vector<uint8_t> block(4 << 20, 'x');  // more than a pipe holds
  const int err = child.WriteInputBy(block.data(), block.size(),
                                     steady_clock::now() + milliseconds(200));
  EXPECT_EQ(err, ETIMEDOUT);
  child.Stop();

  // A child that reads takes it all.
  ChildProcess reader;
  ChildProcess::Options options;
  options.stdoutFd = ChildProcess::kNull;
  ASSERT_EQ(reader.Start({"cat"}, options), 0);
  EXPECT_EQ(reader.WriteInputBy(block.data(), block.size(),
                                steady_clock::now() + std::chrono::seconds(30)),
            0);
  EXPECT_TRUE(reader.Finish().Succeeded());
  signal(SIGPIPE, previous);
}

TEST(ChildDeadline, TheLimitGrowsWithTheInput) {
  unsetenv("VELM_CONVERTER_TIME_LIMIT");
  EXPECT_EQ(ConverterTimeLimitSeconds(0), 30);
  EXPECT_EQ(ConverterTimeLimitSeconds(int64_t{1} << 20), 32);
  EXPECT_EQ(ConverterTimeLimitSeconds(int64_t{100} << 20), 230);
  setenv("VELM_CONVERTER_TIME_LIMIT", "1", 1);
  EXPECT_EQ(ConverterTimeLimitSeconds(1000), 1);
  EXPECT_EQ(ConverterTimeLimitSeconds(int64_t{3} << 20), 7);
  for (const char* ignored : {"0", "-5", "ten", "5s", ""}) {
    setenv("VELM_CONVERTER_TIME_LIMIT", ignored, 1);
    EXPECT_EQ(ConverterTimeLimitSeconds(0), 30) << ignored;
  }
  unsetenv("VELM_CONVERTER_TIME_LIMIT");
}

}  // namespace
}  // namespace velm::host
