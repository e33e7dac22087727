#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

// Runs `call`, which is handed the FIFO at `fifo`, and tells whether it returned by itself. A
// call that blocks waiting for a writer (an open or a read of the FIFO) is released by opening
// and closing the FIFO's other end, so a regression fails the test instead of hanging it.
inline bool ReturnsOnAFifo(const std::string& fifo, const std::function<void()>& call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return true;
    }
    for (;;) {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    done.get();
    return false;
}
