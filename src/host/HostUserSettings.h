// The user's own settings block on the host: where /CLone keeps the
// defaults of a user who cannot rewrite the installed binary, following the
// XDG base directory convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velm::host {

// $XDG_CONFIG_HOME/velm/defaults, where XDG_CONFIG_HOME is taken when it is
// an absolute path and is otherwise $HOME/.config (the account's home folder
// when HOME is not set). Empty when no home folder is known.
std::string UserSettingsPath();

// The file's bytes, read whole but no more than `limit` + 1 of them (so that
// a file too long is seen as such). False when there is no such file.
bool ReadUserSettings(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes);

// The system's settings block, read by every user's run after the
// executable's block and before the user's own: /etc/velm/defaults, or the
// absolute path VELM_SYSTEM_DEFAULTS names (so that a test need not touch
// the real one).
std::string SystemSettingsPath();

// Writes the bytes as the file, replacing it whole or not at all, and makes
// its missing folders with the mode: readable by the user alone (0700) for
// the user's block, as the convention asks, by everyone (0755) for the
// system's. 0 or the errno value.
int WriteUserSettings(const std::string& path, const uint8_t* data, std::size_t size,
                      unsigned folderMode = 0700);

// Whether the package manager owns the file (dpkg-query -S names a package
// for it): then it is not rewritten, since dpkg would find it changed and
// the next upgrade would silently undo the change.
bool OwnedByPackageManager(const std::string& path);

}  // namespace velm::host
