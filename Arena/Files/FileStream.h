#pragma once

#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

#include "Files/FileDescriptor.h"

namespace Arena {

/// A stream buffer over a descriptor it owns, used in one direction: reading
/// or writing. Writes survive interruptions and short writes.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(FileDescriptor descriptor);
    /// Writes what is left and closes; a failure then goes unreported (call Close to see it).
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    /// Writes what is buffered and closes the descriptor; false when a write
    /// or the close failed, ErrorNumber() then telling why.
    bool Close();
    /// Writes what is buffered and waits until the file's data is on the disk
    /// (fdatasync); false when either failed, ErrorNumber() then telling why.
    bool SyncData();
    /// The errno of the first failed read, write, sync or close; 0 while none failed.
    int ErrorNumber() const { return m_errorNumber; }

protected:
    int_type underflow() override;
    int_type overflow(int_type character) override;
    int sync() override;

private:
    bool Flush();

    FileDescriptor m_descriptor;
    std::vector<char> m_buffer;
    int m_errorNumber = 0;
};

/// A file opened for reading (FolderHandle::OpenForReading) as a stream.
class InputFile : public std::istream {
public:
    explicit InputFile(FileDescriptor descriptor);
    /// The errno of a failed read; 0 when none failed.
    int ErrorNumber() const { return m_buffer.ErrorNumber(); }

private:
    DescriptorBuffer m_buffer;
};

/// A file opened for writing (FolderHandle::OpenForWriting) as a stream.
class OutputFile : public std::ostream {
public:
    explicit OutputFile(FileDescriptor descriptor);

    /// Writes the rest and closes; false (and the stream failed) when any
    /// write or the close failed, ErrorNumber() then telling why.
    bool Close();
    /// Writes the rest and makes it durable, as DescriptorBuffer::SyncData;
    /// false (and the stream failed) when that failed.
    bool SyncData();
    int ErrorNumber() const { return m_buffer.ErrorNumber(); }

private:
    DescriptorBuffer m_buffer;
};

}  // namespace Arena
