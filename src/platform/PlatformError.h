// Why the last file or output operation failed, as the system said it:
// its error number, the host path it reached and any reason a program gave
// (a spooler's refusal, a converter's complaint). The operations still
// return a DOS code for the callers that need one; this record carries the
// rest, and runtime/FailureMessage words it once for every caller.
#pragma once

#include <string>

namespace velm {

struct PlatformError {
  // errno of the failed system call; 0 where the platform gives codes only
  // (DOS) or a program gave the reason.
  int systemError = 0;
  // The host path the operation reached where it is not the name the user
  // gave (the device a DOS name stands for); empty otherwise.
  std::string path;
  // A program's or the platform's own reason, used instead of the system's
  // words for systemError.
  std::string reason;
  // To be said as the host's tools say it, "velm: PATH: words", and
  // nothing more (a closed standard output, a file spec naming nothing);
  // path is then the name the message gives.
  bool stated = false;

  bool Failed() const { return systemError != 0 || !reason.empty(); }

  // The cause in the system's words, with the path where there is one;
  // empty where nothing is known beyond a code.
  std::string Cause() const;
};

}  // namespace velm
