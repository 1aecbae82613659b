#include "ExitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int caughtSignals[] = { SIGINT, SIGTERM, SIGHUP };

std::atomic<int> firstSignal { 0 };
int pipeEnds[2] = { -1, -1 };
bool installed = false;

static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

extern "C" void onExitSignal (int signal)
{
    const auto savedErrno = errno;
    int expected = 0;

    // The first signal asks for a clean end. The same signal again, while that is
    // still under way, is not willing to wait for it (Ctrl+C twice, kill twice); a
    // different one is not a second request: a logout sends SIGTERM and then SIGHUP
    // at once, and must not cut the clean end short.
    if (! firstSignal.compare_exchange_strong (expected, signal))
    {
        if (expected == signal)
            ::_exit (ExitSignals::exitStatusFor (signal));

        errno = savedErrno;
        return;
    }

    const auto byte = (unsigned char) signal;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe (pipeEnds) != 0)
        return false;

    for (auto fd : pipeEnds)
    {
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
    }

    return true;
}
} // namespace

bool ExitSignals::install()
{
    if (installed)
        return true;

    if (! makePipe())
        return false;

    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset (&action.sa_mask);

    // While one of them is handled, the others wait: the handler's two steps are
    // never interleaved with its own.
    for (auto s : caughtSignals)
        sigaddset (&action.sa_mask, s);

    action.sa_flags = SA_RESTART;

    for (auto s : caughtSignals)
        if (::sigaction (s, &action, nullptr) != 0)
            return false;

    installed = true;
    return true;
}

int ExitSignals::readFd() noexcept
{
    return pipeEnds[0];
}

int ExitSignals::received() noexcept
{
    return firstSignal.load();
}

int ExitSignals::drain() noexcept
{
    if (pipeEnds[0] < 0)
        return 0;

    int last = 0;
    unsigned char buffer[16];

    for (;;)
    {
        const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));

        if (n > 0)
            last = buffer[n - 1];
        else if (! (n < 0 && errno == EINTR))
            return last;
    }
}

void ExitSignals::reset() noexcept
{
    drain();
    firstSignal.store (0);
}

juce::String ExitSignals::nameOf (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + juce::String (signal);
    }
}
