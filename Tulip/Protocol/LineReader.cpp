#include "Protocol/LineReader.h"

#include <algorithm>

void LineReader::Keep(std::string_view part) {
    m_hasPending = true;
    if (m_pending.size() < m_maxLineLength) {
        m_pending.append(part.substr(0, m_maxLineLength - m_pending.size()));
    }
}

void LineReader::Feed(std::string_view chunk, const LineCallback& onLine) {
    std::size_t start = 0;
    if (m_hasPending) {
        const std::size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            Keep(chunk);
            return;
        }
        Keep(chunk.substr(0, end));
        // Move the line out first: the callback may feed or clear this reader.
        const std::string line = std::move(m_pending);
        Clear();
        onLine(line);
        start = end + 1;
    }
    // Lines wholly inside the chunk are delivered in place, without copying.
    while (start < chunk.size()) {
        const std::size_t end = chunk.find('\n', start);
        if (end == std::string_view::npos) {
            Keep(chunk.substr(start));
            return;
        }
        onLine(chunk.substr(start, std::min(end - start, m_maxLineLength)));
        start = end + 1;
    }
}
