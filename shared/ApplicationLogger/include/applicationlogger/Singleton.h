#pragma once

// Base of a class that exists once per process. T derives from Singleton<T> and keeps its
// constructor protected; instance() makes the one object on first use (thread-safe
// initialisation of a function-local static) and it lives until process exit.
template <class T>
class Singleton
{
public:
    static T& instance()
    {
        // A local class derived from T may call T's protected constructor.
        struct Instance : T
        {
            Instance() : T() {}
        };
        static Instance object;
        return object;
    }

    virtual ~Singleton() = default;

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
};
