#pragma once

#include <functional>
#include <string>
#include <string_view>

/// Cuts a byte stream that arrives in chunks into lines. A line ends with a
/// line feed, which is not part of it; a carriage return before it stays.
/// The incomplete tail of a chunk is kept and completed by the next chunk, so
/// every line is delivered exactly once and whole, wherever the cuts fall.
/// A line longer than the limit is delivered cut to the limit; the rest of it
/// is dropped, so a peer that never ends a line cannot exhaust memory.
class LineReader {
public:
    using LineCallback = std::function<void(std::string_view line)>;

    explicit LineReader(std::size_t maxLineLength = std::string::npos) : m_maxLineLength(maxLineLength) {}

    /// Delivers, in order, every line that this chunk completes. The view is
    /// valid only for the call.
    void Feed(std::string_view chunk, const LineCallback& onLine);
    /// Forgets an incomplete tail.
    void Clear() {
        m_pending.clear();
        m_hasPending = false;
    }
    /// True when an incomplete line waits for its end.
    bool HasPending() const { return m_hasPending; }

private:
    void Keep(std::string_view part);

    std::size_t m_maxLineLength;
    std::string m_pending;
    bool m_hasPending = false;
};
