#include "LineReader.h"

void LineReader::Feed(std::string_view chunk, const LineCallback& onLine) {
    std::size_t start = 0;
    if (!m_pending.empty()) {
        const std::size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            m_pending.append(chunk);
            return;
        }
        m_pending.append(chunk.substr(0, end));
        // Move the line out first: the callback may feed or clear this reader.
        const std::string line = std::move(m_pending);
        m_pending.clear();
        onLine(line);
        start = end + 1;
    }
    // Lines wholly inside the chunk are delivered in place, without copying.
    while (start < chunk.size()) {
        const std::size_t end = chunk.find('\n', start);
        if (end == std::string_view::npos) {
            m_pending.assign(chunk.substr(start));
            return;
        }
        onLine(chunk.substr(start, end - start));
        start = end + 1;
    }
}
