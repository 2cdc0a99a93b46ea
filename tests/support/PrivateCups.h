// A private CUPS scheduler for the tests: cupsd with its own configuration
// in a temporary folder, listening on a Unix socket there (CUPS_SERVER
// points at it), with two paused raw queues, "velm-default" (the default
// destination) and "velm-other". A paused queue keeps every job in the
// spool folder as it was submitted. Queues that print can be added: their
// jobs go through the scheduler's filters for the queue's driver into a
// backend that writes each job into a folder. With velm's backend (the one
// built beside the velm under test) in its backend folder too, velm
// printers can be added and print. The scheduler stops with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {

class PrivateCups {
 public:
  explicit PrivateCups(bool withVelmBackend = false);
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // cupsd and lp are installed; without them the tests that need them skip.
  static bool Installed();
  // The backend built beside the velm under test, or empty.
  static std::string VelmBackend();
  // The scheduler runs; otherwise `problem` says why not.
  bool running() const { return pid_ > 0; }
  const std::string& problem() const { return problem_; }

  // The environment entries that send lp and lpr to this scheduler and to
  // its default queue, whatever printer the user running the tests chose
  // (a private HOME, no LPDEST or PRINTER).
  std::vector<std::string> Environment() const;

  struct Job {
    int id = 0;
    std::string queue;
    std::string title;
    std::string user;      // job-originating-user-name
    int copies = 0;        // copies asked for (0: none said)
    std::string document;  // the bytes as submitted
    int state = 0;         // IPP job-state: 3 pending ... 7 canceled, 8 aborted
    bool Withdrawn() const { return state == 7 || state == 8; }
    // The format the job was submitted as (the scheduler's typing when the
    // submitter named none), and the sides asked for.
    std::string documentFormat;
    std::string sides;
    std::string control;  // the job's attributes as the scheduler keeps them
  };
  // The jobs in the spool folder, oldest first.
  std::vector<Job> Jobs() const;
  // Every job the scheduler knows, with or without a document, oldest
  // first (the documents are not read).
  std::vector<Job> AllJobs() const;
  // The text value of a job attribute kept in its control file (empty when
  // there is none).
  static std::string Attribute(const Job& job, const std::string& name);

  // lpadmin is installed too (cups-client), and the driver files.
  static bool CanAddQueues();
  // Adds an enabled queue that prints with `model` (lpadmin -m, e.g.
  // "drv:///sample.drv/generic.ppd"); empty, or what went wrong.
  std::string AddPrintingQueue(const std::string& name, const std::string& model);
  // What the backend received for a job: the bytes for the printer, the
  // job's type and the type the filters made of it, the job's options.
  struct Printed {
    std::string data;
    std::string contentType;
    std::string finalContentType;
    std::string options;
  };
  // Waits (up to 30 s) until job `id` has been through its queue's backend.
  bool WaitForPrinted(int id, Printed& printed) const;
  // The folder where cupsd keeps the jobs it takes (d<id>-001, c<id>).
  std::string SpoolFolder() const { return dir_.File("spool"); }
  // Waits (a few seconds at most) until no job of `queue` is pending or
  // processing: jobs of a queue that prints have gone through its backend.
  bool Settled(const std::string& queue) const;
  // The scheduler's error log, for messages of failed tests.
  std::string Log() const;

 private:
  std::string ConfigFile(const std::string& name) const;
  // The ServerBin folder: links to /usr/lib/cups/*, velm's backend added.
  bool LinkVelmBackend(const std::string& serverBin);

  TempDir dir_;
  pid_t pid_ = -1;
  std::string problem_;
};

}  // namespace velm::test
