#pragma once

/// A message record: sender, receiver, message code, dispatch time and an
/// untyped payload that the message does not own.
struct Message {
    unsigned int From = 0;
    unsigned int To = 0;
    unsigned int Msg = 0;
    unsigned int DispatchTime = 0;
    void* ExtraData = nullptr;

    /// All numbers 0, no payload.
    Message() = default;
    /// Sender, receiver, code and payload; the dispatch time starts at 0.
    Message(unsigned int from, unsigned int to, unsigned int msg, void* extraData);

    /// Orders by dispatch time, then sender, receiver and code, so a queue of
    /// messages delivers the earliest first. The payload takes no part.
    bool operator<(const Message& other) const;
};
