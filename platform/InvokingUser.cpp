/*
 * Lets a program running as root give an open file or folder to the user who started it through
 * sudo or pkexec. It finds that user from their environment variables and hands the file over with
 * fchown. HandToInvokingUser asks InvokingUser, which takes SUDO_UID with SUDO_GID, else SUDO_UID
 * with the primary group from the password database, else PKEXEC_UID the same way.
 * IdFromEnvironment parses each of these ids.
 */
#include "platform/InvokingUser.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// A decimal id from the environment; false when unset, empty, not a number or root's.
bool IdFromEnvironment(const char* variable, unsigned long& id) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    id = std::strtoul(text, &end, 10);
    // Every character must be a digit: "1000x" stops strtoul at 'x' and fails, and a value too
    // large for unsigned long sets errno to ERANGE.
    return errno == 0 && *end == '\0' && id != 0 && id < 0xFFFFFFFFul;
}

bool PrimaryGroupOf(uid_t uid, gid_t& gid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    gid = entry.pw_gid;
    return true;
}

bool InvokingUser(uid_t& uid, gid_t& gid) {
    if (::geteuid() != 0) return false;
    unsigned long user = 0, group = 0;
    if (IdFromEnvironment("SUDO_UID", user)) {
        uid = static_cast<uid_t>(user);
        if (IdFromEnvironment("SUDO_GID", group)) {
            gid = static_cast<gid_t>(group);
            return true;
        }
        // A group of -1 tells fchown to leave the group unchanged, so the owner still changes when
        // the user has no password entry.
        if (!PrimaryGroupOf(uid, gid)) gid = static_cast<gid_t>(-1);  // the group stays as it is
        return true;
    }
    if (IdFromEnvironment("PKEXEC_UID", user)) {
        uid = static_cast<uid_t>(user);
        if (!PrimaryGroupOf(uid, gid)) gid = static_cast<gid_t>(-1);
        return true;
    }
    return false;
}

}  // namespace

bool HandToInvokingUser(int fd) {
    uid_t uid = 0;
    gid_t gid = 0;
    // Nothing to hand over (not root, or no usable variable) counts as success, so only a failed
    // fchown gives false.
    if (fd < 0 || !InvokingUser(uid, gid)) return true;
    return ::fchown(fd, uid, gid) == 0;
}

}  // namespace platform
