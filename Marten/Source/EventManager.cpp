#include "Marten/EventManager.h"

#include <utility>

#include "Marten/Timer.h"

namespace Marten {

void EventManager::AddEventListener(const char* name, EventCallback callback, const void* owner) {
    m_eventListeners[name].push_back({std::move(callback), owner});
}

void EventManager::RemoveEventListener(const char* name, EventCallback callback, const void* owner) {
    // Only the callable's type is compared: binds of any member function of one
    // class look alike, so the owner is what singles out a registration.
    auto& listeners = m_eventListeners[name];
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->owner == owner && it->callback.target_type() == callback.target_type()) {
            listeners.erase(it);
            return;
        }
    }
}

void EventManager::FireEvent(std::shared_ptr<Event> event, unsigned int delay) {
    if (delay == 0) {
        Dispatch(*event);
        return;
    }
    m_eventStore.push_back({std::move(event), delay, Timer::GetGlobalMillisec<unsigned int>()});
}

void EventManager::Dispatch(const Event& event) {
    // Listeners may add or remove listeners while being called: the length is
    // re-read each step and each callback is copied, as the vector may reallocate.
    auto& listeners = m_eventListeners[event.GetName()];
    for (std::size_t position = 0; position < listeners.size(); ++position) {
        const EventCallback callback = listeners[position].callback;
        callback(&event);
    }
}

void EventManager::Update() {
    std::size_t position = 0;
    while (position < m_eventStore.size()) {
        const unsigned int now = Timer::GetGlobalMillisec<unsigned int>();
        const EventRecord& record = m_eventStore[position];
        // Unsigned arithmetic keeps the test right across the clock's wrap-around.
        if (now - record.sent < record.delay) {
            ++position;
            continue;
        }
        // A listener may store new events, reallocating the store: hold our own share.
        const std::shared_ptr<Event> event = record.event;
        Dispatch(*event);
        m_eventStore.erase(m_eventStore.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

std::size_t EventManager::ListenerCount(const char* name) const {
    const auto found = m_eventListeners.find(name);
    return found == m_eventListeners.end() ? 0 : found->second.size();
}

void EventManager::Release() {
    m_eventListeners.clear();
    m_eventStore.clear();
}

}  // namespace Marten
