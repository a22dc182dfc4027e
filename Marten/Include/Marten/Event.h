#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace Marten {

/// Base of all events. Events travel in std::shared_ptr; make them with
/// MakeEvent so that Release() runs once right before the object is deleted.
class Event {
public:
    virtual ~Event() = default;
    /// Called exactly once, immediately before the event is deleted.
    virtual void Release() {}
    /// The name listeners register for; the base reports "default".
    virtual const char* GetName() const { return "default"; }
};

/// A listener; the event pointer is valid only for the duration of the call.
using EventCallback = std::function<void(const Event*)>;

/// Creates an event owned by a shared pointer whose deleter calls Release()
/// and then deletes the object.
template <class EventType, class... Args>
std::shared_ptr<EventType> MakeEvent(Args&&... args) {
    return std::shared_ptr<EventType>(new EventType(std::forward<Args>(args)...), [](EventType* event) {
        event->Release();
        delete event;
    });
}

}  // namespace Marten
