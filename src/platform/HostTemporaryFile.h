// Anonymous temporary files of the host: no name in any folder, so nothing
// is left behind however the run ends.
#pragma once

#include <string>

namespace velm::host {

// A new, empty file opened for reading and writing in TMPDIR (else /tmp),
// without a name. The descriptor, or -1 with errno set. `folder`, when
// given, is set to the folder used (the first one tried on failure), for
// messages.
int OpenAnonymousTemporaryFile(std::string* folder = nullptr);

}  // namespace velm::host
