#pragma once

#include "Marten/EventManager.h"
#include "Marten/NetworkManager.h"

namespace Marten {

/// Application base: starts the global clock, runs the start hook, then the
/// single main loop (network poll, due events, update hook) of the process.
/// Derive from it, override OnInit and, to be able to stop, OnUpdate.
class MartenRoot {
public:
    MartenRoot() = default;
    MartenRoot(const MartenRoot&) = delete;
    MartenRoot& operator=(const MartenRoot&) = delete;

    /// Per-iteration hook; returning false ends Run() after this iteration.
    virtual bool OnUpdate() { return true; }
    /// Start hook, called by Init() once the clock runs.
    virtual bool OnInit(int /*argc*/, char** /*argv*/) { return true; }

    /// Starts the global clock, then returns OnInit's result; false at once
    /// (without OnInit) when the clock cannot be started.
    bool Init(int argc, char** argv);
    /// Runs the main loop without sleeping until OnUpdate returns false, then
    /// closes the network connection.
    void Run();

    NetworkManager& GetNetworkManager() { return m_networkManager; }
    EventManager& GetEventManager() { return m_eventManager; }

protected:
    // Applications are never deleted through a root pointer.
    ~MartenRoot() = default;

private:
    EventManager m_eventManager;
    NetworkManager m_networkManager;
    bool m_running = false;
};

}  // namespace Marten
