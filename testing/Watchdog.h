// A guard for tests of code that must not block: should the guarded scope
// hang (a regression), the test program ends with a failure instead of
// holding ctest forever. The limit is generous; it measures nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testfiles {

class TWatchdog {
public:
    explicit TWatchdog(std::string What, std::chrono::seconds Limit = std::chrono::seconds(60))
        : FWhat(std::move(What)), FThread([this, Limit] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (FCond.wait_for(lock, Limit, [this] { return FDone; })) return;
              std::fprintf(stderr, "hung: %s\n", FWhat.c_str());
              std::_Exit(EXIT_FAILURE);
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCond.notify_one();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;
    std::thread FThread;  // last: starts once the members it uses exist
};

}  // namespace testfiles
