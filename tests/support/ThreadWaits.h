#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace Orvane {
namespace Test {

// The kernel's id of the calling thread.
inline pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while thread `waiter` of this process sleeps in the lock of a mutex that thread
// `holder` owns: its system call is a futex wait on a word whose mutex records `holder` as
// its owner. Shows that a call waits for a lock held across another thread's call, without
// guessing how long the wait would take. Read through /proc, so a mutex freed meanwhile is
// only read, never touched. Linux on x86-64 with glibc's mutex layout (the lock word first,
// the owner's thread id two words after it); false anywhere else.
inline bool WaitsForLockOf(pid_t waiter, pid_t holder)
{
#if defined(__x86_64__) && defined(__GLIBC__)
    std::ifstream file("/proc/self/task/" + std::to_string(waiter) + "/syscall");
    std::string line;
    if (!std::getline(file, line)) {
        return false;
    }
    std::istringstream fields(line);
    long number = -1;
    std::string address;
    if (!(fields >> number >> address) || number != SYS_futex) {
        return false;
    }
    const std::uint64_t word = std::stoull(address, nullptr, 16);
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        return false;
    }
    std::int32_t owner = 0;
    const ssize_t read =
        ::pread(memory, &owner, sizeof owner, static_cast<off_t>(word + 2 * sizeof(std::int32_t)));
    ::close(memory);
    return read == static_cast<ssize_t>(sizeof owner) && owner == holder;
#else
    static_cast<void>(waiter);
    static_cast<void>(holder);
    return false;
#endif
}

} // namespace Test
} // namespace Orvane
