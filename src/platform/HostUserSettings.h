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

// Writes the bytes as the file, replacing it whole or not at all, and makes
// its missing folders (readable by the user alone, as the convention asks).
// 0 or the errno value.
int WriteUserSettings(const std::string& path, const uint8_t* data, std::size_t size);

}  // namespace velm::host
