#pragma once

// Runs a piece of a test as an unprivileged user other than this process's: permissions and
// ownership then mean for the code under test what they mean for a user. As root, in a child
// process that becomes "nobody"; as anyone else, right here (that user already is unprivileged).

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace mirelva::testsupport {

inline constexpr uid_t kNobody = 65534;

// True when `check` returned true; its gtest expectations do not reach the parent, so the
// check returns what it found.
inline bool asUnprivilegedUser(const std::function<bool()>& check) {
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 &&
                             ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                             ::setresuid(kNobody, kNobody, kNobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mirelva::testsupport
