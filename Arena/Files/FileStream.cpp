/*
 * Connects iostreams to a raw descriptor through one 64 KiB buffer. Output gathers there until it
 * fills or a flush, sync or close sends it to the kernel; input refills it one read at a time. The
 * first errno is kept and makes later reads, flushes and syncs fail at once, and a failed close or
 * sync of an output stream sets its badbit.
 */
#include "Files/FileStream.h"

#include <unistd.h>

#include <cerrno>

namespace Arena {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

DescriptorBuffer::DescriptorBuffer(FileDescriptor descriptor)
    : m_descriptor(std::move(descriptor)), m_buffer(kBufferBytes) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

DescriptorBuffer::~DescriptorBuffer() {
    Close();
}

bool DescriptorBuffer::Close() {
    if (!m_descriptor) {
        return m_errorNumber == 0;
    }
    const bool flushed = Flush();
    // The descriptor is closed even after a failed flush, whose errno is kept as the first.
    if (!m_descriptor.Close() && m_errorNumber == 0) {
        m_errorNumber = errno;
    }
    return flushed && m_errorNumber == 0;
}

bool DescriptorBuffer::SyncData() {
    if (m_errorNumber != 0 || !m_descriptor || !Flush()) {
        return false;
    }
    if (!m_descriptor.SyncData()) {
        m_errorNumber = errno;
        return false;
    }
    return true;
}

bool DescriptorBuffer::Flush() {
    const char* next = pbase();
    while (next < pptr()) {
        const ssize_t written = ::write(m_descriptor.Get(), next, static_cast<std::size_t>(pptr() - next));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that makes no progress would loop forever; it counts as a failure.
            m_errorNumber = written < 0 ? errno : EIO;
            // Unsent bytes are dropped, so the flush in a later Close cannot write some of them
            // twice.
            setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
            return false;
        }
        // After a short write, say 40000 of 65536 bytes, the next call offers the remaining 25536.
        next += written;
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type character) {
    if (m_errorNumber != 0 || !m_descriptor || !Flush()) {
        return traits_type::eof();
    }
    // Flush has emptied the buffer, so the character that did not fit now goes in first; eof asks
    // for the flush alone.
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(character);
        pbump(1);
    }
    return traits_type::not_eof(character);
}

int DescriptorBuffer::sync() {
    return m_errorNumber == 0 && m_descriptor && Flush() ? 0 : -1;
}

DescriptorBuffer::int_type DescriptorBuffer::underflow() {
    if (m_errorNumber != 0 || !m_descriptor) {
        return traits_type::eof();
    }
    for (;;) {
        const ssize_t got = ::read(m_descriptor.Get(), m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            m_errorNumber = errno;
            return traits_type::eof();
        }
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        // The conversion keeps a 0xFF byte distinct from eof.
        return got == 0 ? traits_type::eof() : traits_type::to_int_type(m_buffer[0]);
    }
}

InputFile::InputFile(FileDescriptor descriptor) : std::istream(nullptr), m_buffer(std::move(descriptor)) {
    // The base is built before m_buffer and so starts with a null buffer, which sets badbit;
    // attaching the real one here clears it.
    rdbuf(&m_buffer);
}

OutputFile::OutputFile(FileDescriptor descriptor) : std::ostream(nullptr), m_buffer(std::move(descriptor)) {
    rdbuf(&m_buffer);
}

bool OutputFile::Close() {
    if (!m_buffer.Close()) {
        setstate(std::ios::badbit);
    }
    return good();
}

bool OutputFile::SyncData() {
    if (!m_buffer.SyncData()) {
        setstate(std::ios::badbit);
    }
    return good();
}

}  // namespace Arena
