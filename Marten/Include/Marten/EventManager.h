#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Marten/Event.h"

namespace Marten {

/// One registered listener; `owner` identifies who registered it and is only compared.
struct ListenerRecord {
    EventCallback callback;
    const void* owner = nullptr;
};

/// Publish/subscribe hub with immediate and delayed delivery, driven from the main loop.
class EventManager {
public:
    /// A delayed event waiting for delivery.
    struct EventRecord {
        std::shared_ptr<Event> event;
        unsigned int delay = 0;  ///< milliseconds
        unsigned int sent = 0;   ///< global clock reading when fired
    };

    /// Appends a listener for `name`; the same pair registered twice is called twice.
    void AddEventListener(const char* name, EventCallback callback, const void* owner);
    /// Removes the first listener of `name` with this owner whose callable has
    /// the same type as `callback`'s; nothing happens when none matches.
    void RemoveEventListener(const char* name, EventCallback callback, const void* owner);
    /// Delay 0 calls every listener of the event's name before returning;
    /// a positive delay (milliseconds) stores the event for Update().
    void FireEvent(std::shared_ptr<Event> event, unsigned int delay);
    /// Delivers, in firing order, every stored event whose delay has elapsed.
    void Update();
    /// Forgets every listener and drops every stored event undelivered.
    void Release();
    /// How many listeners `name` has; 0 for a name never used. Creates no list.
    std::size_t ListenerCount(const char* name) const;

private:
    void Dispatch(const Event& event);

    std::map<std::string, std::vector<ListenerRecord>> m_eventListeners;
    std::vector<EventRecord> m_eventStore;
};

}  // namespace Marten
