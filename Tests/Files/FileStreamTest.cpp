/*
 * Runs the output and input streams over real descriptors: a long text goes out and comes back, a
 * write fails with ENOSPC and a read fails with EISDIR. The streams take over a freshly opened
 * descriptor, and a failure shows first in the stream or in Close(), then as an errno value in
 * ErrorNumber().
 */
#include "Files/FileStream.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>

namespace {

using Arena::FileDescriptor;

// More than one buffer's worth, so that writing and reading both go round.
std::string LongText() {
    std::string text;
    // The text comes to 208,890 bytes: 120,000 for the words, spaces and newlines, 88,890 for the
    // digits.
    for (int line = 0; line < 20000; ++line) {
        text += "line " + std::to_string(line) + "\n";
    }
    return text;
}

TEST(FileStream, WritesAndReadsBackMoreThanOneBuffer) {
    TempDirectory directory;
    const std::string path = (directory.Path() / "file").string();
    const std::string text = LongText();
    Arena::OutputFile output(FileDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
    output << text;
    // Closing comes before reading back, since text still buffered would be missing from the file.
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(TestSupport::ReadFile(path), text);

    Arena::InputFile input(FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    const std::string read{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    EXPECT_EQ(read, text);
    EXPECT_EQ(input.ErrorNumber(), 0);
}

// A full disk shows at the latest when the file is closed, with its cause.
TEST(FileStream, AFailedWriteFailsTheCloseWithItsCause) {
    Arena::OutputFile output(FileDescriptor(open("/dev/full", O_WRONLY | O_CLOEXEC)));
    ASSERT_TRUE(output.good());
    output << LongText();
    EXPECT_FALSE(output.Close());
    EXPECT_FALSE(output.good());
    EXPECT_EQ(output.ErrorNumber(), ENOSPC);
}

TEST(FileStream, AFailedReadEndsTheStreamWithItsCause) {
    TempDirectory directory;
    // Opening a folder read-only succeeds; it is the first read that fails.
    Arena::InputFile input(FileDescriptor(open(directory.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    std::string line;
    EXPECT_FALSE(std::getline(input, line));
    EXPECT_EQ(input.ErrorNumber(), EISDIR);
}

}  // namespace
