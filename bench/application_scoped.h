// The kit benchmarks' fixtures hold Qt objects (sockets, servers, network managers), which must go
// before the QCoreApplication that main makes. applicationScoped<T>() makes the fixture on first use
// and has the application release it from its post routines, instead of a function-local static
// that would outlive the application. Session thread only.
#pragma once

#include <QCoreApplication>

#include <memory>

namespace vesk::bench {

template <typename T>
T& applicationScoped() {
    static std::unique_ptr<T> holder;
    if (!holder) {
        holder = std::make_unique<T>();
        qAddPostRoutine([] { holder.reset(); });
    }
    return *holder;
}

}  // namespace vesk::bench
