// Every service of the system the program runs on, gathered. Each service
// is a small interface of its own header, and code that uses one service
// takes that interface:
//   FileSystem          files, devices, directories, critical errors
//   OutputDestination   where the output goes: file, device, spooler
//   DocumentConverter   PDF to PostScript and back (child programs)
//   Console             the operator's screen, keys and speaker
//   Clock               the current date and time
//   ProcessEnvironment  environment, command line, limits, conventions
//   SettingsStore       the stored settings blocks
//   SystemFonts         glyphs of the system's fonts (the host's only)
// Two implementations exist: the host (POSIX) platform used by the real
// binary, and the simulated DOS machine used by the tests. Nothing outside
// src/platform/ knows which one it runs on.
//
// One object provides them all, because on either platform the services
// share their state (the host's table of open files serves the files, the
// output and the converters; its terminal serves the console and the
// critical-error prompt). The run holds that one object and hands each
// part the interface it needs.
#pragma once

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/DocumentConverter.h"
#include "platform/FileSystem.h"
#include "platform/OutputDestination.h"
#include "platform/ProcessEnvironment.h"
#include "platform/SettingsStore.h"
#include "platform/SystemFonts.h"

namespace velm {

class Platform : public ProcessEnvironment,
                 public SettingsStore,
                 public FileSystem,
                 public OutputDestination,
                 public DocumentConverter,
                 public Console,
                 public Clock,
                 public SystemFonts {
 public:
  ~Platform() override = default;

  // The output of a platform without a spooler or converters is a file
  // opened for creating, or a device.
  PlatformError OpenOutput(std::string_view name, const OutputRequest& request,
                           FileHandle& handle) override {
    (void)request;
    return Open(name, OpenMode::kCreate, handle);
  }
  OutputKind OutputKindOf(FileHandle handle) override {
    return IsCharacterDevice(handle) ? OutputKind::kDevice : OutputKind::kFile;
  }
};

}  // namespace velm
