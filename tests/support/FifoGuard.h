#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/**
    A FIFO made for a test, and a guard against the hang that opening it for reading
    would be: should the code under test still be blocked on it after `patience`, the
    guard opens the other end and closes it, which ends the reader's wait (it then reads
    an empty file), and `rescued()` says that it had to. So a test on code that would
    hang finishes, and fails, instead of never ending.
*/
class FifoGuard
{
public:
    explicit FifoGuard (const juce::File& fifo, std::chrono::milliseconds patience = std::chrono::seconds (10))
        : path (fifo.getFullPathName().toStdString())
    {
        made = ::mkfifo (path.c_str(), 0600) == 0;

        watcher = std::thread ([this, patience]
                               {
                                   std::unique_lock<std::mutex> lock (mutex);
                                   if (wake.wait_for (lock, patience, [this] { return finished; }))
                                       return;

                                   // Only a reader lets a non-blocking writer open.
                                   while (! finished)
                                   {
                                       const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                       if (fd >= 0)
                                       {
                                           ::close (fd);
                                           rescuedReader = true;
                                       }
                                       wake.wait_for (lock, std::chrono::milliseconds (50));
                                   } });
    }

    ~FifoGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        wake.notify_all();
        watcher.join();
    }

    bool wasMade() const { return made; }
    bool rescued() const { return rescuedReader; }

private:
    std::string path;
    bool made = false;
    std::atomic<bool> rescuedReader { false };
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watcher;
};
