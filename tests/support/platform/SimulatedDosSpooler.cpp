// A print spooler behind a device of the simulated machine, so that the
// tests can see how the program splits its document into print jobs.
#include "platform/SimulatedDosState.h"

namespace velm {

namespace {

// Null covers an unknown handle, a file, standard input and a device without a spooler alike, so
// callers take it as "no jobs to keep" and not as an error.
sim::Device* SpoolerOf(sim::State& s, FileHandle handle) {
  auto it = s.handles.find(handle);
  if (it == s.handles.end() || it->second.kind != sim::OpenFile::Kind::kDevice) return nullptr;
  sim::Device& device = s.devices[it->second.deviceKey];
  return device.spooler ? &device : nullptr;
}

}  // namespace

namespace sim {

// Only the last job can still be open. With no jobs, or the last one already ended, nothing
// changes, so a second call keeps the first end mark.
void EndOpenJob(State& s, Device& device) {
  if (device.jobs.empty() || device.jobs.back().ended) return;
  device.jobs.back().ended = true;
  device.jobs.back().transcriptAtEnd = s.transcript.size();
}

// Leaves an earlier job as it is; a caller replacing an open job ends it first.
void BeginJob(State& s, Device& device, std::string_view title) {
  SimulatedDos::PrintJob job;
  job.title.assign(title);
  job.transcriptAtBegin = s.transcript.size();
  device.jobs.push_back(std::move(job));
}

}  // namespace sim

void SimulatedDos::PutSpoolerBehind(std::string_view device) {
  std::string key = sim::DeviceKeyOf(device);
  if (key.empty()) throw std::invalid_argument("not a device: " + std::string(device));
  // Creates the device's entry if need be, so a test may call this before the program uses the
  // device.
  s_->devices[key].spooler = true;
}

std::vector<SimulatedDos::PrintJob> SimulatedDos::PrintJobs(std::string_view device) const {
  std::string key = sim::DeviceKeyOf(device);
  if (key.empty()) throw std::invalid_argument("not a device: " + std::string(device));
  auto it = s_->devices.find(key);
  // A device without an entry yet gives an empty list; the jobs are returned as a copy.
  return it == s_->devices.end() ? std::vector<PrintJob>() : it->second.jobs;
}

PlatformError SimulatedDos::OpenOutput(std::string_view name, const OutputRequest& request,
                                       FileHandle& handle) {
  return DosFailure([&]() -> int {
    const PlatformError opened = Open(name, OpenMode::kCreate, handle);
    if (opened) return opened.dosCode;
    // Reached only after a successful open, as the lookup needs the new handle.
    if (sim::Device* device = SpoolerOf(*s_, handle)) sim::BeginJob(*s_, *device, request.jobTitle);
    return 0;
  }());
}

OutputKind SimulatedDos::OutputKindOf(FileHandle handle) {
  if (SpoolerOf(*s_, handle) != nullptr) return OutputKind::kSpooler;
  return Platform::OutputKindOf(handle);
}

PlatformError SimulatedDos::EndPrintJob(FileHandle handle) {
  return DosFailure([&]() -> int {
    if (sim::Device* device = SpoolerOf(*s_, handle)) sim::EndOpenJob(*s_, *device);
    return 0;
  }());
}

PlatformError SimulatedDos::BeginPrintJob(FileHandle handle, std::string_view title) {
  return DosFailure([&]() -> int {
    if (sim::Device* device = SpoolerOf(*s_, handle)) {
      // Has to precede BeginJob: EndOpenJob sees only the last job, which would then be the new
      // one.
      sim::EndOpenJob(*s_, *device);
      sim::BeginJob(*s_, *device, title);
    }
    return 0;
  }());
}

}  // namespace velm
