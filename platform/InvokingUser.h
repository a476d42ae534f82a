#pragma once

namespace platform {

// A program started through sudo or pkexec runs as root, but the files it makes are the
// user's: hands the file or folder open on descriptor `fd` to the user who started the
// program (SUDO_UID and SUDO_GID, or PKEXEC_UID with that user's own group). Nothing
// happens when the program was started otherwise. True unless handing over failed.
bool HandToInvokingUser(int fd);

}  // namespace platform
