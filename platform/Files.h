#pragma once
#include <string>

namespace orvane {

// Opens the file at path (UTF-8) for writing bytes exactly as they are (no line-end
// translation), emptied only once it is known to be a file the program may take: one it
// creates, private to this user, or a regular file of this user with no other name. It
// never follows a symbolic link (a program run with sudo must not empty what a link points
// at) and never waits on a pipe. Returns a descriptor for write() and close(), not
// inherited by programs this one starts; -1 with why, in a few words after the path, in
// error.
int OpenFileOfOwnForWriting(const std::string& path, std::string& error);

// Whether OpenFileOfOwnForWriting would take the file at path, looked at without opening it
// for writing: nothing is made, emptied or changed. True when there is no file there yet or
// one it may take; else false, with why in error in the same words. The open itself looks
// again, for what is there by then.
bool MayOpenFileOfOwnForWriting(const std::string& path, std::string& error);

// What OpenRegularFileForReading found at a path.
enum class RegularFileOpen {
    Opened,
    CannotOpen,  // missing, or this user may not read it
    Directory,
    NotAFile,  // a pipe, a socket, a device
};

// Opens the file at path (UTF-8) for reading bytes as they are, only when it is a regular
// file: looked at before it is opened and again once it is, so that no device is opened
// and no pipe waited on. On Opened, fd is a descriptor for read() and close(), not
// inherited by programs this one starts, and size the file's size.
RegularFileOpen OpenRegularFileForReading(const std::string& path, int& fd, uint64_t& size);

}  // namespace orvane
