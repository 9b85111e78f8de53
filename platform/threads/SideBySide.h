// Two independent pieces of work at once: the second on a thread of its own while the first runs
// on the caller's, when both are large enough to be worth a thread; else one after the other.
// Either may throw: the caller sees the first exception, after both have ended.
#pragma once

#include <exception>
#include <thread>

namespace telv {

template <class First, class Second>
void SideBySide(bool worthAThread, First&& first, Second&& second) {
    if (!worthAThread) {
        first();
        second();
        return;
    }
    std::exception_ptr secondFailed;
    std::thread beside([&second, &secondFailed] {
        try {
            second();
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    std::exception_ptr firstFailed;
    try {
        first();
    } catch (...) {
        firstFailed = std::current_exception();
    }
    beside.join();
    if (firstFailed) std::rethrow_exception(firstFailed);
    if (secondFailed) std::rethrow_exception(secondFailed);
}

}  // namespace telv
