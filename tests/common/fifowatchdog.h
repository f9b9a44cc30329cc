#pragma once
// A named pipe for tests of code that must refuse one without opening it. Code that blocks on it
// anyway (open() waits for the other end, read() for data) is let go after a while by opening the
// other end, so that the test fails instead of hanging; Fired() says that this was needed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CFifoWatchdog {
public:
    explicit CFifoWatchdog(std::string path, std::chrono::milliseconds limit = std::chrono::seconds(2))
        : m_Path(std::move(path)) {
        m_bMade = ::mkfifo(m_Path.c_str(), 0644) == 0;
        m_Thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (m_Stop.wait_for(lock, limit, [this] { return m_bStopped; }))
                return;
            m_bFired = true;
            lock.unlock();
            // Both ends at once: a reader and a writer waiting in open() are both released.
            const int fd = ::open(m_Path.c_str(), O_RDWR | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~CFifoWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopped = true;
        }
        m_Stop.notify_all();
        m_Thread.join();
    }
    CFifoWatchdog(const CFifoWatchdog&) = delete;
    CFifoWatchdog& operator=(const CFifoWatchdog&) = delete;

    bool Made() const { return m_bMade; }
    const std::string& Path() const { return m_Path; }
    bool Fired() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bFired;
    }

private:
    std::string m_Path;
    bool m_bMade = false;
    std::mutex m_Mutex;
    std::condition_variable m_Stop;
    bool m_bStopped = false;
    bool m_bFired = false;
    std::thread m_Thread;
};
