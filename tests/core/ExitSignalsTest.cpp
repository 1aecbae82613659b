#include "core/ExitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

namespace
{
bool pipeReadable()
{
    pollfd p { ExitSignals::readFd(), POLLIN, 0 };
    return ::poll (&p, 1, 0) == 1;
}

TEST (ExitSignals, EachSignalIsNotedAndWakesThePipeInsteadOfEndingTheProcess)
{
    ASSERT_TRUE (ExitSignals::install());
    ASSERT_TRUE (ExitSignals::install()) << "a second install changes nothing";
    ExitSignals::reset();

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (ExitSignals::nameOf (signal));
        EXPECT_EQ (ExitSignals::received(), 0);
        EXPECT_FALSE (pipeReadable());

        std::raise (signal);

        EXPECT_EQ (ExitSignals::received(), signal);
        EXPECT_TRUE (pipeReadable());
        EXPECT_EQ (ExitSignals::drain(), signal);
        EXPECT_FALSE (pipeReadable());
        EXPECT_EQ (ExitSignals::received(), signal) << "draining keeps what was caught";
        ExitSignals::reset();
    }

    // A logout sends SIGTERM and SIGHUP together: the second is no reason to cut the
    // clean end short, and the first is what ended the program.
    std::raise (SIGTERM);
    std::raise (SIGHUP);
    std::raise (SIGINT);
    EXPECT_EQ (ExitSignals::received(), SIGTERM);
    ExitSignals::reset();
}

TEST (ExitSignalsDeathTest, TheSameSignalAgainEndsTheProcessAtOnceWithItsStatus)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (ExitSignals::nameOf (signal));
        EXPECT_EXIT (
            {
                ExitSignals::install();
                ExitSignals::reset();
                std::raise (signal); // the clean end is under way
                std::raise (signal); // whoever sends this will not wait for it
                std::exit (0);
            },
            ::testing::ExitedWithCode (128 + signal),
            "");
    }
}
} // namespace
