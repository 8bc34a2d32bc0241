#pragma once

#include <thread>

namespace varnolet {

// Reads the system's font configuration on a worker thread from the start of the
// program, while Qt starts up, so that the window's first text finds it ready instead
// of parsing it on the window's thread (some 10 ms of files). Waits for the worker when
// destroyed. Does nothing where the platform has no such configuration.
class EarlyFontSetUp {
public:
    EarlyFontSetUp();
    EarlyFontSetUp(const EarlyFontSetUp&) = delete;
    EarlyFontSetUp& operator=(const EarlyFontSetUp&) = delete;
    ~EarlyFontSetUp();

private:
    std::thread worker_;
};

}  // namespace varnolet
