/*
 * Runs the two ways a run ends on a simulated DOS machine and checks both the exit code and every
 * byte shown. FatalError leaves by throwing RunEnded, whereas ExitReport returns its code. Each
 * table row gets a new machine, because a transcript would otherwise still hold the previous row's
 * output.
 */
#include <gtest/gtest.h>

#include "platform/SimulatedDos.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"

namespace velm {
namespace {

constexpr std::string_view kUsage =
    "\n\nUsage:     VELM /switches filespecs...\nFor help:  VELM /Help\n\n";

// Turns the thrown end of the run into a plain value that can be compared.
int ExitCodeOf(RunContext& rc, std::string_view message) {
  try {
    FatalError(rc, message);
  } catch (const RunEnded& e) {
    return e.exitCode;
  }
  // Reached only if FatalError returns, which no expected code matches.
  return -1;
}

// A message is cut to 80 characters before the period is added, and an existing period is not
// doubled.
TEST(FatalError, MessageFormAndPeriod) {
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Too many pages", "VELM: Too many pages.\a"},
      {"Already ends.", "VELM: Already ends.\a"},
      {std::string(100, 'x'), "VELM: " + std::string(80, 'x') + ".\a"},
  };
  for (const Case& c : cases) {
    SimulatedDos dos;
    RunContext rc(dos);
    EXPECT_EQ(ExitCodeOf(rc, c.message), 1);
    EXPECT_EQ(dos.Transcript(), "\n" + c.shown + std::string(kUsage));
  }
}

TEST(FatalError, EmptyMessagePrintsNothing) {
  SimulatedDos dos;
  RunContext rc(dos);
  EXPECT_EQ(ExitCodeOf(rc, ""), 1);
  EXPECT_EQ(dos.Transcript(), "");
}

// Code 202 keeps its number as exit code and omits the usage text.
TEST(FatalError, ExitReportByRuntimeCode) {
  struct Case {
    bool abort;
    int code;
    int exitCode;
    std::string shown;
  } cases[] = {
      {false, 0, 0, ""},
      {false, 5, 1, "\nVELM: Access denied.\a" + std::string(kUsage)},
      {false, 101, 1, "\nVELM: Disk full.\a" + std::string(kUsage)},
      {false, 200, 1,
       "\nVELM: Runtime error #200; Addr=0000:0000 (v2.10) -- please send problem report.\a" +
           std::string(kUsage)},
      {false, 202, 202, "VELM: Out of stack space.\a\n"},
      {true, 0, 1,
       "\nVELM: Critical error abort: PRN: - Printer error or out of paper.\a" +
           std::string(kUsage)},
  };
  for (const Case& c : cases) {
    SimulatedDos dos;
    RunContext rc(dos);
    rc.critical.text = "PRN: - Printer error or out of paper";
    EXPECT_EQ(ExitReport(rc, c.abort, c.code), c.exitCode) << c.code;
    EXPECT_EQ(dos.Transcript(), c.shown) << c.code;
  }
}

}  // namespace
}  // namespace velm
